#pragma once

// Test side of the fake Kobo (fakekobo.so): lays out a device root in a
// folder, describes the panel, feeds key events, and reads back what the
// plugin drew and which refreshes it asked for.

#include <QImage>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVector>

class FakeKobo
{
public:
    struct Panel
    {
        int width = 600, height = 800, bpp = 8;
        bool grey = true;
        QString driver = QStringLiteral("mxcfb2"); // mxcfb1, mxcfb2, hwtcon, sunxi
        bool waitTimesOut = false;
    };

    // The device root: dev/fb0 (empty, the fake sizes it), the panel's
    // description, fb0's rotation, and a version file for model id.
    // productCode goes to $PRODUCT through environment().
    FakeKobo(const QString& root, const Panel& panel, const QString& productCode, int modelId);

    // The variables that put a process on this device: the preload, the
    // device root, $PRODUCT and the kobo platform.
    QProcessEnvironment environment(const QProcessEnvironment& base) const;

    // Makes dev/input/<name> a FIFO standing in for an evdev device.
    bool makeInputFifo(const QString& name) const;
    // The same, answering the evdev ioctls as a device named deviceName
    // that sends the EV_KEY codes given (described in fake-input/<name>).
    bool makeKeyDevice(const QString& name, const QByteArray& deviceName, const QVector<int>& codes) const;
    // Writes a key press or release (EV_KEY then EV_SYN) into it; false when
    // no reader has it open.
    bool writeKey(const QString& name, int code, bool press) const;

    // Writes a tap (finger down and up, multi-touch slots) at raw panel
    // coordinates (0..1023 on each axis) into the touch FIFO.
    bool tap(const QString& name, int rawX, int rawY) const;

    // The picture in dev/fb0, as the panel would show it, in the depth and
    // rotation the framebuffer has now. On sunxi the panel's own picture
    // (fake-panel.y8), turned back to the layout of the last update.
    QImage screen() const;
    // Turns a fake framebuffer into a picture; null when the file does not
    // hold a whole frame of the description.
    static QImage screenOf(const QString& root);

    // The fake's ioctl log, one entry a line.
    QStringList ioctlLog() const;
    // Refreshes ("update ..." lines), and of them the flashing ones, from
    // line fromLine on.
    int refreshes(int fromLine = 0) const;
    int flashes(int fromLine = 0) const;

    // The fake library; FAKEKOBO_PATH of the build.
    static QString library();
    // A program that changes the framebuffer's depth or rotation from
    // another process, as an application does ("fakefbset bpp=32 turn=1").
    static QString fbsetTool();

private:
    QString root_;
    QString product_;
};
