#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <memory>
#include <vector>

#include "KoboModel.h"
#include "KoboTouchTransform.h"

class KoboTouchReader;

Q_DECLARE_LOGGING_CATEGORY(lcKoboInput)

// The buttons and the touch panel of a Kobo. Keys are read with Qt's evdev
// keyboard handler through the built-in Kobo key map, never Qt's PC
// keyboard map; touch with KoboTouchReader.
//
// The devices are found by what they send (KoboInputScan, under
// DeviceRoot): every device that sends a key of the map is read, and the
// touch panel (the one the model table names when there are several). Where
// the scan finds no key device, no power key, or no touch panel, the model
// table's usual places are tried in order.
//
// Plugin options name a device instead (still under DeviceRoot); an empty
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
    // screen accordingly from the next touch on; no device is opened or
    // closed for it.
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
    // Raw panel -> screen as touch is mapped now: the model's transform,
    // then the screen's rotation.
    KoboTouchTransform touchTransform() const;

    // Where the key map file is: a resource built from KoboKeymap.
    static QString keymapPath();

private:
    void openKeyboard();
    void closeKeyboard();
    void openTouch();
    void closeTouch();
    QRect screenRect() const;

    // Set by the plugin options; otherwise found when opened.
    bool keysGiven_ = false;
    QString keysOption_; // under the root; empty for none
    bool powerKeyGiven_ = false;
    QByteArray powerKeyOption_; // may end in a glob; empty for none
    bool touchGiven_ = false;
    QString touchOption_; // under the root; empty for none

    KoboModel model_;
    int rotation_ = 0;
    QSize screenSize_;
    bool keyboardOpen_ = true;
    bool touchOpen_ = true;

    struct KeyDevice;
    std::vector<std::unique_ptr<KeyDevice>> keyDevices_;
    std::unique_ptr<KoboTouchReader> touch_;
};
