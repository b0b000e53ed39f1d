#pragma once

#include <QObject>

#include <memory>

struct BatteryReaderShared;

// The battery as the launcher knows it: read through Platform on a thread of
// its own, so that a driver that stalls (a PMIC read can take seconds) holds
// up that thread only, never the keys or the screen. Readings come back to
// the thread that owns the monitor, in the order they were taken.
//
// A reading is low when the device is not charging and the level is at or
// below "battery_critical" (percent, 0 switches the watch off). Two low
// readings in a row make the battery critical; one alone (a bad read) does
// not.
class BatteryMonitor : public QObject
{
    Q_OBJECT
public:
    explicit BatteryMonitor(QObject* parent = nullptr);
    // The reading thread is told to end; one stuck in a read is left to end
    // with the process, and its answer goes nowhere.
    ~BatteryMonitor() override;

    // Asks for a reading; nothing more while one is still under way, so a
    // stalled read does not pile up requests. The answer comes later.
    void poll();
    // Takes a fresh reading and waits up to timeoutMs for it, also
    // behind a read still under way. False when none came in time: the
    // values stay as they were, and the reading counts when it comes. It
    // emits changed() but never critical(): the caller asks isCritical().
    bool readNow(int timeoutMs);

    // The last reading; 100 % and not charging before the first.
    int level() const { return level_; }
    bool charging() const { return charging_; }
    // Low readings in a row, up to now.
    int lowReadings() const { return lowInARow_; }
    bool isCritical() const { return lowInARow_ >= 2; }

signals:
    // The level or the charging state differs from the reading before.
    void changed(int level, bool charging);
    // The second low reading in a row, from a poll; once.
    void critical(int level);

private slots:
    void onReading(int level, bool charging, quint64 sequence);

private:
    void take(int level, bool charging, quint64 sequence, bool announce);

    std::shared_ptr<BatteryReaderShared> shared_;
    quint64 handled_;
    int level_;
    bool charging_;
    bool known_;
    int lowInARow_;
    bool criticalSent_;
    // "battery_critical", read at the first reading without a charger:
    // the poll runs every second and the setting has no dialog.
    int threshold_ = -1;
};
