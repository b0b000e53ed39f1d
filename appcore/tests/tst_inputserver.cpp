/*
 * Checks how InputServer routes key, mouse and touch input, by sending events through Qt and
 * comparing what filters, a device part and widgets recorded. QtTest runs init before and cleanup
 * after each data row, so a test starts with an open server, an active window, a focused Sink and
 * filter_ registered. click() sends a press and a release either to the widget or through its
 * window, and many tests run once per path. InputServer state is shared by the whole process, so
 * tests lean on cleanup to undo what they close or add.
 */
#include "Application.h"
#include "HardwareInput.h"
#include "InputServer.h"
#include "InputServerPrivate.h"

#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtTest>

// A key filter that records what it is asked and consumes what it is told.
class RecordingFilter : public InputServer::KeyboardFilter
{
public:
    struct Call
    {
        int unicode;
        int keycode;
        int modifiers;
        bool isPress;
        bool autoRepeat;
    };
    // The answer depends on nothing but the kind of event, so a test can consume the press and let
    // the release through, or the reverse.
    bool filter(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat) override
    {
        calls.append({unicode, keycode, modifiers, isPress, autoRepeat});
        return isPress ? consumePress : consumeRelease;
    }
    // In order of arrival: tests take entry 0 for the press and entry 1 for the release.
    QVector<Call> calls;
    bool consumePress = false;
    bool consumeRelease = false;
};

// Records the key and mouse events that reach it.
class Sink : public QWidget
{
public:
    explicit Sink(QWidget* parent) : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMinimumSize(100, 100);
    }
    QVector<QEvent::Type> keys;
    QVector<QEvent::Type> mouse;

protected:
    // The base class is not called: it would ignore the event, and Qt would then offer it to the
    // parent widget as well. Here the event stays accepted and ends its way.
    void keyPressEvent(QKeyEvent* e) override { keys.append(e->type()); }
    void keyReleaseEvent(QKeyEvent* e) override { keys.append(e->type()); }
    void mousePressEvent(QMouseEvent* e) override { mouse.append(e->type()); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse.append(e->type()); }
};

// A device part that records what the server asks of it and claims the
// keys it is told to.
class RecordingHardware : public HardwareInput
{
public:
    void grabButtons() override { ++grabs; }
    // The count goes up whether or not the key is claimed. The return value tells if this part
    // claims the key, and *blocked is written just in that case; the other arguments have no
    // bearing on the answer.
    bool takeKey(quint32, quint64, bool, bool* blocked) override
    {
        ++asked;
        if (!claim)
            return false;
        *blocked = verdict;
        return true;
    }
    void setKeyboardOpen(bool open) override { calls.append(open ? "keyboard open" : "keyboard closed"); }
    void setPointerOpen(bool open) override { calls.append(open ? "pointer open" : "pointer closed"); }

    int grabs = 0;
    int asked = 0;
    bool claim = false;
    bool verdict = false;
    // One list for both devices, so that the order of calls across keyboard and pointer can be
    // compared too.
    QStringList calls;
};

class tst_InputServer : public QObject
{
    Q_OBJECT
private:
    // ToWidget hands the event straight to the sink; ToWindow brings it in at the native window,
    // from where Qt finds the focus widget.
    enum Path { ToWidget, ToWindow };

    // Both events are handled before this returns, so callers may compare results at once. QtTest
    // marks them as spontaneous, as device input is, unlike the events that syntheticKeysPass
    // sends.
    void click(Path path, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier,
               bool autoRepeat = false)
    {
        if (path == ToWidget) {
            QTest::simulateEvent(sink_, true, key, mods, text, autoRepeat);
            QTest::simulateEvent(sink_, false, key, mods, text, autoRepeat);
        } else {
            QTest::simulateEvent(window_->windowHandle(), true, key, mods, text, autoRepeat);
            QTest::simulateEvent(window_->windowHandle(), false, key, mods, text, autoRepeat);
        }
    }

