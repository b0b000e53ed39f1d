#pragma once

#include "AppCoreGlobal.h"
#include <QBrush>

class HardwareInput;

// What the launcher, as the device's display server, does with input and the
// screen: a key filter ahead of every widget, a background for the screen area
// no window covers, and closing and reopening the pointer and keyboard.
class APPCORE_EXPORT InputServer
{
public:
    class KeyboardFilter
    {
    public:
        virtual ~KeyboardFilter() {}
        // Sees every key press, release and auto-repeat once, before any
        // widget. True consumes the event.
        virtual bool filter(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat) = 0;
    };

    // Not owned; stays installed for the rest of the process. The filter
    // installed last is asked first.
    static void addKeyboardFilter(KeyboardFilter* filter);
    static void removeKeyboardFilter(KeyboardFilter* filter);
    static void setBackground(const QBrush& brush);

    // The device's part (its buttons, the input devices its platform reads);
    // not owned, null for none. Set before the first key filter.
    static void setHardwareInput(HardwareInput* input);

    // While closed, no pointer or touch event (closeMouse) or key event
    // (closeKeyboard) reaches the widgets or the key filter. On the Kobo
    // platform the devices themselves are closed as well (HardwareInput), so an application
    // may grab them, and opened again by openMouse/openKeyboard.
    static void closeMouse();
    static void closeKeyboard();
    static void openMouse();
    static void openKeyboard();
    static bool isMouseOpen();
    static bool isKeyboardOpen();
};
