/*
 * Sets the platform up for Qt and passes programs' requests on to the screen and the input.
 * initialize() settles the model, then the screen, then the input, because the screen is built
 * from the model and touch needs the screen's size and rotation. The functions given to programs
 * are static, so they reach the running object through instance() and do nothing while the screen
 * or input they need is absent. Qt gets its windows, backing stores, event dispatcher and fonts
 * from the small factory methods.
 */
#include "KoboIntegration.h"

#include "DeviceRoot.h"
#include "KoboFontDatabase.h"
#include "KoboFunctions.h"
#include "KoboIdentity.h"
#include "KoboInput.h"
#include "KoboLog.h"
#include "KoboModels.h"
#include "KoboScreen.h"
#include "KoboWindow.h"
#include "SunxiScreen.h"

#include <QFile>
#include <QGuiApplication>
#include <QtEventDispatcherSupport/private/qgenericunixeventdispatcher_p.h>
#include <QtFbSupport/private/qfbbackingstore_p.h>
#include <QtFontDatabaseSupport/private/qgenericunixfontdatabase_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qhighdpiscaling_p.h>
#include <cstdio>
#include <qpa/qwindowsysteminterface.h>
#include <unistd.h>

namespace {

// The value of the first option that starts with "key=": for "fb", "fb=/dev/fb1" gives "/dev/fb1".
// A missing option and an empty value both come back empty, so callers cannot tell them apart.
QString optionValue(const QStringList& options, const QString& key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString& o : options) {
        if (o.startsWith(prefix))
            return o.mid(prefix.size());
    }
    return QString();
}

// A named font folder is read directly; otherwise fontconfig finds the fonts.
QPlatformFontDatabase* makeFontDatabase()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        return new KoboFontDatabase;
    return new QGenericUnixFontDatabase;
}

} // namespace

KoboIntegration::KoboIntegration(const QStringList& options)
    : options_(options), model_(KoboModels::fallback()), fontDb_(makeFontDatabase())
{
}

KoboIntegration::~KoboIntegration()
{
    // Input goes first, as its touch mapping follows the screen. handleScreenRemoved() deletes the
    // platform screen, so it must not be deleted here as well.
    input_.reset();
    if (screen_)
        QWindowSystemInterface::handleScreenRemoved(screen_);
}

KoboIntegration* KoboIntegration::instance()
{
    // The cast is unchecked and holds only while this plugin is the platform in use. Null when Qt
    // has no platform integration.
    return static_cast<KoboIntegration*>(QGuiApplicationPrivate::platformIntegration());
}

void KoboIntegration::initialize()
{
    const KoboIdentity who = KoboIdentity::read();
    const KoboModel* known = KoboModels::find(who.codeName, who.id);
    if (known) {
        model_ = *known;
        KoboLog::write("Model: %s (%s, %d)", model_.marketName, model_.codeName, model_.id);
    } else {
        KoboLog::write("Model: unknown (code name \"%s\", id %d), treated as %s", who.codeName.toUtf8().constData(),
                       who.id, model_.marketName);
    }

    // Settled before the screen is built, since the screen takes its refresh driver from the
    // model. The model's other values stay, and an unknown name leaves the driver as it was.
    const QString driver = optionValue(options_, QStringLiteral("driver"));
    if (driver == QLatin1String("mxcfb1"))
        model_.refresh = RefreshDriver::MxcfbV1;
    else if (driver == QLatin1String("mxcfb2"))
        model_.refresh = RefreshDriver::MxcfbV2;
    else if (driver == QLatin1String("hwtcon"))
        model_.refresh = RefreshDriver::Hwtcon;
    else if (!driver.isEmpty())
        KoboLog::write("Screen: unknown driver=%s ignored", driver.toUtf8().constData());

    QString fb = optionValue(options_, QStringLiteral("fb"));
    // The encoded path is a temporary that lives to the end of this statement, long enough for the
    // call.
    fb = DeviceRoot::path(fb.isEmpty() ? "/dev/fb0" : QFile::encodeName(fb).constData());

    // For a model missing from the table and with no driver option, KoboScreen may move on to
    // another refresh ioctl when the first is refused with ENOTTY.
    if (model_.refresh == RefreshDriver::Sunxi)
        screen_ = new SunxiScreen(model_, fb, DeviceRoot::path("/dev/ion"), DeviceRoot::path("/dev/disp"));
    else
        screen_ = new KoboScreen(model_, known != nullptr || !driver.isEmpty(), fb);
    if (!screen_->initialize()) {
        const QByteArray message = screen_->errorString().toUtf8();
        KoboLog::write("Screen: %s", message.constData());
        // Qt aborts when a platform plugin fails; a missing screen is a
        // plain error of the device, so end as one.
        std::fprintf(stderr, "kobo: %s\n", message.constData());
        // _exit() runs no destructors or exit handlers and flushes no stdio buffers, hence the
        // flush by hand.
        std::fflush(stderr);
        ::_exit(1);
    }
    // Creates the QScreen that the scale factor at the end is set on, so it has to come before
    // that.
    QWindowSystemInterface::handleScreenAdded(screen_);

    if (options_.contains(QLatin1String("noinput"))) {
        KoboLog::write("Input: none (noinput)");
    } else {
        input_.reset(new KoboInput(model_, options_));
        // The signal connected below reports only later changes, so the first size and rotation
        // are handed over here.
        input_->setScreen(screen_->geometry().size(), screen_->rotation());
        // Whoever turned the framebuffer (this process or an application
        // drawn over), touch follows the screen.
        QObject::connect(screen_, &KoboScreen::orientationChanged, screen_,
                         [this] { input_->setScreen(screen_->geometry().size(), screen_->rotation()); });
    }
    // Whole device pixels per logical pixel, from the density: a 300 dpi
    // panel draws everything three times as large as a 96 dpi desktop, a
    // 167 dpi one twice, so a button is as many millimetres on both.
    const qreal factor = qMax(1, qRound(screen_->logicalDpi().first / 96.0));
    // A density of 300 gives 300 / 96 = 3.1, so 3; 167 gives 1.7, so 2. A density low enough to
    // round to 0 still gets 1.
    QHighDpiScaling::setScreenFactor(screen_->screen(), factor);
}

