// The catalogue: applications.ini as buttons, commands and log lines.

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QToolButton>
#include <sys/stat.h>

#include "LauncherTestMain.h"
#include "WidgetFixture.h"

using namespace fixture;

// Each test puts something, or nothing, at the catalogue path and then builds a window, which
// reads it during construction. The outcome is checked from two sides: the buttons found in the
// scroll area and the "Added: " lines in the log. A LogMark therefore has to be taken before
// makeWidget(), or the lines it should see would lie before the mark.
class CatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // the catalogue of the one before.
    void init()
    {
        resetSettings();
        // resetSettings() leaves the catalogue alone, so it is removed here;
        // missingFileLeavesTheFormAlone() depends on that.
        QFile::remove(catalogPath());
    }

    void parse_data()
    {
        // "@" in a command stands for the root folder.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("labels");
        // The expected text after "Added: " in the log, one string per entry in file order. It
        // shows the command after relative paths are resolved, which the button labels cannot
        // show.
        QTest::addColumn<QStringList>("added");

        QTest::newRow("absolute and relative")
            << QByteArray("Books=/usr/bin/reader\nNotes = notes/run.sh\n") << QStringList{"Books", "Notes"}
            << QStringList{"Books -> /usr/bin/reader", "Notes -> @/notes/run.sh"};
        QTest::newRow("lines without = are passed over")
            << QByteArray("[Apps]\n\n   \nplain text\nA=/a\n") << QStringList{"A"} << QStringList{"A -> /a"};
        // An entry needs only the "=": an empty name still gives a button, with no text, and its
        // command is resolved as usual.
        QTest::newRow("empty name") << QByteArray("=x\n") << QStringList{""} << QStringList{" -> @/x"};
        QTest::newRow("empty command") << QByteArray("name=\n") << QStringList{"name"} << QStringList{"name -> @/"};
        QTest::newRow("only =") << QByteArray("  =  \n") << QStringList{""} << QStringList{" -> @/"};
        // Only the text between the first and the second "=" is the command, so "reader --size=10"
        // ends up as "reader --size" and the 10 is lost.
        QTest::newRow("second = cuts the line") << QByteArray("Reader=reader --size=10\n") << QStringList{"Reader"}
                                                << QStringList{"Reader -> @/reader --size"};
        QTest::newRow("white space trimmed, inner kept")
            << QByteArray(" \t My  App \t=  /bin/my  app  \t\n") << QStringList{"My  App"}
            << QStringList{"My  App -> /bin/my  app"};
        QTest::newRow("# is part of the name")
            << QByteArray("#Off=/x\n") << QStringList{"#Off"} << QStringList{"#Off -> /x"};
        QTest::newRow("same name twice") << QByteArray("Dup=/one\nDup=/two\n") << QStringList{"Dup", "Dup"}
                                         << QStringList{"Dup -> /one", "Dup -> /two"};
        QTest::newRow("file order, not name order")
            << QByteArray("b=/b\nZeta=/z\nalpha=/a\n") << QStringList{"b", "Zeta", "alpha"}
            << QStringList{"b -> /b", "Zeta -> /z", "alpha -> /a"};
        QTest::newRow("CR LF") << QByteArray("A=/a\r\nB = b \r\n") << QStringList{"A", "B"}
                               << QStringList{"A -> /a", "B -> @/b"};
        QTest::newRow("no line end at the end")
            << QByteArray("A=/a\nB=/b") << QStringList{"A", "B"} << QStringList{"A -> /a", "B -> /b"};
        // The mark's three bytes must not become part of the first label. The letter c is written
        // as \x63 because a plain c after \x89 would be read as one more hex digit of that escape.
        QTest::newRow("UTF-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF\xC3\x89\x63lair=/e\r\nB=/b\r\n")
            << QStringList{QString::fromUtf8("\xC3\x89\x63lair"), "B"}
            << QStringList{QString::fromUtf8("\xC3\x89\x63lair -> /e"), "B -> /b"};
        QTest::newRow("UTF-8 without byte-order mark")
            << QByteArray("B\xC3\xBC\x63her=app.sh\n") << QStringList{QString::fromUtf8("B\xC3\xBC\x63her")}
            << QStringList{QString::fromUtf8("B\xC3\xBC\x63her -> @/app.sh")};
        // Expects no buttons and no log lines, the same result as for a missing file.
        QTest::newRow("empty file") << QByteArray() << QStringList() << QStringList();
    }

    // Builds a window from the row's bytes and compares the labels first, then the log. Both
    // comparisons are on whole lists, so an extra, missing or reordered entry fails the row.
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, added);
        writeCatalogue(file);

        LogMark mark;
        auto w = makeWidget();
        // The qualified name is needed because the fetched variable labels hides the function of
        // the same name.
        QCOMPARE(fixture::labels(w.get()), labels);

        QList<QByteArray> expected;
        // Takes each line by value because replace() changes it in place. With the root folder
        // /tmp/r, "Notes -> @/notes/run.sh" becomes "Added: Notes -> /tmp/r/notes/run.sh".
        for (QString line : added)
            expected << "Added: " + line.replace("@", rootDir()).toUtf8();
        QCOMPARE(mark.lines("Added: "), expected);
    }

    // Buttons stack from the top, in file order along the focus chain, with
    // the focus on the first; settings and exit come after the last.
    void buttonsAndFocus()
    {
        writeCatalogue("One=/1\nTwo=/2\nThree=/3\n");
        auto w = makeWidget();
        const QList<QPushButton*> buttons = catalogueButtons(w.get());
        QCOMPARE(buttons.size(), 3);
        QWidget* contents = w->findChild<QWidget*>("scrollAreaWidgetContents");
        for (QPushButton* b : buttons)
            QCOMPARE(b->parentWidget(), contents);

        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(buttons[0]));
        QCOMPARE(buttons[0]->nextInFocusChain(), static_cast<QWidget*>(buttons[1]));
        QCOMPARE(buttons[1]->nextInFocusChain(), static_cast<QWidget*>(buttons[2]));
        auto* settings = w->findChild<QToolButton*>("btnSettings");
        QCOMPARE(buttons[2]->nextInFocusChain(), static_cast<QWidget*>(settings));
        QCOMPARE(settings->nextInFocusChain(), static_cast<QWidget*>(w->findChild<QToolButton*>("btnExit")));

        QLayout* layout = contents->layout();
        // The last layout item has to be the spacer: being the vertically expanding one, it takes
        // the spare height and so keeps the buttons at the top.
        QSpacerItem* spacer = layout->itemAt(layout->count() - 1)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QVERIFY(buttons[0]->geometry().top() < 50);
    }

    void missingFileLeavesTheFormAlone()
    {
        LogMark mark;
        auto w = makeWidget();
        QVERIFY(catalogueButtons(w.get()).isEmpty());
        QVERIFY(mark.lines("Added: ").isEmpty());
        QLayout* layout = w->findChild<QWidget*>("scrollAreaWidgetContents")->layout();
        // The one item left is the form's own spacer, so nothing was added to the layout for the
        // missing catalogue.
        QCOMPARE(layout->count(), 1);
        QVERIFY(layout->itemAt(0)->spacerItem());
        QVERIFY(!qobject_cast<QPushButton*>(w->focusWidget()));
    }

    // Both cases fail on opening whatever the user's rights are; taking away read permission would
    // not stop root.
    void unreadableFile_data()
    {
        QTest::addColumn<bool>("folder"); // else a link to itself
        QTest::newRow("folder in its place") << true;
        QTest::newRow("link to itself") << false;
    }

    // A catalogue nobody can read, root included: an empty list in a window
    // that works.
    void unreadableFile()
    {
        QFETCH(bool, folder);
        if (folder)
            QVERIFY(QDir().mkpath(catalogPath()));
        else
            QVERIFY(QFile::link(catalogPath(), catalogPath()));
        auto w = makeWidget();
        QVERIFY(catalogueButtons(w.get()).isEmpty());
        QVERIFY(w->isVisible());
        // One of these two calls does the work and the other fails without effect. The folder has
        // to go here, since the QFile::remove() in init() cannot remove a folder and the next test
        // would find it.
        QDir().rmdir(catalogPath());
        QFile::remove(catalogPath());
    }

    // A FIFO named applications.ini is not waited on: an empty list, and the
    // log says why.
    void fifoInsteadOfFile()
    {
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here, so a plain open would hang the test.
        QCOMPARE(::mkfifo(QFile::encodeName(catalogPath()).constData(), 0600), 0);
        LogMark mark;
        auto w = makeWidget();
        QVERIFY(catalogueButtons(w.get()).isEmpty());
        QCOMPARE(mark.lines("applications.ini is not a regular file").size(), 1);
    }

    // Binary bytes (NUL included) give no entries of their own and break
    // nothing around them.
    void binaryGarbage()
    {
        QByteArray garbage;
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator rng(4711);
        while (garbage.size() < 64 * 1024) {
            const char c = char(rng.bounded(256));
            // Without "=" and line ends the 65536 bytes stay one line that holds no entry. A stray
            // "=" would make a button of its own and break the expected list of two.
            if (c != '=' && c != '\n' && c != '\r')
                garbage += c;
        }
        writeCatalogue("First=/f\n" + garbage + "\nLast=/l\n");
        auto w = makeWidget();
        // The extra parentheses keep the macro from taking the comma inside the braces as an
        // argument separator.
        QCOMPARE(labels(w.get()), (QStringList{"First", "Last"}));
    }

    // A command of 1048576 characters after "/bin/" must reach the log whole and must not swallow
    // the entry behind it. The time is only printed, with no limit to fail on.
    void megabyteLine()
    {
        const QByteArray big(1024 * 1024, 'x');
        writeCatalogue("Big=/bin/" + big + "\nNext=/n\n");
        LogMark mark;
        QElapsedTimer clock;
        clock.start();
        auto w = makeWidget();
        QCoreApplication::processEvents();
        qInfo("1 MB line: window built in %lld ms", clock.elapsed());
        QCOMPARE(labels(w.get()), (QStringList{"Big", "Next"}));
        // value(0) yields an empty array when no line matched, so a missing line is a failed
        // comparison and not an access out of range.
        QCOMPARE(mark.lines("Added: Big -> ").value(0), "Added: Big -> /bin/" + big);
    }

    // A name of a megabyte is shown cut; the button still starts its entry,
    // and the log has the whole name.
    void megabyteName()
    {
        const QByteArray big(1024 * 1024, 'n');
        writeCatalogue(big + "=/bin/true\n");
        LogMark mark;
        QElapsedTimer clock;
        clock.start();
        auto w = makeWidget();
        QCoreApplication::processEvents();
        qInfo("1 MB name: window built in %lld ms", clock.elapsed());
        const QList<QPushButton*> buttons = catalogueButtons(w.get());
        QCOMPARE(buttons.size(), 1);
        // 256 characters of the name and one ellipsis, 257 in all.
        QCOMPARE(buttons[0]->text(), QString(256, 'n') + QChar(0x2026));
        QCOMPARE(mark.lines("Added: ").value(0), "Added: " + big + " -> /bin/true");

        // Lets the window's deferred start-up finish before the click. The click then shows that
        // the command is not looked up by the shortened text.
        settle();
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_COMPARE(mark.lines("Executing: "), QList<QByteArray>() << "Executing: /bin/true");
        QTRY_COMPARE(page(w.get()), 0);
    }

    // Writes "App 0 = app0.sh" up to "App 9999 = app9999.sh" and checks the count, the last label
    // and the focus on the first button.
    void tenThousandEntries()
    {
        QByteArray file;
        for (int i = 0; i < 10000; ++i)
            file += "App " + QByteArray::number(i) + " = app" + QByteArray::number(i) + ".sh\n";
        writeCatalogue(file);
        QElapsedTimer clock;
        clock.start();
        auto w = makeWidget();
        const qint64 built = clock.elapsed();
        QCoreApplication::processEvents();
        qInfo("10000 entries: window built in %lld ms, shown after %lld ms", built, clock.elapsed());
        const QList<QPushButton*> buttons = catalogueButtons(w.get());
        QCOMPARE(buttons.size(), 10000);
        QCOMPARE(buttons.last()->text(), QString("App 9999"));
        QCOMPARE(w->focusWidget(), static_cast<QWidget*>(buttons.first()));

        // The last page is reachable with the next-page button.
        auto* next = w->findChild<QToolButton*>("btnNext");
        QScrollBar* bar = w->findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
        // Guards the check below: with a maximum of 0 the bar could not move and the last
        // comparison would hold without the button doing anything.
        QVERIFY(bar->maximum() > 0);
        // One step short of the end, so the click has less than a page left to go and must stop
        // exactly at the maximum.
        bar->setValue(bar->maximum() - 1);
        next->click();
        QCOMPARE(bar->value(), bar->maximum());
    }
};

LAUNCHER_TEST_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
