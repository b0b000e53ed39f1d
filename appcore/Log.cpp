#include "Log.h"
#include "AppCoreLog.h"

#include <QByteArrayList>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Log* g_pLog = nullptr;

namespace {

const qint64 kRotateSize = 1024 * 1024;

// A longer message is cut there: one line must not cost the memory of a
// file that stood where a version line was expected. Twice the size at which
// the file is rotated: a megabyte of a catalogue line is still logged whole.
const size_t kMaxMessage = 2 * 1024 * 1024;
const char kCutMark[] = " [...]";

// write() until done, a log line must not be cut by a signal; the number of
// bytes written (fewer when the disk is full).
size_t writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (n == 0)
            break;
        done += size_t(n);
    }
    return done;
}

// The forwarded categories' lines written before the log existed: enough
// for a platform's start-up lines; more would only be a fault's flood.
const int kMaxKeptLines = 32;

struct QtRoute
{
    QMutex mutex;
    QByteArrayList categories;
    QByteArrayList kept;
    QtMessageHandler previous = nullptr;
    bool installed = false;
};

QtRoute& qtRoute()
{
    static QtRoute route;
    return route;
}

bool isForwarded(const QtRoute& route, const char* category)
{
    if (!category)
        return false;
    for (const QByteArray& c : route.categories) {
        if (std::strncmp(category, c.constData(), size_t(c.size())) == 0
            && (category[c.size()] == '\0' || category[c.size()] == '.'))
            return true;
    }
    return false;
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtRoute& route = qtRoute();
    QtMessageHandler previous;
    {
        QMutexLocker lock(&route.mutex);
        previous = route.previous;
        if (type != QtDebugMsg && isForwarded(route, context.category)) {
            const QByteArray line = message.toUtf8();
            if (g_pLog) {
                lock.unlock();
                Log::flushQtMessages();
                g_pLog->write(1, 0, "%s", line.constData());
                return; // the log writes to stderr too
            }
            if (route.kept.size() < kMaxKeptLines)
                route.kept.append(line);
        }
    }
    if (previous)
        previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

} // namespace

void Log::forwardQtCategory(const char* category)
{
    QtRoute& route = qtRoute();
    QMutexLocker lock(&route.mutex);
    if (!route.categories.contains(category))
        route.categories.append(category);
    if (!route.installed) {
        route.installed = true;
        route.previous = qInstallMessageHandler(routeQtMessage);
    }
}

void Log::flushQtMessages()
{
    if (!g_pLog)
        return;
    QByteArrayList lines;
    {
        QtRoute& route = qtRoute();
        QMutexLocker lock(&route.mutex);
        lines.swap(route.kept);
    }
    for (const QByteArray& line : qAsConst(lines))
        g_pLog->write(1, 0, "%s", line.constData());
}

struct Log::Private
{
    QString fileName;
    QByteArray encodedName;
    int fd = -1;
    qint64 size = 0;
    // The file does not end with a line feed (a full disk cut the last
    // line): the next line starts on a fresh one.
    bool midLine = false;
    bool reportedFailure = false;
    QMutex mutex; // PipeThread logs from its own thread

    void report(const char* why)
    {
        if (reportedFailure)
            return;
        reportedFailure = true;
        std::fprintf(stderr, "Log: cannot open %s: %s\n", encodedName.constData(), why);
    }

    void open()
    {
        // Only a regular file is written: a FIFO there would block the
        // open() or feed our lines to whoever reads it. Checked before the
        // open, and again on the descriptor (opened without blocking) in
        // case it was swapped in between.
        const char* const notAFile = "not a regular file, logging to stderr only";
        struct stat st;
        if (::stat(encodedName.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            report(notAFile);
            return;
        }
        // Read too, where allowed: the last byte tells whether the file
        // ends a line.
        const int flags = O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
        fd = ::open(encodedName.constData(), O_RDWR | flags, 0644);
        if (fd < 0 && errno == EACCES)
            fd = ::open(encodedName.constData(), O_WRONLY | flags, 0644);
        if (fd < 0) {
            report(std::strerror(errno));
            return;
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            fd = -1;
            report(notAFile);
            return;
        }
        // Back to blocking writes: a full disk must not cut lines.
        ::fcntl(fd, F_SETFL, O_APPEND);
        size = st.st_size;
        char last = '\n';
        midLine = size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
    }

    // One old file is kept: the device runs for months.
    void rotate()
    {
        ::close(fd);
        fd = -1;
        const QByteArray old = encodedName + ".1";
        ::rename(encodedName.constData(), old.constData());
        open();
    }
};

Log::Log(const QString& fileName) : level(1), auxLevel(1), d(new Private)
{
    d->fileName = fileName;
    if (!fileName.isEmpty()) {
        d->encodedName = QFile::encodeName(fileName);
        d->open();
    }
}

Log::~Log()
{
    if (d->fd >= 0)
        ::close(d->fd);
    delete d;
}

QString Log::fileName() const
{
    return d->fileName;
}

void Log::write(int lvl, MsgType type, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vwrite(lvl, type, format, args);
    va_end(args);
}

void Log::vwrite(int lvl, MsgType type, const char* format, va_list args)
{
    Q_UNUSED(type);
    if (!writes(lvl) || !format)
        return;

    char stamp[40];
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tmv;
    ::localtime_r(&ts.tv_sec, &tmv);
    size_t stampLen = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmv);
    stampLen += size_t(std::snprintf(stamp + stampLen, sizeof stamp - stampLen, ".%03ld ", long(ts.tv_nsec / 1000000)));

    // Format into a buffer sized to the message, up to kMaxMessage; one byte
    // in front for the line feed that ends a line a full disk cut short.
    const size_t head = 1 + stampLen;
    std::vector<char> line(head + 256);
    line[0] = '\n';
    std::memcpy(line.data() + 1, stamp, stampLen);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(line.data() + head, line.size() - head, format, args);
    if (n < 0) {
        va_end(again);
        return;
    }
    size_t len = size_t(n);
    if (len >= line.size() - head) {
        size_t room = std::min(len, kMaxMessage);
        line.resize(head + room + sizeof kCutMark + 1);
        std::vsnprintf(line.data() + head, room + 1, format, again);
        if (room < len) {
            std::memcpy(line.data() + head + room, kCutMark, sizeof kCutMark - 1);
            room += sizeof kCutMark - 1;
        }
        len = room;
    }
    va_end(again);
    len += head;
    // A message that brings its own line end (a file's text) ends the line.
    if (len == head || line[len - 1] != '\n') {
        if (line.size() < len + 1)
            line.resize(len + 1);
        line[len++] = '\n';
    }

    QMutexLocker lock(&d->mutex);
    writeAll(STDERR_FILENO, line.data() + 1, len - 1);
    if (d->encodedName.isEmpty())
        return;
    if (d->fd >= 0 && d->size >= kRotateSize)
        d->rotate();
    if (d->fd < 0)
        return;
    const char* const from = line.data() + (d->midLine ? 0 : 1);
    const size_t size = size_t(line.data() + len - from);
    const size_t written = writeAll(d->fd, from, size);
    if (written > 0)
        d->midLine = from[written - 1] != '\n';
    d->size += qint64(written);
}

void appcore_log(int lvl, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_pLog) {
        g_pLog->vwrite(lvl, 0, format, args);
    } else {
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
    }
    va_end(args);
}
