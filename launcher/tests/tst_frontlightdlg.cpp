// The front light dialog on the real form and the simulated device: opening,
// the level bar as a touch slider, its bounds, the buttons and the closing rules.

#include <QCheckBox>
#include <QLayout>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "FrontlightDlg.h"
#include "LauncherTestMain.h"
#include "Log.h"
#include "Platform.h"
#include "SimulatedPlatform.h"
#include "TestSupport.h"

using testsupport::LogMark;

// Drives a FrontlightDlg against the simulated light and compares three results of each action:
// what the dialog shows, what reached the light and what was logged. Before each test init() sets
// the light to level 0 and off, then moves the log mark. A test that needs another state calls
// setLight() before it builds the dialog, which takes its starting values from the device. No test
// calls show(), because the constructor is expected to leave the dialog visible. Touches on the
// bar, the check box and the background are sent to the window, so Qt picks the widget under the
// point.
class TestFrontlightDlg : public QObject
{
    Q_OBJECT

private:
    // Start of the log text a test looks at. A test replaces it after its own setup when lines
    // from that setup must not count.
    LogMark logMark;

    // Log text written since init().
    QString newLog() const { return QString::fromUtf8(logMark.text()); }

    // The levels logged by front_light_set_level since init(), in order.
    QList<int> loggedLevels() const
    {
        // The captured number may be negative, so a request below zero would show up in the list
        // too. The closing newline in the pattern accepts only a completely written line.
        QList<int> levels;
        QRegularExpression re("front_light_set_level\\( (-?\\d+) \\)\n");
        auto it = re.globalMatch(newLog());
        while (it.hasNext())
            levels << it.next().captured(1).toInt();
        return levels;
    }

    // The lookups go by object name, so renaming these widgets in the form makes them return null
    // and breaks the tests that use them.
    static QProgressBar* bar(FrontlightDlg& dlg) { return dlg.findChild<QProgressBar*>("pbFrontlightLevel"); }
    static QWidget* panel(FrontlightDlg& dlg) { return dlg.findChild<QWidget*>("widget"); }

    // Level and on/off of the simulated light, as the dialog will find them.
    static void setLight(int level, bool on)
    {
        // The reset comes first, since it would otherwise undo the two values. Both calls go
        // straight to the Platform and not through front_light_set_level, so loggedLevels() does
        // not list them.
        SimulatedPlatform::reset();
        Platform::get()->setFrontlightLevel(level);
        Platform::get()->setFrontlightOn(on);
    }

    // A touch at pos, in the coordinates of w, delivered through the dialog's window.
    static QPoint inWindow(FrontlightDlg& dlg, QWidget* w, QPoint pos) { return w->mapTo(&dlg, pos); }

private slots:
    // Several tests expect the new log text to be empty, which would also hold if nothing were
    // logged at all. A log without a file therefore stops the run here.
    void initTestCase() { QVERIFY(!g_pLog->fileName().isEmpty()); }

    void init()
    {
        g_pLog->level = 2;
        g_pLog->auxLevel = 2;
        setLight(0, false);
        // Taken last, so that nothing logged while the light is being set counts as output of the
        // test.
        logMark = LogMark();
    }

