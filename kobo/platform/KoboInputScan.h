#pragma once

#include <QString>
#include <QVector>

// Finds a Kobo's input devices by what they send rather than by where they
// are: device numbers and by-path names differ between boards and kernel
// versions. Each <device root>/dev/input/event* is asked for its name and
// its capabilities (EVIOCGNAME, EVIOCGBIT).
class KoboInputScan
{
public:
    struct Device
    {
        QString path; // under the device root
        QString name; // as the driver names it
        // Sends a key of the Kobo key map (power, sleep cover, light, page
        // keys, home, back). A full keyboard (attached through USB) is left
        // out: its KEY_H and KEY_F1 are no sleep cover.
        bool keys = false;
        bool powerKey = false; // KEY_POWER among them
        // A touch panel: multi-touch positions, or single-touch ABS_X/ABS_Y
        // with BTN_TOUCH. An accelerometer (ABS_X/Y/Z without keys) is not.
        bool touch = false;
    };

    // Every event device under the root that answers the evdev ioctls, in
    // the kernel's numbering order (event2 before event10). A device that
    // does not answer them (no evdev device, or a plain FIFO) is left out.
    static QVector<Device> scan();

    // Asks one device; false when it does not answer as an evdev device.
    static bool probe(const QString& path, Device* device);
};
