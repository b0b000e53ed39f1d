/*
 * Reads short text files from paths that may turn out to hold something else. open_regular_file
 * does the checked open and hands the descriptor to a QFile; one reader then takes the whole text,
 * the other a bounded first line. get_book_cover_path builds a path from such a line.
 */
#include "FileUtils.h"
#include "AppCoreLog.h"
#include "Platform.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool open_regular_file(QFile& file, const QString& path, QIODevice::OpenMode mode)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO then returns at once instead of waiting for
    // a writer; for a regular file it changes nothing.
    int fd;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno != ENOENT)
            appcore_log(1, "Cannot read %s: %s", name.constData(), std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        appcore_log(1, "%s is not a regular file, not read", name.constData());
        ::close(fd);
        return false;
    }
    // The descriptor is read-only, so the write bit is dropped from mode. After success the QFile
    // closes the descriptor; until then each failure path closes it here.
    if (!file.open(fd, mode & ~QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        appcore_log(1, "Cannot read %s: %s", name.constData(), qPrintable(file.errorString()));
        ::close(fd);
        return false;
    }
    return true;
}

QString str_from_file(const QString& path)
{
    QFile file;
    if (!open_regular_file(file, path))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QByteArray first_line_from_file(const QString& path, int maxBytes)
{
    QFile file;
    if (maxBytes <= 0 || !open_regular_file(file, path))
        return QByteArray();
    // readLine keeps one byte for a terminating zero: a limit of 4096 needs a 4097-byte buffer.
    QByteArray line(maxBytes + 1, Qt::Uninitialized);
    const qint64 n = file.readLine(line.data(), line.size());
    // A negative result, as on a read error, becomes an empty array.
    line.resize(int(qMax<qint64>(0, n)));
    return line;
}

QString get_book_cover_path()
{
    const QString root = Platform::rootDir();
    // A path is at most PATH_MAX bytes.
    QByteArray bytes = first_line_from_file(root + QLatin1String("/current_cover.txt"), 4096);
    // Line feed first, so that a "\r\n" ending loses both characters.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    const QString line = QString::fromUtf8(bytes);
    if (line.isEmpty())
        return QString();
    return QDir(root).filePath(line);
}
