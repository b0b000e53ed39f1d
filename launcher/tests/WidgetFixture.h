#pragma once

// What the main window's tests share besides TestSupport.h: the catalogue in
// the root folder and the window's parts by object name.

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "TestSupport.h"
#include "Widget.h"

namespace fixture {

using namespace testsupport;

inline QString catalogPath()
{
    return rootDir() + "/applications.ini";
}

inline void writeCatalogue(const QByteArray& bytes)
{
    QVERIFY2(writeFile(catalogPath(), bytes), qPrintable(catalogPath()));
}

inline QStackedWidget* stack(Widget* w)
{
    return w->findChild<QStackedWidget*>("stackedWidget");
}

inline int page(Widget* w)
{
    return stack(w)->currentIndex();
}

// The catalogue buttons in the order of the list.
inline QList<QPushButton*> catalogueButtons(Widget* w)
{
    QList<QPushButton*> buttons;
    QWidget* contents = w->findChild<QWidget*>("scrollAreaWidgetContents");
    if (!contents || !contents->layout())
        return buttons;
    QLayout* layout = contents->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (QPushButton* b = qobject_cast<QPushButton*>(layout->itemAt(i)->widget()))
            buttons << b;
    return buttons;
}

inline QStringList labels(Widget* w)
{
    QStringList texts;
    for (QPushButton* b : catalogueButtons(w))
        texts << b->text();
    return texts;
}

// Runs action as soon as a modal dialog is up (from within its own event
// loop) and returns the class name of the dialog seen.
class ModalWatcher : public QObject
{
public:
    explicit ModalWatcher(std::function<void(QWidget*)> action) : action_(std::move(action)) { startTimer(10); }
    QByteArray seen;
    int count = 0;

protected:
    void timerEvent(QTimerEvent*) override
    {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen = modal->metaObject()->className();
            ++count;
            action_(modal);
        }
    }

private:
    std::function<void(QWidget*)> action_;
};

// Returns once everything queued so far (the window's deferred start-up
// among it) has run.
inline void settle()
{
    bool ran = false;
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(ran);
}

inline std::unique_ptr<Widget> makeWidget()
{
    std::unique_ptr<Widget> w(new Widget(nullptr));
    return w;
}

} // namespace fixture