    void openingShowsLevelAndChangesNothing()
    {
        setLight(37, true);
        // A copy of the counters after setLight(), whose own two calls are thereby left out of the
        // comparison at the end.
        const SimulatedPlatform::State before = SimulatedPlatform::state();
        logMark = LogMark();

        FrontlightDlg dlg(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // The bar takes its range from the device limits, and its text is the bare level with no
        // percent sign.
        QCOMPARE(bar(dlg)->minimum(), SimulatedPlatform::kFrontlightMin);
        QCOMPARE(bar(dlg)->maximum(), SimulatedPlatform::kFrontlightMax);
        QCOMPARE(bar(dlg)->value(), 37);
        QCOMPARE(bar(dlg)->text(), QString("37"));
        QVERIFY(dlg.findChild<QCheckBox*>("chkFrontlightOn")->isChecked());
        QVERIFY(dlg.windowState() & Qt::WindowFullScreen);
        QVERIFY(dlg.testAttribute(Qt::WA_TranslucentBackground));
        // The bar height and both icons follow the screen: a twentieth of its height in whole
        // pixels, so 1010 pixels give 50.
        const int h = QGuiApplication::primaryScreen()->geometry().height() / 20;
        QCOMPARE(bar(dlg)->maximumHeight(), h);
        QCOMPARE(dlg.findChild<QToolButton*>("btnFrontlightInc")->iconSize(), QSize(h, h));
        QCOMPARE(dlg.findChild<QToolButton*>("btnFrontlightDec")->iconSize(), QSize(h, h));
        // The panel sits at the bottom edge.
        QCOMPARE(panel(dlg)->geometry().bottom() + dlg.layout()->contentsMargins().bottom(), dlg.height() - 1);

        const SimulatedPlatform::State after = SimulatedPlatform::state();
        // The counters catch a call that sets the same value again, which comparing the level
        // alone would miss.
        QCOMPARE(after.frontlightLevelSets, before.frontlightLevelSets);
        QCOMPARE(after.frontlightOnSets, before.frontlightOnSets);
        QCOMPARE(newLog(), QString());
    }

    // The expected values follow from pressValue plus dx * span / width, rounded to the nearest
    // whole number, with span = maximum - minimum + 1. For the first row 10 * 101 / 500 = 2.02, so
    // 50 becomes 52. For -3 the quotient is -0.606, which gives 49, and for +2 it is 0.404, which
    // leaves 50 and sends nothing to the light.
    void drag_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("pressValue");
        QTest::addColumn<QList<int>>("moves"); // dx of each move from the press point
        QTest::addColumn<int>("expected");
        QTest::addColumn<QList<int>>("levelsSet"); // handed to the light, in order

        QTest::newRow("span 101, 500 px, +10") << 0 << 100 << 500 << 50 << QList<int>{10} << 52 << QList<int>{52};
        QTest::newRow("span 101, 500 px, -3") << 0 << 100 << 500 << 50 << QList<int>{-3} << 49 << QList<int>{49};
        QTest::newRow("span 101, 500 px, +2") << 0 << 100 << 500 << 50 << QList<int>{2} << 50 << QList<int>{};
        QTest::newRow("back to the press point")
            << 0 << 100 << 500 << 50 << QList<int>{10, 0} << 50 << QList<int>{52, 50};
        // 5 * 100 / 1000 is exactly 0.5 and counts as a full step. The next row shows that halves
        // round away from zero on the negative side as well.
        QTest::newRow("span 100, 1000 px, +5 is half up")
            << 1 << 100 << 1000 << 50 << QList<int>{5} << 51 << QList<int>{51};
        QTest::newRow("span 100, 1000 px, -5 is half down")
            << 1 << 100 << 1000 << 50 << QList<int>{-5} << 49 << QList<int>{49};
        QTest::newRow("span 100, 1000 px, +4") << 1 << 100 << 1000 << 50 << QList<int>{4} << 50 << QList<int>{};
        // 20040250 / 501 = 40000.499..., which single precision holds as 40000.5.
        QTest::newRow("quotient kept as float")
            << 0 << 20040249 << 501 << 0 << QList<int>{1} << 40001 << QList<int>{40001};
        // A move of 100 gives 20.2 and so 70. A move of 300 gives 60.6 and so 111, which is above
        // the maximum: it is ignored, not cut down to 100.
        QTest::newRow("beyond the top keeps the last accepted")
            << 0 << 100 << 500 << 50 << QList<int>{100, 300} << 70 << QList<int>{70};
        QTest::newRow("beyond the bottom keeps the last accepted")
            << 0 << 100 << 500 << 10 << QList<int>{-40, -100} << 2 << QList<int>{2};
        // 248 * 101 / 500 = 50.096, so the move lands on 100, which is still accepted. The limits
        // themselves belong to the range.
        QTest::newRow("exactly to the top") << 0 << 100 << 500 << 50 << QList<int>{248} << 100 << QList<int>{100};
        // The quotients are 1.01, 1.212, 2.02 and 2.828. The second move rounds to 51 again and
        // sends nothing, so four moves give three levels. Each move is measured from the press
        // point, not from the move before it.
        QTest::newRow("one step at a time")
            << 0 << 100 << 500 << 50 << QList<int>{5, 6, 10, 14} << 53 << QList<int>{51, 52, 53};
    }

