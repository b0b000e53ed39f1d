#pragma once

#include "AppCoreGlobal.h"
#include <QString>

// Persisted settings: an INI file, keys at top level. Nothing is cached
// between calls; every write reaches the disk atomically before it returns.
// A corrupt or unreadable file reads as empty.
class APPCORE_EXPORT Config
{
public:
    explicit Config(const QString& fileName);
    ~Config();

    // The stored integer, clamped to [min, max]; def when absent or not an integer.
    int readInt(const char* key, int def, int min, int max) const;
    // The stored text; def when absent.
    QString readQString(const char* key, const QString& def) const;
    void writeInt(const char* key, int value);
    void writeQString(const char* key, const QString& value);

    QString fileName() const;

private:
    Q_DISABLE_COPY(Config)
    QString fileName_;
};

APPCORE_EXPORT extern Config* g_pConfig;
