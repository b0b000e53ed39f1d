/*
 * Finds this process's children by scanning /proc for entries whose parent pid is its own, then
 * kills and reaps them round by round. Orphaned grandchildren show up there only if adopt()
 * succeeded before their parent died. The scan is a snapshot, so endAll() takes a new one each
 * round.
 */
#include "OrphanReaper.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The children of this process: "pid (comm) state ppid ..." in /proc/<pid>/stat.
QList<QPair<pid_t, QByteArray>> children()
{
    QList<QPair<pid_t, QByteArray>> out;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const pid_t pid = pid_t(entry.toInt(&isPid));
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.read(1024);
        const int open = text.indexOf('(');
        // The name may itself hold parentheses, so the last one ends it: "42 (a) b) S 7" gives the
        // name "a) b", then state S and parent 7.
        const int close = text.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && pid_t(rest.at(1).toInt()) == self)
            out.append(qMakePair(pid, text.mid(open + 1, close - open - 1)));
    }
    return out;
}

} // namespace

bool OrphanReaper::adopt()
{
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

QStringList OrphanReaper::endAll()
{
    QStringList ended;
    // A child that is killed leaves its own children to this process: go
    // again until none is left (bounded, for a fork bomb).
    for (int round = 0; round < 20; ++round) {
        const QList<QPair<pid_t, QByteArray>> left = children();
        if (left.isEmpty())
            break;
        // Waiting also clears children that had already exited; left as zombies, they would be
        // listed again next round.
        for (const auto& child : left) {
            ::kill(child.first, SIGKILL);
            int status;
            while (::waitpid(child.first, &status, 0) < 0 && errno == EINTR) {
            }
            ended << QStringLiteral("%1 %2").arg(child.first).arg(QString::fromLocal8Bit(child.second));
        }
    }
    return ended;
}
