// The six front light functions against the simulated device.

#include "FrontLight.h"
#include "LauncherTestMain.h"
#include "WidgetFixture.h"

using namespace fixture;

// Each test calls the functions and then looks at three places: what the simulated device was
// asked, what state it reports back, and which "front_light_set" lines the log gained. The stored
// half of the state lives in g_pConfig under "frontlight_level" and "frontlight_on".
class FrontLightTest : public QObject
{
    Q_OBJECT

private slots:
    // Removes the settings file as well as resetting the device, so the "nothing stored" row of
    // restore() finds no values left by an earlier test.
    void init() { resetSettings(); }

    // level is what the caller passes, deviceLevel what the device reports afterwards. They differ
    // only outside the range: one above the highest reads back as the highest, -5 as the lowest.
    void setLevel_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("deviceLevel");
        QTest::newRow("in range") << 37 << 37;
        QTest::newRow("lowest") << SimulatedPlatform::kFrontlightMin << SimulatedPlatform::kFrontlightMin;
        QTest::newRow("one above the highest")
            << SimulatedPlatform::kFrontlightMax + 1 << SimulatedPlatform::kFrontlightMax;
        QTest::newRow("below the lowest") << -5 << SimulatedPlatform::kFrontlightMin;
    }

    // The level reaches the device unchanged (the device clamps) and the log.
    void setLevel()
    {
        QFETCH(int, level);
        QFETCH(int, deviceLevel);
        LogMark mark;
        front_light_set_level(level);
        QCOMPARE(SimulatedPlatform::state().lastFrontlightLevelAsked, level);
        QCOMPARE(front_light_get_level(), deviceLevel);
        // The whole text is compared, including the spaces inside the parentheses: level 37 must
        // give "front_light_set_level( 37 )".
        QCOMPARE(mark.lines("front_light_set"),
                 QList<QByteArray>() << QByteArray("front_light_set_level( ") + QByteArray::number(level) + " )");
    }

    // Also a switch to the state the light already has reaches device and log.
    void setOn()
    {
        LogMark mark;
        front_light_set_on(true);
        QVERIFY(front_light_is_on());
        front_light_set_on(false);
        front_light_set_on(false);
        QVERIFY(!front_light_is_on());
        // One switch on and two off. A shortcut that skipped the repeated off would leave 2 here
        // and one log line fewer.
        QCOMPARE(SimulatedPlatform::state().frontlightOnSets, 3);
        QCOMPARE(mark.lines("front_light_set"), QList<QByteArray>() << "front_light_set_on( 1 )"
                                                                    << "front_light_set_on( 0 )"
                                                                    << "front_light_set_on( 0 )");
    }

    // Both stored values are text, so that rows can hold what is not a number.
    void restore_data()
    {
        QTest::addColumn<QString>("level"); // stored text, empty for absent
        QTest::addColumn<QString>("on");
        QTest::addColumn<int>("askedLevel");
        QTest::addColumn<bool>("expectOn");
        QTest::newRow("nothing stored") << ""
                                        << "" << 0 << false;
        QTest::newRow("on at 30") << "30"
                                  << "1" << 30 << true;
        QTest::newRow("off at 30") << "30"
                                   << "0" << 30 << false;
        // Any stored number other than 0 counts as on, and the log then shows 1, not the 5.
        QTest::newRow("on stored as 5") << "10"
                                        << "5" << 10 << true;
        QTest::newRow("on stored as -1") << "10"
                                         << "-1" << 10 << true;
        // The stored level is passed on as it is: 250 is what the device gets asked, and only the
        // device limits it.
        QTest::newRow("level above the range") << "250"
                                               << "1" << 250 << true;
        QTest::newRow("level below the range") << "-3"
                                               << "0" << -3 << false;
        // Text that is no number ends as level 0 and off, the same as nothing stored.
        QTest::newRow("not numbers") << "bright"
                                     << "yes" << 0 << false;
    }

    // Level first, then on/off; both always reach device and log.
    void restore()
    {
        QFETCH(QString, level);
        QFETCH(QString, on);
        QFETCH(int, askedLevel);
        QFETCH(bool, expectOn);
        if (!level.isEmpty())
            g_pConfig->writeQString("frontlight_level", level);
        if (!on.isEmpty())
            g_pConfig->writeQString("frontlight_on", on);
        // Taken after the settings are written and just before the call, so the expected two lines
        // are the ones restore itself causes, in their order.
        LogMark mark;
        front_light_restore();
        QCOMPARE(SimulatedPlatform::state().lastFrontlightLevelAsked, askedLevel);
        QCOMPARE(front_light_is_on(), expectOn);
        QCOMPARE(mark.lines("front_light_set"),
                 QList<QByteArray>() << "front_light_set_level( " + QByteArray::number(askedLevel) + " )"
                                     << QByteArray("front_light_set_on( ") + (expectOn ? "1" : "0") + " )");
    }

    // Storing keeps the state from before the light goes off; the next
    // restore brings it back.
    void storeThenRestore()
    {
        front_light_set_level(64);
        front_light_set_on(true);
        LogMark mark;
        front_light_store();
        // A missing key would read as -1, which is neither 64 nor 1, and the full integer range
        // keeps a wrong value from being limited into a right one.
        QCOMPARE(g_pConfig->readInt("frontlight_level", -1, INT_MIN, INT_MAX), 64);
        QCOMPARE(g_pConfig->readInt("frontlight_on", -1, INT_MIN, INT_MAX), 1);
        QVERIFY(!front_light_is_on());
        // A single line: storing switches the light off but sets no level.
        QCOMPARE(mark.lines("front_light_set"), QList<QByteArray>() << "front_light_set_on( 0 )");

        // Wipes the device state but not the settings, so the 64 and the on state checked below
        // can only have come from what was stored.
        SimulatedPlatform::reset();
        front_light_restore();
        QCOMPARE(front_light_get_level(), 64);
        QVERIFY(front_light_is_on());
    }

    // With the light already off, the level 7 is still stored, and off is written as 0 and not
    // left out, which would read as -1.
    void storeWhileOff()
    {
        front_light_set_level(7);
        front_light_set_on(false);
        front_light_store();
        QCOMPARE(g_pConfig->readInt("frontlight_level", -1, INT_MIN, INT_MAX), 7);
        QCOMPARE(g_pConfig->readInt("frontlight_on", -1, INT_MIN, INT_MAX), 0);
        QVERIFY(!front_light_is_on());
    }
};

LAUNCHER_TEST_MAIN(FrontLightTest)
#include "tst_frontlight.moc"
