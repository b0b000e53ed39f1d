#include "X11HardwareKeys.h"
#include "AppCoreLog.h"
#include "InputServerPrivate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QVector>
#include <QWidget>

#ifdef QW_HAVE_X11
#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <cstring>

namespace {

// The device's buttons, as the key filter knows them: power, cover, light.
const KeySym kButtonKeys[] = {XK_F1, XF86XK_PowerDown, XK_F2, XF86XK_PowerOff, XF86XK_BrightnessAdjust};
const KeySym kLightKey = XF86XK_BrightnessAdjust;

// How long a key reported by X waits for one of our windows to claim it
// before it counts as gone to another program. Our own windows claim theirs
// as soon as the event loop turns.
const int kClaimWaitMs = 150;
// How long a key handed to the filter from here is remembered, in case its
// event reaches one of our windows after all.
const int kRememberMs = 5000;
// Keys waiting at most; older ones go first (a stalled event loop).
const int kMaxKeys = 512;

bool g_grabFailed = false;

int onGrabError(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        g_grabFailed = true;
    return 0;
}

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

// The window that gets a button: the open dialog, else the launcher's window
// on top. The key filter runs before any widget, so which one matters little.
QWidget* keyTarget()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    if (QWidget* w = QApplication::activeWindow())
        return w;
    QWidget* target = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || w->objectName() == QLatin1String("InputServerBackground"))
            continue;
        if (!target || (w->windowFlags() & Qt::WindowStaysOnTopHint))
            target = w;
    }
    return target;
}

// Qt's key code for a key symbol, for the keys a filter may care about; the
// rest are Qt::Key_unknown.
int qtKey(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return Qt::Key_A + int(sym - XK_a);
    if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) // Latin-1: the code point
        return QChar(uint(sym)).toUpper().unicode();
    if (sym >= XK_F1 && sym <= XK_F35)
        return Qt::Key_F1 + int(sym - XK_F1);
    static const struct
    {
        KeySym sym;
        int key;
    } table[] = {{XK_Escape, Qt::Key_Escape},
                 {XK_Tab, Qt::Key_Tab},
                 {XK_ISO_Left_Tab, Qt::Key_Backtab},
                 {XK_BackSpace, Qt::Key_Backspace},
                 {XK_Return, Qt::Key_Return},
                 {XK_KP_Enter, Qt::Key_Enter},
                 {XK_Insert, Qt::Key_Insert},
                 {XK_Delete, Qt::Key_Delete},
                 {XK_Pause, Qt::Key_Pause},
                 {XK_Print, Qt::Key_Print},
                 {XK_Home, Qt::Key_Home},
                 {XK_End, Qt::Key_End},
                 {XK_Left, Qt::Key_Left},
                 {XK_Up, Qt::Key_Up},
                 {XK_Right, Qt::Key_Right},
                 {XK_Down, Qt::Key_Down},
                 {XK_Prior, Qt::Key_PageUp},
                 {XK_Next, Qt::Key_PageDown},
                 {XK_Shift_L, Qt::Key_Shift},
                 {XK_Shift_R, Qt::Key_Shift},
                 {XK_Control_L, Qt::Key_Control},
                 {XK_Control_R, Qt::Key_Control},
                 {XK_Alt_L, Qt::Key_Alt},
                 {XK_Alt_R, Qt::Key_Alt},
                 {XK_Meta_L, Qt::Key_Meta},
                 {XK_Meta_R, Qt::Key_Meta},
                 {XK_Super_L, Qt::Key_Super_L},
                 {XK_Super_R, Qt::Key_Super_R},
                 {XK_Caps_Lock, Qt::Key_CapsLock},
                 {XK_Num_Lock, Qt::Key_NumLock},
                 {XK_Scroll_Lock, Qt::Key_ScrollLock},
                 {XK_Menu, Qt::Key_Menu},
                 {XF86XK_Back, Qt::Key_Back},
                 {XF86XK_PowerOff, Qt::Key_PowerOff},
                 {XF86XK_PowerDown, Qt::Key_PowerDown},
                 {XF86XK_BrightnessAdjust, Qt::Key_BrightnessAdjust}};
    for (const auto& row : table)
        if (row.sym == sym)
            return row.key;
    return Qt::Key_unknown;
}

// A PC keyboard has no light button: its key symbol gets a spare key code,
// so that it can be grabbed and typed (xdotool key XF86BrightnessAdjust).
void giveLightKeyACode(Display* display)
{
    if (XKeysymToKeycode(display, kLightKey))
        return;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return;
    for (int code = maxCode; code >= minCode; --code) {
        bool spare = true;
        for (int i = 0; i < perCode; ++i)
            spare = spare && map[(code - minCode) * perCode + i] == NoSymbol;
        if (spare) {
            KeySym light = kLightKey;
            XChangeKeyboardMapping(display, code, 1, &light, 1);
            break;
        }
    }
    XFree(map);
}