    QWidget* window_ = nullptr;
    Sink* sink_ = nullptr;
    // The server is given its address. init assigns a fresh value instead of making a new object,
    // so that address stays the same for the whole run.
    RecordingFilter filter_;
    // Added in consumed() alone, which also resets it; cleanup takes it out after every test all
    // the same.
    RecordingFilter second_;

private slots:
    void init()
    {
        InputServer::openKeyboard();
        InputServer::openMouse();
        filter_ = RecordingFilter();
        window_ = new QWidget;
        auto* layout = new QVBoxLayout(window_);
        sink_ = new Sink(window_);
        layout->addWidget(sink_);
        window_->show();
        window_->activateWindow();
        // The focus widget is a widget of the active window, so the window must be active before
        // the focus can be set and checked.
        QVERIFY(QTest::qWaitForWindowActive(window_));
        sink_->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), sink_);
        // Added last, once window and focus are settled, so the recorded calls begin with the
        // test's own keys.
        InputServer::addKeyboardFilter(&filter_);
    }

    // QtTest calls this after a failed test too. A test that returned early, between closing a
    // device and opening it again, therefore leaves nothing closed for the next one.
    void cleanup()
    {
        InputServer::removeKeyboardFilter(&filter_);
        InputServer::removeKeyboardFilter(&second_);
        // The background belongs to the shared state: backgroundKeepsQuitOnLastWindowClosed makes
        // one, while noBackgroundWindowOffscreen expects to find none.
        InputServerState::instance().destroyBackground();
        InputServer::openKeyboard();
        InputServer::openMouse();
        // The window owns its layout and sink_, which go with it.
        delete window_;
        window_ = nullptr;
    }

    void filterAskedOnce_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        // Five rows for each path, ten in all.
        for (int path : {ToWidget, ToWindow}) {
            const char* p = path == ToWidget ? "widget" : "window";
            QTest::addRow("%s: letter", p) << path << int(Qt::Key_A) << QStringLiteral("a") << 0 << false;
            QTest::addRow("%s: shifted", p)
                << path << int(Qt::Key_A) << QStringLiteral("A") << int(Qt::ShiftModifier) << false;
            QTest::addRow("%s: no text", p) << path << int(Qt::Key_F5) << QString() << 0 << false;
            QTest::addRow("%s: power key", p) << path << int(Qt::Key_PowerOff) << QString() << 0 << false;
            QTest::addRow("%s: auto-repeat", p) << path << int(Qt::Key_B) << QStringLiteral("b") << 0 << true;
        }
    }

    // Each press and release is put to the filter exactly once, with its
    // facts, and then reaches the focus widget once.
    void filterAskedOnce()
    {
        QFETCH(int, path);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        click(Path(path), Qt::Key(key), text, Qt::KeyboardModifiers(modifiers), autoRepeat);
        // One call for the press and one for the release. An event put to the filter at the window
        // and again at the widget would make it four.
        QCOMPARE(filter_.calls.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const RecordingFilter::Call& c = filter_.calls.at(i);
            QCOMPARE(c.isPress, i == 0);
            QCOMPARE(c.keycode, key);
            // In the letter row keycode is 65 and unicode 97, the code of 'a'; in the shifted row
            // both are 65, as the text is "A". A key without text, such as F5, has to come with
            // unicode 0.
            QCOMPARE(c.unicode, text.isEmpty() ? 0 : int(text.at(0).unicode()));
            QCOMPARE(c.modifiers, modifiers);
            QCOMPARE(c.autoRepeat, autoRepeat);
        }
        QCOMPARE(sink_->keys, (QVector<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
    }

    void consumed_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<bool>("press");
        QTest::addColumn<bool>("release");
        for (int path : {ToWidget, ToWindow}) {
            const char* p = path == ToWidget ? "widget" : "window";
            QTest::addRow("%s: press", p) << path << true << false;
            QTest::addRow("%s: release", p) << path << false << true;
            QTest::addRow("%s: both", p) << path << true << true;
        }
    }

    // What the filter consumes reaches no widget and no later filter.
    void consumed()
    {
        QFETCH(int, path);
        QFETCH(bool, press);
        QFETCH(bool, release);
        second_ = RecordingFilter();
        // init has already added filter_, and the filter added later comes first. So second_ sees
        // both events, and filter_ just those that second_ lets by.
        InputServer::addKeyboardFilter(&second_); // asked first
        second_.consumePress = press;
        second_.consumeRelease = release;
        click(Path(path), Qt::Key_PowerOff, QString());
        QCOMPARE(second_.calls.size(), 2);
        // With the press consumed and the release passed, filter_ is asked 0 + 1 = 1 time and the
        // sink gets KeyRelease alone. With both consumed, the count is 0 and the sink's list stays
        // empty.
        QCOMPARE(filter_.calls.size(), int(!press) + int(!release));
        QVector<QEvent::Type> expected;
        if (!press)
            expected.append(QEvent::KeyPress);
        if (!release)
            expected.append(QEvent::KeyRelease);
        QCOMPARE(sink_->keys, expected);
    }

    // A consumed press does not trigger a shortcut either; one that is not
    // consumed still does, and the filter is asked once all the same.
    void shortcuts_data()
    {
        QTest::addColumn<int>("path");
        QTest::addColumn<bool>("consume");
        // The column holds int, and QtTest checks the type of each value against its column, hence
        // the cast from the enum.
        QTest::newRow("widget, consumed") << int(ToWidget) << true;
        QTest::newRow("widget, passed") << int(ToWidget) << false;
        QTest::newRow("window, consumed") << int(ToWindow) << true;
        QTest::newRow("window, passed") << int(ToWindow) << false;
    }

    void shortcuts()
    {
        QFETCH(int, path);
        QFETCH(bool, consume);
        // A child of window_, yet a local: it is destroyed when the test returns and leaves its
        // parent then, before cleanup deletes the window.
        QShortcut shortcut(QKeySequence(Qt::Key_F5), window_);
        QSignalSpy activated(&shortcut, &QShortcut::activated);
        filter_.consumePress = consume;
        click(Path(path), Qt::Key_F5, QString());
        QCOMPARE(activated.count(), consume ? 0 : 1);
        QCOMPARE(filter_.calls.size(), 2);
        QVERIFY(filter_.calls.at(0).isPress);
        QVERIFY(!filter_.calls.at(1).isPress);
        // True in both rows: a consumed press stops at the filter, and a passed one is used up by
        // the shortcut.
        QVERIFY(!sink_->keys.contains(QEvent::KeyPress));
    }

    // Keys the program sends itself (the on-screen keypad) are no device
    // input: they pass, unfiltered, even with the keyboard closed.
    void syntheticKeysPass()
    {
        InputServer::closeKeyboard();
        // Set to consume, so if the filter were asked after all, the events would also be missing
        // from the sink.
        filter_.consumePress = filter_.consumeRelease = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        // sendEvent marks the event as not spontaneous, which sets it apart from the keys that
        // click() sends.
        QApplication::sendEvent(sink_, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"));
        QApplication::sendEvent(sink_, &release);
        QVERIFY(filter_.calls.isEmpty());
        QCOMPARE(sink_->keys, (QVector<QEvent::Type>{QEvent::KeyPress, QEvent::KeyRelease}));
    }

    void closedKeyboard_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("widget") << int(ToWidget);
        QTest::newRow("window") << int(ToWindow);
    }

    // While closed, keys reach neither the filter nor a widget; reopened,
    // both again.
    void closedKeyboard()
    {
        QFETCH(int, path);
        QShortcut shortcut(QKeySequence(Qt::Key_F5), window_);
        QSignalSpy activated(&shortcut, &QShortcut::activated);
        InputServer::closeKeyboard();
        QVERIFY(!InputServer::isKeyboardOpen());
        click(Path(path), Qt::Key_A, QStringLiteral("a"));
        // F5 is the shortcut's key: a closed keyboard must hold it back from shortcuts as well,
        // not just from widgets.
        click(Path(path), Qt::Key_F5, QString());
        QVERIFY(filter_.calls.isEmpty());
        QVERIFY(sink_->keys.isEmpty());
        QCOMPARE(activated.count(), 0);
        InputServer::openKeyboard();
        QVERIFY(InputServer::isKeyboardOpen());
        click(Path(path), Qt::Key_A, QStringLiteral("a"));
        // Nothing was recorded while closed, so both counts come from the single click after
        // reopening.
        QCOMPARE(filter_.calls.size(), 2);
        QCOMPARE(sink_->keys.size(), 2);
    }

    void closedMouse_data()
    {
        QTest::addColumn<int>("path");
        QTest::newRow("widget") << int(ToWidget);
        QTest::newRow("window") << int(ToWindow);
    }

    // While closed, no click reaches a widget; reopened, clicks do again.
    void closedMouse()
    {
        QFETCH(int, path);
        auto* button = new QPushButton(QStringLiteral("b"), window_);
        window_->layout()->addWidget(button);
        // The layout shows a child added to a visible window later, from the event loop, so the
        // test has to wait for it.
        QTRY_VERIFY(button->isVisible());
        QSignalSpy clicked(button, &QPushButton::clicked);
        auto tap = [&] {
            if (path == ToWidget) {
                QTest::mouseClick(button, Qt::LeftButton);
            } else {
                // The window takes positions in its own coordinates, so the button's center is
                // mapped to them first.
                const QPoint at = button->mapTo(window_, button->rect().center());
                QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
            }
        };
        InputServer::closeMouse();
        QVERIFY(!InputServer::isMouseOpen());
        tap();
        QCOMPARE(clicked.count(), 0);
        // Qt makes mouse events out of a touch that no widget accepts, so a touch could click the
        // button although the mouse is closed. Each touchEvent statement sends its event when its
        // temporary object is destroyed, at the end of the statement.
        QTouchDevice* touch = QTest::createTouchDevice();
        QTest::touchEvent(window_, touch).press(0, button->mapTo(window_, button->rect().center()), window_);
        QTest::touchEvent(window_, touch).release(0, button->mapTo(window_, button->rect().center()), window_);
        QCOMPARE(clicked.count(), 0);
        InputServer::openMouse();
        tap();
        QCOMPARE(clicked.count(), 1);
    }

    // The background window is no program window: closing the last real one
    // still ends the program.
    void backgroundKeepsQuitOnLastWindowClosed()
    {
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());
        InputServer::setBackground(QBrush(Qt::white, Qt::SolidPattern));
        // With true a window is made even here, where the plain call in
        // noBackgroundWindowOffscreen gives null.
        QWidget* background = InputServerState::instance().backgroundWindow(true);
        QVERIFY(background);
        background->show();
        QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
        // The zero timer fires once exec() is running. Closing the window before that would ask a
        // loop to quit that has not started, and exec() would go on waiting.
        QTimer::singleShot(0, window_, &QWidget::close);
        // Only a guard against a hang; the loop ends at once when it works.
        QTimer guard;
        guard.setSingleShot(true);
        // Exit code 2 differs from the 0 expected below, so a loop stopped by the guard counts as
        // a failure.
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
        guard.start(20000);
        QCOMPARE(QApplication::exec(), 0);
        QCOMPARE(lastClosed.count(), 1);
    }

    // The device part handed in: it grabs the buttons when a filter comes,
    // opens and closes with the server, and a key it claims is not asked
    // of the filters again; its verdict stands.
    void hardwareInput_data()
    {
        QTest::addColumn<bool>("claim");
        QTest::addColumn<bool>("verdict");
        QTest::newRow("not claimed") << false << false;
        QTest::newRow("claimed, passed") << true << false;
        QTest::newRow("claimed, consumed") << true << true;
    }

    void hardwareInput()
    {
        QFETCH(bool, claim);
        QFETCH(bool, verdict);
        RecordingHardware hardware;
        hardware.claim = claim;
        hardware.verdict = verdict;
        InputServer::setHardwareInput(&hardware);
        // filter_ is already registered from init. Adding it again with the device part in place
        // has to bring one grab, yet the filter must not be asked twice: an unclaimed key still
        // gives 2 calls, not 4.
        InputServer::addKeyboardFilter(&filter_);
        QCOMPARE(hardware.grabs, 1);

        click(ToWidget, Qt::Key_A, QStringLiteral("a"));
        QCOMPARE(hardware.asked, 2);
        QCOMPARE(filter_.calls.size(), claim ? 0 : 2);
        // A key that is claimed and passed gives no filter calls and 2 events at the sink. Just
        // the row with claim and verdict both true keeps the sink empty.
        QCOMPARE(sink_->keys.size(), claim && verdict ? 0 : 2);

        InputServer::closeMouse();
        InputServer::closeKeyboard();
        InputServer::openMouse();
        InputServer::openKeyboard();
        // The device part is a local, so it is detached before it goes out of scope. The exact
        // list below also means that attaching and detaching report no open or close of their own.
        InputServer::setHardwareInput(nullptr);
        QCOMPARE(hardware.calls, (QStringList{"pointer closed", "keyboard closed", "pointer open", "keyboard open"}));
    }

    // Offscreen has no screen to paint: no window is made there.
    void noBackgroundWindowOffscreen()
    {
        InputServer::setBackground(QBrush(Qt::white, Qt::SolidPattern));
        QCOMPARE(InputServerState::instance().backgroundWindow(), static_cast<QWidget*>(nullptr));
        // Looks through the top-level widgets too, so a window that was made but not returned
        // would be noticed.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(w->objectName() != QLatin1String("InputServerBackground"));
    }
};

// Written out because QTEST_MAIN would create a plain QApplication, and the tests are to run under
// the program's own Application.
int main(int argc, char** argv)
{
    Application app(argc, argv);
    tst_InputServer test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inputserver.moc"
