#include "KoboInput.h"

#include "DeviceRoot.h"
#include "KoboTouchTransform.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qinputdevicemanager_p_p.h>
#include <QtInputSupport/private/qevdevkeyboardhandler_p.h>
#include <QtInputSupport/private/qevdevtouchhandler_p.h>

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcKoboInput, "kobo.input")

static void initKoboInputResources()
{
    // The key map is a resource of this static library: without this call
    // the linker drops it.
    Q_INIT_RESOURCE(koboinput);
}

struct KoboInput::KeyDevice
{
    QString path;
    std::unique_ptr<QEvdevKeyboardHandler> handler;
};

namespace {

// The value of "name=value" in the plugin options; isSet tells whether the
// option was given at all.
QString option(const QStringList& options, const char* name, bool* isSet)
{
    const QString prefix = QLatin1String(name) + QLatin1Char('=');
    *isSet = false;
    QString value;
    for (const QString& o : options) {
        if (o.startsWith(prefix)) {
            *isSet = true;
            value = o.mid(prefix.size());
        }
    }
    return value;
}

QString rootedPath(const QString& devicePath)
{
    return DeviceRoot::path(QFile::encodeName(devicePath).constData());
}

// Opens a key device without blocking and without handing it to children.
// A FIFO (the stand-in the tests use) is opened for writing too, so that a
// writer going away is not an end of file the handler would spin on.
int openKeyFd(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0)
        return -1;
    const int mode = S_ISFIFO(st.st_mode) ? O_RDWR : O_RDONLY;
    return ::open(p.constData(), mode | O_NONBLOCK | O_CLOEXEC);
}

// Qt's touch handler closes a device that fails its set-up and then closes
// the same number again when it is deleted, which may be someone else's
// file by then: only evdev devices are handed to it.
bool isEvdevDevice(const QString& path, int* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return false;
    }
    int version = 0;
    const bool ok = ::ioctl(fd, EVIOCGVERSION, &version) == 0;
    *error = ok ? 0 : ENOTTY;
    ::close(fd);
    return ok;
}

void setDeviceCount(QInputDeviceManager::DeviceType type, int count)
{
    // The platform, and this with it, goes after the application object:
    // asking for the manager then would make a new one.
    if (!QGuiApplication::instance())
        return;
    if (QInputDeviceManager* manager = QGuiApplicationPrivate::inputDeviceManager())
        QInputDeviceManagerPrivate::get(manager)->setDeviceCount(type, count);
}

} // namespace

KoboInput::KoboInput(const KoboModel& model, const QStringList& pluginOptions, QObject* parent)
    : QObject(parent), model_(model)
{
    initKoboInputResources();

    bool isSet = false;
    const QString keys = option(pluginOptions, "keys", &isSet);
    if (isSet)
        keyDevicePath_ = keys.isEmpty() ? QString() : rootedPath(keys);
    else if (model.keyDevice)
        keyDevicePath_ = DeviceRoot::path(model.keyDevice);

    const QString power = option(pluginOptions, "powerkey", &isSet);
    if (isSet)
        powerKeyPattern_ = QFile::encodeName(power);
    else if (model.powerKeyDevice)
        powerKeyPattern_ = model.powerKeyDevice;

    const QString touch = option(pluginOptions, "touch", &isSet);
    if (isSet)
        touchDevicePath_ = touch.isEmpty() ? QString() : rootedPath(touch);
    else if (model.touchDevice)
        touchDevicePath_ = DeviceRoot::path(model.touchDevice);

    touchOptions_ = KoboTouchTransform::handlerOptions(model_, rotation_);
    openKeyboard();
    openTouch();
}

KoboInput::~KoboInput()
{
    closeTouch();
    closeKeyboard();
}

void KoboInput::setScreen(const QSize& sizePx, int rotationQuarterTurns)
{
    rotation_ = ((rotationQuarterTurns % 4) + 4) % 4;
    const QString options = KoboTouchTransform::handlerOptions(model_, rotation_);
    if (options == touchOptions_)
        return;
    touchOptions_ = options;
    qCInfo(lcKoboInput, "Touch follows the %dx%d screen turned %d quarter turns: \"%s\"", sizePx.width(),
           sizePx.height(), rotation_, qPrintable(options));
    // The handler takes its transform when it is made.
    if (touch_) {
        closeTouch();
        openTouch();
    }
}

