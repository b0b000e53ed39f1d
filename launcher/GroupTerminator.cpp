#include "GroupTerminator.h"

#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "Log.h"

namespace {

// How often a group in its grace period is looked at.
const int kPollMs = 20;
// After SIGKILL a process ends at once unless the kernel holds it (a device
// that does not answer); the wait for that is bounded.
const int kKillWaitMs = 500;

// Never a signal to every process (-1) or to our own group (0, getpgrp()).
bool endable(qint64 group)
{
    return group > 1 && pid_t(group) != ::getpgrp();
}

} // namespace

GroupTerminator::GroupTerminator(int graceMs, QObject* parent) : QObject(parent), graceMs(graceMs)
{
    pollTimer.setInterval(kPollMs);
    connect(&pollTimer, SIGNAL(timeout()), this, SLOT(poll()));
}

GroupTerminator::~GroupTerminator()
{
    for (const Group& g : qAsConst(groups))
        ::kill(-pid_t(g.id), SIGKILL);
}

bool GroupTerminator::groupRuns(qint64 group)
{
    if (!endable(group))
        return false;
    // EPERM: a member we may not signal (it changed its user) still counts.
    if (::kill(-pid_t(group), 0) != 0 && errno != EPERM)
        return false;
    // Something is there, perhaps zombies only: each process's state and
    // group are in /proc/<pid>/stat, after the name in parentheses.
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool runs = false;
    while (!runs) {
        const dirent* entry = ::readdir(proc);
        if (!entry)
            break;
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof entry->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[512];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        text[n] = '\0';
        const char* end = std::strrchr(text, ')');
        char state = 0;
        long long parent = 0, processGroup = 0;
        if (end && std::sscanf(end + 1, " %c %lld %lld", &state, &parent, &processGroup) == 3)
            runs = processGroup == group && state != 'Z' && state != 'X';
    }
    ::closedir(proc);
    return runs;
}

void GroupTerminator::end(qint64 group)
{
    if (!endable(group))
        return;
    for (const Group& g : qAsConst(groups))
        if (g.id == group)
            return;
    if (::kill(-pid_t(group), SIGTERM) != 0 && errno == ESRCH)
        return;
    groups.append(Group{group, QDeadlineTimer(graceMs), false});
    pollTimer.start();
}

void GroupTerminator::finish()
{
    poll();
    while (!groups.isEmpty()) {
        QThread::msleep(kPollMs);
        poll();
    }
}

void GroupTerminator::poll()
{
    for (int i = groups.size() - 1; i >= 0; --i) {
        Group& g = groups[i];
        if (!groupRuns(g.id)) {
            groups.remove(i);
        } else if (!g.deadline.hasExpired()) {
            continue;
        } else if (!g.killed) {
            g_pLog->write(2, 0, "Process group %lld still running after %d ms: SIGKILL", g.id, graceMs);
            ::kill(-pid_t(g.id), SIGKILL);
            g.killed = true;
            g.deadline = QDeadlineTimer(kKillWaitMs);
        } else {
            // Held by the kernel (a device that does not answer): nothing
            // more to be done from here.
            g_pLog->write(2, 0, "Process group %lld still there after SIGKILL", g.id);
            groups.remove(i);
        }
    }
    if (groups.isEmpty())
        pollTimer.stop();
}
