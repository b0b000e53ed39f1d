#pragma once

#include "KoboModel.h"

#include <QScopedPointer>
#include <QStringList>
#include <qpa/qplatformintegration.h>
#include <qpa/qplatformnativeinterface.h>

class KoboInput;
class KoboScreen;
class QPlatformFontDatabase;

// The "kobo" platform: Qt's framebuffer compositor on the e-ink screen of
// the detected model. Options (QT_QPA_PLATFORM=kobo:opt:opt):
//   fb=/dev/fbN       the framebuffer (default /dev/fb0), under the device root
//   driver=mxcfb1|mxcfb2|hwtcon   the refresh ioctls, overriding the model's
//                     (the Allwinner models' display engine is not overridden)
//   noinput           open no input device (a process that only draws)
//   keys=, powerkey=, touch=   input devices (KoboInput)
// Its functions for programs (KoboFunctions.h) are handed out through
// platformFunction().
class KoboIntegration : public QPlatformIntegration, public QPlatformNativeInterface
{
public:
    explicit KoboIntegration(const QStringList& options);
    ~KoboIntegration() override;

    // Brings the screen up. A framebuffer that cannot be used ends the
    // process with status 1 and a message on stderr, before anything is
    // drawn: there is no other screen to fall back to.
    void initialize() override;
    bool hasCapability(Capability cap) const override;
    QPlatformWindow* createPlatformWindow(QWindow* window) const override;
    QPlatformBackingStore* createPlatformBackingStore(QWindow* window) const override;
    QAbstractEventDispatcher* createEventDispatcher() const override;
    QPlatformFontDatabase* fontDatabase() const override;
    QPlatformNativeInterface* nativeInterface() const override;

    QFunctionPointer platformFunction(const QByteArray& function) const override;

    KoboScreen* screen() const { return screen_; }

private:
    static KoboIntegration* instance();
    static void setForeignScreen(bool on);
    static void setForeignOwner(qint64 processGroup);
    static void screenChanged();
    static void setKeyboardOpen(bool open);
    static void setTouchOpen(bool open);
    static void setFullUpdatesOff(bool off);
    static void fullRefresh();
    static void setScreenOrientation(int quarterTurns);

    QStringList options_;
    KoboModel model_;
    KoboScreen* screen_ = nullptr;
    QScopedPointer<QPlatformFontDatabase> fontDb_;
    QScopedPointer<KoboInput> input_; // null with "noinput"
};
