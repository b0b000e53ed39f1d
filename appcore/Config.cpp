#include "Config.h"
#include "AppCoreLog.h"

#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

Config* g_pConfig = nullptr;

namespace {

const off_t kMaxFileSize = 1024 * 1024;

// A QSettings per call: nothing is cached here, and another Config (or
// another process) that wrote the file is seen at the next read.
struct Store : QSettings
{
    explicit Store(const QString& fileName) : QSettings(fileName, QSettings::IniFormat)
    {
        // Writes go through a temporary file renamed over the old one, never
        // in place, so a power cut leaves the old or the new file.
        setAtomicSyncRequired(true);
        // Qt 5 reads and writes INI files as Latin-1 otherwise, and a value
        // a user typed in UTF-8 would come back garbled at the next write.
        setIniCodec("UTF-8");
    }
};

QString valueText(const QVariant& value)
{
    // An unquoted "a, b" in the file reads as a list.
    if (value.type() == QVariant::StringList)
        return value.toStringList().join(QLatin1String(", "));
    return value.toString();
}

// write() until done; false when any part of it fails.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The whole file at path into *bytes and its stat into *st; true with
// *exists false when there is none. False when it cannot be read: a file we
// cannot read must not be replaced by one without its keys.
bool readOld(const QByteArray& path, QByteArray* bytes, struct stat* st, bool* exists)
{
    *exists = false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
    char buf[4096];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes->append(buf, int(n));
    }
    ::close(fd);
    *exists = ok;
    return ok;
}

