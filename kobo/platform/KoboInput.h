#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QSize>
#include <QStringList>

#include <memory>
#include <vector>

#include "KoboModel.h"

QT_BEGIN_NAMESPACE
class QEvdevKeyboardHandler;
class QEvdevTouchScreenHandlerThread;
QT_END_NAMESPACE

Q_DECLARE_LOGGING_CATEGORY(lcKoboInput)

// The buttons and the touch panel of a Kobo, read with Qt's evdev handlers
// from the devices the model table names (under DeviceRoot). Keys go
// through the built-in Kobo key map, never Qt's PC keyboard map.
//
// Plugin options replace a device path (still under DeviceRoot); an empty
// value leaves that device alone:
//   keys=<path>      the buttons (power, cover, light, page keys)
//   powerkey=<path>  a separate power button device (may end in a glob)
//   touch=<path>     the touch panel
//
// Devices are not grabbed: an application started from the launcher reads
// the same devices, and the launcher must still see the power button and
// the sleep cover meanwhile.
class KoboInput : public QObject
{
    Q_OBJECT
public:
    // Opens the key, power key and touch devices. A device that is missing
    // or cannot be read gets a warning line and is left out; this never
    // fails.
    KoboInput(const KoboModel& model, const QStringList& pluginOptions, QObject* parent = nullptr);
    ~KoboInput() override;

    // The screen as it is now: its size in pixels and how many quarter
    // turns clockwise the picture is turned on the glass from upright
    // portrait (fbdev's counting, taken modulo 4). Touch points land on the
    // screen accordingly from the next touch on; the touch device is
    // reopened only when the transform changes, and stays closed while
    // touch is closed.
    void setScreen(const QSize& sizePx, int rotationQuarterTurns);

    // Closing drops the handlers: the devices' file descriptors are closed
    // before this returns, so another process may grab them. Opening opens
    // them again (a device missing now gets a warning again). Repeating the
    // current state does nothing.
    void setKeyboardOpen(bool open);
    void setTouchOpen(bool open);
    // What was last asked for (true from the start); says nothing about
    // whether the devices exist.
    bool isKeyboardOpen() const;
    bool isTouchOpen() const;

    // Paths under DeviceRoot of the devices being read now.
    QStringList openKeyDevices() const;
    QString openTouchDevice() const;
    // The options the touch handler is given now.
    QString touchOptions() const;

    // Where the key map file is: a resource built from KoboKeymap.
    static QString keymapPath();

private:
    void openKeyboard();
    void closeKeyboard();
    void openTouch();
    void closeTouch();

    QString keyDevicePath_;      // under the root; empty for none
    QByteArray powerKeyPattern_; // device path, may end in a glob; empty for none
    QString touchDevicePath_;    // under the root; empty for none
    KoboModel model_;
    int rotation_ = 0;
    bool keyboardOpen_ = true;
    bool touchOpen_ = true;

    struct KeyDevice;
    std::vector<std::unique_ptr<KeyDevice>> keyDevices_;
    std::unique_ptr<QEvdevTouchScreenHandlerThread> touch_;
    QString touchOptions_;
};
