#pragma once

#include "AppCoreGlobal.h"
#include <QString>

// Persisted settings: an INI file (QSettings), keys at top level. Nothing is
// cached here: every call opens the file anew, so a value written by another
// Config or process is read back (QSettings notices a change by the file's
// size and time stamp). Every write reaches the disk before it returns,
// through a temporary file renamed over the old one, so a power cut leaves
// the old or the new file whole. A corrupt or unreadable file reads as empty
// (keys it holds are not ours); a failed write is logged. Text is UTF-8. A
// path that holds anything but a regular file (a FIFO would block) reads as
// empty and is never written, with a log line. A new file is made 0644.
// QSettings keeps neither comments nor lines it cannot parse: the first
// write drops them.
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
    // False, logged once, when the path holds something but a regular file.
    bool usable() const;

    QString fileName_;
    mutable bool reportedNotAFile_;
};

APPCORE_EXPORT extern Config* g_pConfig;
