#include "EinkIoctls.h"
#include "RefreshPolicy.h"
#include "SunxiIoctls.h"

#include <QtTest>

Q_DECLARE_METATYPE(RefreshDriver)

// The refresh policy as a table: what each kind of change gets on each
// controller generation, with and without "dfu".
class TestRefreshPolicy : public QObject
{
    Q_OBJECT
private slots:
    void decide_data();
    void decide();
};

void TestRefreshPolicy::decide_data()
{
    QTest::addColumn<RefreshDriver>("driver");
    QTest::addColumn<bool>("waitReliable");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("changed");
    QTest::addColumn<bool>("dfu");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<uint>("waveform");
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("waits");

    const QSize clara(1072, 1448);
    const QSize glo(758, 1024);
    const QSize libra(1264, 1680);
    const QRect claraAll(QPoint(0, 0), clara);

    QTest::newRow("nothing changed") << RefreshDriver::MxcfbV2 << true << clara << QRect() << false << false << QRect()
                                     << 0u << false << false;
    QTest::newRow("change off the screen") << RefreshDriver::MxcfbV2 << true << clara << QRect(2000, 0, 50, 50) << false
                                           << false << QRect() << 0u << false << false;

    // Whole screen: a flash that leaves no ghost, with the waits where they work.
    QTest::newRow("whole screen, v2") << RefreshDriver::MxcfbV2 << true << clara << claraAll << false << true
                                      << claraAll << MXCFB_WAVEFORM_GC16 << true << true;
    QTest::newRow("whole screen, wait unreliable") << RefreshDriver::MxcfbV2 << false << clara << claraAll << false
                                                   << true << claraAll << MXCFB_WAVEFORM_GC16 << true << false;
    QTest::newRow("almost whole screen, v1")
        << RefreshDriver::MxcfbV1 << true << glo << QRect(30, 30, 700, 960) << false << true << QRect(30, 30, 700, 960)
        << MXCFB_WAVEFORM_GC16 << true << true;
    QTest::newRow("whole screen, hwtcon")
        << RefreshDriver::Hwtcon << true << libra << QRect(QPoint(0, 0), libra) << false << true
        << QRect(QPoint(0, 0), libra) << HWTCON_WAVEFORM_GC16 << true << true;

    // After "dfu": nothing full, nothing flashing.
    QTest::newRow("whole screen after dfu, v2") << RefreshDriver::MxcfbV2 << true << clara << claraAll << true << true
                                                << claraAll << MXCFB_WAVEFORM_REAGL << false << false;
    QTest::newRow("whole screen after dfu, v1")
        << RefreshDriver::MxcfbV1 << true << glo << QRect(QPoint(0, 0), glo) << true << true << QRect(QPoint(0, 0), glo)
        << MXCFB_WAVEFORM_AUTO << false << false;
    QTest::newRow("whole screen after dfu, hwtcon")
        << RefreshDriver::Hwtcon << true << libra << QRect(QPoint(0, 0), libra) << true << true
        << QRect(QPoint(0, 0), libra) << HWTCON_WAVEFORM_GLR16 << false << false;

    // Small: fast, no flash.
    QTest::newRow("pressed button, v2") << RefreshDriver::MxcfbV2 << true << clara << QRect(40, 1200, 990, 120) << false
                                        << true << QRect(40, 1200, 990, 120) << MXCFB_WAVEFORM_DU << false << false;
    QTest::newRow("small, v1") << RefreshDriver::MxcfbV1 << true << glo << QRect(10, 10, 50, 50) << false << true
                               << QRect(10, 10, 50, 50) << MXCFB_WAVEFORM_DU << false << false;
    QTest::newRow("small, hwtcon, aligned to 16")
        << RefreshDriver::Hwtcon << true << libra << QRect(5, 7, 30, 20) << false << true << QRect(0, 0, 48, 32)
        << HWTCON_WAVEFORM_DU << false << false;
    QTest::newRow("hwtcon alignment stays on the screen")
        << RefreshDriver::Hwtcon << true << clara << QRect(1060, 1440, 5, 5) << false << true
        << QRect(1056, 1440, 16, 8) << HWTCON_WAVEFORM_DU << false << false;

    // In between: the best waveform that does not flash.
    QTest::newRow("half screen, v2") << RefreshDriver::MxcfbV2 << true << clara << QRect(0, 0, 1072, 700) << false
                                     << true << QRect(0, 0, 1072, 700) << MXCFB_WAVEFORM_REAGL << false << false;
    QTest::newRow("half screen, v1") << RefreshDriver::MxcfbV1 << true << glo << QRect(0, 500, 758, 500) << false
                                     << true << QRect(0, 500, 758, 500) << MXCFB_WAVEFORM_AUTO << false << false;
    QTest::newRow("half screen, hwtcon") << RefreshDriver::Hwtcon << true << libra << QRect(3, 3, 1000, 1000) << false
                                         << true << QRect(0, 0, 1008, 1008) << HWTCON_WAVEFORM_GLR16 << false << false;
    QTest::newRow("strip of the screen's height, not full")
        << RefreshDriver::MxcfbV2 << true << clara << QRect(0, 0, 600, 1448) << false << true << QRect(0, 0, 600, 1448)
        << MXCFB_WAVEFORM_REAGL << false << false;
    QTest::newRow("a page of the list, v1") << RefreshDriver::MxcfbV1 << true << QSize(600, 800)
                                            << QRect(15, 90, 505, 655) << false << true << QRect(15, 90, 505, 655)
                                            << MXCFB_WAVEFORM_GC16 << true << true;

    // Never a side of 1 px: it can hang a controller.
    QTest::newRow("1 px line grows to 2") << RefreshDriver::MxcfbV2 << true << clara << QRect(100, 50, 1, 200) << false
                                          << true << QRect(100, 50, 2, 200) << MXCFB_WAVEFORM_DU << false << false;
    QTest::newRow("1 px at the right edge grows inwards")
        << RefreshDriver::MxcfbV2 << true << clara << QRect(1071, 0, 1, 10) << false << true << QRect(1070, 0, 2, 10)
        << MXCFB_WAVEFORM_DU << false << false;
    QTest::newRow("single pixel at the bottom")
        << RefreshDriver::MxcfbV1 << true << glo << QRect(0, 1023, 1, 1) << false << true << QRect(0, 1022, 2, 2)
        << MXCFB_WAVEFORM_DU << false << false;
    QTest::newRow("clipped to the screen")
        << RefreshDriver::MxcfbV2 << true << clara << QRect(-10, -10, 30, 30) << false << true << QRect(0, 0, 20, 20)
        << MXCFB_WAVEFORM_DU << false << false;

    // Allwinner: GC16 flashes; everything else is REAGL, small changes too.
    const QSize sage(1440, 1920);
    QTest::newRow("whole screen, sunxi") << RefreshDriver::Sunxi << true << sage << QRect(QPoint(0, 0), sage) << false
                                         << true << QRect(QPoint(0, 0), sage) << EINK_GC16_MODE << true << true;
    QTest::newRow("half screen, sunxi") << RefreshDriver::Sunxi << true << sage << QRect(0, 0, 1440, 900) << false
                                        << true << QRect(0, 0, 1440, 900) << EINK_GLR16_MODE << false << false;
    QTest::newRow("small, sunxi") << RefreshDriver::Sunxi << true << sage << QRect(10, 10, 50, 50) << false << true
                                  << QRect(10, 10, 50, 50) << EINK_GLR16_MODE << false << false;
}

void TestRefreshPolicy::decide()
{
    QFETCH(RefreshDriver, driver);
    QFETCH(bool, waitReliable);
    QFETCH(QSize, screen);
    QFETCH(QRect, changed);
    QFETCH(bool, dfu);

    const RefreshDecision d = RefreshPolicy::decide(driver, waitReliable, screen, changed, dfu);
    QTEST(d.send, "send");
    if (!d.send)
        return;
    QTEST(d.region, "region");
    QTEST(uint(d.waveform), "waveform");
    QTEST(d.full, "full");
    QTEST(d.waitBefore, "waits");
    QTEST(d.waitAfter, "waits");
    QVERIFY(QRect(QPoint(0, 0), screen).contains(d.region));
    QVERIFY(d.region.width() >= 2 && d.region.height() >= 2);
    if (driver == RefreshDriver::Hwtcon)
        QVERIFY(d.region.x() % 16 == 0 && d.region.y() % 16 == 0);
}

QTEST_APPLESS_MAIN(TestRefreshPolicy)
#include "tst_refreshpolicy.moc"