// One key as X's input extension reported it.
struct RawKey
{
    unsigned keycode;
    Time time;
    bool isPress;
    bool autoRepeat;
    qint64 at; // when it arrived, on the listener's clock
    bool fed;  // handed to the filter from here
    bool blocked;
    bool keyboardOpen; // as it was when the key came
};

// A connection of its own to the X server: the grabbed buttons and the raw
// key events come here, not through Qt's.
class Listener : public QObject
{
public:
    Listener(Display* display, int xiOpcode)
        : QObject(qApp), display_(display), xiOpcode_(xiOpcode),
          notifier_(ConnectionNumber(display), QSocketNotifier::Read)
    {
        clock_.start();
        claimTimer_.setSingleShot(true);
        claimTimer_.setInterval(kClaimWaitMs / 3);
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
        connect(&claimTimer_, &QTimer::timeout, this, [this] { feedUnclaimed(); });
    }

    ~Listener() override { XCloseDisplay(display_); }

    // Grabs the buttons' keys (again, after the keyboard mapping changed).
    // False when another program holds one of them.
    bool grab()
    {
        const Window root = DefaultRootWindow(display_);
        XUngrabKey(display_, AnyKey, AnyModifier, root);
        std::memset(grabbed_, 0, sizeof grabbed_);
        g_grabFailed = false;
        XErrorHandler previous = XSetErrorHandler(onGrabError);
        for (KeySym sym : kButtonKeys) {
            const KeyCode code = XKeysymToKeycode(display_, sym);
            if (!code || grabbed_[code])
                continue;
            XGrabKey(display_, code, AnyModifier, root, False, GrabModeAsync, GrabModeAsync);
            grabbed_[code] = true;
        }
        XSync(display_, False);
        XSetErrorHandler(previous);
        return !g_grabFailed;
    }

    // Listens to every key of every keyboard, without taking any.
    void selectRawKeys()
    {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask;
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        XFlush(display_);
    }

    bool takeKey(unsigned keycode, Time time, bool isPress, bool* blocked)
    {
        // The raw event of a key is sent before the key reaches the focused
        // window: after a round trip it is here, if it exists.
        XSync(display_, False);
        readEvents();
        for (int i = 0; i < keys_.size(); ++i) {
            const RawKey& k = keys_.at(i);
            if (k.keycode != keycode || k.time != time || k.isPress != isPress)
                continue;
            const RawKey key = keys_.takeAt(i);
            if (!key.fed)
                return false;
            *blocked = key.blocked;
            return true;
        }
        return false;
    }

    // Handles whatever X has sent so far.
    void readEvents()
    {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
        }
    }

