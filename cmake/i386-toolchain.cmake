# 32-bit x86 build with Debian's multiarch packages (i686-linux-gnu-g++ and
# qtbase5-dev:i386), for one purpose: the old-kernel tests. Its C library and
# Qt take the same 32-bit paths as the armhf ones (64-bit time calls, statx,
# and their fallbacks), and its programs run natively under a seccomp filter
# (kobo/oldkernel), where qemu-arm would not honour one.
#   cmake -S . -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# The cross compiler searches the multiarch folders (/usr/lib/i386-linux-gnu);
# naming them lets find_package() look in /usr/lib/i386-linux-gnu/cmake.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
list(APPEND CMAKE_PREFIX_PATH /usr/lib/i386-linux-gnu/cmake)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(Qt5LinguistTools_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake/Qt5LinguistTools
  CACHE PATH "The build machine's Qt5LinguistTools (lrelease, lupdate)")
# As on a Kobo: no X server, so none of the desktop stand-ins.
set(CMAKE_DISABLE_FIND_PACKAGE_X11 ON)
