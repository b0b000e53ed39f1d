/*
 * Feeds the refresh policy one screen change at a time and checks the decision that comes back. A
 * data function builds rows holding the inputs (panel traits, changed rectangle, black and white
 * flag, dfu flag) followed by the expected answer. The test body turns the inputs into a panel
 * description, asks the policy for a decision and compares it field by field. It then checks
 * bounds, minimum size and alignment, which hold whatever the row says. The rows share no state,
 * so one can be added or moved without touching the others.
 */
#include "EinkIoctls.h"
#include "RefreshPolicy.h"
#include "SunxiIoctls.h"

#include <QtTest>

// Lets the enum travel in a QVariant, which addColumn and QFETCH need. It has to stand at global
// scope, ahead of their first use.
Q_DECLARE_METATYPE(RefreshDriver)

// The refresh policy as a table: what each kind of change gets on each
// controller generation, black and white or not, with and without "dfu".
class TestRefreshPolicy : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the two slots by name: decide_data() fills the table, then decide() runs once
    // per row. Renaming one without the other breaks the pairing.
    void decide_data();
    void decide();
};

void TestRefreshPolicy::decide_data()
{
    // Every row streams its values in exactly this column order, and each value's type must match
    // its column. That is why the empty rows write 0u for the waveform: a plain 0 is an int and
    // would fail the type check.
    QTest::addColumn<RefreshDriver>("driver");
    QTest::addColumn<bool>("reaglIsFull");
    QTest::addColumn<bool>("waitReliable");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("changed");
    QTest::addColumn<bool>("blackAndWhite");
    QTest::addColumn<bool>("dfu");
    QTest::addColumn<bool>("send");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<uint>("waveform");
    QTest::addColumn<bool>("full");
    // One column for two fields: decide() compares it with both waitBefore and waitAfter, so no
    // row can expect a wait on one side only.
    QTest::addColumn<bool>("waits");

    const RefreshDriver v1 = RefreshDriver::MxcfbV1;
    const RefreshDriver v2 = RefreshDriver::MxcfbV2;
    const RefreshDriver mtk = RefreshDriver::Hwtcon;
    const QSize clara(1072, 1448);
    const QSize glo(758, 1024);
    const QSize libra(1264, 1680);
    const QRect claraAll(QPoint(0, 0), clara);
    const QRect libraAll(QPoint(0, 0), libra);

    // With send false the remaining expectations are placeholders, because decide() returns before
    // reading them.
    QTest::newRow("nothing changed") << v2 << false << true << clara << QRect() << false << false << false << QRect()
                                     << 0u << false << false;
    // The rectangle starts at x 2000 on a screen 1072 wide, so clipping leaves nothing to refresh.
    QTest::newRow("change off the screen") << v2 << false << true << clara << QRect(2000, 0, 50, 50) << true << false
                                           << false << QRect() << 0u << false << false;

    // Whole screen: a flash that leaves no ghost, with the waits where they work.
    QTest::newRow("whole screen, v2") << v2 << false << true << clara << claraAll << false << false << true << claraAll
                                      << MXCFB_WAVEFORM_GC16 << true << true;
    // Differs from the row above only in waitReliable. The waits go, but the GC16 waveform and the
    // full update stay.
    QTest::newRow("whole screen, wait unreliable") << v2 << false << false << clara << claraAll << false << false
                                                   << true << claraAll << MXCFB_WAVEFORM_GC16 << true << false;
    QTest::newRow("almost whole screen, v1") << v1 << false << true << glo << QRect(30, 30, 700, 960) << false << false
                                             << true << QRect(30, 30, 700, 960) << MXCFB_WAVEFORM_GC16 << true << true;
    QTest::newRow("whole screen, hwtcon") << mtk << true << true << libra << libraAll << false << false << true
                                          << libraAll << HWTCON_WAVEFORM_GC16 << true << true;
    // A change well short of the edges still counts as whole screen: 505 of 600 px wide and 655 of
    // 800 px high, about 69% of the area.
    QTest::newRow("a page of the list, v1")
        << v1 << false << true << QSize(600, 800) << QRect(15, 90, 505, 655) << false << false << true
        << QRect(15, 90, 505, 655) << MXCFB_WAVEFORM_GC16 << true << true;

    // After "dfu": nothing full, nothing flashing.
    QTest::newRow("whole screen after dfu, v2") << v2 << false << true << clara << claraAll << false << true << true
                                                << claraAll << MXCFB_WAVEFORM_REAGL << false << false;
    QTest::newRow("whole screen after dfu, v1")
        << v1 << false << true << glo << QRect(QPoint(0, 0), glo) << false << true << true << QRect(QPoint(0, 0), glo)
        << MXCFB_WAVEFORM_AUTO << false << false;
    // reaglIsFull is true here and the update is still partial, so dfu outranks the panel's trait.
    QTest::newRow("whole screen after dfu, hwtcon") << mtk << true << true << libra << libraAll << false << true << true
                                                    << libraAll << HWTCON_WAVEFORM_GLR16 << false << false;

    // DU: small and black and white only. It cannot draw grey.
    QTest::newRow("small black and white, v2")
        << v2 << false << true << clara << QRect(40, 1200, 59, 59) << true << false << true << QRect(40, 1200, 59, 59)
        << MXCFB_WAVEFORM_DU << false << false;
    QTest::newRow("small black and white, v1") << v1 << false << true << glo << QRect(10, 10, 50, 50) << true << false
                                               << true << QRect(10, 10, 50, 50) << MXCFB_WAVEFORM_DU << false << false;
    // The origin rounds down and the far edges round up: x 5..35 becomes 0..48 and y 7..27 becomes
    // 0..32.
    QTest::newRow("small black and white, hwtcon, aligned to 16")
        << mtk << true << true << libra << QRect(5, 7, 30, 20) << true << false << true << QRect(0, 0, 48, 32)
        << HWTCON_WAVEFORM_DU << false << false;
    // Rounding gives x 1056..1072 and y 1440..1456, but the screen ends at 1448, so the height is
    // cut to 8. Only the origin is sure to be a multiple of 16.
    QTest::newRow("hwtcon alignment stays on the screen")
        << mtk << true << true << clara << QRect(1060, 1440, 5, 5) << true << false << true << QRect(1056, 1440, 16, 8)
        << HWTCON_WAVEFORM_DU << false << false;
    QTest::newRow("small with grey, v2") << v2 << false << true << clara << QRect(40, 1200, 50, 50) << false << false
                                         << true << QRect(40, 1200, 50, 50) << MXCFB_WAVEFORM_REAGL << false << false;
    QTest::newRow("small with grey, v1") << v1 << false << true << glo << QRect(10, 10, 50, 50) << false << false
                                         << true << QRect(10, 10, 50, 50) << MXCFB_WAVEFORM_AUTO << false << false;
    // The limit for DU is exclusive: 59 px a side still gets it above, 60 px does not.
    QTest::newRow("black and white, 60 px wide")
        << v2 << false << true << clara << QRect(40, 40, 60, 20) << true << false << true << QRect(40, 40, 60, 20)
        << MXCFB_WAVEFORM_REAGL << false << false;
    // The height alone rules DU out here, although the width is just 20 px. Both sides have to be
    // under the limit.
    QTest::newRow("black and white, 60 px high")
        << v1 << false << true << glo << QRect(40, 40, 20, 60) << true << false << true << QRect(40, 40, 20, 60)
        << MXCFB_WAVEFORM_AUTO << false << false;
    QTest::newRow("pressed button, v2") << v2 << false << true << clara << QRect(40, 1200, 990, 120) << true << false
                                        << true << QRect(40, 1200, 990, 120) << MXCFB_WAVEFORM_REAGL << false << false;

    // Interface changes: AUTO before Mark 7, REAGL after; on MediaTek
    // REAGL (GLR16) full where the model's controller wants it so (no
    // flash), waited for as a full update is.
    QTest::newRow("half screen, v2") << v2 << false << true << clara << QRect(0, 0, 1072, 700) << false << false << true
                                     << QRect(0, 0, 1072, 700) << MXCFB_WAVEFORM_REAGL << false << false;
    QTest::newRow("half screen, v1") << v1 << false << true << glo << QRect(0, 500, 758, 500) << false << false << true
                                     << QRect(0, 500, 758, 500) << MXCFB_WAVEFORM_AUTO << false << false;
    // From 3 to 1003 on each axis widens to 0..1008, which is 63 blocks of 16.
    QTest::newRow("half screen, hwtcon, REAGL full")
        << mtk << true << true << libra << QRect(3, 3, 1000, 1000) << false << false << true << QRect(0, 0, 1008, 1008)
        << HWTCON_WAVEFORM_GLR16 << true << true;
    QTest::newRow("half screen, hwtcon, REAGL full, wait unreliable")
        << mtk << true << false << libra << QRect(3, 3, 1000, 1000) << false << false << true << QRect(0, 0, 1008, 1008)
        << HWTCON_WAVEFORM_GLR16 << true << false;
    // The wait is reliable on this panel, yet none is expected: a wait needs a full update as well
    // as a reliable wait.
    QTest::newRow("half screen, hwtcon, REAGL partial (Elipsa 2E)")
        << mtk << false << true << QSize(1404, 1872) << QRect(3, 3, 1000, 1000) << false << false << true
        << QRect(0, 0, 1008, 1008) << HWTCON_WAVEFORM_GLR16 << false << false;
    QTest::newRow("half screen, hwtcon, REAGL after dfu")
        << mtk << true << true << libra << QRect(3, 3, 1000, 1000) << false << true << true << QRect(0, 0, 1008, 1008)
        << HWTCON_WAVEFORM_GLR16 << false << false;
    // Covering one whole side is not enough for a flash. The strip has the full height but 600 of
    // 1072 px of width, about 56% of the area.
    QTest::newRow("strip of the screen's height, not full")
        << v2 << false << true << clara << QRect(0, 0, 600, 1448) << false << false << true << QRect(0, 0, 600, 1448)
        << MXCFB_WAVEFORM_REAGL << false << false;

    // Never a side of 1 px: it can hang a controller.
    QTest::newRow("1 px line grows to 2") << v2 << false << true << clara << QRect(100, 50, 1, 200) << false << false
                                          << true << QRect(100, 50, 2, 200) << MXCFB_WAVEFORM_REAGL << false << false;
    // Column 1071 is the last one, so growing to the right would leave the screen. The origin
    // moves to 1070 instead.
    QTest::newRow("1 px at the right edge grows inwards")
        << v2 << false << true << clara << QRect(1071, 0, 1, 10) << true << false << true << QRect(1070, 0, 2, 10)
        << MXCFB_WAVEFORM_DU << false << false;
    // The two axes grow in different directions: x has room and goes from 0 to the right, while y
    // is on the last row and moves up to 1022.
    QTest::newRow("single pixel at the bottom") << v1 << false << true << glo << QRect(0, 1023, 1, 1) << true << false
                                                << true << QRect(0, 1022, 2, 2) << MXCFB_WAVEFORM_DU << false << false;
    // The part at negative coordinates is cut off, not shifted: -10..20 becomes 0..20, so the size
    // drops from 30 to 20.
    QTest::newRow("clipped to the screen") << v2 << false << true << clara << QRect(-10, -10, 30, 30) << true << false
                                           << true << QRect(0, 0, 20, 20) << MXCFB_WAVEFORM_DU << false << false;

    // Allwinner: GC16 flashes; everything else is REAGL, partial, small black
    // and white changes too.
    const RefreshDriver sunxi = RefreshDriver::Sunxi;
    const QSize sage(1440, 1920);
    const QRect sageAll(QPoint(0, 0), sage);
    QTest::newRow("whole screen, sunxi") << sunxi << false << true << sage << sageAll << false << false << true
                                         << sageAll << EINK_GC16_MODE << true << true;
    QTest::newRow("half screen, sunxi") << sunxi << false << true << sage << QRect(0, 0, 1440, 900) << false << false
                                        << true << QRect(0, 0, 1440, 900) << EINK_GLR16_MODE << false << false;
    // The same 50 by 50 black and white change gets DU on v1. The region also stays at (10, 10),
    // since the alignment to 16 is for hwtcon alone.
    QTest::newRow("small black and white, sunxi")
        << sunxi << false << true << sage << QRect(10, 10, 50, 50) << true << false << true << QRect(10, 10, 50, 50)
        << EINK_GLR16_MODE << false << false;
    QTest::newRow("small with grey, sunxi") << sunxi << false << true << sage << QRect(10, 10, 50, 50) << false << false
                                            << true << QRect(10, 10, 50, 50) << EINK_GLR16_MODE << false << false;
}

