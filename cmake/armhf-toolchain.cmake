# Cross build for Kobo e-readers (32-bit ARM, hard float) with Debian's
# multiarch packages: arm-linux-gnueabihf-g++ and qtbase5-dev:armhf.
#   cmake -S . -B build/armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
# Qt's code generators (moc, uic, rcc, lrelease) are the build machine's own:
# see cmake/QwHostTools.cmake, which checks them once Qt is found.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Debian's cross compiler already searches the multiarch folders
# (/usr/include/arm-linux-gnueabihf, /usr/lib/arm-linux-gnueabihf); naming the
# architecture makes find_package() look in /usr/lib/arm-linux-gnueabihf/cmake.
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(QW_ARMHF_LIBDIR /usr/lib/arm-linux-gnueabihf)
list(APPEND CMAKE_PREFIX_PATH ${QW_ARMHF_LIBDIR}/cmake)

# Programs run on the build machine; libraries and headers are armhf ones.
# Everything is under / (multiarch), so the root path is / and the x86-64
# folders are kept out by the library architecture, not by a sysroot.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# There is no armhf lrelease package worth installing (qttools5-dev:armhf pulls
# in dozens of armhf libraries for a code generator): the host's LinguistTools
# package is architecture independent in what it provides.
set(Qt5LinguistTools_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/Qt5LinguistTools
  CACHE PATH "The build machine's Qt5LinguistTools (lrelease, lupdate)")

# ctest and add_custom_command run armhf programs under user-mode emulation.
# The loader is Debian's multiarch one (/lib/ld-linux-armhf.so.3 from
# libc6:armhf), so the tests run on the very libraries the bundle ships.
find_program(QW_QEMU_ARM qemu-arm)
if(QW_QEMU_ARM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QW_QEMU_ARM})
endif()

# A Kobo has no X server: the desktop stand-ins for X11 stay out of the device
# build (and libX11 out of the bundle), even where libx11-dev:armhf is present.
set(CMAKE_DISABLE_FIND_PACKAGE_X11 ON)
