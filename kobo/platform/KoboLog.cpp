#include "KoboLog.h"

#include "Log.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Enough for the start-up lines; more would only be a fault's flood.
const int kMaxEarlyLines = 32;

QMutex earlyMutex;
QList<QByteArray> earlyLines;
QtMessageHandler previousHandler = nullptr;

void keepEarly(const QByteArray& line)
{
    QMutexLocker lock(&earlyMutex);
    if (earlyLines.size() < kMaxEarlyLines)
        earlyLines.append(line);
}

void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtDebugMsg && context.category && std::strncmp(context.category, "kobo.", 5) == 0) {
        const QByteArray line = message.toUtf8();
        if (g_pLog) {
            KoboLog::flushEarlyLines();
            g_pLog->write(1, 0, "%s", line.constData());
            return; // the log writes to stderr too
        }
        keepEarly(line);
    }
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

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
        keepEarly(QByteArray(line));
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

void KoboLog::installQtMessageRoute()
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        previousHandler = qInstallMessageHandler(routeQtMessage);
    }
}
