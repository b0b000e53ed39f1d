#pragma once

#include <QByteArray>
#include <QGuiApplication>

// What a program may ask of the "kobo" platform plugin beyond Qt's own
// calls. Each function has its type, its identifier (the name the plugin
// hands it out under, through QGuiApplication::platformFunction()) and a
// caller. A caller returns false, doing nothing, on any other platform or
// before the QGuiApplication exists; true when the plugin took the call.
// Needs Qt Gui only: an application includes this header and links nothing
// of ours.
class KoboFunctions
{
public:
    // On: another process owns the picture; only windows shown from now on
    // are drawn, and what they covered is put back when they go. Off
    // redraws everything.
    typedef void (*SetForeignScreenType)(bool on);
    static QByteArray setForeignScreenIdentifier() { return QByteArrayLiteral("KoboSetForeignScreen"); }
    static bool setForeignScreen(bool on) { return call<SetForeignScreenType>(setForeignScreenIdentifier(), on); }

    // The process group whose picture the panel shows while the screen is
    // foreign. Where the plugin cannot put back what its windows covered
    // (the Allwinner models: each program draws into a buffer of its own),
    // it sends the group SIGWINCH when they go; a program on this plugin
    // then draws its whole picture again. 0: none.
    typedef void (*SetForeignOwnerType)(qint64 processGroup);
    static QByteArray setForeignOwnerIdentifier() { return QByteArrayLiteral("KoboSetForeignOwner"); }
    static bool setForeignOwner(qint64 processGroup)
    {
        return call<SetForeignOwnerType>(setForeignOwnerIdentifier(), processGroup);
    }

    // Lets go of the key devices (open: false), so that another process may
    // read them, or opens them again.
    typedef void (*SetKeyboardOpenType)(bool open);
    static QByteArray setKeyboardOpenIdentifier() { return QByteArrayLiteral("KoboSetKeyboardOpen"); }
    static bool setKeyboardOpen(bool open) { return call<SetKeyboardOpenType>(setKeyboardOpenIdentifier(), open); }

    // The same for the touch panel.
    typedef void (*SetTouchOpenType)(bool open);
    static QByteArray setTouchOpenIdentifier() { return QByteArrayLiteral("KoboSetTouchOpen"); }
    static bool setTouchOpen(bool open) { return call<SetTouchOpenType>(setTouchOpenIdentifier(), open); }

    // The framebuffer was rotated by someone else: the plugin reads its
    // geometry again, resizes the screen and turns touch with it.
    typedef void (*ScreenChangedType)();
    static QByteArray screenChangedIdentifier() { return QByteArrayLiteral("KoboScreenChanged"); }
    static bool screenChanged() { return call<ScreenChangedType>(screenChangedIdentifier()); }

    // On: no flashing full update from now on, whatever changes (a reader
    // that manages its own ghosting). Off: the plugin's refresh policy again.
    typedef void (*SetFullUpdatesOffType)(bool off);
    static QByteArray setFullUpdatesOffIdentifier() { return QByteArrayLiteral("KoboSetFullUpdatesOff"); }
    static bool setFullUpdatesOff(bool off) { return call<SetFullUpdatesOffType>(setFullUpdatesOffIdentifier(), off); }

    // Puts what is drawn so far on the panel now and refreshes the whole
    // screen with a flashing full update, which clears ghosting; with full
    // updates off, with the best non-flashing one.
    typedef void (*FullRefreshType)();
    static QByteArray fullRefreshIdentifier() { return QByteArrayLiteral("KoboFullRefresh"); }
    static bool fullRefresh() { return call<FullRefreshType>(fullRefreshIdentifier()); }

    // Where the program, not the kernel, turns the picture (the Allwinner
    // models): lays the screen out for quarterTurns clockwise from upright
    // (fbdev's counting), redraws it, and turns touch with it. Other
    // models do not hand it out: they turn fb0 and call screenChanged().
    typedef void (*SetScreenOrientationType)(int quarterTurns);
    static QByteArray setScreenOrientationIdentifier() { return QByteArrayLiteral("KoboSetScreenOrientation"); }
    static bool setScreenOrientation(int quarterTurns)
    {
        return call<SetScreenOrientationType>(setScreenOrientationIdentifier(), quarterTurns);
    }

private:
    template <typename Function, typename... Args>
    static bool call(const QByteArray& identifier, Args... args)
    {
        // platformFunction() warns without a GUI application; a program
        // without one simply has no plugin to ask.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return false;
        const Function function = reinterpret_cast<Function>(QGuiApplication::platformFunction(identifier));
        if (!function)
            return false;
        function(args...);
        return true;
    }
};