// A name beside target that no other writer uses.
QByteArray sibling(const QByteArray& target, const char* tag)
{
    return target + '.' + tag + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Removes the files of a save that did not get through.
struct Leftovers
{
    QByteArrayList names;
    ~Leftovers()
    {
        for (const QByteArray& name : qAsConst(names))
            ::unlink(name.constData());
    }
};

qint64 mtimeMs(const struct stat& st)
{
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// Stores key = value in fileName; false, with the old file as it was, when
// any step fails. QSettings writes through QSaveFile, which in Qt 5 renames
// its temporary file over the old one even when the last flush failed (a
// full disk left an empty settings file). So QSettings writes a copy beside
// the file, the copy is read back, and only a copy found whole, and on the
// disk, replaces the file.
bool save(const QString& fileName, const char* key, const QString& value)
{
    // The lock QSettings takes for this file: writers of it, in this
    // process or another, wait for each other. Not for ever: a stale lock
    // that cannot be removed (a read-only disk) must not hang the caller.
    QLockFile lock(fileName + QLatin1String(".lock"));
    if (!lock.tryLock(5000))
        return false;

    // A link is followed, as QSettings does: the file it names is replaced.
    const QFileInfo info(fileName);
    const QString targetName = info.isSymLink() && info.exists() ? info.canonicalFilePath() : fileName;
    const QByteArray target = QFile::encodeName(targetName);
    QByteArray old;
    struct stat oldStat = {};
    bool exists = false;
    if (!readOld(target, &old, &oldStat, &exists))
        return false;

    Leftovers leftovers;
    const QByteArray copy = sibling(target, "new");
    const QByteArray checked = sibling(target, "check");
    leftovers.names << copy << checked;

    // A new file is made 0644 (less the umask), as the log is; otherwise it
    // keeps the old file's mode (QSaveFile keeps the copy's).
    const int fd = ::open(copy.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = (!exists || ::fchmod(fd, oldStat.st_mode & 07777) == 0) && writeAll(fd, old.constData(), size_t(old.size()));
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        return false;

    QStringList keys;
    QVariantList values;
    {
        Store store(QFile::decodeName(copy));
        store.setValue(QLatin1String(key), value);
        store.sync();
        // FormatError only tells that the old file did not parse; the keys
        // that did are written all the same.
        if (store.status() == QSettings::AccessError)
            return false;
        keys = store.allKeys();
        for (const QString& k : qAsConst(keys))
            values.append(store.value(k));
    }
    // Read back under a name QSettings has not seen: for the name it has
    // just written it would answer from what it meant to write.
    if (::rename(copy.constData(), checked.constData()) != 0)
        return false;
    {
        Store back(QFile::decodeName(checked));
        if (back.status() != QSettings::NoError || back.allKeys() != keys)
            return false;
        for (int i = 0; i < keys.size(); ++i) {
            if (back.value(keys.at(i)) != values.at(i))
                return false;
        }
    }

    const int checkedFd = ::open(checked.constData(), O_RDONLY | O_CLOEXEC);
    if (checkedFd < 0)
        return false;
    // On the disk before it replaces the old file: a write-back that fails
    // for want of room fails here.
    ok = ::fsync(checkedFd) == 0;
    // QSettings takes a file of the size and time stamp (in milliseconds)
    // it last read for unchanged: the new file gets a later time stamp.
    struct stat newStat = {};
    if (ok && exists && ::fstat(checkedFd, &newStat) == 0 && mtimeMs(newStat) <= mtimeMs(oldStat)) {
        const qint64 later = mtimeMs(oldStat) + 1;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(later / 1000);
        times[1].tv_nsec = long(later % 1000) * 1000000;
        ::futimens(checkedFd, times);
    }
    ::close(checkedFd);
    if (!ok || ::rename(checked.constData(), target.constData()) != 0)
        return false;
    leftovers.names.clear();

    // The rename reaches the disk with the folder.
    const int dirFd = ::open(QFile::encodeName(QFileInfo(targetName).absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

} // namespace

Config::Config(const QString& fileName) : fileName_(fileName), reportedUnusable_(false)
{
}

bool Config::usable() const
{
    // QSettings opens the file with a blocking open(): a FIFO there would
    // hang the caller. Links are followed, as QSettings does. QSettings
    // reads the whole file at every read: one far beyond any settings file
    // (a few hundred bytes) is left alone rather than read again and again.
    struct stat st;
    const int statResult = ::stat(QFile::encodeName(fileName_).constData(), &st);
    const char* why = nullptr;
    if (statResult == 0 && !S_ISREG(st.st_mode))
        why = "is not a regular file";
    else if (statResult == 0 && st.st_size > kMaxFileSize)
        why = "is larger than 1 MiB";
    if (!why) {
        reportedUnusable_ = false;
        return true;
    }
    if (!reportedUnusable_) {
        reportedUnusable_ = true;
        appcore_log(1, "Config: %s %s, settings neither read nor saved", QFile::encodeName(fileName_).constData(), why);
    }
    return false;
}

Config::~Config() = default;

QString Config::fileName() const
{
    return fileName_;
}

int Config::readInt(const char* key, int def, int min, int max) const
{
    if (!usable())
        return def;
    Store store(fileName_);
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid())
        return def;
    bool ok = false;
    const int number = valueText(value).trimmed().toInt(&ok, 10);
    if (!ok)
        return def;
    if (min > max)
        return number;
    return qBound(min, number, max);
}

QString Config::readQString(const char* key, const QString& def) const
{
    if (!usable())
        return def;
    Store store(fileName_);
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid())
        return def;
    return valueText(value);
}

void Config::writeInt(const char* key, int value)
{
    // The text QSettings writes for the number.
    write(key, QString::number(value));
}

void Config::writeQString(const char* key, const QString& value)
{
    write(key, value);
}

void Config::write(const char* key, const QString& value)
{
    if (!usable())
        return;
    {
        // A value the file holds already is not written again: the front
        // light is stored at every exit, mostly unchanged.
        Store store(fileName_);
        const QVariant stored = store.value(QLatin1String(key));
        if (stored.type() == QVariant::String && stored.toString() == value)
            return;
    }
    if (!save(fileName_, key, value))
        appcore_log(1, "Config: cannot save %s to %s", key, QFile::encodeName(fileName_).constData());
}
