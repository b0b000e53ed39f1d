#pragma once

#include "AppCoreGlobal.h"
#include <QString>

class PlatformBackend;

// The device the launcher runs on. The launcher sees only this class; the
// hardware behind it is a PlatformBackend (simulated unless a device
// backend is chosen), so a new device never touches the launcher.
class APPCORE_EXPORT Platform
{
public:
    // The one device object; usable after Application::init().
    static Platform* get();

    virtual ~Platform();

    // QUILLWORKS_ROOT when set and not empty, else the folder of the
    // executable; never with a trailing separator.
    virtual QString rootDir() const;

    // Screen orientation in quarter turns, 0 to 3. Other values are ignored.
    virtual int getOrientation() const;
    virtual void setOrientation(int orientation);

    virtual int getFrontlightMinLevel() const;
    virtual int getFrontlightMaxLevel() const;
    virtual int getFrontlightLevel() const;
    // A level outside [min, max] is clamped by the device.
    virtual void setFrontlightLevel(int level);
    virtual bool isFrontlightOn() const;
    virtual void setFrontlightOn(bool on);

    // Charge in percent, 0 to 100.
    virtual int getBatteryLevel() const;

    // The backend in use: "kobo" or "simulated". The first call of this
    // or of any device function chooses it and logs the choice.
    const char* backendName() const;

protected:
    Platform();

private:
    Q_DISABLE_COPY(Platform)
    PlatformBackend* backend() const;
    mutable PlatformBackend* pBackend_;
};
