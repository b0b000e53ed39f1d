// The simulator's keys on a real X server (an Xvfb of its own): every key
// reaches the key filter once, whichever window has the focus, and the
// device's buttons reach no other program.

#include "Application.h"
#include "InputServer.h"
#include "X11HardwareKeys.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

#include <X11/Xlib.h>

namespace {

struct Call
{
    int keycode;
    bool isPress;
    bool operator==(const Call& o) const { return keycode == o.keycode && isPress == o.isPress; }
};

char* toString(const QVector<Call>& calls)
{
    QByteArray text;
    for (const Call& c : calls)
        text += QByteArray::number(c.keycode, 16) + (c.isPress ? " down, " : " up, ");
    return qstrdup(text.constData());
}

// Consumes the power button, as the launcher's filter does.
class RecordingFilter : public InputServer::KeyboardFilter
{
public:
    bool filter(int, int keycode, int, bool isPress, bool) override
    {
        calls.append({keycode, isPress});
        return keycode == Qt::Key_F1 || keycode == Qt::Key_BrightnessAdjust;
    }
    QVector<Call> calls;
};

QVector<Call> click(int key)
{
    return {{key, true}, {key, false}};
}

} // namespace

class tst_X11Keys : public QObject
{
    Q_OBJECT

    RecordingFilter filter_;
    QWidget* own_ = nullptr;
    // Another program's window, on a connection of its own.
    Display* other_ = nullptr;
    Window otherWindow_ = 0;

    bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

    void focusOther()
    {
        XSetInputFocus(other_, otherWindow_, RevertToParent, CurrentTime);
        XSync(other_, False);
        QTRY_VERIFY(!own_->isActiveWindow());
    }

    // As a window manager would: Qt's own request carries the time of its
    // last event, older than the other program's focus change.
    void focusOwn()
    {
        XSetInputFocus(other_, Window(own_->winId()), RevertToParent, CurrentTime);
        XSync(other_, False);
        QVERIFY(QTest::qWaitForWindowActive(own_));
    }

    // The keys the other program's window has received so far, by key symbol.
    QVector<Call> otherSeen_;
    QVector<Call> otherGot()
    {
        XSync(other_, False);
        while (XPending(other_)) {
            XEvent e;
            XNextEvent(other_, &e);
            if (e.type == KeyPress || e.type == KeyRelease)
                otherSeen_.append({int(XLookupKeysym(&e.xkey, 0)), e.type == KeyPress});
        }
        return otherSeen_;
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("xdotool is missing (scripts/deps.sh installs it)");
        InputServer::addKeyboardFilter(&filter_);
        own_ = new QWidget;
        own_->resize(200, 200);
        own_->show();
        QVERIFY(QTest::qWaitForWindowExposed(own_));

        other_ = XOpenDisplay(nullptr);
        QVERIFY(other_);
        focusOwn();
        otherWindow_ = XCreateSimpleWindow(other_, DefaultRootWindow(other_), 300, 300, 100, 100, 0, 0, 0);
        XSelectInput(other_, otherWindow_, KeyPressMask | KeyReleaseMask);
        XMapWindow(other_, otherWindow_);
        XSync(other_, False);
    }

    void cleanupTestCase()
    {
        InputServer::removeKeyboardFilter(&filter_);
        delete own_;
        if (other_)
            XCloseDisplay(other_);
    }

    // A key typed into our window is filtered there, not a second time from
    // the X listener; one typed into the other program's window reaches the
    // filter from the listener, and the other program too. The later key
    // shows that the first had all the time a second report would need.
    void everyKeyOnce()
    {
        filter_.calls.clear();
        QVERIFY(xdotool({"key", "a"}));
        QTRY_COMPARE(filter_.calls, click(Qt::Key_A));
        focusOther();
        QVERIFY(xdotool({"key", "b"}));
        QTRY_COMPARE(filter_.calls, click(Qt::Key_A) + click(Qt::Key_B));
        QVERIFY(xdotool({"key", "Down"}));
        QTRY_COMPARE(filter_.calls, click(Qt::Key_A) + click(Qt::Key_B) + click(Qt::Key_Down));
        QTRY_COMPARE(otherGot(), (QVector<Call>{{'b', true}, {'b', false}, {0xff54, true}, {0xff54, false}}));
        focusOwn();
        filter_.calls.clear();
        QVERIFY(xdotool({"key", "c"}));
        focusOther();
        QVERIFY(xdotool({"key", "d"}));
        QTRY_COMPARE(filter_.calls, click(Qt::Key_C) + click(Qt::Key_D));
    }

    // The power and light buttons pressed while the other program has the
    // focus: the filter sees them, the other program never does.
    void buttonsReachNoOtherProgram()
    {
        focusOther();
        otherGot();
        otherSeen_.clear();
        filter_.calls.clear();
        QVERIFY(xdotool({"key", "F1"}));
        QVERIFY(xdotool({"key", "XF86BrightnessAdjust"}));
        QVERIFY(xdotool({"key", "e"}));
        QTRY_COMPARE(filter_.calls, click(Qt::Key_F1) + click(Qt::Key_BrightnessAdjust) + click(Qt::Key_E));
        QTRY_COMPARE(otherGot(), (QVector<Call>{{'e', true}, {'e', false}}));
    }

    // While the keyboard is closed ("c-") the filter hears nothing, whatever
    // has the focus.
    void closedKeyboard()
    {
        focusOther();
        otherGot();
        otherSeen_.clear();
        filter_.calls.clear();
        InputServer::closeKeyboard();
        QVERIFY(xdotool({"key", "f"}));
        QTRY_COMPARE(otherGot(), click('f'));
        // X sent the raw events before the other program's: they are ours to
        // read now.
        QCoreApplication::processEvents();
        InputServer::openKeyboard();
        QVERIFY(xdotool({"key", "g"}));
        QTRY_COMPARE(filter_.calls, click(Qt::Key_G));
    }
};

// An X server of its own, and the xcb platform on it.
int main(int argc, char** argv)
{
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        std::printf("SKIP   : Xvfb is missing\nTotals: 0 passed, 0 failed, 1 skipped, 0 blacklisted\n");
        return 0;
    }
    QProcess xvfb;
    xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    QByteArray number;
    while (!number.contains('\n') && xvfb.waitForReadyRead(30000))
        number += xvfb.readAllStandardOutput();
    if (!number.contains('\n'))
        qFatal("Xvfb gave no display number");
    qputenv("DISPLAY", ":" + number.trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");
    int result;
    {
        Application app(argc, argv);
        X11HardwareKeys keys;
        InputServer::setHardwareInput(&keys);
        tst_X11Keys test;
        result = QTest::qExec(&test, argc, argv);
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    return result;
}

#include "tst_x11keys.moc"
