#pragma once

#include "AppCoreGlobal.h"

// The hardware behind Platform. One implementation per device family; the
// simulated one stands in when no device is present. Facts such as ranges
// live in the backend, so Platform and the launcher never change for a new
// device.
class APPCORE_EXPORT PlatformBackend
{
public:
    virtual ~PlatformBackend();

    virtual const char* name() const = 0;

    virtual int orientation() const = 0;
    // Takes any int: values outside 0 to 3 are ignored.
    virtual void setOrientation(int orientation) = 0;

    virtual int frontlightMinLevel() const = 0;
    virtual int frontlightMaxLevel() const = 0;
    virtual int frontlightLevel() const = 0;
    // Takes any int: a level outside [min, max] is clamped.
    virtual void setFrontlightLevel(int level) = 0;
    virtual bool isFrontlightOn() const = 0;
    virtual void setFrontlightOn(bool on) = 0;

    virtual int batteryLevel() const = 0;
};
