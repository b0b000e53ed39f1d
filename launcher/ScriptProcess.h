#pragma once

#include <QProcess>

// A QProcess whose program leads a process group of its own, so that it can
// be ended together with everything it started (a shell script's children
// survive a kill of the shell alone). The group also keeps a terminal's
// Ctrl+C away from it: the launcher decides when it ends.
class ScriptProcess : public QProcess
{
public:
    explicit ScriptProcess(QObject* parent = nullptr) : QProcess(parent) {}

    // SIGKILL to the program and every process of its group, then waits up
    // to waitMs for the program's end. False when the program was not
    // running; the group's other processes are not waited for (they are not
    // our children).
    bool killGroup(int waitMs);

protected:
    // Runs in the child between fork and exec: only async-signal-safe calls.
    void setupChildProcess() override;
};
