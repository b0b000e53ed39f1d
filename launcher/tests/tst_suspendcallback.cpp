// Sleep and wake-up end to end: key filter, state machine, suspend callback,
// screensaver and a real suspend script, checked through the log, the
// simulated device and the script's own record.

#include <QWidget>

#include "FrontLight.h"
#include "InputServer.h"
#include "LauncherTestMain.h"
#include "MyKeyboardFilter.h"
#include "ScreenSaverWidget.h"
#include "SleepFixture.h"
#include "SuspendCallback.h"

using namespace sleepfx;

// Presses simulated keys or sends events to the one SuspendManager, which calls a real
// SuspendCallback, and then compares the log lines, window, front light and script record with
// what one sleep or wake-up should leave. Each test registers its own local callback and takes it
// out with setCallBack(nullptr) as its last step, because the manager is shared and outlives that
// variable. A LogMark is made just before the step under test, so that earlier lines stay out of
// the comparison.
class SuspendCallbackTest : public QObject
{
    Q_OBJECT

private:
    // One filter serves all the tests, called directly by the helpers below and through
    // InputServer in powerButtonStorm(), so whatever it keeps between calls carries over from test
    // to test.
    MyKeyboardFilter filter;

    void power() { filter.filter(0, Qt::Key_F1, 0, false, false); }
    // Closing and opening the cover are the same key, F2; only the fourth argument tells them
    // apart, true for closed and false for opened.
    void coverClosed() { filter.filter(0, Qt::Key_F2, 0, true, false); }
    void coverOpened() { filter.filter(0, Qt::Key_F2, 0, false, false); }

    static SuspendManager::State state() { return SuspendManager::instanse()->getState(); }

    // Compares only the start of each line, so endings that vary, such as the reason or the
    // battery level, don't matter. Each match adds 1, as the bool converts to int.
    static int count(const QStringList& lines, const QString& prefix)
    {
        int n = 0;
        for (const QString& l : lines)
            n += l.startsWith(prefix);
        return n;
    }

private slots:
    // Qt Test runs init() before every test function and every data row, and cleanup() after it,
    // so the rows of reason() and frontLight() start afresh too.
    void init() { resetAll(); }
    void cleanup() { SuspendManager::cleanup(); }

    // The whole sleep and wake-up by the power button, line by line.
    void sleepAndWakeUp()
    {
        // With a single picture, the logged path and the red pixel checked below can have only one
        // value.
        QVERIFY(writeImage(rootDir() + "/sleep/only.png", Qt::red));
        QVERIFY(writeTerminableScript("echo hello\n"));
        // Differs from the 100 that the other tests expect, which shows that the logged level is
        // read from the device.
        SimulatedPlatform::setBatteryLevel(57);
        front_light_set_on(true);

        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        // Ten minutes in milliseconds: too long to fire during the test, but not zero, since with
        // a zero timeout the timer would not be active after the resume.
        SuspendManager::instanse()->setSuspendTimeout(600000);
        ScreenSaverWidget* screen = callback.screenSaverWidget();
        const QStringList prefixes{"Power button",      "Change state:", "front_light_set_on",
                                   "Screensaver image", "suspend.sh",    "Suspending...",
                                   "Resumed."};

        LogMark asleep;
        power();
        QCOMPARE(state(), SuspendManager::ssSuspended);
        QVERIFY(screen->isVisible());
        QVERIFY(!front_light_is_on());
        QCOMPARE(screen->currentImage().pixel(0, 0), qRgb(255, 0, 0));
        // The script's output arrives some time after power() has returned. Without this wait the
        // last line of the list below could still be missing.
        QTRY_VERIFY(asleep.contains("suspend.sh >> hello "));
        QCOMPARE(
            asleep.messages(prefixes),
            QStringList({"Power button", "Change state: Active -> PowerBtn -> Suspended", "front_light_set_on( 0 )",
                         "Screensaver image: " + rootDir() + "/sleep/only.png", "suspend.sh: started",
                         "Suspending...reason: PowerBtn, battery: 57", "suspend.sh >> hello "}));

        // Stopped by hand so that the isActive() check after the wake-up proves the resume started
        // the timer again, not that it was still running from before.
        SuspendManager::instanse()->stop();
        LogMark awake;
        power();
        QCOMPARE(state(), SuspendManager::ssActive);
        // Compared without waiting: by the time power() returns, the script must have noted its
        // TERM and ended, in line with "finished" being logged before "Resumed.".
        QCOMPARE(records(), QStringList({"start", "TERM"}));
        QVERIFY(front_light_is_on());
        QVERIFY(SuspendManager::instanse()->isActive()); // activity() at the resume
        QCOMPARE(awake.messages(prefixes), QStringList({"Power button", "Change state: Suspended -> PowerBtn -> Active",
                                                        "suspend.sh: terminating...", "suspend.sh: finished",
                                                        "front_light_set_on( 1 )", "Resumed. battery: 57"}));
        // The window may still be visible when power() returns, so hiding is waited for, unlike
        // the state and the front light.
        QTRY_VERIFY(!screen->isVisible());
        SuspendManager::instanse()->setCallBack(nullptr);
    }

