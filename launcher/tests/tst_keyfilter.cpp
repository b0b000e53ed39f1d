// The hardware key filter: every button under each of its codes, press,
// release and auto-repeat, against the real state machine.

#include <QKeyEvent>
#include <QWidget>

#include "FrontLight.h"
#include "LauncherTestMain.h"
#include "MyKeyboardFilter.h"
#include "InputServer.h"
#include "SleepFixture.h"

using namespace sleepfx;

namespace {

// Writes each state change as the log names it.
class RecordingCallback : public SuspendManagerCallback
{
public:
    // One entry for each state change, oldest first. An event that changes nothing adds no entry,
    // which is how the tests tell it apart.
    QStringList changes;
    void onStateChanged(const SuspendManager::Transition& t) override
    {
        // Gives old state, event and new state, for example "Active -> PowerBtn -> Suspended". The
        // expected strings in the tests are compared with exactly this form.
        changes << QString("%1 -> %2 -> %3")
                       .arg(SuspendManager::get_state_name(t.oldState), SuspendManager::get_event_name(t.event),
                            SuspendManager::get_state_name(t.newState));
    }
};

// A window that records the keys it receives.
class KeyWindow : public QWidget
{
public:
    // Key codes in the order they arrive. A key swallowed by the filter never gets this far, so
    // empty lists prove that it was consumed.
    QList<int> pressed, released;

protected:
    void keyPressEvent(QKeyEvent* e) override { pressed << e->key(); }
    void keyReleaseEvent(QKeyEvent* e) override { released << e->key(); }
};

// Stands for the last two arguments of filter(), pressed and auto-repeat: Press is true and false,
// Release is false and false, Repeat is true and true.
enum Kind { Press, Release, Repeat };

} // namespace

// Lets Qt Test store a Kind in a data column and fetch it again. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(Kind)

class KeyFilterTest : public QObject
{
    Q_OBJECT

private:
    MyKeyboardFilter keys;
    // start() hands its address to the manager, so it has to outlive each test; being a member of
    // the test class takes care of that.
    RecordingCallback callback;

    // Awake (or asleep), with the inactivity timer armed and then stopped, so
    // that a running timer afterwards means activity().
    void start(bool asleep)
    {
        // Expects the manager to be awake, as init() leaves it. The power event that puts it to
        // sleep is sent before the callback is set, so this transition is not recorded, and
        // clear() drops entries from an earlier test.
        SuspendManager* m = SuspendManager::instanse();
        if (asleep)
            m->event(SuspendManager::evPowerBtn);
        m->setCallBack(&callback);
        callback.changes.clear();
        m->setSuspendTimeout(600000);
        m->stop();
    }

private slots:
    void init() { resetAll(); }

    void cleanup() { SuspendManager::cleanup(); }

    void filter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<int>("sleepcover"); // -1: not stored
        QTest::addColumn<bool>("asleep");
        QTest::addColumn<bool>("consumed");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<bool>("lightToggled");

        // The power button and the cover each arrive under two codes that must behave alike. The
        // first of each pair is Qt's F1 or F2, which the later tests use by name.
        const int power = 0x01000030, powerAlt = 0x0100010B;
        const int cover = 0x01000031, coverAlt = 0x010000B7;
        const int light = 0x010000C2;
        const QString sleeps = "Active -> PowerBtn -> Suspended";

