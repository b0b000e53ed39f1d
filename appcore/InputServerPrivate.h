#pragma once

#include "InputServer.h"

#include <QBrush>
#include <QPointer>
#include <QVector>

class QEvent;
class QKeyEvent;
class QObject;
class QWidget;

// The state behind InputServer's static operations, and the event gate that
// Application::notify() runs every event through.
class APPCORE_EXPORT InputServerState
{
public:
    static InputServerState& instance();

    // True for the input events that blocks() looks at.
    static bool concerns(int type);

    // Decides what happens to an event before it is delivered. Returns true
    // when the event must not reach its receiver.
    bool blocks(QEvent* event);
    // Called after a key event's delivery ended.
    void delivered(QEvent* event);

    // Asks the filters about a key that went to another program's window
    // (the simulator's X listener reports those). Returns their verdict;
    // false, without asking, while the keyboard is closed.
    bool filterForeignKey(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat);

    // The window that paints the background; null until a background is set
    // on a window system that shows it (or force is true).
    QWidget* backgroundWindow(bool force = false);
    void destroyBackground();

    QVector<InputServer::KeyboardFilter*> filters; // last installed first
    bool mouseOpen = true;
    bool keyboardOpen = true;
    QBrush background;
    bool hasBackground = false;
    HardwareInput* hardware = nullptr;

private:
    bool askFilters(QKeyEvent* event, bool isPress);
    bool runFilters(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat);

    struct Delivery
    {
        QEvent* event;
        bool blocked;
    };
    // Key events being delivered now, outermost first: Qt hands the same
    // event object to the window and then to the focus widget.
    QVector<Delivery> deliveries_;

    // The press a ShortcutOverride was decided for; the KeyPress that follows
    // it takes that decision instead of asking the filters again.
    struct PendingPress
    {
        bool valid = false;
        int key = 0;
        int modifiers = 0;
        QString text;
        bool autoRepeat = false;
        unsigned long timestamp = 0;
        bool blocked = false;
    } pending_;

    QPointer<QWidget> backgroundWindow_;
};
