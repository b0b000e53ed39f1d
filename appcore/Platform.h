#pragma once

#include "AppCoreGlobal.h"
#include <QString>

// The device the launcher runs on. The launcher sees only this class; a
// device family (the simulated one, the Kobo) derives from it, and the
// program chooses which where it is put together (setMaker()), so neither
// the launcher nor this library changes for a new device. Platform's own
// answers are those of a device without hardware: fixed orientation, no
// front light, a full battery.
class APPCORE_EXPORT Platform
{
public:
    using Maker = Platform* (*)();

    // The one device object; made by the maker at the first call, or a
    // Platform of its own when the program handed in none. Never null.
    static Platform* get();
    // How the program makes its device. The maker runs at the first get()
    // (Application::init() calls it once the log is open, so the choice
    // can be logged); the device it returns lives until the process ends.
    static void setMaker(Maker maker);

    virtual ~Platform();

    // QUILLWORKS_ROOT when set and not empty, else the folder of the
    // executable; never with a trailing separator. Needs no device.
    static QString rootDir();

    // "kobo", "simulated"; "none" for Platform itself.
    virtual const char* backendName() const;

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

    // Charge in percent, 0 to 100. The battery is read on a thread of its
    // own (a slow driver must not hold up the keys): a device answers these
    // two from any one thread, not necessarily the GUI thread.
    virtual int getBatteryLevel() const;
    // True while a charger is plugged in; false when it cannot be told.
    virtual bool isCharging() const;

protected:
    Platform();

private:
    Q_DISABLE_COPY(Platform)
};
