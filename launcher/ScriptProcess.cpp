#include "ScriptProcess.h"

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

bool ScriptProcess::killGroup(int waitMs)
{
    // Only while the program has not been reaped: until then its pid is its
    // group's id and cannot have been handed to another process.
    if (state() == QProcess::NotRunning)
        return false;
    const pid_t pid = pid_t(processId());
    if (pid > 0 && ::kill(-pid, SIGKILL) != 0)
        ::kill(pid, SIGKILL); // no group (it could not be made): the program alone
    waitForFinished(waitMs);
    return true;
}

void ScriptProcess::setupChildProcess()
{
    ::setpgid(0, 0);
}