    void reason_data()
    {
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("name");
        QTest::newRow("power button") << int(SuspendManager::evPowerBtn) << "PowerBtn";
        QTest::newRow("cover") << int(SuspendManager::evSleepCoverPressed) << "SleepCoverPressed";
        QTest::newRow("pipe") << int(SuspendManager::evFifo) << "Fifo";
        QTest::newRow("timeout") << int(SuspendManager::evTimeout) << "Timeout";
    }

    // The reason of each kind of sleep, in both log lines. No suspend.sh
    // here: the sequence goes on without it.
    void reason()
    {
        QFETCH(int, event);
        QFETCH(QString, name);
        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        LogMark tail;
        // The timeout row sends no event itself. It sets a 20 ms timeout and lets the timer raise
        // the event, which is why the state is waited for below.
        if (event == SuspendManager::evTimeout)
            SuspendManager::instanse()->setSuspendTimeout(20);
        else
            SuspendManager::instanse()->event(SuspendManager::Event(event));
        QTRY_COMPARE(state(), SuspendManager::ssSuspended);
        // "suspend.sh: started" is among the prefixes although it is not expected: a script that
        // did start would add a line and fail the comparison.
        QCOMPARE(tail.messages({"Change state:", "suspend.sh: is", "suspend.sh: started", "Suspending..."}),
                 QStringList({"Change state: Active -> " + name + " -> Suspended", "suspend.sh: is not started",
                              "Suspending...reason: " + name + ", battery: 100"}));
        SuspendManager::instanse()->setCallBack(nullptr);
    }

    void frontLight_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    // Off at every sleep; back as it was at the wake-up, switched either way.
    void frontLight()
    {
        QFETCH(bool, on);
        front_light_set_on(on);
        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        // The counter is compared by difference: one call at the sleep and one at the wake-up, so
        // 1 before becomes 3 after. The "off" row needs both calls too, though the light never
        // changes.
        const int sets = SimulatedPlatform::state().frontlightOnSets;
        power();
        QVERIFY(!front_light_is_on());
        power();
        QCOMPARE(front_light_is_on(), on);
        QCOMPARE(SimulatedPlatform::state().frontlightOnSets, sets + 2);
        SuspendManager::instanse()->setCallBack(nullptr);
    }

    // Woken by the power button with the cover still closed: resumed, then
    // at once asleep again with the next picture, the window never hidden.
    // Opening the cover then wakes the device for good.
    void coverClosedResuspend()
    {
        QVERIFY(writeImage(rootDir() + "/sleep/red.png", Qt::red));
        QVERIFY(writeImage(rootDir() + "/sleep/blue.png", Qt::blue));
        QVERIFY(writeTerminableScript("echo ready\n"));
        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        ScreenSaverWidget* screen = callback.screenSaverWidget();
        // The order of the pictures is taken from the callback, not assumed. If the pool is blue
        // then red, colourOf() expects blue for the first sleep and red for the second.
        const QStringList pool = callback.wallpaperPool();
        QCOMPARE(pool.size(), 2);
        auto colourOf = [](const QString& path) {
            return path.endsWith("red.png") ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
        };

        LogMark tail;
        coverClosed();
        QCOMPARE(state(), SuspendManager::ssSuspended);
        QCOMPARE(screen->currentImage().pixel(0, 0), colourOf(pool.at(0)));
        // Waits for the first script's output so that it cannot slip in among the lines collected
        // by the next mark, and so that the script is running when it gets its TERM.
        QTRY_VERIFY(tail.contains("suspend.sh >> ready "));
        // Installed only once the window is showing, so it counts hides from the wake-up on.
        HideCounter hides;
        screen->installEventFilter(&hides);

        LogMark again;
        power();
        QCOMPARE(state(), SuspendManager::ssSuspended);
        QCOMPARE(
            sleepLines(again),
            QStringList({"Power button", "Change state: Suspended -> PowerBtn -> Active", "suspend.sh: terminating...",
                         "suspend.sh: finished", "Resumed. battery: 100", "Sleep cover button pressed",
                         "Change state: Active -> SleepCoverPressed -> Suspended", "Screensaver image: " + pool.at(1),
                         "suspend.sh: started", "Suspending...reason: SleepCoverPressed, battery: 100"}));
        QCOMPARE(screen->currentImage().pixel(0, 0), colourOf(pool.at(1)));
        // Gives a hide still waiting in the event queue the chance to happen; without this the two
        // checks below could pass too early.
        QCoreApplication::processEvents();
        QVERIFY(screen->isVisible());
        QCOMPARE(hides.hides, 0);
        // The second script has only just been started and writes its "start" in its own time,
        // hence the wait.
        QTRY_COMPARE(records(), QStringList({"start", "TERM", "start"}));
        QTRY_VERIFY(again.contains("suspend.sh >> ready "));

        LogMark opened;
        coverOpened();
        QCOMPARE(state(), SuspendManager::ssActive);
        // Only the first two lines and the last are checked here; the script's lines in between
        // are left open.
        const QStringList lines = sleepLines(opened);
        QCOMPARE(lines.first(), QString("Sleep cover button released"));
        QCOMPARE(lines.at(1), QString("Change state: Suspended -> SleepCoverReleased -> Active"));
        QCOMPARE(lines.last(), QString("Resumed. battery: 100"));
        QTRY_VERIFY(!screen->isVisible());
        SuspendManager::instanse()->setCallBack(nullptr);
    }

