#pragma once

#include "AppCoreGlobal.h"
#include <QString>

// Persisted settings: an INI file (QSettings), keys at top level. Nothing is
// cached here: every call opens the file anew, so a value written by another
// Config or process is read back (QSettings notices a change by the file's
// size and time stamp). A write goes to a copy beside the file, which is read
// back and put on the disk before it is renamed over the old file: a power
// cut or a full disk leaves the old file or the new one whole, never a short
// one. A write that fails is logged ("cannot save") and leaves the old file;
// a file that cannot be read is not replaced. A value the file holds already
// is not written again. A corrupt file reads as empty (keys it holds are not
// ours). Text is UTF-8. A path that holds anything but a regular file (a FIFO
// would block), or a file past 1 MiB, reads as empty and is never written,
// with a log line. A new file is made 0644. QSettings keeps neither comments
// nor lines it cannot parse: the first write drops them.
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
    // False, logged once, when the path holds something but a regular file,
    // or a file too large to be settings.
    bool usable() const;
    void write(const char* key, const QString& value);

    QString fileName_;
    mutable bool reportedUnusable_;
};

APPCORE_EXPORT extern Config* g_pConfig;
