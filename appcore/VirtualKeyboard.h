#pragma once

#include "AppCoreGlobal.h"
#include <QPointer>
#include <QWidget>

// The on-screen keypad of a Dialog: digits, delete and done. Its keys never
// take the focus; each sends a key press and release to the field it serves.
class APPCORE_EXPORT VirtualKeyboard : public QWidget
{
    Q_OBJECT
public:
    explicit VirtualKeyboard(QWidget* parent);

    // Shows the keypad for field, at the bottom of its parent.
    void attach(QWidget* field);
    // Hides the keypad and forgets the field.
    void detach();
    QWidget* target() const { return target_; }

signals:
    void done();

private slots:
    void onKey();

private:
    void place();

    QPointer<QWidget> target_;
};