    // The cover closed while already asleep changes nothing: the power
    // button then wakes the device for good.
    void coverClosedWhileAsleep()
    {
        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        power();
        // Made after the first power(), so the count of 1 below covers the wake-up alone. Falling
        // asleep again because of the closed cover would make it 2.
        LogMark tail;
        coverClosed();
        QCOMPARE(sleepLines(tail), QStringList{"Sleep cover button pressed"});
        power();
        QCOMPARE(state(), SuspendManager::ssActive);
        QCOMPARE(count(sleepLines(tail), "Change state:"), 1);
        SuspendManager::instanse()->setCallBack(nullptr);
    }

    // Blank mode after a picture was shown: the window shows no picture.
    void blankModeAfterPicture()
    {
        QVERIFY(writeImage(rootDir() + "/sleep/red.png", Qt::red));
        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        power();
        QVERIFY(!callback.screenSaverWidget()->currentImage().isNull());
        power();
        // Changed between two sleeps with the same callback, so the setting has to take effect at
        // the next sleep, and the picture of the first one has to be gone.
        g_pConfig->writeInt("wallpaper", 0);
        power();
        QVERIFY(callback.screenSaverWidget()->currentImage().isNull());
        power();
        SuspendManager::instanse()->setCallBack(nullptr);
    }

    // Many power button clicks in a row through the input server, with a
    // running script: every click is one whole sequence, in order, and
    // every script started is also ended.
    void powerButtonStorm()
    {
        QVERIFY(writeTerminableScript());
        SuspendCallback callback;
        callback.screenSaverWidget()->setStopWaits(20, 30000);
        SuspendManager::instanse()->setCallBack(&callback);
        QWidget window;
        window.resize(50, 50);
        window.show();
        // The clicks go to this window as real key events and reach the filter through
        // InputServer, so the window has to be up first.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        InputServer::addKeyboardFilter(&filter);

        // Odd on purpose: starting awake, 15 clicks end asleep and the extra click below wakes the
        // device. That gives 16 state changes, 8 sleeps and 8 wake-ups, the (15 + 1) / 2 of the
        // counts.
        const int clicks = 15;
        LogMark tail;
        for (int i = 0; i < clicks; ++i)
            QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(state(), SuspendManager::ssSuspended);
        QTest::keyClick(&window, Qt::Key_F1);
        QCOMPARE(state(), SuspendManager::ssActive);
        InputServer::removeKeyboardFilter(&filter);

        const QStringList lines = sleepLines(tail);
        QCOMPARE(count(lines, "Power button"), clicks + 1);
        QCOMPARE(count(lines, "Change state:"), clicks + 1);
        QCOMPARE(count(lines, "Suspending..."), (clicks + 1) / 2);
        QCOMPARE(count(lines, "Resumed."), (clicks + 1) / 2);
        QCOMPARE(count(lines, "suspend.sh: started"), (clicks + 1) / 2);
        QCOMPARE(count(lines, "suspend.sh: finished"), (clicks + 1) / 2);
        // Each sequence whole before the next begins.
        QStringList order;
        // Ten characters are enough to tell the two apart: "Suspending...reason" is cut to
        // "Suspending" and "Resumed. battery" to "Resumed. b". Even places must then hold a sleep
        // and odd ones a wake-up.
        for (const QString& l : lines)
            if (l.startsWith("Suspending...") || l.startsWith("Resumed."))
                order << l.left(10);
        for (int i = 0; i < order.size(); ++i)
            QCOMPARE(order.at(i), QString(i % 2 ? "Resumed. b" : "Suspending"));
        QTRY_VERIFY(!callback.screenSaverWidget()->isVisible());
        SuspendManager::instanse()->setCallBack(nullptr);
    }
};

LAUNCHER_TEST_MAIN(SuspendCallbackTest)
#include "tst_suspendcallback.moc"
