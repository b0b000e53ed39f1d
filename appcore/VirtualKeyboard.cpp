#include "VirtualKeyboard.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace {

const char kKeyProperty[] = "qwKey";

} // namespace

VirtualKeyboard::VirtualKeyboard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("virtualKeyboard"));
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    const int keys[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4,         Qt::Key_5, Qt::Key_6,
                        Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_Backspace, Qt::Key_0, Qt::Key_Enter};
    for (int i = 0; i < 12; ++i) {
        const int key = keys[i];
        QString label;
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
    target_ = field;
    place();
    show();
    raise();
}

void VirtualKeyboard::detach()
{
    target_ = nullptr;
    hide();
}

void VirtualKeyboard::place()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    adjustSize();
    const QSize size = sizeHint().boundedTo(host->size());
    int y = host->height() - size.height();
    // The field being typed into must stay visible: when the keypad at the
    // bottom would cover it, the keypad goes to the top instead.
    if (target_ && host->isAncestorOf(target_)) {
        const QRect field(target_->mapTo(host, QPoint(0, 0)), target_->size());
        if (field.bottom() >= y)
            y = 0;
    }
    setGeometry((host->width() - size.width()) / 2, y, size.width(), size.height());
}

void VirtualKeyboard::onKey()
{
    const int key = sender()->property(kKeyProperty).toInt();
    if (key == Qt::Key_Enter) {
        detach();
        emit done();
        return;
    }
    if (!target_)
        return;
    const QString text = key == Qt::Key_Backspace ? QString() : QString(QChar(key));
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target_, &press);
    if (!target_)
        return;
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target_, &release);
}
