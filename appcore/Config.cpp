#include "Config.h"
#include "AppCoreLog.h"

#include <QFile>
#include <QSettings>
#include <QStringList>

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

} // namespace

Config::Config(const QString& fileName) : fileName_(fileName)
{
}

Config::~Config() = default;

QString Config::fileName() const
{
    return fileName_;
}

int Config::readInt(const char* key, int def, int min, int max) const
{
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
    Store store(fileName_);
    const QVariant value = store.value(QLatin1String(key));
    if (!value.isValid())
        return def;
    return valueText(value);
}

void Config::writeInt(const char* key, int value)
{
    Store store(fileName_);
    store.setValue(QLatin1String(key), value);
    syncAndCheck(store, key);
}

void Config::writeQString(const char* key, const QString& value)
{
    Store store(fileName_);
    store.setValue(QLatin1String(key), value);
    syncAndCheck(store, key);
}
