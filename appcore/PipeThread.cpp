#include "PipeThread.h"
#include "AppCoreLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openReadEnd(const QByteArray& name)
{
    // O_NONBLOCK: opening the read end then never waits for a writer.
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        errno = ENOTSUP;
        return -1;
    }
    return fd;
}

} // namespace

PipeThread::PipeThread(const QString& path) : path_(path), fd_(-1), listening_(false)
{
    stopFd_[0] = stopFd_[1] = -1;
    if (path.isEmpty()) {
        appcore_log(2, "PipeThread: no pipe path, not listening");
        return;
    }
    name_ = QFile::encodeName(path);
    // Opened here rather than on the thread: once the constructor returns,
    // writers find a reader.
    if (!openPipe())
        return;
    if (::pipe2(stopFd_, O_CLOEXEC | O_NONBLOCK) != 0) {
        appcore_log(2, "PipeThread: %s: cannot make a wake-up pipe: %s", name_.constData(), std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        stopFd_[0] = stopFd_[1] = -1;
        return;
    }
    listening_ = true;
    // Reading starts at the next turn of the event loop, once whoever built
    // the reader has connected to sigPipeMsg; lines written meanwhile wait in
    // the pipe.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
}

bool PipeThread::openPipe()
{
    if (::mkfifo(name_.constData(), 0600) != 0 && errno != EEXIST) {
        appcore_log(2, "PipeThread: cannot create pipe %s: %s", name_.constData(), std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::stat(name_.constData(), &st) != 0) {
        appcore_log(2, "PipeThread: %s: %s", name_.constData(), std::strerror(errno));
        return false;
    }
    if (!S_ISFIFO(st.st_mode)) {
        appcore_log(2, "PipeThread: %s is not a pipe, not listening", name_.constData());
        return false;
    }
    fd_ = openReadEnd(name_);
    if (fd_ < 0) {
        appcore_log(2, "PipeThread: cannot open %s: %s", name_.constData(), std::strerror(errno));
        return false;
    }
    return true;
}

PipeThread::~PipeThread()
{
    if (stopFd_[1] >= 0) {
        const char wake = 1;
        while (::write(stopFd_[1], &wake, 1) < 0 && errno == EINTR) {
        }
        wait();
        ::close(stopFd_[0]);
        ::close(stopFd_[1]);
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
}

void PipeThread::run()
{
    int fd = fd_;
    readLoop(fd);
    ::close(fd);
    listening_ = false;
}

void PipeThread::readLoop(int& fd)
{
    QByteArray line;
    line.reserve(kMaxLineLength);
    bool dropping = false; // inside a line that is too long
    char buf[4096];

    struct pollfd fds[2];
    fds[0].fd = fd;
    fds[0].events = POLLIN;
    fds[1].fd = stopFd_[0];
    fds[1].events = POLLIN;

    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        // Sleeps in the kernel until a writer sends or the owner stops us.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            appcore_log(2, "PipeThread: %s: poll: %s", name_.constData(), std::strerror(errno));
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLNVAL)
            return;
        if (!fds[0].revents)
            continue;

        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            appcore_log(2, "PipeThread: %s: read: %s", name_.constData(), std::strerror(errno));
            return;
        }
        if (n == 0) {
            // Every writer has gone. A line it left unfinished is dropped:
            // glued to the next writer's text it would make another command.
            if (!line.isEmpty() || dropping)
                appcore_log(2, "PipeThread: %s: unfinished line dropped", name_.constData());
            line.clear();
            dropping = false;
            // Reopen, or poll() reports the hang-up forever. The new read end
            // is opened before the old one is closed, so a writer never finds
            // the pipe without a reader and bytes in it are not lost.
            int newFd = openReadEnd(name_);
            if (newFd < 0 && errno == ENOENT && ::mkfifo(name_.constData(), 0600) == 0)
                newFd = openReadEnd(name_);
            if (newFd < 0) {
                appcore_log(2, "PipeThread: cannot reopen %s: %s", name_.constData(), std::strerror(errno));
                return;
            }
            ::close(fd);
            fd = newFd;
            fds[0].fd = fd;
            continue;
        }

        const char* p = buf;
        const char* const end = buf + n;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
            const char* stop = nl ? nl : end;
            if (!dropping) {
                if (line.size() + (stop - p) > kMaxLineLength) {
                    // Not kept whole: only its end is waited for.
                    appcore_log(2, "PipeThread: %s: line longer than %d bytes dropped", name_.constData(),
                                kMaxLineLength);
                    dropping = true;
                    line.clear();
                } else {
                    line.append(p, int(stop - p));
                }
            }
            if (!nl)
                break;
            if (!dropping)
                emit sigPipeMsg(QString::fromUtf8(line));
            line.clear();
            dropping = false;
            p = nl + 1;
        }
    }
}
