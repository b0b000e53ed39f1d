#include "Config.h"
#include "AppCoreLog.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Config* g_pConfig = nullptr;

namespace {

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

void syncAndCheck(Store& store, const char* key)
{
    store.sync();
    // FormatError only tells that the old file did not parse; the new one
    // is written all the same. AccessError means the write failed.
    if (store.status() == QSettings::AccessError)
        appcore_log(1, "Config: cannot save %s to %s", key, QFile::encodeName(store.fileName()).constData());
}

// A new settings file is made 0644 (less what the umask takes away), as the
// log is: QSettings would make it 0666 under a umask of 000. It keeps the
// mode of a file that exists.
void createIfMissing(const QString& fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return; // there already, or the write below reports the failure
    ::close(fd);
}

} // namespace

Config::Config(const QString& fileName) : fileName_(fileName), reportedNotAFile_(false)
{
}

bool Config::usable() const
{
    // QSettings opens the file with a blocking open(): a FIFO there would
    // hang the caller. Links are followed, as QSettings does.
    struct stat st;
    if (::stat(QFile::encodeName(fileName_).constData(), &st) != 0 || S_ISREG(st.st_mode)) {
        reportedNotAFile_ = false;
        return true;
    }
    if (!reportedNotAFile_) {
        reportedNotAFile_ = true;
        appcore_log(1, "Config: %s is not a regular file, settings neither read nor saved",
                    QFile::encodeName(fileName_).constData());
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
    if (!usable())
        return;
    createIfMissing(fileName_);
    Store store(fileName_);
    store.setValue(QLatin1String(key), value);
    syncAndCheck(store, key);
}

void Config::writeQString(const char* key, const QString& value)
{
    if (!usable())
        return;
    createIfMissing(fileName_);
    Store store(fileName_);
    store.setValue(QLatin1String(key), value);
    syncAndCheck(store, key);
}
