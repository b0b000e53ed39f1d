#include "SimulatedPlatform.h"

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
    return s;
}

SimulatedPlatform::State& current()
{
    static SimulatedPlatform::State s = initialState();
    return s;
}

} // namespace

SimulatedPlatform::State SimulatedPlatform::state()
{
    return current();
}

void SimulatedPlatform::reset()
{
    current() = initialState();
}

void SimulatedPlatform::setBatteryLevel(int percent)
{
    current().batteryLevel = qBound(0, percent, 100);
}

const char* SimulatedPlatform::backendName() const
{
    return "simulated";
}

int SimulatedPlatform::getOrientation() const
{
    return current().orientation;
}

void SimulatedPlatform::setOrientation(int orientation)
{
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
    return current().frontlightLevel;
}

void SimulatedPlatform::setFrontlightLevel(int level)
{
    State& s = current();
    ++s.frontlightLevelSets;
    s.lastFrontlightLevelAsked = level;
    s.frontlightLevel = qBound(SimulatedPlatform::kFrontlightMin, level, SimulatedPlatform::kFrontlightMax);
}

bool SimulatedPlatform::isFrontlightOn() const
{
    return current().frontlightOn;
}

void SimulatedPlatform::setFrontlightOn(bool on)
{
    State& s = current();
    ++s.frontlightOnSets;
    s.frontlightOn = on;
}

int SimulatedPlatform::getBatteryLevel() const
{
    ++current().batteryReads;
    return current().batteryLevel;
}
