#include "InputServer.h"
#include "HardwareInput.h"
#include "InputServerPrivate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QWidget>

InputServerState& InputServerState::instance()
{
    static InputServerState state;
    return state;
}

namespace {

bool isPointerEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::Gesture:
    case QEvent::NativeGesture: return true;
    default: return false;
    }
}

bool isKeyEvent(QEvent::Type type)
{
    return type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
}

// Without a device part: nothing beyond what the server does itself.
HardwareInput* hardwareInput()
{
    static HardwareInput none;
    HardwareInput* input = InputServerState::instance().hardware;
    return input ? input : &none;
}

} // namespace

bool InputServerState::concerns(int type)
{
    return isKeyEvent(QEvent::Type(type)) || isPointerEvent(QEvent::Type(type));
}

bool InputServerState::askFilters(QKeyEvent* event, bool isPress)
{
    // On the simulator a key may have been handed to the filters already,
    // when it looked as if another program's window had it.
    bool blocked = false;
    if (hardwareInput()->takeKey(event->nativeScanCode(), event->timestamp(), isPress, &blocked))
        return blocked;
    const QString text = event->text();
    const int unicode = text.isEmpty() ? 0 : text.at(0).unicode();
    return runFilters(unicode, event->key(), int(event->modifiers()), isPress, event->isAutoRepeat());
}

bool InputServerState::runFilters(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat)
{
    // A copy: a filter may remove itself or install another.
    const QVector<InputServer::KeyboardFilter*> list = filters;
    for (InputServer::KeyboardFilter* filter : list) {
        if (filter->filter(unicode, keycode, modifiers, isPress, autoRepeat))
            return true;
    }
    return false;
}

bool InputServerState::filterForeignKey(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat)
{
    if (!keyboardOpen)
        return false;
    return runFilters(unicode, keycode, modifiers, isPress, autoRepeat);
}

bool InputServerState::blocks(QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only input from the devices (spontaneous events) is the server's; key
    // events that the program sends itself, as the on-screen keypad does,
    // pass.
    if (isPointerEvent(type))
        return !mouseOpen && event->spontaneous();

    if (!isKeyEvent(type))
        return false;

    for (const Delivery& d : qAsConst(deliveries_)) {
        if (d.event == event) {
            deliveries_.append({event, d.blocked});
            return d.blocked;
        }
    }

    if (type == QEvent::ShortcutOverride) {
        // Sent before a press, to the focus object, and a shortcut may then
        // take the press so that no KeyPress follows: the press is decided
        // here. Blocking means accepting the override, so no shortcut runs,
        // and then dropping the KeyPress.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool blocked = !keyboardOpen || askFilters(key, true);
        pending_.valid = true;
        pending_.key = key->key();
        pending_.modifiers = int(key->modifiers());
        pending_.text = key->text();
        pending_.autoRepeat = key->isAutoRepeat();
        pending_.timestamp = key->timestamp();
        pending_.blocked = blocked;
        if (blocked)
            key->accept();
        deliveries_.append({event, blocked});
        return blocked;
    }

    auto* key = static_cast<QKeyEvent*>(event);
    bool blocked = false;
    if (event->spontaneous()) {
        const bool isPress = type == QEvent::KeyPress;
        if (isPress && pending_.valid && pending_.key == key->key() && pending_.modifiers == int(key->modifiers())
            && pending_.text == key->text() && pending_.autoRepeat == key->isAutoRepeat()
            && pending_.timestamp == key->timestamp()) {
            blocked = pending_.blocked;
        } else {
            blocked = !keyboardOpen || askFilters(key, isPress);
        }
        pending_ = PendingPress();
    }
    deliveries_.append({event, blocked});
    return blocked;
}

void InputServerState::delivered(QEvent* event)
{
    for (int i = deliveries_.size() - 1; i >= 0; --i) {
        if (deliveries_.at(i).event == event) {
            deliveries_.remove(i);
            return;
        }
    }
}

QWidget* InputServerState::backgroundWindow(bool force)
{
    if (backgroundWindow_ || !hasBackground || !qApp)
        return backgroundWindow_;
    // Offscreen and minimal have no screen to paint.
    const QString platform = QGuiApplication::platformName();
    if (!force && (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")))
        return nullptr;

    auto* w = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint
                                       | Qt::WindowDoesNotAcceptFocus);
    w->setObjectName(QStringLiteral("InputServerBackground"));
    // Not one of the program's windows: closing the last real window still
    // ends the program.
    w->setAttribute(Qt::WA_QuitOnClose, false);
    w->setAttribute(Qt::WA_ShowWithoutActivating, true);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setAutoFillBackground(true);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w->setGeometry(screen->geometry());
    backgroundWindow_ = w;
    return w;
}

void InputServerState::destroyBackground()
{
    delete backgroundWindow_.data();
    backgroundWindow_ = nullptr;
}

void InputServer::addKeyboardFilter(KeyboardFilter* filter)
{
    if (!filter)
        return;
    // A program with a key filter is the device's display server: on the
    // simulated device it must see the hardware buttons whatever has the focus.
    hardwareInput()->grabButtons();
    InputServerState& s = InputServerState::instance();
    s.filters.removeAll(filter);
    s.filters.prepend(filter);
}

void InputServer::setHardwareInput(HardwareInput* input)
{
    InputServerState::instance().hardware = input;
}

void InputServer::removeKeyboardFilter(KeyboardFilter* filter)
{
    InputServerState::instance().filters.removeAll(filter);
}

void InputServer::setBackground(const QBrush& brush)
{
    InputServerState& s = InputServerState::instance();
    s.background = brush;
    s.hasBackground = true;
    if (QWidget* w = s.backgroundWindow()) {
        QPalette pal = w->palette();
        pal.setBrush(QPalette::Window, brush);
        w->setPalette(pal);
        if (!w->isVisible()) {
            w->show();
            w->lower();
        }
        w->update();
    }
}

void InputServer::closeMouse()
{
    InputServerState::instance().mouseOpen = false;
    hardwareInput()->setPointerOpen(false);
}

void InputServer::closeKeyboard()
{
    InputServerState::instance().keyboardOpen = false;
    hardwareInput()->setKeyboardOpen(false);
}

void InputServer::openMouse()
{
    InputServerState::instance().mouseOpen = true;
    hardwareInput()->setPointerOpen(true);
}

void InputServer::openKeyboard()
{
    InputServerState::instance().keyboardOpen = true;
    hardwareInput()->setKeyboardOpen(true);
}

bool InputServer::isMouseOpen()
{
    return InputServerState::instance().mouseOpen;
}

bool InputServer::isKeyboardOpen()
{
    return InputServerState::instance().keyboardOpen;
}
