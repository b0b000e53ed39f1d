#include "KoboLog.h"

#include "Log.h"

#include <cstdarg>
#include <cstdio>

void KoboLog::write(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_pLog) {
        g_pLog->vwrite(1, 0, format, args);
    } else {
        std::fputs("kobo: ", stderr);
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
    }
    va_end(args);
}
