#pragma once

#include "AppCoreGlobal.h"
#include <QDialog>

class VirtualKeyboard;

// Holds the on-screen keyboard of a dialog.
class APPCORE_EXPORT VirtualKeyboardContainer
{
public:
    VirtualKeyboardContainer();
    virtual ~VirtualKeyboardContainer();
    VirtualKeyboard* keyboard() const { return pKeyboard_; }

protected:
    VirtualKeyboard* pKeyboard_;
};

// Watches a dialog's editable fields and brings up the keyboard for them.
class APPCORE_EXPORT WidgetEventFilter
{
public:
    virtual ~WidgetEventFilter() {}

protected:
    // True when the event was handled here.
    bool filterWidgetEvent(QObject* watched, QEvent* event);
};

// Base of the launcher's dialogs: full-screen friendly, with an on-screen
// keypad for editable fields. It has no meta-object of its own.
class APPCORE_EXPORT Dialog : public QDialog, public VirtualKeyboardContainer, public WidgetEventFilter
{
public:
    explicit Dialog(QWidget* parent);
    ~Dialog() override;

    // Called by subclasses once their widgets exist: hooks the keypad up to
    // the editable fields (QLineEdit, QSpinBox and the like). The keypad
    // shows while one of them has the focus and hides on done or focus loss.
    virtual void init();
    // Runs the dialog modally.
    int exec() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape and Back close the dialog (reject) when released; their press
    // is taken here so that it does not close the dialog early.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};