        // The power button acts on release. Press and repeat are consumed without a log line, a
        // state change or activity.
        QTest::newRow("power press") << power << Press << 1 << false << true << ""
                                     << "" << false << false;
        QTest::newRow("power repeat") << power << Repeat << 1 << false << true << ""
                                      << "" << false << false;
        QTest::newRow("power release") << power << Release << 1 << false << true << "Power button" << sleeps << false
                                       << false;
        QTest::newRow("power (F1) equals 0x0100010B")
            << powerAlt << Release << 1 << false << true << "Power button" << sleeps << false << false;
        QTest::newRow("power release asleep") << power << Release << 1 << true << true << "Power button"
                                              << "Suspended -> PowerBtn -> Active" << false << false;
        // With no setting stored, closing the cover sends the device to sleep. Of the values in
        // the rows only 0 switches this off, and even then the key is consumed.
        QTest::newRow("cover closed, setting absent")
            << cover << Press << -1 << false << true << "Sleep cover button pressed"
            << "Active -> SleepCoverPressed -> Suspended" << false << false;
        QTest::newRow("cover closed, 0x010000B7")
            << coverAlt << Press << 1 << false << true << "Sleep cover button pressed"
            << "Active -> SleepCoverPressed -> Suspended" << false << false;
        QTest::newRow("cover closed, any non-zero setting")
            << cover << Press << 7 << false << true << "Sleep cover button pressed"
            << "Active -> SleepCoverPressed -> Suspended" << false << false;
        QTest::newRow("cover closed, setting 0") << cover << Press << 0 << false << true << ""
                                                 << "" << false << false;
        QTest::newRow("cover opened, setting 0, asleep") << cover << Release << 0 << true << true << ""
                                                         << "" << false << false;
        QTest::newRow("cover repeat") << cover << Repeat << 1 << false << true << ""
                                      << "" << false << false;
        // The release is logged but changes nothing, since the device is already awake. Unlike the
        // power button, which switches both ways, the cover puts to sleep only by closing and
        // wakes only by opening.
        QTest::newRow("cover opened awake") << cover << Release << 1 << false << true << "Sleep cover button released"
                                            << "" << false << false;
        QTest::newRow("cover opened asleep")
            << coverAlt << Release << 1 << true << true << "Sleep cover button released"
            << "Suspended -> SleepCoverReleased -> Active" << false << false;
        // Each light key event counts as activity, but only the release toggles the light, so
        // holding the button down does not make it flicker.
        QTest::newRow("light press") << light << Press << 1 << false << true << ""
                                     << "" << true << false;
        QTest::newRow("light repeat") << light << Repeat << 1 << false << true << ""
                                      << "" << true << false;
        QTest::newRow("light release") << light << Release << 1 << false << true << "Light button"
                                       << "" << true << true;
        // Keys without a special role are passed on with consumed false, yet still count as
        // activity, whether pressed, released or repeated.
        QTest::newRow("arrow press") << int(Qt::Key_Left) << Press << 1 << false << false << ""
                                     << "" << true << false;
        QTest::newRow("arrow release") << int(Qt::Key_Left) << Release << 1 << false << false << ""
                                       << "" << true << false;
        QTest::newRow("letter repeat") << int(Qt::Key_A) << Repeat << 1 << false << false << ""
                                       << "" << true << false;
        // Activity while asleep does not arm the inactivity timer.
        QTest::newRow("arrow asleep") << int(Qt::Key_Left) << Release << 1 << true << false << ""
                                      << "" << false << false;
    }

    void filter()
    {
        QFETCH(int, key);
        QFETCH(Kind, kind);
        QFETCH(int, sleepcover);
        QFETCH(bool, asleep);
        QFETCH(bool, consumed);
        QFETCH(QString, logLine);
        QFETCH(QString, change);
        QFETCH(bool, activity);
        QFETCH(bool, lightToggled);

        // For -1 nothing is written. The read with the default "absent" then proves that no value
        // from an earlier row is left, without which the row would not cover the missing setting.
        if (sleepcover >= 0)
            g_pConfig->writeInt("sleepcover", sleepcover);
        else
            QCOMPARE(g_pConfig->readQString("sleepcover", "absent"), QString("absent"));
        start(asleep);
        // Both values are read after start(), which may have put the device to sleep, so the
        // comparisons below cover the key event alone.
        const bool lightWasOn = front_light_is_on();
        const SuspendManager::State before = SuspendManager::instanse()->getState();

        LogMark tail;
        // The log mark is set just before the call, so lines from start() are not counted. A
        // Repeat goes in as pressed and auto-repeat together.
        QCOMPARE(keys.filter(0, key, 0, kind != Release, kind == Repeat), consumed);

        QCOMPARE(sleepLines(tail), logLine.isEmpty() ? QStringList() : QStringList{logLine});
        QCOMPARE(callback.changes, change.isEmpty() ? QStringList() : QStringList{change});
        // The callback reports only changes it was told about, so the state itself is compared as
        // well when no change is expected.
        if (change.isEmpty())
            QCOMPARE(SuspendManager::instanse()->getState(), before);
        // isActive() tells whether the inactivity timer runs, not whether the state is Active. A
        // wake-up by the power button leaves it false here.
        QCOMPARE(SuspendManager::instanse()->isActive(), activity);
        QCOMPARE(front_light_is_on(), lightToggled ? !lightWasOn : lightWasOn);
    }

    // Held down: the press and every repeat are swallowed; the release alone
    // changes the state, once. The light toggles back and forth.
    void heldButtons()
    {
        start(false);
        keys.filter(0, Qt::Key_F1, 0, true, false);
        for (int i = 0; i < 5; ++i) {
            // Auto-repeat may deliver release and press pairs while the button is down. If a
            // release marked as a repeat counted, five pairs would switch the state five times.
            keys.filter(0, Qt::Key_F1, 0, false, true);
            keys.filter(0, Qt::Key_F1, 0, true, true);
        }
        QVERIFY(callback.changes.isEmpty());
        keys.filter(0, Qt::Key_F1, 0, false, false);
        QCOMPARE(callback.changes, QStringList{"Active -> PowerBtn -> Suspended"});

        // The device is asleep by now, and the light button works all the same. Two releases bring
        // the light back to its first state.
        const bool on = front_light_is_on();
        keys.filter(0, 0x010000C2, 0, false, false);
        QCOMPARE(front_light_is_on(), !on);
        keys.filter(0, 0x010000C2, 0, false, false);
        QCOMPARE(front_light_is_on(), on);
    }

    // The setting is read at each cover event: a change applies at once.
    void coverSettingReadEachTime()
    {
        start(false);
        g_pConfig->writeInt("sleepcover", 0);
        keys.filter(0, Qt::Key_F2, 0, true, false);
        // With the setting at 0 the device stays awake, so the second press starts from Active and
        // can show the new value at work.
        QVERIFY(callback.changes.isEmpty());
        g_pConfig->writeInt("sleepcover", 1);
        keys.filter(0, Qt::Key_F2, 0, true, false);
        QCOMPARE(callback.changes, QStringList{"Active -> SleepCoverPressed -> Suspended"});
    }

    // Installed in the input server, the filter sees real key events before
    // the window: F1 and F2 never reach it, an arrow key does.
    void installedFilter()
    {
        start(false);
        KeyWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Added once the window is exposed, so the filter is in place before the first test key.
        // The server works with the address of a member, which is why it is removed again at the
        // end.
        InputServer::addKeyboardFilter(&keys);

        // keyClick() sends a press and a release; the release is the one that puts the device to
        // sleep.
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(callback.changes, QStringList{"Active -> PowerBtn -> Suspended"});
        QTest::keyPress(&window, Qt::Key_F2); // cover closed while asleep: no row
        QTest::keyClick(&window, Qt::Key_F1);
        QTest::keyRelease(&window, Qt::Key_F2); // cover opened while awake: no row
        // Four key actions leave two changes: F1 to sleep and F1 to wake. Both F2 events met a
        // state in which they have no effect.
        QCOMPARE(callback.changes, QStringList({"Active -> PowerBtn -> Suspended", "Suspended -> PowerBtn -> Active"}));
        QVERIFY(window.pressed.isEmpty());
        QVERIFY(window.released.isEmpty());

        // Neither the power button nor the cover has armed the timer. This has to hold first, so
        // that the running timer further down can only come from the arrow key.
        QVERIFY(!SuspendManager::instanse()->isActive());
        QTest::keyClick(&window, Qt::Key_Left);
        QCOMPARE(window.pressed, QList<int>{Qt::Key_Left});
        QCOMPARE(window.released, QList<int>{Qt::Key_Left});
        QVERIFY(SuspendManager::instanse()->isActive());

        InputServer::removeKeyboardFilter(&keys);
    }
};

LAUNCHER_TEST_MAIN(KeyFilterTest)
#include "tst_keyfilter.moc"
