#include "KoboLog.h"

#include "Log.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <cstdarg>
#include <cstdio>

namespace {

// Enough for the start-up lines; more would only be a fault's flood.
const int kMaxEarlyLines = 32;

QMutex earlyMutex;
QList<QByteArray> earlyLines;

} // namespace

void KoboLog::write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_pLog) {
        flushEarlyLines();
        g_pLog->vwrite(1, 0, format, args);
    } else {
        char line[1024];
        std::vsnprintf(line, sizeof line, format, args);
        std::fprintf(stderr, "kobo: %s\n", line);
        QMutexLocker lock(&earlyMutex);
        if (earlyLines.size() < kMaxEarlyLines)
            earlyLines.append(QByteArray(line));
    }
    va_end(args);
}

void KoboLog::flushEarlyLines()
{
    if (!g_pLog)
        return;
    QList<QByteArray> lines;
    {
        QMutexLocker lock(&earlyMutex);
        lines.swap(earlyLines);
    }
    for (const QByteArray& line : lines)
        g_pLog->write(1, 0, "%s", line.constData());
}