private:
    void handle(XEvent& event)
    {
        if (event.type == KeyPress || event.type == KeyRelease) {
            forwardButton(event);
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            if (event.xmapping.request != MappingPointer)
                grab();
        } else if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_
                   && XGetEventData(display_, &event.xcookie)) {
            if (event.xcookie.evtype == XI_RawKeyPress || event.xcookie.evtype == XI_RawKeyRelease)
                addRaw(static_cast<const XIRawEvent*>(event.xcookie.data));
            XFreeEventData(display_, &event.xcookie);
        }
    }

    // A grabbed button: sent on to one of our windows, where it arrives as
    // any key and passes the filter.
    void forwardButton(XEvent& event)
    {
        XKeyEvent& key = event.xkey;
        const bool isPress = event.type == KeyPress;
        // A button held down does not repeat on the device.
        if (key.keycode >= sizeof buttonDown_ || buttonDown_[key.keycode] == isPress)
            return;
        buttonDown_[key.keycode] = isPress;
        QWidget* target = keyTarget();
        if (!target)
            return;
        key.window = Window(target->winId());
        key.subwindow = None;
        // An error (the window just went away) is ignored here rather than
        // left to the process-wide handler, which may end the program.
        XErrorHandler previous = XSetErrorHandler(ignoreError);
        XSendEvent(display_, key.window, False, isPress ? KeyPressMask : KeyReleaseMask, &event);
        XSync(display_, False);
        XSetErrorHandler(previous);
    }

    void addRaw(const XIRawEvent* raw)
    {
        const unsigned code = unsigned(raw->detail);
        // The grab brings the buttons.
        if (code >= sizeof grabbed_ || grabbed_[code])
            return;
        const bool isPress = raw->evtype == XI_RawKeyPress;
        const bool autoRepeat = isPress && rawDown_[code];
        rawDown_[code] = isPress;
        forgetOld();
        if (keys_.size() >= kMaxKeys)
            keys_.removeFirst();
        keys_.append(
            {code, raw->time, isPress, autoRepeat, clock_.elapsed(), false, false, InputServer::isKeyboardOpen()});
        if (!claimTimer_.isActive())
            claimTimer_.start();
    }

    void forgetOld()
    {
        const qint64 now = clock_.elapsed();
        while (!keys_.isEmpty() && keys_.first().fed && now - keys_.first().at > kRememberMs)
            keys_.removeFirst();
    }

    // Keys no window of ours claimed went to another program's window: the
    // filter sees them from here, in the order they came.
    void feedUnclaimed()
    {
        readEvents();
        const qint64 now = clock_.elapsed();
        QVector<RawKey> due;
        bool waiting = false;
        for (RawKey& k : keys_) {
            if (k.fed)
                continue;
            if (now - k.at >= kClaimWaitMs) {
                k.fed = true;
                due.append(k);
            } else {
                waiting = true;
            }
        }
        if (waiting)
            claimTimer_.start();
        // The filter may run a whole sleep sequence, with event loops that
        // come back here: nothing of keys_ is held across the call.
        for (const RawKey& k : qAsConst(due)) {
            // A key typed while the keyboard was closed stays unheard.
            const bool blocked = k.keyboardOpen && feed(k);
            for (RawKey& kept : keys_)
                if (kept.keycode == k.keycode && kept.time == k.time && kept.isPress == k.isPress)
                    kept.blocked = blocked;
        }
        forgetOld();
        // The round trips above may have read events no notifier reports.
        readEvents();
    }

    bool feed(const RawKey& k)
    {
        XkbStateRec state;
        std::memset(&state, 0, sizeof state);
        XkbGetState(display_, XkbUseCoreKbd, &state);
        int modifiers = 0;
        if (state.mods & ShiftMask)
            modifiers |= Qt::ShiftModifier;
        if (state.mods & ControlMask)
            modifiers |= Qt::ControlModifier;
        if (state.mods & Mod1Mask)
            modifiers |= Qt::AltModifier;
        if (state.mods & Mod4Mask)
            modifiers |= Qt::MetaModifier;
        const KeySym sym = XkbKeycodeToKeysym(display_, KeyCode(k.keycode), state.group, 0);
        const KeySym typed =
            XkbKeycodeToKeysym(display_, KeyCode(k.keycode), state.group, (state.mods & ShiftMask) ? 1 : 0);
        int unicode = 0;
        if ((typed >= 0x20 && typed <= 0x7e) || (typed >= 0xa0 && typed <= 0xff))
            unicode = int(typed);
        else if ((typed & 0xff000000) == 0x01000000)
            unicode = int(typed & 0xffff);
        return InputServerState::instance().filterForeignKey(unicode, qtKey(sym), modifiers, k.isPress, k.autoRepeat);
    }

    Display* display_;
    int xiOpcode_;
    QSocketNotifier notifier_;
    QTimer claimTimer_;
    QElapsedTimer clock_;
    bool grabbed_[256] = {};
    bool buttonDown_[256] = {};
    bool rawDown_[256] = {};
    QVector<RawKey> keys_; // in the order X reported them
};

Listener* g_listener = nullptr;

} // namespace

void X11HardwareKeys::grabButtons()
{
    static bool installed = false;
    if (installed || !qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = true;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        appcore_log(2, "X11HardwareKeys: cannot open the display; keys reach the focused window only");
        return;
    }
    int xiOpcode = 0, firstEvent = 0, firstError = 0;
    int major = 2, minor = 2;
    const bool haveXi = XQueryExtension(display, "XInputExtension", &xiOpcode, &firstEvent, &firstError)
                        && XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 1);
    // Held keys then repeat as presses alone, without a release between.
    XkbSetDetectableAutoRepeat(display, True, nullptr);
    giveLightKeyACode(display);

    auto* listener = new Listener(display, xiOpcode);
    if (!listener->grab()) {
        // Another launcher on the same screen holds them.
        appcore_log(2, "X11HardwareKeys: the device's buttons are grabbed by another program");
        delete listener;
        return;
    }
    if (haveXi)
        listener->selectRawKeys();
    else
        appcore_log(2, "X11HardwareKeys: no XInput 2.1; keys typed into other programs do not count as activity");
    g_listener = listener;
    QObject::connect(listener, &QObject::destroyed, [] { g_listener = nullptr; });
    // Events already read off the connection wake no socket notifier.
    QTimer::singleShot(0, listener, [listener] { listener->readEvents(); });
}

bool X11HardwareKeys::takeKey(quint32 keycode, quint64 time, bool isPress, bool* blocked)
{
    return g_listener && keycode && g_listener->takeKey(keycode, Time(time), isPress, blocked);
}

#else

void X11HardwareKeys::grabButtons()
{
}

bool X11HardwareKeys::takeKey(quint32, quint64, bool, bool*)
{
    return false;
}

#endif
