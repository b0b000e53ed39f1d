#pragma once

// The plugin's log lines: into the launcher's log when the process has one
// (libappcore's g_pLog), else on stderr with a "kobo: " prefix. Both the
// launcher and the applications it starts load this plugin.
class KoboLog
{
public:
    static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Lines written before the launcher's log existed (the platform comes
    // up before it) go into it now, when it exists by now.
    static void flushEarlyLines();
    // Routes the Qt messages of the "kobo.*" categories (the input's) into
    // the same log as well; the previous message handler still gets them.
    static void installQtMessageRoute();
};
