#pragma once

#include <QStringList>

// Keeps what a test starts within its reach. A test that kills the program
// under test (the launcher) would leave that program's children (the
// application, suspend.sh and its sleep) to init, running on after the suite;
// made their reaper, the test gets them instead, and ends them.
class OrphanReaper
{
public:
    // Makes this process the reaper of its orphaned descendants; call once,
    // before starting anything.
    static bool adopt();
    // Ends (SIGKILL) and reaps every child this process still has, and the
    // children those leave to it in turn; "pid command" of each. Call when
    // the test's own processes (QProcess) have been waited for: a child
    // that a QProcess still waits for would be taken from it.
    static QStringList endAll();
};
