// The simulated device behind Platform: its answers, its clamping, and the
// state tests read through it.

#include "Platform.h"
#include "SimulatedPlatform.h"

#include <QtTest>
#include <climits>

// The slots share one process-wide state: init() resets it before every test function and every
// data row, so the counters checked below start at zero. Calls go in through Platform::get(), and
// SimulatedPlatform::state() shows what arrived.
class tst_SimulatedPlatform : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Installed once, before the first Platform::get(), so that every test gets the simulated
        // device.
        Platform::setMaker([]() -> Platform* { return new SimulatedPlatform; });
    }

    void init()
    {
        // Unset before reset(): simulatedPlatform() leaves 37 in this variable, and a reset that
        // still saw it would not start from 100.
        qunsetenv("QUILLWORKS_BATTERY");
        SimulatedPlatform::reset();
    }

    void simulatedPlatform()
    {
        Platform* p = Platform::get();
        QCOMPARE(p, Platform::get());
        QCOMPARE(p->backendName(), "simulated");
        QCOMPARE(p->getFrontlightMinLevel(), 0);
        QCOMPARE(p->getFrontlightMaxLevel(), 100);
        QCOMPARE(p->getFrontlightLevel(), 0);
        QVERIFY(!p->isFrontlightOn());
        QCOMPARE(p->getOrientation(), 0);
        QCOMPARE(p->getBatteryLevel(), 100);
        QCOMPARE(p->getBatteryLevel(), 100);
        // Reads are counted too: the two getBatteryLevel() calls above give 2.
        QCOMPARE(SimulatedPlatform::state().batteryReads, 2);
        p->setFrontlightOn(true);
        QVERIFY(p->isFrontlightOn());
        QCOMPARE(SimulatedPlatform::state().frontlightOnSets, 1);
        SimulatedPlatform::reset();
        // p is still used after the reset, which clears the state behind the object and not the
        // object itself.
        QVERIFY(!p->isFrontlightOn());
        QCOMPARE(SimulatedPlatform::state().batteryReads, 0);
        qputenv("QUILLWORKS_BATTERY", "37");
        SimulatedPlatform::reset();
        QCOMPARE(p->getBatteryLevel(), 37);
        SimulatedPlatform::setBatteryLevel(150);
        QCOMPARE(p->getBatteryLevel(), 100);
    }

    void batteryFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // of simulated-battery, "-": no file
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("charging");
        QTest::newRow("no file: the state") << QByteArray("-") << 37 << true;
        QTest::newRow("discharging") << QByteArray("5 discharging\n") << 5 << false;
        // The state is charging when this row runs, so false shows that a file with a level alone
        // counts as not charging.
        QTest::newRow("level alone") << QByteArray("12\n") << 12 << false;
        QTest::newRow("charging") << QByteArray("80 charging\n") << 80 << true;
        QTest::newRow("clamped") << QByteArray("180 charging") << 100 << true;
        QTest::newRow("no level: the state") << QByteArray("full charging") << 37 << true;
    }

    // The battery file in the root folder (what "launcherctl battery"
    // writes) overrides the state while it is there.
    void batteryFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, level);
        QFETCH(bool, charging);
        QTemporaryDir root;
        qputenv("QUILLWORKS_ROOT", QFile::encodeName(root.path()));
        // 37 and charging are the fallback that the rows without a usable level expect; the other
        // rows use different levels, which shows where an answer came from.
        SimulatedPlatform::setBatteryLevel(37);
        SimulatedPlatform::setCharging(true);
        if (content != "-") {
            // f is closed at the end of this block, so the content is on disk before the level is
            // read.
            QFile f(SimulatedPlatform::batteryFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QCOMPARE(SimulatedPlatform::batteryFile(), root.path() + "/simulated-battery");
        QCOMPARE(Platform::get()->getBatteryLevel(), level);
        QCOMPARE(Platform::get()->isCharging(), charging);
        qunsetenv("QUILLWORKS_ROOT");
    }

    void frontlightClamped_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("level");
        QTest::newRow("inside") << 42 << 42;
        QTest::newRow("min") << 0 << 0;
        QTest::newRow("max") << 100 << 100;
        QTest::newRow("below") << -1 << 0;
        QTest::newRow("above") << 101 << 100;
        QTest::newRow("INT_MIN") << INT_MIN << 0;
        QTest::newRow("INT_MAX") << INT_MAX << 100;
    }

    void frontlightClamped()
    {
        QFETCH(int, asked);
        QFETCH(int, level);
        Platform::get()->setFrontlightLevel(asked);
        QCOMPARE(Platform::get()->getFrontlightLevel(), level);
        // The state keeps the raw request beside the clamped level: asking for 101 gives level 100
        // but records 101.
        QCOMPARE(SimulatedPlatform::state().lastFrontlightLevelAsked, asked);
        QCOMPARE(SimulatedPlatform::state().frontlightLevelSets, 1);
    }

    void orientation_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("orientation");
        for (int o = 0; o < 4; ++o)
            QTest::addRow("%d", o) << o << o;
        QTest::newRow("4 ignored") << 4 << 1;
        QTest::newRow("-1 ignored") << -1 << 1;
    }

    void orientation()
    {
        QFETCH(int, asked);
        QFETCH(int, orientation);
        // Starts from 1 rather than the default 0, so an ignored value, which must leave 1, can't
        // be confused with a fall back to the default.
        Platform::get()->setOrientation(1);
        Platform::get()->setOrientation(asked);
        QCOMPARE(Platform::get()->getOrientation(), orientation);
        // Ignored requests count as well: 1 followed by 4 makes two sets, with 4 as the last one
        // asked and 1 still in force.
        QCOMPARE(SimulatedPlatform::state().orientationSets, 2);
        QCOMPARE(SimulatedPlatform::state().lastOrientationAsked, asked);
    }

};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(tst_SimulatedPlatform)

#include "tst_simulatedplatform.moc"
