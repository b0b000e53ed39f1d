#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <QVector>

// Ends process groups the way the launcher ends an application: SIGTERM to
// every process of the group, a grace period in which they may save and go,
// then SIGKILL to whatever is left. A shell script's background programs are
// in its group, so nothing it started outlives it.
//
// The grace period runs on a timer (the GUI thread is not blocked), or is
// waited out at once with finish().
class GroupTerminator : public QObject
{
    Q_OBJECT
public:
    explicit GroupTerminator(int graceMs, QObject* parent = nullptr);
    // Groups still being ended get SIGKILL, without a wait.
    ~GroupTerminator() override;

    // SIGTERM to the group now; SIGKILL to what is left of it after the
    // grace period. Ignores ids that name no group of ours to end (0, 1,
    // the launcher's own group).
    void end(qint64 group);

    // Blocks until no process of the groups handed to end() runs, sending
    // SIGKILL to each group at the end of its grace period: at most the
    // grace period, plus a moment for the killed to go. A child of ours
    // among them is left to its owner to reap.
    void finish();

    bool isIdle() const { return groups.isEmpty(); }
    int gracePeriod() const { return graceMs; }
    void setGracePeriod(int ms) { graceMs = ms; }

    // True while a process of the group runs. Zombies do not count: one
    // whose parent has died waits for init to reap it, which may take a
    // while, but it holds nothing any more.
    static bool groupRuns(qint64 group);

private slots:
    void poll();

private:
    struct Group
    {
        qint64 id;
        QDeadlineTimer deadline;
        bool killed;
    };

    int graceMs;
    QVector<Group> groups;
    QTimer pollTimer;
};
