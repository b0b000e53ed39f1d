#include "X11HardwareKeys.h"
#include "AppCoreLog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#ifdef APPCORE_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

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

// The window that gets the key: the open dialog, else the launcher's window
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

// A connection of its own: the grab's key events come here, not through
// Qt's, and are sent on to one of our windows, where they arrive as any key.
class Grabber : public QObject
{
public:
    explicit Grabber(Display* display)
        : QObject(qApp), display_(display), notifier_(ConnectionNumber(display), QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { forward(); });
        forward();
    }

    ~Grabber() override { XCloseDisplay(display_); }

private:
    void forward()
    {
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != KeyPress && event.type != KeyRelease)
                continue;
            XKeyEvent& key = event.xkey;
            const bool isPress = event.type == KeyPress;
            // A button held down does not repeat on the device.
            if (key.keycode >= sizeof pressed_ || pressed_[key.keycode] == isPress)
                continue;
            pressed_[key.keycode] = isPress;
            QWidget* target = keyTarget();
            if (!target)
                continue;
            key.window = Window(target->winId());
            key.subwindow = None;
            // An error (the window just went away) is ignored here rather
            // than left to the process-wide handler, which may end the program.
            XErrorHandler previous = XSetErrorHandler(ignoreError);
            XSendEvent(display_, key.window, False, isPress ? KeyPressMask : KeyReleaseMask, &event);
            XSync(display_, False);
            XSetErrorHandler(previous);
        }
    }

    Display* display_;
    QSocketNotifier notifier_;
    bool pressed_[256] = {};
};

} // namespace

void X11HardwareKeys::install()
{
    static bool installed = false;
    if (installed || !qApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    installed = true;

    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        appcore_log(2, "X11HardwareKeys: cannot open the display; F1 and F2 reach the focused window only");
        return;
    }
    // Held keys then repeat as presses alone, without a release between.
    XkbSetDetectableAutoRepeat(display, True, nullptr);

    g_grabFailed = false;
    XErrorHandler previous = XSetErrorHandler(onGrabError);
    for (KeySym sym : {KeySym(XK_F1), KeySym(XK_F2)}) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        if (code)
            XGrabKey(display, code, AnyModifier, DefaultRootWindow(display), False, GrabModeAsync, GrabModeAsync);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    if (g_grabFailed) {
        // Another launcher on the same screen holds them.
        appcore_log(2, "X11HardwareKeys: F1 and F2 are grabbed by another program");
        XCloseDisplay(display);
        return;
    }
    new Grabber(display);
}

#else

void X11HardwareKeys::install()
{
}

#endif
