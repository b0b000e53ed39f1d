#include "SimulatedPlatform.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

namespace {

using State = SimulatedPlatform::State;

SimulatedPlatform::State initialState()
{
    SimulatedPlatform::State s;
    bool ok = false;
    const int battery = qEnvironmentVariableIntValue("QUILLWORKS_BATTERY", &ok);
    if (ok)
        s.batteryLevel = qBound(0, battery, 100);
    s.charging = qEnvironmentVariableIntValue("QUILLWORKS_CHARGING") != 0;
    return s;
}

QMutex& stateMutex()
{
    static QMutex mutex;
    return mutex;
}

// The level and the charging word of the battery file; false when there is
// no file or it holds no level. The file may be anything the user put
// there (a FIFO, to try a battery driver that stalls): it is read as the
// device's sysfs file would be, a short read that may wait.
bool readBatteryFile(int* level, bool* charging)
{
    QFile f(SimulatedPlatform::batteryFile());
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> words = f.read(64).simplified().split(' ');
    bool ok = false;
    const int value = words.value(0).toInt(&ok);
    if (!ok)
        return false;
    *level = qBound(0, value, 100);
    *charging = words.value(1) == "charging";
    return true;
}

SimulatedPlatform::State& current()
{
    static SimulatedPlatform::State s = initialState();
    return s;
}

} // namespace

SimulatedPlatform::State SimulatedPlatform::state()
{
    QMutexLocker lock(&stateMutex());
    return current();
}

void SimulatedPlatform::reset()
{
    QMutexLocker lock(&stateMutex());
    current() = initialState();
}

void SimulatedPlatform::setBatteryLevel(int percent)
{
    QMutexLocker lock(&stateMutex());
    current().batteryLevel = qBound(0, percent, 100);
}

void SimulatedPlatform::setCharging(bool charging)
{
    QMutexLocker lock(&stateMutex());
    current().charging = charging;
}

QString SimulatedPlatform::batteryFile()
{
    return Platform::rootDir() + QStringLiteral("/simulated-battery");
}

const char* SimulatedPlatform::backendName() const
{
    return "simulated";
}

int SimulatedPlatform::getOrientation() const
{
    QMutexLocker lock(&stateMutex());
    return current().orientation;
}

void SimulatedPlatform::setOrientation(int orientation)
{
    QMutexLocker lock(&stateMutex());
    State& s = current();
    ++s.orientationSets;
    s.lastOrientationAsked = orientation;
    // Only recorded: the simulated screen does not turn.
    if (orientation >= 0 && orientation <= 3)
        s.orientation = orientation;
}

int SimulatedPlatform::getFrontlightMinLevel() const
{
    return SimulatedPlatform::kFrontlightMin;
}

int SimulatedPlatform::getFrontlightMaxLevel() const
{
    return SimulatedPlatform::kFrontlightMax;
}

int SimulatedPlatform::getFrontlightLevel() const
{
    QMutexLocker lock(&stateMutex());
    return current().frontlightLevel;
}

void SimulatedPlatform::setFrontlightLevel(int level)
{
    QMutexLocker lock(&stateMutex());
    State& s = current();
    ++s.frontlightLevelSets;
    s.lastFrontlightLevelAsked = level;
    s.frontlightLevel = qBound(SimulatedPlatform::kFrontlightMin, level, SimulatedPlatform::kFrontlightMax);
}

bool SimulatedPlatform::isFrontlightOn() const
{
    QMutexLocker lock(&stateMutex());
    return current().frontlightOn;
}

void SimulatedPlatform::setFrontlightOn(bool on)
{
    QMutexLocker lock(&stateMutex());
    State& s = current();
    ++s.frontlightOnSets;
    s.frontlightOn = on;
}

int SimulatedPlatform::getBatteryLevel() const
{
    int level = 0;
    bool charging = false;
    // Read outside the lock: a stalled file holds up this reader only.
    const bool fromFile = readBatteryFile(&level, &charging);
    QMutexLocker lock(&stateMutex());
    ++current().batteryReads;
    return fromFile ? level : current().batteryLevel;
}

bool SimulatedPlatform::isCharging() const
{
    int level = 0;
    bool charging = false;
    if (readBatteryFile(&level, &charging))
        return charging;
    QMutexLocker lock(&stateMutex());
    return current().charging;
}
