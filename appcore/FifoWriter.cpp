#include "FifoWriter.h"
#include "AppCoreLog.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A reader that goes away between open() and write() raises SIGPIPE, which
// would kill the launcher. It is blocked on this thread for the one write,
// and a SIGPIPE that write raised is taken off the thread before unblocking;
// the process-wide disposition stays as it is, and so does what children
// inherit.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);

    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE);

    ssize_t n;
    do
        n = ::write(fd, data, size);
    while (n < 0 && errno == EINTR);
    const int savedErrno = errno;

    if (n < 0 && savedErrno == EPIPE && !wasPending) {
        const struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = savedErrno;
    return n;
}

} // namespace

FifoWriteResult writeFifoCommand(const QString& path, const char* command)
{
    if (!command)
        command = "";
    if (path.isEmpty()) {
        appcore_log(2, "writeFifoCommand: no pipe for \"%s\"", command);
        return FifoWriteResult::EmptyPath;
    }
    const QByteArray name = QFile::encodeName(path);

    // Nothing but a pipe is opened: opening a device may have effects.
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && !S_ISFIFO(st.st_mode)) {
        appcore_log(2, "writeFifoCommand: %s: not a pipe, \"%s\" not sent", name.constData(), command);
        return FifoWriteResult::NotAFifo;
    }

    // O_NONBLOCK: open() fails with ENXIO at once when nobody reads, instead
    // of waiting for a reader.
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        FifoWriteResult result = FifoWriteResult::Failed;
        const char* why = std::strerror(err);
        if (err == ENXIO) {
            result = FifoWriteResult::NoReader;
            why = "no reader";
        } else if (err == ENOENT) {
            result = FifoWriteResult::Missing;
            why = "missing";
        } else if (err == EISDIR) {
            result = FifoWriteResult::NotAFifo;
            why = "not a pipe";
        }
        appcore_log(2, "writeFifoCommand: %s: %s, \"%s\" not sent", name.constData(), why, command);
        return result;
    }
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        appcore_log(2, "writeFifoCommand: %s: not a pipe, \"%s\" not sent", name.constData(), command);
        return FifoWriteResult::NotAFifo;
    }

    // One write: up to PIPE_BUF bytes it cannot interleave with another writer.
    QByteArray line(command);
    line.append('\n');
    const ssize_t n = writeWithoutSigpipe(fd, line.constData(), size_t(line.size()));
    const int err = errno;
    ::close(fd);
    if (n == line.size())
        return FifoWriteResult::Ok;
    if (n < 0) {
        const bool noReader = err == EPIPE;
        appcore_log(2, "writeFifoCommand: %s: %s, \"%s\" not sent", name.constData(),
                    noReader        ? "no reader"
                    : err == EAGAIN ? "pipe full"
                                    : std::strerror(err),
                    command);
        return noReader ? FifoWriteResult::NoReader : FifoWriteResult::Failed;
    }
    appcore_log(2, "writeFifoCommand: %s: only %zd of %d bytes of \"%s\" written", name.constData(), n,
                int(line.size()), command);
    return FifoWriteResult::Failed;
}
