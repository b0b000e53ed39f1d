#include "BatteryMonitor.h"

#include <QMetaObject>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Config.h"
#include "Log.h"
#include "Platform.h"

// What the monitor and its reading thread share. The thread holds it too,
// so it outlives a monitor that is gone while a read is stuck.
struct BatteryReaderShared
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    bool stop = false;
    // Readings asked for and taken, counted; a reading taken answers every
    // request made before it began.
    quint64 requested = 0;
    quint64 taken = 0;
    int level = 100;
    bool charging = false;
    // Where readings go; null once the monitor is gone.
    BatteryMonitor* monitor = nullptr;
};

namespace {

void readerLoop(std::shared_ptr<BatteryReaderShared> shared)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stop || shared->requested > shared->taken; });
        if (shared->stop)
            return;
        const quint64 sequence = shared->requested;
        lock.unlock();
        // The read that may stall, with nothing held.
        Platform* platform = Platform::get();
        const int level = platform->getBatteryLevel();
        const bool charging = platform->isCharging();
        lock.lock();
        shared->taken = sequence;
        shared->level = level;
        shared->charging = charging;
        shared->done.notify_all();
        if (shared->monitor)
            QMetaObject::invokeMethod(shared->monitor, "onReading", Qt::QueuedConnection, Q_ARG(int, level),
                                      Q_ARG(bool, charging), Q_ARG(quint64, sequence));
    }
}

} // namespace

BatteryMonitor::BatteryMonitor(QObject* parent)
    : QObject(parent), shared_(std::make_shared<BatteryReaderShared>()), handled_(0), level_(100), charging_(false),
      known_(false), lowInARow_(0), criticalSent_(false)
{
    shared_->monitor = this;
    // Detached: a read stuck in a driver cannot be interrupted, and the
    // launcher must be able to end all the same.
    std::thread(readerLoop, shared_).detach();
}

BatteryMonitor::~BatteryMonitor()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->monitor = nullptr;
    shared_->stop = true;
    shared_->wake.notify_all();
}

void BatteryMonitor::poll()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->requested > shared_->taken)
        return;
    ++shared_->requested;
    shared_->wake.notify_all();
}

bool BatteryMonitor::readNow(int timeoutMs)
{
    int level = 0;
    bool charging = false;
    quint64 sequence = 0;
    {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        // One more than asked so far: a read already under way may have
        // begun long ago.
        const quint64 wanted = ++shared_->requested;
        shared_->wake.notify_all();
        if (!shared_->done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return shared_->taken >= wanted; }))
            return false;
        level = shared_->level;
        charging = shared_->charging;
        sequence = shared_->taken;
    }
    take(level, charging, sequence, false);
    return true;
}

void BatteryMonitor::onReading(int level, bool charging, quint64 sequence)
{
    take(level, charging, sequence, true);
}

void BatteryMonitor::take(int level, bool charging, quint64 sequence, bool announce)
{
    // readNow() has already taken this one (or a later one) as it came.
    if (sequence <= handled_)
        return;
    handled_ = sequence;

    if (!known_ || level != level_ || charging != charging_) {
        g_pLog->write(2, 0, "Battery: %d %%, %s", level, charging ? "charging" : "not charging");
        known_ = true;
        level_ = level;
        charging_ = charging;
        emit changed(level, charging);
    } else {
        level_ = level;
        charging_ = charging;
    }

    // Read only when it can matter: on a charger nothing powers off.
    if (!charging && threshold_ < 0)
        threshold_ = g_pConfig->readInt("battery_critical", 3, 0, 100);
    const int threshold = charging ? 0 : threshold_;
    if (threshold > 0 && level <= threshold) {
        if (lowInARow_ < INT_MAX)
            ++lowInARow_;
    } else {
        lowInARow_ = 0;
    }
    if (announce && isCritical() && !criticalSent_) {
        criticalSent_ = true;
        emit critical(level);
    }
}
