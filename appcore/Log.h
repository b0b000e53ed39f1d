#pragma once

#include "AppCoreGlobal.h"
#include <QString>

#include <cstdarg>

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

    // Writes one printf-style line, "yyyy-MM-dd hh:mm:ss.zzz message", to
    // stderr and to the file, when level is not above `level` (0 Off writes
    // nothing). A message past 2 MiB is cut there and ends with " [...]";
    // one that ends with its own line feed gets no second one. A line that
    // a full disk cut short is ended before the next one. Safe to call from
    // any thread.
    void write(int level, MsgType type, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The same, with the arguments already collected.
    void vwrite(int level, MsgType type, const char* format, va_list args) __attribute__((format(printf, 4, 0)));

    QString fileName() const;

    // Whether a line of level would be written: for a caller whose message
    // costs more to build than to drop.
    bool writes(int lvl) const { return lvl <= level && level > 0; }

    // Qt messages of category, and of its subcategories ("category.*"), go
    // into g_pLog at level 1 (a platform plugin's lines, say); debug
    // messages and other categories go on to the handler before. Until
    // g_pLog exists they are shown as before and the first few are kept for
    // it (flushQtMessages()). Call before the QGuiApplication: its platform
    // comes up, and logs, in its constructor.
    static void forwardQtCategory(const char* category);
    // Writes the kept lines into g_pLog, once it exists.
    static void flushQtMessages();

    // Lines at or below level are written; 0 writes nothing. Both fields
    // come from "log_level" at start-up and are set together by the
    // settings; auxLevel is the level handed on to other components and is
    // not looked at by write().
    int level;
    int auxLevel;

private:
    Q_DISABLE_COPY(Log)
    struct Private;
    Private* d;
};

APPCORE_EXPORT extern Log* g_pLog;
