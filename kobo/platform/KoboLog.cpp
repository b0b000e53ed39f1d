/*
 * Formats printf-style lines for the "kobo" category.
 */
#include "KoboLog.h"

#include <QString>
#include <cstdarg>

Q_LOGGING_CATEGORY(lcKobo, "kobo")

void KoboLog::write(const char* format, ...)
{
    // Checked first, so a disabled category costs no formatting.
    if (!lcKobo().isInfoEnabled())
        return;
    va_list args;
    va_start(args, format);
    const QString line = QString::vasprintf(format, args);
    va_end(args);
    qCInfo(lcKobo).noquote() << line;
}
