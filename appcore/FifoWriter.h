#pragma once

#include "AppCoreGlobal.h"
#include <QString>

enum class FifoWriteResult { Ok, EmptyPath, Missing, NotAFifo, NoReader, Failed };

// Writes command plus a line feed into the named pipe at path, in one write,
// as PipeThread reads it. Never blocks: with an empty or missing path, a path
// that is not a pipe, a pipe that nobody reads or a full pipe, nothing is
// written, a level 2 line is logged and the reason returned. A reader that
// goes away meanwhile raises no SIGPIPE.
APPCORE_EXPORT FifoWriteResult writeFifoCommand(const QString& path, const char* command);
