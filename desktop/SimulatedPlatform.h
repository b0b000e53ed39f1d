#pragma once

#include "Platform.h"

#include <QString>

// The simulated device: kept in memory, shared by every instance. Tests read
// and reset its state through the static functions. The battery can be
// changed while the launcher runs: a file "simulated-battery" in the root
// folder, when there is one, holds the level and, after it, the word
// "charging" or "discharging" ("launcherctl battery" writes it). Safe to
// call from any thread (the launcher reads the battery on a thread of its
// own).
class SimulatedPlatform : public Platform
{
public:
    struct State
    {
        int frontlightLevel = 0; // 0 to 100
        bool frontlightOn = false;
        int batteryLevel = 100; // QUILLWORKS_BATTERY at reset, else 100
        bool charging = false;  // QUILLWORKS_CHARGING=1 at reset
        int orientation = 0;

        int batteryReads = 0;             // calls of getBatteryLevel()
        int frontlightLevelSets = 0;      // calls of setFrontlightLevel()
        int frontlightOnSets = 0;         // calls of setFrontlightOn()
        int orientationSets = 0;          // calls of setOrientation(), ignored ones included
        int lastFrontlightLevelAsked = 0; // as passed, before clamping
        int lastOrientationAsked = 0;     // as passed
    };

    // The current state of the simulated device.
    static State state();
    // Back to the start-up state: light off at 0, orientation 0, counters 0.
    static void reset();
    static void setBatteryLevel(int percent);
    static void setCharging(bool charging);
    // The file that overrides the level and charging state when it exists.
    static QString batteryFile();

    const char* backendName() const override;
    int getOrientation() const override;
    // Only recorded: the simulated screen does not turn.
    void setOrientation(int orientation) override;
    int getFrontlightMinLevel() const override;
    int getFrontlightMaxLevel() const override;
    int getFrontlightLevel() const override;
    void setFrontlightLevel(int level) override;
    bool isFrontlightOn() const override;
    void setFrontlightOn(bool on) override;
    // From batteryFile() when it holds a level, else the state's.
    int getBatteryLevel() const override;
    bool isCharging() const override;

    static constexpr int kFrontlightMin = 0;
    static constexpr int kFrontlightMax = 100;
};
