/*
 * Shows a keypad of digits next to an input field and turns taps into key events for that field.
 * attach() stores the field, places the window and shows it; a tap then reaches onKey(), which
 * sends a press and a release to the field, or closes the keypad on Done. When the screen has no
 * room beside the field, place() shifts the field's window, and restoreWindow() puts it back.
 */
#include "VirtualKeyboard.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace {

const char kKeyProperty[] = "qwKey";

} // namespace

VirtualKeyboard::VirtualKeyboard(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    // A window that is never activated (a tool tip's kind), shown or
    // tapped: the field keeps the focus and its dialog stays active.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("virtualKeyboard"));
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    const int keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4,         Qt::Key_5, Qt::Key_6,
                        Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_Backspace, Qt::Key_0, Qt::Key_Enter};
    for (int i = 0; i < 12; ++i) {
        const int key = keys[i];
        QString label;
        // Digit key codes equal their character codes (Qt::Key_1 is 0x31, '1'), so QChar(key)
        // gives the label; the other two need words.
        if (key == Qt::Key_Backspace)
            label = tr("Del");
        else if (key == Qt::Key_Enter)
            label = tr("Done");
        else
            label = QChar(key);
        auto* button = new QPushButton(label, this);
        button->setObjectName(QStringLiteral("vkKey_%1")
                                  .arg(key == Qt::Key_Backspace ? QStringLiteral("Del")
                                       : key == Qt::Key_Enter   ? QStringLiteral("Done")
                                                                : label));
        // The field keeps the focus while the keypad is used.
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty(kKeyProperty, key);
        button->setMinimumSize(96, 72);
        connect(button, &QPushButton::clicked, this, &VirtualKeyboard::onKey);
        grid->addWidget(button, i / 3, i % 3);
    }
    hide();
}

void VirtualKeyboard::attach(QWidget* field)
{
    // Undone before measuring: otherwise a field in the same window would be measured at its
    // shifted place, and movedFrom_ could be overwritten with that place.
    restoreWindow();
    target_ = field;
    place();
    show();
    raise();
}

void VirtualKeyboard::detach()
{
    target_ = nullptr;
    hide();
    restoreWindow();
}

void VirtualKeyboard::restoreWindow()
{
    if (movedWindow_)
        movedWindow_->move(movedFrom_);
    movedWindow_ = nullptr;
}

void VirtualKeyboard::place()
{
    QWidget* field = target_;
    QScreen* screen = field ? field->screen() : nullptr;
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    adjustSize();
    // Never larger than the screen area, so the upper bound for x below cannot fall under the
    // lower one.
    const QSize size = sizeHint().boundedTo(area.size());
    const QRect f(field->mapToGlobal(QPoint(0, 0)), field->size());
    const int x = qBound(area.left(), f.center().x() - size.width() / 2, area.right() + 1 - size.width());
    int y;
    if (f.bottom() + size.height() <= area.bottom()) {
        y = f.bottom() + 1;
    } else if (f.top() - size.height() >= area.top()) {
        y = f.top() - size.height();
    } else {
        // No room either side of the field (a landscape screen, a field in
        // the middle): the window makes room, the field just above the keypad.
        y = area.bottom() + 1 - size.height();
        QWidget* window = field->window();
        if (window != this) {
            movedWindow_ = window;
            movedFrom_ = window->pos();
            // With f.bottom() 500 and y 400 the window moves up 101, leaving the field's last row
            // at 399.
            window->move(window->x(), window->y() - (f.bottom() + 1 - y));
        }
    }
    setGeometry(x, y, size.width(), size.height());
}

void VirtualKeyboard::onKey()
{
    const int key = sender()->property(kKeyProperty).toInt();
    if (key == Qt::Key_Enter) {
        // Detached before the signal, so a slot that attaches another field is not undone.
        detach();
        emit done();
        return;
    }
    if (!target_)
        return;
    const QString text = key == Qt::Key_Backspace ? QString() : QString(QChar(key));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target_, &press);
    // Handling the press may have called detach(), which clears the target.
    if (!target_)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target_, &release);
}