    void drag()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, width);
        QFETCH(int, pressValue);
        QFETCH(QList<int>, moves);
        QFETCH(int, expected);
        QFETCH(QList<int>, levelsSet);

        FrontlightDlg dlg(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QProgressBar* pb = bar(dlg);
        // The range must be set before the value, since QProgressBar ignores a value outside its
        // range. The rows work only if the dialog reads range and width from the bar during the
        // drag and does not keep those it had when it was built.
        pb->setRange(minimum, maximum);
        pb->setValue(pressValue);
        pb->setFixedWidth(width);
        // Applies the fixed width at once; otherwise the bar would keep its old geometry until the
        // event loop handled the layout request.
        dlg.layout()->activate();
        QCOMPARE(pb->width(), width);
        QCOMPARE(pb->value(), pressValue);
        // Everything before this was setup, so from here on only levels caused by the drag are
        // listed.
        logMark = LogMark();

        // Press a quarter of the way along, so moves either way stay on screen where they can.
        const QPoint press(width / 4, pb->height() / 2);
        QWindow* window = dlg.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, inWindow(dlg, pb, press));
        for (int dx : moves)
            QTest::mouseMove(window, inWindow(dlg, pb, press + QPoint(dx, 0)));
        // Compared before and after the release, because lifting the finger at the last position
        // must not move the level again.
        QCOMPARE(pb->value(), expected);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, inWindow(dlg, pb, press + QPoint(moves.last(), 0)));

        QCOMPARE(pb->value(), expected);
        QVERIFY(dlg.isVisible());
        QCOMPARE(loggedLevels(), levelsSet);
        // last() must not be called on an empty list. The level asked for is compared, not the
        // level in force, since a row such as 40001 lies far beyond what the device accepts.
        if (!levelsSet.isEmpty())
            QCOMPARE(SimulatedPlatform::state().lastFrontlightLevelAsked, levelsSet.last());
    }

    void buttonAtEndChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("level");
        QTest::newRow("increase at the top") << "btnFrontlightInc" << SimulatedPlatform::kFrontlightMax;
        QTest::newRow("decrease at the bottom") << "btnFrontlightDec" << SimulatedPlatform::kFrontlightMin;
    }

    void buttonAtEndChangesNothing()
    {
        QFETCH(QString, button);
        QFETCH(int, level);
        setLight(level, true);
        // Read after setLight(), so that any increase comes from the dialog.
        const int sets = SimulatedPlatform::state().frontlightLevelSets;
        logMark = LogMark();

        FrontlightDlg dlg(nullptr);
        QTest::mouseClick(dlg.findChild<QToolButton*>(button), Qt::LeftButton);

        QCOMPARE(bar(dlg)->value(), level);
        QCOMPARE(SimulatedPlatform::state().frontlightLevelSets, sets);
        // At the end of the range a click must not even ask the light for the same level again, so
        // the log stays empty.
        QCOMPARE(newLog(), QString());
        QVERIFY(dlg.isVisible());
    }

    void buttonStepsOnce_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected");
        QTest::newRow("increase") << "btnFrontlightInc" << 41;
        QTest::newRow("decrease") << "btnFrontlightDec" << 39;
    }

    void buttonStepsOnce()
    {
        QFETCH(QString, button);
        QFETCH(int, expected);
        // 40 lies inside the range, so one click can go either way: 41 or 39, once on the bar,
        // once on the device and once in the log.
        setLight(40, true);
        FrontlightDlg dlg(nullptr);
        QTest::mouseClick(dlg.findChild<QToolButton*>(button), Qt::LeftButton);
        QCOMPARE(bar(dlg)->value(), expected);
        QCOMPARE(SimulatedPlatform::state().frontlightLevel, expected);
        QVERIFY(newLog().contains(QString("front_light_set_level( %1 )\n").arg(expected)));
    }

    void holdingIncreaseStopsAtTheTop()
    {
        const int top = SimulatedPlatform::kFrontlightMax;
        // Three steps are left to the top, which fixes the number of changes expected below
        // however long the button is held.
        setLight(top - 3, true);
        FrontlightDlg dlg(nullptr);
        QToolButton* inc = dlg.findChild<QToolButton*>("btnFrontlightInc");
        QVERIFY(inc->autoRepeat());
        // The shortest delays keep the test quick; auto-repeat itself must already be switched on
        // by the form.
        inc->setAutoRepeatDelay(1);
        inc->setAutoRepeatInterval(1);
        // A QToolButton with auto-repeat emits clicked for each repeat, so this spy shows how long
        // the hold has lasted, while the other one counts real level changes.
        QSignalSpy clicks(inc, &QToolButton::clicked);
        QSignalSpy changes(bar(dlg), &QProgressBar::valueChanged);

        QTest::mousePress(inc, Qt::LeftButton);
        // Keep holding well past the top.
        QTRY_VERIFY(clicks.count() >= 8);
        QTest::mouseRelease(inc, Qt::LeftButton);

        QCOMPARE(bar(dlg)->value(), top);
        // At least eight clicks but exactly three changes: the clicks after the top was reached
        // had no effect on the bar or, as the logged levels show, on the light.
        QCOMPARE(changes.count(), 3);
        QCOMPARE(changes.at(2).at(0).toInt(), top);
        QCOMPARE(SimulatedPlatform::state().frontlightLevel, top);
        QCOMPARE(loggedLevels(), (QList<int>{top - 2, top - 1, top}));
    }

    void checkBoxSwitchesTheLight_data()
    {
        QTest::addColumn<bool>("initiallyOn");
        QTest::newRow("off to on") << false;
        QTest::newRow("on to off") << true;
    }

    void checkBoxSwitchesTheLight()
    {
        QFETCH(bool, initiallyOn);
        setLight(20, initiallyOn);
        logMark = LogMark();
        FrontlightDlg dlg(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCheckBox* chk = dlg.findChild<QCheckBox*>("chkFrontlightOn");
        QCOMPARE(chk->isChecked(), initiallyOn);

        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, inWindow(dlg, chk, chk->rect().center()));

        QCOMPARE(SimulatedPlatform::state().frontlightOn, !initiallyOn);
        // One tap leads to one call. A second one, say from updating the check box in response,
        // would raise the count.
        QCOMPARE(newLog().count("front_light_set_on"), 1);
        QVERIFY(newLog().contains(QString("front_light_set_on( %1 )\n").arg(initiallyOn ? 0 : 1)));
        QVERIFY(dlg.isVisible());
    }

    void tap_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("closes");
        QTest::newRow("above the panel") << "above" << true;
        QTest::newRow("panel background") << "panel" << false;
        QTest::newRow("between the check box and the edge") << "between" << false;
        QTest::newRow("level bar") << "bar" << false;
        QTest::newRow("increase button") << "btnFrontlightInc" << false;
    }

    void tap()
    {
        QFETCH(QString, where);
        QFETCH(bool, closes);
        setLight(50, true);
        FrontlightDlg dlg(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QWidget* w = panel(dlg);
        QPoint pos;
        if (where == "above") {
            // Halfway between the top of the window and the top of the panel, where no child
            // widget lies.
            pos = QPoint(dlg.width() / 2, w->y() / 2);
        } else if (where == "panel") {
            pos = inWindow(dlg, w, QPoint(2, 2));
        } else if (where == "between") {
            const QCheckBox* chk = dlg.findChild<QCheckBox*>("chkFrontlightOn");
            pos = inWindow(dlg, w, QPoint(w->width() - 10, chk->geometry().center().y()));
        } else if (where == "bar") {
            pos = inWindow(dlg, bar(dlg), bar(dlg)->rect().center());
        } else {
            QWidget* child = dlg.findChild<QWidget*>(where);
            pos = inWindow(dlg, child, child->rect().center());
        }
        // Makes sure the point is what the row claims: only the area above the panel has no child
        // under it. A changed layout fails here and not in the closing check.
        QCOMPARE(dlg.childAt(pos) == nullptr, where == "above");

        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, pos);

        QCOMPARE(!dlg.isVisible(), closes);
        // A dialog that stays open still has its initial result, Rejected, so a tap that closes it
        // is recognised by Accepted.
        QCOMPARE(dlg.result(), closes ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    void keyReleaseCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("letter") << int(Qt::Key_A);
        QTest::newRow("home") << int(Qt::Key_Home);
        QTest::newRow("escape") << int(Qt::Key_Escape);
        QTest::newRow("page down") << int(Qt::Key_PageDown);
    }

    void keyReleaseCloses()
    {
        QFETCH(int, key);
        FrontlightDlg dlg(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Only a release is sent, with no press before it. This matters for Escape: QDialog
        // rejects on its press, whereas a release has to accept like that of the other keys.
        QTest::keyRelease(dlg.windowHandle(), Qt::Key(key));
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
    }

    void execIsModalAndReturnsOnTapAbove()
    {
        setLight(30, true);
        FrontlightDlg dlg(nullptr);
        QWidget* modal = nullptr;
        // The zero timer fires only once exec() runs its own event loop, so the modal widget is
        // read while the dialog is open. The captured locals stay valid because exec() does not
        // return before the tap. If the timer never ran, modal would still be null.
        QTimer::singleShot(0, &dlg, [&dlg, &modal] {
            modal = QApplication::activeModalWidget();
            QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(dlg.width() / 2, 2));
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(modal, &dlg);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // Opening and closing the dialog leaves the light as it was set.
        QCOMPARE(SimulatedPlatform::state().frontlightLevel, 30);
        QVERIFY(SimulatedPlatform::state().frontlightOn);
    }
};

LAUNCHER_TEST_MAIN(TestFrontlightDlg)
#include "tst_frontlightdlg.moc"