// Fetches just the inputs. The expected values are read by QTEST, which looks up the column by
// name, so the strings below must match those in decide_data().
void TestRefreshPolicy::decide()
{
    QFETCH(RefreshDriver, driver);
    QFETCH(bool, reaglIsFull);
    QFETCH(bool, waitReliable);
    QFETCH(QSize, screen);
    QFETCH(QRect, changed);
    QFETCH(bool, blackAndWhite);
    QFETCH(bool, dfu);

    RefreshPanel panel;
    panel.driver = driver;
    panel.size = screen;
    panel.waitIsReliable = waitReliable;
    panel.reaglIsFull = reaglIsFull;
    const RefreshDecision d = RefreshPolicy::decide(panel, changed, blackAndWhite, dfu);
    QTEST(d.send, "send");
    // A refused change has no region worth checking, and an empty one would fail the size check
    // below.
    if (!d.send)
        return;
    QTEST(d.region, "region");
    // The cast matches the uint column, as QTEST compares values of one type.
    QTEST(uint(d.waveform), "waveform");
    QTEST(d.full, "full");
    QTEST(d.waitBefore, "waits");
    QTEST(d.waitAfter, "waits");
    // From here on the checks come from no column, so they also catch a row whose expected region
    // is itself out of bounds or too thin.
    QVERIFY(QRect(QPoint(0, 0), screen).contains(d.region));
    QVERIFY(d.region.width() >= 2 && d.region.height() >= 2);
    // Width and height are left out because the screen's edge may cut them, as in the 16 by 8
    // region at (1056, 1440).
    if (driver == RefreshDriver::Hwtcon)
        QVERIFY(d.region.x() % 16 == 0 && d.region.y() % 16 == 0);
}

// No application object is created: the policy works from the values passed to it, without a
// window or an event loop.
QTEST_APPLESS_MAIN(TestRefreshPolicy)
#include "tst_refreshpolicy.moc"
