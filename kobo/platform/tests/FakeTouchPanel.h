#pragma once

#include <QString>

// Makes a FIFO look like an evdev touch panel to the code in this test
// program: the evdev ioctls on a descriptor of that FIFO (from Qt's touch
// handler and from mtdev) are answered here, everything else goes to the
// real ioctl(). One panel at a time.
class FakeTouchPanel
{
public:
    enum Protocol {
        SlotsB, // multi-touch slots (ABS_MT_SLOT), lift = tracking id -1
        PlainA  // no slots: contacts end each SYN_MT_REPORT (the "snow" panels)
    };

    // path: the FIFO; maxX, maxY: the axes run 0..max.
    static void install(const QString& path, int maxX, int maxY, Protocol protocol);
    static void remove();
};