void KoboInput::setKeyboardOpen(bool open)
{
    if (open == keyboardOpen_)
        return;
    keyboardOpen_ = open;
    if (open)
        openKeyboard();
    else
        closeKeyboard();
}

void KoboInput::setTouchOpen(bool open)
{
    if (open == touchOpen_)
        return;
    touchOpen_ = open;
    if (open)
        openTouch();
    else
        closeTouch();
}

bool KoboInput::isKeyboardOpen() const
{
    return keyboardOpen_;
}

bool KoboInput::isTouchOpen() const
{
    return touchOpen_;
}

QStringList KoboInput::openKeyDevices() const
{
    QStringList list;
    for (const auto& d : keyDevices_)
        list << d->path;
    return list;
}

QString KoboInput::openTouchDevice() const
{
    return touch_ ? touchDevicePath_ : QString();
}

QString KoboInput::touchOptions() const
{
    return touchOptions_;
}

QString KoboInput::keymapPath()
{
    return QStringLiteral(":/kobo/kobo.qmap");
}

void KoboInput::openKeyboard()
{
    if (!keyDevices_.empty())
        return;
    QStringList paths;
    if (!keyDevicePath_.isEmpty())
        paths << keyDevicePath_;
    if (!powerKeyPattern_.isEmpty()) {
        const QString found = DeviceRoot::findFirst(powerKeyPattern_.constData());
        if (found.isEmpty())
            qCWarning(lcKoboInput, "No power button device matches %s: the power button is not read",
                      qPrintable(DeviceRoot::path(powerKeyPattern_.constData())));
        else
            paths << found;
    }

    for (const QString& path : qAsConst(paths)) {
        QFdContainer fd(openKeyFd(path));
        if (fd.get() < 0) {
            qCWarning(lcKoboInput, "Cannot open the key device %s (%s): its buttons are not read", qPrintable(path),
                      std::strerror(errno));
            continue;
        }
        // Built with no map file, so that the only map that can be in use
        // afterwards is ours: with Qt's own PC map the power button and the
        // sleep cover would arrive swapped.
        auto handler = std::make_unique<QEvdevKeyboardHandler>(path, fd, true, false, QString());
        if (!handler->loadKeymap(keymapPath())) {
            qCWarning(lcKoboInput, "The Kobo key map %s cannot be loaded: %s is not read", qPrintable(keymapPath()),
                      qPrintable(path));
            continue;
        }
        qCInfo(lcKoboInput, "Reading keys from %s", qPrintable(path));
        auto device = std::make_unique<KeyDevice>();
        device->path = path;
        device->handler = std::move(handler);
        keyDevices_.push_back(std::move(device));
    }
    setDeviceCount(QInputDeviceManager::DeviceTypeKeyboard, int(keyDevices_.size()));
}

void KoboInput::closeKeyboard()
{
    // Each handler closes its device when it is deleted.
    keyDevices_.clear();
    setDeviceCount(QInputDeviceManager::DeviceTypeKeyboard, 0);
}

void KoboInput::openTouch()
{
    if (touch_ || touchDevicePath_.isEmpty())
        return;
    int error = 0;
    if (!isEvdevDevice(touchDevicePath_, &error)) {
        qCWarning(lcKoboInput, "Cannot open the touch device %s (%s): touch is not read", qPrintable(touchDevicePath_),
                  std::strerror(error));
        return;
    }
    qCInfo(lcKoboInput, "Reading touch from %s with \"%s\"", qPrintable(touchDevicePath_), qPrintable(touchOptions_));
    // On a thread of its own, as Qt's own touch manager does: touch is read
    // while the GUI thread waits for the e-ink controller.
    touch_ = std::make_unique<QEvdevTouchScreenHandlerThread>(touchDevicePath_, touchOptions_);
    connect(touch_.get(), &QEvdevTouchScreenHandlerThread::touchDeviceRegistered, this,
            [] { setDeviceCount(QInputDeviceManager::DeviceTypeTouch, 1); });
}

void KoboInput::closeTouch()
{
    if (!touch_)
        return;
    // Ends the thread, whose handler closes the device on its way out.
    touch_.reset();
    setDeviceCount(QInputDeviceManager::DeviceTypeTouch, 0);
}
