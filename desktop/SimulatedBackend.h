/*
 * Adapts the simulated device to the PlatformBackend interface, adding no data members, so an
 * instance holds no device state of its own.
 */
#pragma once

#include "PlatformBackend.h"

// Keeps the device in memory; its state is SimulatedPlatform's.
class SimulatedBackend : public PlatformBackend
{
public:
    const char* name() const override;
    int orientation() const override;
    void setOrientation(int orientation) override;
    int frontlightMinLevel() const override;
    int frontlightMaxLevel() const override;
    int frontlightLevel() const override;
    // SimulatedPlatform stores a level of 150 as 100, and leaves its on/off flag unchanged.
    void setFrontlightLevel(int level) override;
    bool isFrontlightOn() const override;
    void setFrontlightOn(bool on) override;
    int batteryLevel() const override;
};
