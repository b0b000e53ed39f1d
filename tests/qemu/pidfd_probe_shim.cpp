// Preloaded into programs that run under qemu-arm user mode (tests only).
// qemu 7.2 accepts clone(CLONE_PIDFD) without returning a pidfd (that came in
// qemu 8.0) but passes waitid(P_PIDFD) to the host kernel, which knows it.
// Qt's process launcher probes with that waitid, believes pidfds work, and
// QProcess then loses its children. Here the probe sees an older kernel, so
// Qt uses its classic fork and SIGCHLD path, as on a Kobo's 4.x kernel.
#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

namespace {
constexpr long kPidfdIdType = 3; // P_PIDFD
}

extern "C" long syscall(long number, ...) noexcept
{
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& arg : a)
        arg = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_waitid && a[0] == kPidfdIdType) {
        errno = EINVAL;
        return -1;
    }
    using Syscall = long (*)(long, ...);
    static const auto real = reinterpret_cast<Syscall>(dlsym(RTLD_NEXT, "syscall"));
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// Host programs started from an emulated one must not see an ARM library in
// LD_PRELOAD; emulated ones get it again from the emulator's settings.
__attribute__((constructor)) static void dropPreload()
{
    unsetenv("LD_PRELOAD");
}
