#include "KoboInput.h"

#include "DeviceRoot.h"
#include "KoboInputScan.h"
#include "KoboTouchReader.h"

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qinputdevicemanager_p_p.h>
#include <QtInputSupport/private/qevdevkeyboardhandler_p.h>

#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <qpa/qplatformscreen.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// The first of a model's usual places that exists (the last component
// may be a glob), or empty.
QString firstExisting(const char* const* hints)
{
    for (int i = 0; i < KoboModel::kMaxDeviceHints && hints[i]; ++i) {
        const QString found = DeviceRoot::findFirst(hints[i]);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString hintList(const char* const* hints)
{
    QStringList list;
    for (int i = 0; i < KoboModel::kMaxDeviceHints && hints[i]; ++i)
        list << DeviceRoot::path(hints[i]);
    return list.join(QLatin1String(", "));
}

QString canonical(const QString& path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? path : c;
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

    const QString keys = option(pluginOptions, "keys", &keysGiven_);
    if (keysGiven_ && !keys.isEmpty())
        keysOption_ = rootedPath(keys);
    powerKeyOption_ = QFile::encodeName(option(pluginOptions, "powerkey", &powerKeyGiven_));
    const QString touch = option(pluginOptions, "touch", &touchGiven_);
    if (touchGiven_ && !touch.isEmpty())
        touchOption_ = rootedPath(touch);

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
    screenSize_ = sizePx;
    const KoboTouchTransform t = touchTransform();
    qCInfo(lcKoboInput, "Touch follows the %dx%d screen turned %d quarter turns: \"%s\"", sizePx.width(),
           sizePx.height(), rotation_, qPrintable(t.handlerOptions()));
    if (touch_)
        touch_->setMapping(t, screenRect());
}

QRect KoboInput::screenRect() const
{
    // In device pixels, as touch points are handed to Qt.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->handle())
        return screen->handle()->geometry();
    return QRect(QPoint(), screenSize_);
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
    return touch_ ? touch_->path() : QString();
}

KoboTouchTransform KoboInput::touchTransform() const
{
    return KoboTouchTransform::forModel(model_).then(KoboTouchTransform::forRotation(rotation_));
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
    bool power = false;
    if (keysGiven_) {
        if (!keysOption_.isEmpty())
            paths << keysOption_;
    } else {
        for (const KoboInputScan::Device& d : KoboInputScan::scan()) {
            if (!d.keys)
                continue;
            qCInfo(lcKoboInput, "Key device %s (\"%s\")%s", qPrintable(d.path), qPrintable(d.name),
                   d.powerKey ? ", with the power button" : "");
            paths << d.path;
            power = power || d.powerKey;
        }
        if (paths.isEmpty()) {
            const QString hint = firstExisting(model_.keyDevices);
            if (hint.isEmpty())
                qCWarning(lcKoboInput,
                          "Cannot open the key device: none sends the buttons, and none is at %s: the buttons are "
                          "not read",
                          qPrintable(hintList(model_.keyDevices)));
            else
                paths << hint;
        }
    }
    // A power button on a device of its own that the scan did not find: the
    // option's, or the table's usual places.
    const bool powerWanted = powerKeyGiven_ ? !powerKeyOption_.isEmpty() : model_.powerKeyDevices[0] != nullptr;
    if (!power && powerWanted) {
        const QString hint =
            powerKeyGiven_ ? DeviceRoot::findFirst(powerKeyOption_.constData()) : firstExisting(model_.powerKeyDevices);
        bool known = false;
        for (const QString& p : qAsConst(paths))
            known = known || canonical(p) == canonical(hint);
        if (hint.isEmpty())
            qCWarning(lcKoboInput,
                      "No power button device found: none sends KEY_POWER, and none matches %s: the power button "
                      "is not read",
                      qPrintable(powerKeyGiven_ ? DeviceRoot::path(powerKeyOption_.constData())
                                                : hintList(model_.powerKeyDevices)));
        else if (!known)
            paths << hint;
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
    if (touch_)
        return;
    QString path;
    if (touchGiven_) {
        path = touchOption_;
    } else {
        // The panel the table names when the scan finds several.
        QString hinted;
        for (int i = 0; i < KoboModel::kMaxDeviceHints && model_.touchDevices[i] && hinted.isEmpty(); ++i)
            hinted = canonical(DeviceRoot::findFirst(model_.touchDevices[i]));
        for (const KoboInputScan::Device& d : KoboInputScan::scan()) {
            if (!d.touch)
                continue;
            if (path.isEmpty() || canonical(d.path) == hinted)
                path = d.path;
        }
        if (path.isEmpty()) {
            path = firstExisting(model_.touchDevices);
            if (path.isEmpty()) {
                qCWarning(lcKoboInput,
                          "Cannot open the touch device: none sends touch, and none is at %s: touch is not read",
                          qPrintable(hintList(model_.touchDevices)));
                return;
            }
        }
    }
    if (path.isEmpty())
        return;
    QString error;
    touch_ = KoboTouchReader::open(path, &error);
    if (!touch_) {
        qCWarning(lcKoboInput, "Cannot open the touch device %s (%s): touch is not read", qPrintable(path),
                  qPrintable(error));
        return;
    }
    touch_->setMapping(touchTransform(), screenRect());
    qCInfo(lcKoboInput, "Reading touch from %s with \"%s\"", qPrintable(path),
           qPrintable(touchTransform().handlerOptions()));
    setDeviceCount(QInputDeviceManager::DeviceTypeTouch, 1);
}

void KoboInput::closeTouch()
{
    if (!touch_)
        return;
    // Ends the thread and closes the device.
    touch_.reset();
    setDeviceCount(QInputDeviceManager::DeviceTypeTouch, 0);
}
