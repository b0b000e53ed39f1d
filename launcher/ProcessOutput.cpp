/*
 * Writes child output to the log, editing only its own copy.
 */
#include "ProcessOutput.h"

#include "Log.h"

void log_process_output(const char* who, QByteArray chunk)
{
    if (chunk.isEmpty())
        return;
    chunk.replace('\n', ' ');
    g_pLog->write(2, 0, "%s >> %s", who, chunk.constData());
}
