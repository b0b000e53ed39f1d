#include "LauncherLink.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LauncherLink::LauncherLink(QObject* parent)
    : QObject(parent), fifo1_(QFile::decodeName(qgetenv("QUILLWORKS_FIFO1"))),
      fifo2_(QFile::decodeName(qgetenv("QUILLWORKS_FIFO2")))
{
}

LauncherLink::~LauncherLink()
{
    delete notifier_;
    if (readFd_ >= 0)
        ::close(readFd_);
    if (keepOpenFd_ >= 0)
        ::close(keepOpenFd_);
}

bool LauncherLink::send(const QByteArray& word, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (fifo1_.isEmpty())
        return fail(tr("QUILLWORKS_FIFO1 is not set: not started by the launcher?"));

    // O_NONBLOCK: with no launcher reading, open() fails with ENXIO at once
    // instead of waiting forever for a reader.
    const int fd = ::open(QFile::encodeName(fifo1_).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO)
            return fail(tr("The launcher does not read its pipe."));
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // One write() per command: short writes to a pipe are never mixed with
    // another writer's, so the launcher always reads whole lines.
    const QByteArray line = word + '\n';
    const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
    const int err = errno;
    ::close(fd);
    if (n != line.size())
        return fail(n < 0 ? QString::fromLocal8Bit(std::strerror(err)) : tr("The command was cut short."));
    return true;
}

bool LauncherLink::listen(QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (readFd_ >= 0)
        return true;
    if (fifo2_.isEmpty())
        return fail(tr("QUILLWORKS_FIFO2 is not set: not started by the launcher?"));

    const QByteArray name = QFile::encodeName(fifo2_);
    if (::mkfifo(name.constData(), 0600) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
        return fail(tr("%1 is not a named pipe.").arg(fifo2_));

    readFd_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (readFd_ < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // The launcher opens the pipe, writes one notice and closes it again.
    // Each close would make our end read "end of file" and the notifier
    // fire without pause. Holding a write end of our own keeps the pipe
    // from ever reaching end of file; we never write to it.
    keepOpenFd_ = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);

    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &LauncherLink::readNotices);
    return true;
}

void LauncherLink::readNotices()
{
    char buf[512];
    ssize_t n;
    while ((n = ::read(readFd_, buf, sizeof buf)) > 0)
        pending_.append(buf, int(n));
    // A notice is a whole line; a part of one waits for the rest.
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString word = QString::fromUtf8(pending_.left(end));
        pending_.remove(0, end + 1);
        emit notice(word);
    }
    if (pending_.size() > 4096)
        pending_.clear(); // not the launcher talking
}
