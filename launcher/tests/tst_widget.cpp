// The main window: what it shows, font, close keys, paging, battery poll, language
// prompt, orientation and front light across its life.

#include <QAbstractButton>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "LanguageDescriptor.h"
#include "LauncherTestMain.h"
#include "WidgetFixture.h"

using namespace fixture;

// Opens the real main window on the simulated platform, drives it with keys and clicks, and reads
// the result from its child widgets, the settings and the platform's state. Settings and the
// catalogue are written before makeWidget, so that the window starts from them. Tests that depend
// on layout or focus first wait until the window is exposed or active. Where a modal dialog is
// expected, a ModalWatcher is set up beforehand to record and close it.
class WidgetTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        resetSettings();
        // Tests that write no catalogue would otherwise start with the entries of the test before.
        QFile::remove(catalogPath());
    }

    // What the user sees at the start: the window over the whole screen,
    // the list with one button per entry, the first one focused, the three
    // tool buttons as icons; Tab goes from the last entry to settings, then
    // to exit.
    void listPage()
    {
        writeCatalogue("A=/a\nB=/b\n");
        auto w = makeWidget();
        // QApplication::focusWidget() is null while none of the application's windows is active,
        // so the focus checks need this and the wait that follows.
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(w->geometry(), QGuiApplication::primaryScreen()->geometry());
        QCOMPARE(page(w.get()), 0);
        const QList<QPushButton*> entries = catalogueButtons(w.get());
        // The text before "=" becomes the button's label, in the order of the file.
        QCOMPARE(labels(w.get()), (QStringList{"A", "B"}));
        for (QPushButton* b : entries)
            QVERIFY(b->isVisible());
        QCOMPARE(QApplication::focusWidget(), entries.first());

        for (const char* name : {"btnNext", "btnSettings", "btnExit"}) {
            auto* b = w->findChild<QToolButton*>(name);
            QVERIFY2(b && b->isVisible(), name);
            QVERIFY2(!b->icon().isNull(), name);
        }
        // Focus is set on the last entry directly, so the Tab steps do not depend on how many
        // entries there are. The first Tab has to land on settings, with btnNext not in between.
        entries.last()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->findChild<QToolButton*>("btnSettings"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->findChild<QToolButton*>("btnExit"));
    }

    // 14 points everywhere, the catalogue buttons included.
    void font()
    {
        writeCatalogue("A=/a\nB=/b\n");
        auto w = makeWidget();
        QCOMPARE(w->font().pointSize(), 14);
        // The window's style sheet hands fonts down to the widgets on
        // screen, so each page is looked at while it shows.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (int index : {0, 1}) {
            // Shows one page and hides the other, so the visibility check in the loop picks out
            // the widgets of this page.
            stack(w.get())->setCurrentIndex(index);
            int seen = 0;
            for (QWidget* child : w->findChildren<QWidget*>()) {
                if (!child->isVisible())
                    continue;
                ++seen;
                QVERIFY2(child->font().pointSize() == 14, qPrintable(child->objectName()));
            }
            // Guards against a loop that checked nothing: at least 8 visible widgets on the list
            // page and 2 on the other.
            QVERIFY(seen >= (index == 0 ? 8 : 2));
        }
        // Shows that both catalogue buttons existed and so were among the widgets looked at.
        QCOMPARE(catalogueButtons(w.get()).size(), 2);
    }

    void closeKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::newRow("Home") << int(Qt::Key_Home) << true;
        QTest::newRow("Back") << int(Qt::Key_Back) << true;
        QTest::newRow("A") << int(Qt::Key_A) << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << false;
        QTest::newRow("Menu") << int(Qt::Key_Menu) << false;
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << false;
    }

    // The window closes on the release of the key, not on its press.
    void closeKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        auto w = makeWidget();
        QVERIFY(w->isVisible());
        // Press and release are sent as separate events, since QTest::keyClick would deliver both
        // before the test could look in between. sendEvent returns after the event has been
        // handled, so no wait is needed.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &press);
        // Holds for the closing keys too: Escape pressed but not yet released leaves the window
        // open.
        QVERIFY(w->isVisible());
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &release);
        QCOMPARE(w->isVisible(), !closes);
    }

    void exitButton()
    {
        auto w = makeWidget();
        QTest::mouseClick(w->findChild<QToolButton*>("btnExit"), Qt::LeftButton);
        QVERIFY(!w->isVisible());
    }

    // Page by page to the end, then back to the top.
    void paging()
    {
        QByteArray file;
        for (int i = 0; i < 100; ++i)
            file += "App " + QByteArray::number(i) + "=/a\n";
        writeCatalogue(file);
        auto w = makeWidget();
        // The scroll range comes from the layout, which is settled once the window is shown.
        // Before that the bar's values mean little.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QScrollBar* bar = w->findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
        auto* next = w->findChild<QToolButton*>("btnNext");
        // Makes sure that neither of the first two clicks is cut short at the end of the list.
        // With a page step of 400 and a maximum of 5000, for example, they must give exactly 400
        // and 800.
        QVERIFY(bar->maximum() > 2 * bar->pageStep());
        QCOMPARE(bar->value(), 0);

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(bar->value(), bar->pageStep());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(bar->value(), 2 * bar->pageStep());

        int clicks = 2;
        // The last step may be shorter than a page, so the loop waits for the maximum and not for
        // a multiple of the page step. The limit of 1000 clicks turns a button that does nothing
        // into a failed check instead of an endless loop.
        while (bar->value() != bar->maximum() && clicks++ < 1000)
            QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
    }

    void pagingShortList()
    {
        writeCatalogue("A=/a\n");
        auto w = makeWidget();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QScrollBar* bar = w->findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
        // Here the start and the end of the list are the same position, so a click must leave the
        // bar at 0.
        QCOMPARE(bar->maximum(), 0);
        QTest::mouseClick(w->findChild<QToolButton*>("btnNext"), Qt::LeftButton);
        QCOMPARE(bar->value(), 0);
    }

    void batteryPoll()
    {
        auto w = makeWidget();
        // Taken after the window is built, so reads made during construction do not count. Two
        // more are asked for because a single one could come from a timer that fires once.
        const int before = SimulatedPlatform::state().batteryReads;
        QTRY_VERIFY_WITH_TIMEOUT(SimulatedPlatform::state().batteryReads >= before + 2, 5000);
    }

    // The status line: the battery at the left end of the tool buttons'
    // row, the time at the right end. It covers no button, takes no touch,
    // and every button keeps the place it has without it.
    void statusLine()
    {
        writeCatalogue("A=/a\nB=/b\n");
        // Positions are mapped to the window because a widget's own geometry is relative to its
        // parent. Both windows are walked in the same child order, so the two lists can be
        // compared item by item.
        const auto buttons = [](Widget* w) {
            QVector<QRect> rects;
            for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
                rects << QRect(b->mapTo(w, QPoint(0, 0)), b->size());
            return rects;
        };
        QVector<QRect> without;
        {
            // The inner block destroys this window before the second one is made, and the setting
            // is written before each of them.
            g_pConfig->writeInt("status_line", 0);
            auto w = makeWidget();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
            QVERIFY(!w->findChild<QLabel*>("lblBattery"));
            without = buttons(w.get());
        }
        g_pConfig->writeInt("status_line", 1);
        auto w = makeWidget();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(buttons(w.get()), without);
        // Two entries and the three tool buttons. A fixed number keeps the comparison above from
        // passing on two empty lists.
        QCOMPARE(without.size(), 5);
        for (const char* name : {"lblBattery", "lblClock"}) {
            auto* label = w->findChild<QLabel*>(name);
            QVERIFY2(label && label->isVisible() && !label->text().isEmpty(), name);
            // With this attribute a touch on the label goes to the widget beneath it.
            QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
            const QRect r(label->mapTo(w.get(), QPoint(0, 0)), label->size());
            // A label squeezed to almost nothing would still count as visible, so it must be wider
            // than half of a sample text in its own font.
            QVERIFY2(r.width() > label->fontMetrics().horizontalAdvance("100 % +") / 2, name);
            for (const QRect& b : without)
                QVERIFY2(!r.intersects(b), name);
        }
        QCOMPARE(w->findChild<QLabel*>("lblBattery")->text(), QStringLiteral("100 %"));
    }

    void languagePrompt_data()
    {
        QTest::addColumn<QString>("lang"); // stored text, empty for absent
        QTest::addColumn<bool>("prompt");
        // Taken from the registered languages, so the limits move with them: if there were 5, "4"
        // would be accepted and "5" would bring the prompt.
        const int count = Factory<LanguageDescriptor>::instance()->items.size();
        QTest::newRow("absent") << "" << true;
        QTest::newRow("first") << "0" << false;
        QTest::newRow("last") << QString::number(count - 1) << false;
        QTest::newRow("one past the end") << QString::number(count) << true;
        QTest::newRow("negative") << "-1" << true;
        // Does not fit into an int, so it has to be treated like text that is no number.
        QTest::newRow("huge") << "99999999999" << true;
        QTest::newRow("not a number") << "german" << true;
    }

    // The prompt comes once the window runs its event loop.
    void languagePrompt()
    {
        QFETCH(QString, lang);
        QFETCH(bool, prompt);
        // Removes the whole file, so "lang" is really absent in the first row, whatever the reset
        // has stored.
        QFile::remove(g_pConfig->fileName());
        if (!lang.isEmpty())
            g_pConfig->writeQString("lang", lang);

        ModalWatcher watcher([](QWidget* dlg) { dlg->close(); });
        auto w = makeWidget();
        // Still empty right after construction: the window must not open the prompt from its
        // constructor.
        QVERIFY(watcher.seen.isEmpty());
        settle();
        if (prompt)
            QTRY_COMPARE(watcher.seen, QByteArray("LanguageDlg"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(watcher.seen, prompt ? QByteArray("LanguageDlg") : QByteArray());
        // The name alone would not show a prompt that came twice.
        QCOMPARE(watcher.count, prompt ? 1 : 0);
    }

    void orientation_data()
    {
        QTest::addColumn<QString>("stored"); // empty for absent
        QTest::addColumn<int>("applied");
        QTest::newRow("absent") << "" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("4 is out of range") << "4" << 0;
        QTest::newRow("-1 is out of range") << "-1" << 0;
        QTest::newRow("not a number") << "left" << 0;
    }

    void orientation()
    {
        QFETCH(QString, stored);
        QFETCH(int, applied);
        if (!stored.isEmpty())
            g_pConfig->writeQString("orientation", stored);
        // No row expects 2, so an expected 0 can only pass if the window really sets it.
        Platform::get()->setOrientation(2);
        auto w = makeWidget();
        QCOMPARE(SimulatedPlatform::state().lastOrientationAsked, applied);
        QCOMPARE(Platform::get()->getOrientation(), applied);
    }

    // The front light comes back with the window and is stored, then
    // switched off, when it goes.
    void frontLightAcrossTheWindow()
    {
        g_pConfig->writeInt("frontlight_level", 55);
        g_pConfig->writeInt("frontlight_on", 1);
        LogMark mark;
        auto w = makeWidget();
        QCOMPARE(Platform::get()->getFrontlightLevel(), 55);
        QVERIFY(Platform::get()->isFrontlightOn());

        // Changes the level behind the window's back, so the stored 20 below must have been read
        // from the device and not from the old setting.
        Platform::get()->setFrontlightLevel(20);
        w.reset();
        // The default of -1 would reveal a missing key, and the full int range lets any stored
        // number through unchanged.
        QCOMPARE(g_pConfig->readInt("frontlight_level", -1, INT_MIN, INT_MAX), 20);
        // Stored as on although the light ends up off: the state has to be saved before the light
        // is switched off.
        QCOMPARE(g_pConfig->readInt("frontlight_on", -1, INT_MIN, INT_MAX), 1);
        QVERIFY(!Platform::get()->isFrontlightOn());
        QCOMPARE(mark.lines("front_light_set"), QList<QByteArray>() << "front_light_set_level( 55 )"
                                                                    << "front_light_set_on( 1 )"
                                                                    << "front_light_set_on( 0 )");
    }

    void settingsButtonOpensTheDialog()
    {
        auto w = makeWidget();
        // Has to be in place before the click, since a modal dialog run from the click's handler
        // returns control only after it is closed.
        ModalWatcher watcher([](QWidget* dlg) { dlg->close(); });
        QTest::mouseClick(w->findChild<QToolButton*>("btnSettings"), Qt::LeftButton);
        QCOMPARE(watcher.seen, QByteArray("SettingsDialog"));
        QVERIFY(w->isVisible());
    }
};

LAUNCHER_TEST_MAIN(WidgetTest)
#include "tst_widget.moc"
