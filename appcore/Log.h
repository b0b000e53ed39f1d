#pragma once

#include "AppCoreGlobal.h"
#include <QString>

// The launcher's log: one timestamped line per write, to stderr and appended
// to a file that is rotated past 1 MiB (one old file kept as <file>.1).
class APPCORE_EXPORT Log
{
public:
    typedef int MsgType;

    // An empty fileName logs to stderr only. A file that cannot be opened is
    // reported once on stderr and otherwise ignored.
    explicit Log(const QString& fileName);
    ~Log();

    // Writes one printf-style line when level is not above `level`
    // (0 Off writes nothing). Long lines are written whole.
    void write(int level, MsgType type, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    QString fileName() const;

    int level;
    int auxLevel;

private:
    Q_DISABLE_COPY(Log)
    struct Private;
    Private* d;
};

APPCORE_EXPORT extern Log* g_pLog;
