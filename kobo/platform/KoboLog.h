#pragma once

#include <QLoggingCategory>

// The plugin's log lines: category "kobo" (the input's are "kobo.input").
// They go where the program sends its Qt messages: Qt's default puts them on
// stderr as "kobo: <line>"; the launcher forwards them into its own log.
Q_DECLARE_LOGGING_CATEGORY(lcKobo)

class KoboLog
{
public:
    // One printf-style line, as an info message of "kobo".
    static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
};
