#pragma once

#include "AppCoreGlobal.h"
#include <QString>

enum class FifoWriteResult { Ok, EmptyPath, Missing, NotAFifo, NoReader, Failed };

// Writes command plus a line feed into the named pipe at path, in one write.
// Never blocks: with an empty or missing path, a path that is not a pipe or a
// pipe that nobody reads, nothing is written and a level 2 line is logged.
APPCORE_EXPORT FifoWriteResult writeFifoCommand(const QString& path, const char* command);
