/*
 * Gives a dialog a keypad that follows the focus among its editable fields. init() installs the
 * dialog as event filter on the line edits and spin boxes that exist at that moment, so fields
 * added later need another call. Their focus and hide events then reach filterWidgetEvent(), which
 * attaches or detaches the keypad.
 */
#include "Dialog.h"
#include "VirtualKeyboard.h"

#include <QAbstractSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

VirtualKeyboardContainer::VirtualKeyboardContainer() : pKeyboard_(nullptr)
{
}

VirtualKeyboardContainer::~VirtualKeyboardContainer() = default;

namespace {

// The fields the keypad serves: editable line edits and spin boxes. A spin
// box's own line edit is served through the spin box.
bool isEditableField(QObject* object)
{
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object))
        return !spin->isReadOnly();
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return !edit->isReadOnly() && !qobject_cast<QAbstractSpinBox*>(edit->parentWidget());
    return false;
}

bool isCloseKey(int key)
{
    return key == Qt::Key_Escape || key == Qt::Key_Back;
}

} // namespace

bool WidgetEventFilter::filterWidgetEvent(QObject* watched, QEvent* event)
{
    // A cross-cast to another base of the same object; a filter that is no keyboard container
    // finds no keypad and does nothing.
    auto* container = dynamic_cast<VirtualKeyboardContainer*>(this);
    VirtualKeyboard* keyboard = container ? container->keyboard() : nullptr;
    if (!keyboard || !isEditableField(watched))
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: keyboard->attach(static_cast<QWidget*>(watched)); break;
    case QEvent::FocusOut:
        // Only the field being served may detach the keypad, so an event from another field leaves
        // it in place.
        if (keyboard->target() == watched)
            keyboard->detach();
        break;
    case QEvent::Hide:
        if (keyboard->target() == watched)
            keyboard->detach();
        break;
    default: break;
    }
    // The keypad only watches: the field still has to handle the event itself.
    return false;
}

Dialog::Dialog(QWidget* parent) : QDialog(parent)
{
    pKeyboard_ = new VirtualKeyboard(this);
}

Dialog::~Dialog() = default;

void Dialog::init()
{
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        // The keypad and its own children are not fields to be served.
        if (child == pKeyboard_ || pKeyboard_->isAncestorOf(child))
            continue;
        if (qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QLineEdit*>(child)) {
            // Installing twice would call the filter twice.
            child->removeEventFilter(this);
            child->installEventFilter(this);
            // A field that already has the focus will send no FocusIn, so it is attached here.
            if (child->hasFocus() && isEditableField(child))
                pKeyboard_->attach(child);
        }
    }
}

int Dialog::exec()
{
    return QDialog::exec();
}

bool Dialog::eventFilter(QObject* watched, QEvent* event)
{
    if (filterWidgetEvent(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    // Closing waits for the release, so that the release does not reach the
    // window below once this dialog is gone.
    if (isCloseKey(event->key())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Dialog::keyReleaseEvent(QKeyEvent* event)
{
    // A held key can send auto-repeat releases; only the real one closes the dialog.
    if (isCloseKey(event->key()) && !event->isAutoRepeat()) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyReleaseEvent(event);
}
