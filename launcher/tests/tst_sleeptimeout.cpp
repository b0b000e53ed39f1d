// "sleep_timeout" from the settings to the inactivity timer at start-up, and
// the timer putting the launcher to sleep.

#include <climits>

#include "LauncherTestMain.h"
#include "ScreenSaverWidget.h"
#include "SleepFixture.h"
#include "SleepTimeout.h"
#include "SuspendCallback.h"

using namespace sleepfx;

class SleepTimeoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetAll();
        qunsetenv("QUILLWORKS_MINUTE_MS");
    }

    void cleanup()
    {
        SuspendManager::cleanup();
        qunsetenv("QUILLWORKS_MINUTE_MS");
    }

    void minutes_data()
    {
        QTest::addColumn<QString>("stored");      // empty for absent
        QTest::addColumn<QByteArray>("minuteMs"); // QUILLWORKS_MINUTE_MS, empty for unset
        QTest::addColumn<int>("applied");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("absent") << "" << QByteArray() << 10 << 600000;
        QTest::newRow("one") << "1" << QByteArray() << 1 << 60000;
        QTest::newRow("zero: off") << "0" << QByteArray() << 0 << 0;
        QTest::newRow("largest that fits") << "35791" << QByteArray() << 35791 << 35791 * 60000;
        QTest::newRow("one more overflows: off") << "35792" << QByteArray() << 0 << 0;
        QTest::newRow("INT_MAX: off") << QString::number(INT_MAX) << QByteArray() << 0 << 0;
        QTest::newRow("negative: off") << "-1" << QByteArray() << 0 << 0;
        QTest::newRow("INT_MIN: off") << QString::number(INT_MIN) << QByteArray() << 0 << 0;
        QTest::newRow("not a number") << "ten" << QByteArray() << 10 << 600000;
        QTest::newRow("short minutes") << "3" << QByteArray("50") << 3 << 150;
        QTest::newRow("short minutes, own bound") << "50000000" << QByteArray("50") << 0 << 0;
        QTest::newRow("bad minute length") << "2" << QByteArray("-5") << 2 << 120000;
    }

    // Minutes times 60000 reach the state machine; values whose timeout
    // cannot be had switch it off. The log line names what was applied.
    void minutes()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, minuteMs);
        QFETCH(int, applied);
        QFETCH(int, timeoutMs);
        if (!stored.isEmpty())
            g_pConfig->writeQString("sleep_timeout", stored);
        if (!minuteMs.isEmpty())
            qputenv("QUILLWORKS_MINUTE_MS", minuteMs);
        LogMark tail;
        QCOMPARE(apply_sleep_timeout(), applied);
        QCOMPARE(SuspendManager::instanse()->getSuspendTimeout(), timeoutMs);
        QCOMPARE(SuspendManager::instanse()->isActive(), timeoutMs != 0);
        QCOMPARE(tail.messages({"Sleep timeout:"}), QStringList{QString("Sleep timeout: %1").arg(applied)});
    }

    // No activity for the stored time: the launcher goes to sleep, with the
    // whole sequence, by the timer alone.
    void inactivityPutsTheLauncherToSleep()
    {
        g_pConfig->writeInt("sleep_timeout", 2);
        qputenv("QUILLWORKS_MINUTE_MS", "20");
        SuspendCallback callback;
        SuspendManager::instanse()->setCallBack(&callback);
        LogMark tail;
        apply_sleep_timeout();
        QTRY_COMPARE(SuspendManager::instanse()->getState(), SuspendManager::ssSuspended);
        QCOMPARE(tail.messages({"Change state:", "Suspending..."}),
                 QStringList(
                     {"Change state: Active -> Timeout -> Suspended", "Suspending...reason: Timeout, battery: 100"}));
        QVERIFY(callback.screenSaverWidget()->isVisible());
        SuspendManager::instanse()->setCallBack(nullptr);
    }
};

LAUNCHER_TEST_MAIN(SleepTimeoutTest)
#include "tst_sleeptimeout.moc"
