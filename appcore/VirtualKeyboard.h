#pragma once

#include "AppCoreGlobal.h"
#include <QPointer>
#include <QWidget>

// The on-screen keypad of a Dialog: digits, delete and done. Its keys never
// take the focus; each sends a key press and release to the field it serves.
// It is a window of its own above its parent, so it can use the whole screen
// and not only the dialog's area.
class APPCORE_EXPORT VirtualKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit VirtualKeyboard(QWidget* parent);

    // Shows the keypad for field without covering it: below the field where
    // the screen has room, else above it, else at the bottom of the screen
    // with the field's window moved up until the field is just above.
    void attach(QWidget* field);
    // Hides the keypad, forgets the field and puts a moved window back.
    void detach();
    QWidget* target() const { return target_; }

signals:
    void done();

private slots:
    void onKey();

private:
    void place();
    void restoreWindow();

    QPointer<QWidget> target_;
    // The window moved out of the keypad's way, and where it was.
    QPointer<QWidget> movedWindow_;
    QPoint movedFrom_;
};