bool KoboIntegration::hasCapability(Capability cap) const
{
    switch (cap) {
    // Lets Qt use pixmaps outside the GUI thread.
    case ThreadedPixmaps: return true;
    case WindowManagement: return false;
    default: return QPlatformIntegration::hasCapability(cap);
    }
}

QPlatformWindow* KoboIntegration::createPlatformWindow(QWindow* window) const
{
    // Must be a KoboWindow: KoboScreen::windowsPainted() casts the windows in its stack to that
    // type without a check.
    return new KoboWindow(window);
}

QPlatformBackingStore* KoboIntegration::createPlatformBackingStore(QWindow* window) const
{
    return new QFbBackingStore(window);
}

QAbstractEventDispatcher* KoboIntegration::createEventDispatcher() const
{
    return createUnixEventDispatcher();
}

QPlatformFontDatabase* KoboIntegration::fontDatabase() const
{
    return fontDb_.data();
}

QPlatformNativeInterface* KoboIntegration::nativeInterface() const
{
    // Qt's signature is const but wants a mutable pointer; this object is its own native
    // interface, so ownership does not change.
    return const_cast<KoboIntegration*>(this);
}

// The static_cast to the declared type makes the compiler reject a handler whose signature
// differs, before QFunctionPointer hides it. Callers must cast back to that same type. An unknown
// name gives null.
QFunctionPointer KoboIntegration::platformFunction(const QByteArray& function) const
{
    if (function == KoboFunctions::setForeignScreenIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::SetForeignScreenType>(&KoboIntegration::setForeignScreen));
    if (function == KoboFunctions::setForeignOwnerIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::SetForeignOwnerType>(&KoboIntegration::setForeignOwner));
    if (function == KoboFunctions::screenChangedIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::ScreenChangedType>(&KoboIntegration::screenChanged));
    if (function == KoboFunctions::setKeyboardOpenIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::SetKeyboardOpenType>(&KoboIntegration::setKeyboardOpen));
    if (function == KoboFunctions::setTouchOpenIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::SetTouchOpenType>(&KoboIntegration::setTouchOpen));
    if (function == KoboFunctions::setFullUpdatesOffIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::SetFullUpdatesOffType>(&KoboIntegration::setFullUpdatesOff));
    if (function == KoboFunctions::fullRefreshIdentifier())
        return QFunctionPointer(static_cast<KoboFunctions::FullRefreshType>(&KoboIntegration::fullRefresh));
    // Only where the program turns the picture itself.
    if (function == KoboFunctions::setScreenOrientationIdentifier() && model_.refresh == RefreshDriver::Sunxi)
        return QFunctionPointer(
            static_cast<KoboFunctions::SetScreenOrientationType>(&KoboIntegration::setScreenOrientation));
    return nullptr;
}

// On makes the screen note the windows it has now and draw only later ones over the application's
// picture. Off reads the framebuffer's layout again and marks the whole screen for redrawing.
void KoboIntegration::setForeignScreen(bool on)
{
    KoboIntegration* self = instance();
    if (self && self->screen_)
        self->screen_->setForeign(on);
}

// The group gets SIGWINCH when the last window over the application goes and the screen cannot put
// back what it covered.
void KoboIntegration::setForeignOwner(qint64 processGroup)
{
    KoboIntegration* self = instance();
    if (self && self->screen_)
        self->screen_->setForeignOwner(processGroup);
}

// Touch needs no call here: reload() emits orientationChanged when size or rotation differ, and
// initialize() connected that to the input.
void KoboIntegration::screenChanged()
{
    KoboIntegration* self = instance();
    if (self && self->screen_)
        self->screen_->reload();
}

void KoboIntegration::setScreenOrientation(int quarterTurns)
{
    KoboIntegration* self = instance();
    // The driver is checked again because the cast below is valid only for a SunxiScreen.
    if (!self || !self->screen_ || self->model_.refresh != RefreshDriver::Sunxi)
        return;
    if (!static_cast<SunxiScreen*>(self->screen_)->setOrientation(quarterTurns))
        return;
    // Reached only when setOrientation() succeeded; otherwise touch keeps its mapping.
    if (self->input_)
        self->input_->setScreen(self->screen_->geometry().size(), self->screen_->rotation());
}

// Closing returns once the descriptors are closed, so a program may start an application that
// grabs the devices right after.
void KoboIntegration::setKeyboardOpen(bool open)
{
    KoboIntegration* self = instance();
    if (self && self->input_)
        self->input_->setKeyboardOpen(open);
}

void KoboIntegration::setTouchOpen(bool open)
{
    KoboIntegration* self = instance();
    if (self && self->input_)
        self->input_->setTouchOpen(open);
}

// The flag is one of the inputs of RefreshPolicy::decide() at each refresh.
void KoboIntegration::setFullUpdatesOff(bool off)
{
    KoboIntegration* self = instance();
    if (self && self->screen_)
        self->screen_->setFullUpdatesOff(off);
}

// A pending change is drawn first, without waiting out the merge time, and then the whole screen
// is refreshed.
void KoboIntegration::fullRefresh()
{
    KoboIntegration* self = instance();
    if (self && self->screen_)
        self->screen_->refreshAll();
}
