#include "PipeThread.h"
#include "AppCoreLog.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One open read end, with the line its writers are sending.
struct Source
{
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    QByteArray line;
    bool dropping = false; // inside a line that is too long
};

// Opens the read end of the pipe at name; false with errno set when it
// cannot, or ENOTSUP when something else is there.
bool openSource(const QByteArray& name, Source* source)
{
    // O_NONBLOCK: opening the read end then never waits for a writer.
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        ::close(fd);
        errno = ENOTSUP;
        return false;
    }
    *source = Source();
    source->fd = fd;
    source->dev = st.st_dev;
    source->ino = st.st_ino;
    return true;
}

void closeSource(Source& source)
{
    if (source.fd >= 0)
        ::close(source.fd);
    source = Source();
}

} // namespace

// The thread's state: the pipe now at the path, old pipes whose writers are
// still sending, and the watch on the folder.
class PipeThread::Reader
{
public:
    explicit Reader(PipeThread* owner) : q(owner), name(owner->name_)
    {
        current.fd = owner->fd_;
        struct stat st;
        if (current.fd >= 0 && ::fstat(current.fd, &st) == 0) {
            current.dev = st.st_dev;
            current.ino = st.st_ino;
        }
        base = QFile::encodeName(QFileInfo(owner->path_).fileName());
    }

    ~Reader()
    {
        closeSource(current);
        for (Source& s : retired)
            closeSource(s);
    }

    void loop();

private:
    enum ReadResult { Data, Empty, Eof, Failed };
    ReadResult readSome(Source& s);
    void endOfWriters(Source& s);
    void follow(bool atEof);
    bool pathConcerned();

    PipeThread* q;
    const QByteArray name;
    QByteArray base;
    Source current;              // fd -1 while no pipe is at the path
    std::vector<Source> retired; // no longer at the path, writers still there
    bool reportedNotAPipe = false;
};

PipeThread::PipeThread(const QString& path) : path_(path), fd_(-1), watchFd_(-1), listening_(false)
{
    stopFd_[0] = stopFd_[1] = -1;
    if (path.isEmpty()) {
        appcore_log(2, "PipeThread: no pipe path, not listening");
        return;
    }
    name_ = QFile::encodeName(path);
    if (::mkfifo(name_.constData(), 0600) != 0 && errno != EEXIST) {
        appcore_log(2, "PipeThread: cannot create pipe %s: %s", name_.constData(), std::strerror(errno));
        return;
    }
    // Opened here rather than on the thread: once the constructor returns,
    // writers find a reader.
    Source first;
    if (openSource(name_, &first)) {
        fd_ = first.fd;
    } else if (errno == ENOTSUP) {
        appcore_log(2, "PipeThread: %s is not a pipe, waiting for one", name_.constData());
    } else {
        appcore_log(2, "PipeThread: cannot open %s: %s", name_.constData(), std::strerror(errno));
        return;
    }

    // The folder tells when the pipe is made again or something else is put
    // in its place.
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ >= 0) {
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        if (::inotify_add_watch(watchFd_, folder.constData(), IN_CREATE | IN_MOVED_TO) < 0) {
            appcore_log(2, "PipeThread: cannot watch %s: %s", folder.constData(), std::strerror(errno));
            ::close(watchFd_);
            watchFd_ = -1;
        }
    } else {
        appcore_log(2, "PipeThread: cannot watch the folder of %s: %s", name_.constData(), std::strerror(errno));
    }
    if (fd_ < 0 && watchFd_ < 0)
        return;

    if (::pipe2(stopFd_, O_CLOEXEC | O_NONBLOCK) != 0) {
        appcore_log(2, "PipeThread: %s: cannot make a wake-up pipe: %s", name_.constData(), std::strerror(errno));
        stopFd_[0] = stopFd_[1] = -1;
        return;
    }
    listening_ = fd_ >= 0;
    // Reading starts at the next turn of the event loop, once whoever built
    // the reader has connected to sigPipeMsg; lines written meanwhile wait in
    // the pipe.
    QMetaObject::invokeMethod(
        this, [this] { start(); }, Qt::QueuedConnection);
}

void PipeThread::stop()
{
    if (stopFd_[1] < 0)
        return;
    const char wake = 1;
    while (::write(stopFd_[1], &wake, 1) < 0 && errno == EINTR) {
    }
}

PipeThread::~PipeThread()
{
    if (stopFd_[1] >= 0) {
        stop();
        wait();
        ::close(stopFd_[0]);
        ::close(stopFd_[1]);
    }
    // Still ours when the thread never ran.
    if (fd_ >= 0)
        ::close(fd_);
    if (watchFd_ >= 0)
        ::close(watchFd_);
}

void PipeThread::run()
{
    {
        Reader reader(this);
        fd_ = -1; // the reader's now
        reader.loop();
    }
    listening_ = false;
}

