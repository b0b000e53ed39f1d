/*
 * Builds evdev records as raw bytes in a chosen word size and pushes them into a FIFO. The key and
 * click helpers chain event(), which picks the integer type of the two time fields and leaves the
 * packing to record(). Nothing keeps state, so records can be joined with + and sent together.
 */
#include "KoboEventWriter.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

template <typename Long>
QByteArray record(quint16 type, quint16 code, qint32 value)
{
    struct
    {
        Long sec;
        Long usec;
        quint16 type;
        quint16 code;
        qint32 value;
    } r;
    // With 4-byte time fields a record takes 2 * 4 + 8 = 16 bytes, with 8-byte ones 24; padding
    // would shift what follows.
    static_assert(sizeof(r) == 2 * sizeof(Long) + 8, "no padding in an input event");
    timeval now;
    ::gettimeofday(&now, nullptr);
    r.sec = Long(now.tv_sec);
    r.usec = Long(now.tv_usec);
    r.type = type;
    r.code = code;
    r.value = value;
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof(r));
}

} // namespace

QByteArray KoboEventWriter::event(quint16 type, quint16 code, qint32 value, Layout layout)
{
    switch (layout) {
    case Layout::Long32: return record<qint32>(type, code, value);
    case Layout::Long64: return record<qint64>(type, code, value);
    case Layout::Native: break;
    }
    static_assert(sizeof(input_event) == 2 * sizeof(long) + 8, "input_event is two longs and 8 bytes");
    return record<long>(type, code, value);
}

QByteArray KoboEventWriter::key(quint16 code, qint32 value, Layout layout)
{
    return event(EV_KEY, code, value, layout) + event(EV_SYN, SYN_REPORT, 0, layout);
}

QByteArray KoboEventWriter::click(quint16 code, Layout layout)
{
    return key(code, 1, layout) + key(code, 0, layout);
}

bool KoboEventWriter::write(const QString& path, const QByteArray& records)
{
    // O_NONBLOCK makes opening a FIFO without a reader fail at once instead of waiting for one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n;
    do {
        n = ::write(fd, records.constData(), size_t(records.size()));
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == records.size();
}
