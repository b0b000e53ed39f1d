#pragma once

#include <QByteArray>

// Logs one chunk of a child's output as "<who> >> <text>" at level 2, each
// line feed turned into a space, so that a chunk is one log line however
// many lines it holds. An empty chunk (the data was already taken by an
// earlier read) logs nothing.
void log_process_output(const char* who, QByteArray chunk);
