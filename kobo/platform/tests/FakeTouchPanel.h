#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Makes a FIFO look like an evdev touch panel, or a key device, to the code
// in this test program: the evdev ioctls on a descriptor of that FIFO
// (EVIOCGNAME, EVIOCGBIT, EVIOCGABS, ...) are answered here as the kernel
// answers them, everything else goes to the real ioctl(). One panel and any
// number of key devices at a time.
//
// Also built as libkobofaketouch.so for LD_PRELOAD into the real launcher,
// where QUILLWORKS_FAKE_TOUCH=<path>:<max x>:<max y>[:a] names the panel.
// Keep a writer on the FIFO open meanwhile: Qt's handler opens it read-only
// and would read the last writer's leaving as an end of file.
class FakeTouchPanel
{
public:
    enum Protocol {
        SlotsB, // multi-touch slots (ABS_MT_SLOT), lift = tracking id -1
        PlainA, // multi-touch without slots (the "snow" and "phoenix" panels)
        Single  // ABS_X/ABS_Y, BTN_TOUCH and ABS_PRESSURE only
    };

    // path: the FIFO; maxX, maxY: the axes run 0..max. Replaces the panel
    // installed before.
    static void install(const QString& path, int maxX, int maxY, Protocol protocol);
    // A device named name that sends the EV_KEY codes given.
    static void installKeys(const QString& path, const QByteArray& name, const QVector<int>& codes);
    // Forgets the panel and the key devices.
    static void remove();
};