void PipeThread::Reader::loop()
{
    std::vector<struct pollfd> fds;
    for (;;) {
        fds.clear();
        fds.push_back({q->stopFd_[0], POLLIN, 0});
        fds.push_back({q->watchFd_, POLLIN, 0}); // ignored by poll() when -1
        fds.push_back({current.fd, POLLIN, 0});
        for (const Source& s : retired)
            fds.push_back({s.fd, POLLIN, 0});

        // Sleeps in the kernel until a writer sends, the folder changes or
        // the owner stops us.
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            if (errno == EINTR)
                continue;
            appcore_log(2, "PipeThread: %s: poll: %s", name.constData(), std::strerror(errno));
            return;
        }
        if (fds[0].revents) {
            // The watch goes here, on this thread: its teardown waits in the
            // kernel, and the owner need not wait with it.
            if (q->watchFd_ >= 0) {
                ::close(q->watchFd_);
                q->watchFd_ = -1;
            }
            return;
        }

        for (size_t i = 0; i < retired.size(); ++i) {
            if (!fds[3 + i].revents)
                continue;
            const ReadResult r = readSome(retired[i]);
            if (r == Eof)
                endOfWriters(retired[i]);
            if (r == Eof || r == Failed || (fds[3 + i].revents & POLLNVAL))
                closeSource(retired[i]);
        }
        for (size_t i = retired.size(); i-- > 0;)
            if (retired[i].fd < 0)
                retired.erase(retired.begin() + long(i));

        if (current.fd >= 0 && fds[2].revents) {
            if (fds[2].revents & POLLNVAL)
                return;
            const ReadResult r = readSome(current);
            if (r == Failed)
                return;
            if (r == Eof) {
                endOfWriters(current);
                follow(true);
            }
        }

        if (fds[1].revents && pathConcerned())
            follow(false);
        q->listening_ = current.fd >= 0;
    }
}

// One read() per wake-up, so that several writers' pipes take turns.
PipeThread::Reader::ReadResult PipeThread::Reader::readSome(Source& s)
{
    char buf[4096];
    const ssize_t n = ::read(s.fd, buf, sizeof buf);
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return Empty;
        appcore_log(2, "PipeThread: %s: read: %s", name.constData(), std::strerror(errno));
        return Failed;
    }
    if (n == 0)
        return Eof;

    const char* p = buf;
    const char* const end = buf + n;
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = nl ? nl : end;
        if (!s.dropping) {
            if (s.line.size() + (stop - p) > kMaxLineLength) {
                // Not kept whole: only its end is waited for.
                appcore_log(2, "PipeThread: %s: line longer than %d bytes dropped", name.constData(), kMaxLineLength);
                s.dropping = true;
                s.line.clear();
            } else {
                s.line.append(p, int(stop - p));
            }
        }
        if (!nl)
            break;
        if (!s.dropping)
            emit q->sigPipeMsg(QString::fromUtf8(s.line));
        s.line.clear();
        s.dropping = false;
        p = nl + 1;
    }
    return Data;
}

// Every writer has closed the pipe: a line left without its "\n" is complete
// (`printf cmd > pipe`). Taken now, it is never glued to a later writer's.
void PipeThread::Reader::endOfWriters(Source& s)
{
    if (!s.line.isEmpty() && !s.dropping)
        emit q->sigPipeMsg(QString::fromUtf8(s.line));
    s.line.clear();
    s.dropping = false;
}

// True when an event in the folder names our path (or events were lost).
bool PipeThread::Reader::pathConcerned()
{
    bool concerned = false;
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
        const ssize_t n = ::read(q->watchFd_, buf, sizeof buf);
        if (n <= 0)
            break;
        for (const char* p = buf; p < buf + n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(p);
            if ((ev->mask & IN_Q_OVERFLOW) || (ev->len && base == ev->name))
                concerned = true;
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
    return concerned;
}

// Makes the reader read what is at the path now. atEof: the current pipe's
// writers have all gone and its read end must be renewed or let go.
void PipeThread::Reader::follow(bool atEof)
{
    struct stat st;
    bool exists = ::stat(name.constData(), &st) == 0;
    // Removed while a writer still held it: made again, as at construction.
    if (!exists && errno == ENOENT && atEof && ::mkfifo(name.constData(), 0600) == 0)
        exists = ::stat(name.constData(), &st) == 0;

    if (exists && S_ISFIFO(st.st_mode)) {
        reportedNotAPipe = false;
        const bool same = current.fd >= 0 && st.st_dev == current.dev && st.st_ino == current.ino;
        if (same && !atEof)
            return;
        // A fresh read end, or poll() reports the hang-up forever. It is
        // opened before the old one is closed, so a writer never finds the
        // pipe without a reader and bytes in it are not lost.
        Source fresh;
        if (!openSource(name, &fresh)) {
            appcore_log(2, "PipeThread: cannot open %s: %s", name.constData(), std::strerror(errno));
            if (atEof)
                closeSource(current);
            return;
        }
        if (!same)
            appcore_log(2, "PipeThread: %s: a new pipe, read from now on", name.constData());
        if (current.fd >= 0 && !atEof) {
            // The old pipe's writers may still send: it is read until they
            // have gone. Without writers it reads as ended at once.
            const ReadResult r = readSome(current);
            if (r == Eof)
                endOfWriters(current);
            if (r == Eof || r == Failed)
                closeSource(current);
            else
                retired.push_back(current);
            current = Source();
        }
        closeSource(current);
        current = fresh;
        return;
    }

    if (exists && !reportedNotAPipe) {
        appcore_log(2, "PipeThread: %s is not a pipe, waiting for one", name.constData());
        reportedNotAPipe = true;
    }
    // A pipe that left the path and has no writers is done with.
    if (atEof)
        closeSource(current);
}
