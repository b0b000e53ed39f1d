#pragma once

// What the main window's tests share: the root folder the test program runs
// on, its catalogue, settings and log, and the window's parts by object name.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

#include "Config.h"
#include "Log.h"
#include "Platform.h"
#include "SimulatedPlatform.h"
#include "Widget.h"

namespace fixture {

inline QString rootDir()
{
    return Platform::get()->rootDir();
}

inline QString catalogPath()
{
    return rootDir() + "/applications.ini";
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

inline void writeCatalogue(const QByteArray& bytes)
{
    writeFile(catalogPath(), bytes);
}

// Writes an executable shell script and returns its path.
inline QString writeScript(const QString& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir + "/" + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fresh settings, with a language chosen so that no language dialog comes up
// and without autorun; the simulated device back at its start.
inline void resetSettings()
{
    QFile::remove(g_pConfig->fileName());
    g_pConfig->writeInt("lang", 0);
    g_pLog->level = 2;
    SimulatedPlatform::reset();
}

// Marks the end of the log so that a test reads only what came after.
class LogMark
{
public:
    LogMark() : size_(QFileInfo(g_pLog->fileName()).size()) {}

    // The log text written since the mark (also across one rotation).
    QByteArray text() const
    {
        const QByteArray current = readFile(g_pLog->fileName());
        if (current.size() >= size_)
            return current.mid(int(size_));
        return readFile(g_pLog->fileName() + ".1").mid(int(size_)) + current;
    }

    // The lines since the mark that contain needle, each from needle on.
    QList<QByteArray> lines(const QByteArray& needle) const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : text().split('\n')) {
            const int at = line.indexOf(needle);
            if (at >= 0)
                found << line.mid(at);
        }
        return found;
    }

private:
    qint64 size_;
};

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
    explicit ModalWatcher(std::function<void(QWidget*)> action) : action_(std::move(action))
    {
        startTimer(10);
    }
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
