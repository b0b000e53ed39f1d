// The runner: real child processes started from the catalogue, their
// arguments, environment and output, failed starts and autorun.

#include <QScrollArea>
#include <QScrollBar>
#include <csignal>
#include <cerrno>

#include "LanguageDescriptor.h"
#include "LauncherTestMain.h"
#include "WidgetFixture.h"

using namespace fixture;

namespace {

// Records its arguments, one "[arg]" a line, its environment and what its
// standard input is.
const QByteArray kRecorder = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$TEST_OUT/args.tmp\"\n"
                             "env > \"$TEST_OUT/env\"\n"
                             "readlink /proc/$$/fd/0 > \"$TEST_OUT/stdin\"\n"
                             "mv \"$TEST_OUT/args.tmp\" \"$TEST_OUT/args\"\n";

// Writes its pid, then waits until the test creates "go".
const QByteArray kWaiter = "echo $$ > \"$TEST_OUT/pid.tmp\"; mv \"$TEST_OUT/pid.tmp\" \"$TEST_OUT/pid\"\n"
                           "while [ ! -e \"$TEST_OUT/go\" ]; do sleep 0.02; done\n";

// Gone, or a zombie that waits for whoever adopted it to reap it.
bool ended(pid_t pid)
{
    const QByteArray stat = readFile(QString("/proc/%1/stat").arg(pid));
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

QPushButton* buttonNamed(Widget* w, const QString& label)
{
    for (QPushButton* b : catalogueButtons(w))
        if (b->text() == label)
            return b;
    return nullptr;
}

} // namespace

class RunnerTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString out(const QString& name) const { return work->path() + "/" + name; }
    bool exists(const QString& name) const { return QFile::exists(out(name)); }

    // Clicks the entry and waits until the list is back.
    void run(Widget* w, const QString& label)
    {
        QPushButton* b = buttonNamed(w, label);
        QVERIFY2(b, qPrintable(label));
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(page(w), 1);
        QTRY_COMPARE_WITH_TIMEOUT(page(w), 0, 10000);
    }

private slots:
    void init()
    {
        resetSettings();
        work.reset(new QTemporaryDir);
        QVERIFY(work->isValid());
        qputenv("TEST_OUT", QFile::encodeName(work->path()));
        writeScript(work->path(), "rec.sh", kRecorder);
        writeScript(work->path(), "wait.sh", kWaiter);
    }

    // A click starts the program with the launcher's environment plus the
    // language code and the log level.
    void environment_data()
    {
        QTest::addColumn<QString>("lang"); // stored text, empty for absent
        QTest::addColumn<int>("languageIndex");
        QTest::addColumn<int>("logLevel");
        const int count = Factory<LanguageDescriptor>::instance()->items.size();
        QTest::newRow("absent") << "" << 0 << 2;
        QTest::newRow("first") << "0" << 0 << 2;
        QTest::newRow("last") << QString::number(count - 1) << count - 1 << 2;
        QTest::newRow("one past the end") << QString::number(count) << 0 << 2;
        QTest::newRow("negative") << "-2" << 0 << 2;
        QTest::newRow("not a number") << "fr" << 0 << 2;
        QTest::newRow("log level 1") << "0" << 0 << 1;
    }

    void environment()
    {
        QFETCH(QString, lang);
        QFETCH(int, languageIndex);
        QFETCH(int, logLevel);
        writeCatalogue(QFile::encodeName("Rec=" + out("rec.sh") + "\n"));
        qputenv("RUNNER_TEST_MARK", "from the launcher");
        auto w = makeWidget();
        settle();

        QFile::remove(g_pConfig->fileName());
        if (!lang.isEmpty())
            g_pConfig->writeQString("lang", lang);
        g_pLog->level = logLevel;
        LogMark mark;
        run(w.get(), "Rec");
        g_pLog->level = 2;

        const QList<QByteArray> env = readFile(out("env")).split('\n');
        const QByteArray code = Factory<LanguageDescriptor>::instance()->items.value(languageIndex).code.toUtf8();
        QVERIFY(!code.isEmpty());
        QVERIFY(env.contains("QUILLWORKS_LNG=" + code));
        QVERIFY(env.contains("QUILLWORKS_LOG=" + QByteArray::number(logLevel)));
        QVERIFY(env.contains("RUNNER_TEST_MARK=from the launcher"));
        QVERIFY(env.contains("TEST_OUT=" + QFile::encodeName(work->path())));
        // No pipe that nobody writes to: a read ends at once.
        QCOMPARE(readFile(out("stdin")), QByteArray("/dev/null\n"));
        if (logLevel >= 2)
            QCOMPARE(mark.lines("Executing: "), QList<QByteArray>()
                                                    << "Executing: " + QFile::encodeName(out("rec.sh")));
    }

    void arguments_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("none") << "" << QByteArray();
        QTest::newRow("plain") << "a b  c" << QByteArray("[a]\n[b]\n[c]\n");
        QTest::newRow("double-quoted with spaces") << "\"hello  world\" x" << QByteArray("[hello  world]\n[x]\n");
        QTest::newRow("quotes inside a word") << "pre\"fix mid\"end" << QByteArray("[prefix midend]\n");
        QTest::newRow("three quotes are one") << "say\"\"\"hi\"\"\"" << QByteArray("[say\"hi\"]\n");
        QTest::newRow("single quotes stay") << "'a b'" << QByteArray("['a]\n[b']\n");
        QTest::newRow("dollar and star stay") << "$HOME *" << QByteArray("[$HOME]\n[*]\n");
    }

    void arguments()
    {
        QFETCH(QString, arguments);
        QFETCH(QByteArray, expected);
        writeCatalogue(QFile::encodeName("Rec = " + out("rec.sh") + " " + arguments + "\n"));
        auto w = makeWidget();
        settle();
        run(w.get(), "Rec");
        QCOMPARE(readFile(out("args")), expected);
    }

    // A relative command starts from the root folder; its arguments stay.
    void relativeCommand()
    {
        QDir(rootDir()).mkpath("apps");
        writeScript(rootDir() + "/apps", "rel.sh", kRecorder);
        writeCatalogue("Rel = apps/rel.sh one\n");
        LogMark mark;
        auto w = makeWidget();
        settle();
        run(w.get(), "Rel");
        QCOMPARE(readFile(out("args")), QByteArray("[one]\n"));
        QCOMPARE(mark.lines("Executing: "), QList<QByteArray>()
                                                << "Executing: " + QFile::encodeName(rootDir()) + "/apps/rel.sh one");
    }

    // Both buttons of a name given twice run the command of the later line.
    void sameNameTwice()
    {
        writeCatalogue(QFile::encodeName("Dup=" + out("rec.sh") + " first\nDup=" + out("rec.sh") + " second\n"));
        auto w = makeWidget();
        settle();
        const QList<QPushButton*> buttons = catalogueButtons(w.get());
        QCOMPARE(buttons.size(), 2);
        for (QPushButton* b : buttons) {
            QFile::remove(out("args"));
            QTest::mouseClick(b, Qt::LeftButton);
            QTRY_VERIFY(exists("args"));
            QTRY_COMPARE(page(w.get()), 0);
            QCOMPARE(readFile(out("args")), QByteArray("[second]\n"));
        }
    }

    // Each read becomes one log line, its line feeds turned into spaces.
    void outputLines()
    {
        writeScript(work->path(), "talk.sh",
                    "printf 'a\\nb\\n'\n"
                    "while [ ! -e \"$TEST_OUT/go\" ]; do sleep 0.02; done\n"
                    "printf 'c\\r\\n' >&2\n"
                    "while [ ! -e \"$TEST_OUT/go2\" ]; do sleep 0.02; done\n"
                    "printf 'no end'\n");
        writeCatalogue(QFile::encodeName("Talk=" + out("talk.sh") + "\n"));
        auto w = makeWidget();
        settle();
        LogMark mark;
        QTest::mouseClick(buttonNamed(w.get(), "Talk"), Qt::LeftButton);
        QTRY_COMPARE(mark.lines("process >> ").size(), 1);
        QVERIFY(writeFile(out("go"), ""));
        QTRY_COMPARE(mark.lines("process >> ").size(), 2);
        QVERIFY(writeFile(out("go2"), ""));
        QTRY_COMPARE(page(w.get()), 0);
        QCOMPARE(mark.lines("process >> "), QList<QByteArray>() << "process >> a b "
                                                                << "process >> c\r "
                                                                << "process >> no end");
    }

    // Clicks while a start is queued or an application runs start nothing.
    void secondClick()
    {
        writeCatalogue(QFile::encodeName("Wait=" + out("wait.sh") + "\nRec=" + out("rec.sh") + "\n"));
        auto w = makeWidget();
        settle();
        LogMark mark;
        QPushButton* wait = buttonNamed(w.get(), "Wait");
        QPushButton* rec = buttonNamed(w.get(), "Rec");

        wait->click();
        rec->click(); // same turn of the event loop: the start is still queued
        QTRY_VERIFY(exists("pid"));
        rec->click(); // running
        settle();
        QCOMPARE(page(w.get()), 1);
        QVERIFY(writeFile(out("go"), ""));
        QTRY_COMPARE(page(w.get()), 0);
        settle();
        QVERIFY(!exists("args"));
        QCOMPARE(mark.lines("Executing: ").size(), 1);

        // Once it has ended, the next click starts again.
        run(w.get(), "Rec");
        QVERIFY(exists("args"));
    }

    void failedStart_data()
    {
        QTest::addColumn<QString>("command"); // "@" for the work folder
        QTest::addColumn<QString>("program"); // "@" for the work folder, "#" for the root folder
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("missing program") << "@/missing.sh"
                                         << "@/missing.sh" << QByteArray("No such file or directory");
        QTest::newRow("not executable") << "@/plain.txt"
                                        << "@/plain.txt" << QByteArray("Permission denied");
        QTest::newRow("directory") << "@"
                                   << "@" << QByteArray("Permission denied");
        QTest::newRow("root folder only") << ""
                                          << "#/" << QByteArray("Permission denied");
        QTest::newRow("unbalanced quote") << "\""
                                          << "#/" << QByteArray("Permission denied");
        QTest::newRow("only spaces in quotes") << "\"  \""
                                               << "#/  " << QByteArray("No such file or directory");
    }

    // The list comes back at once; one line names the program and Qt's
    // reason; the next start works.
    void failedStart()
    {
        QFETCH(QString, command);
        QFETCH(QString, program);
        QFETCH(QByteArray, reason);
        QVERIFY(writeFile(out("plain.txt"), "echo never\n"));
        writeCatalogue(
            QFile::encodeName("Bad=" + QString(command).replace("@", work->path()) + "\nRec=" + out("rec.sh") + "\n"));
        auto w = makeWidget();
        settle();
        LogMark mark;
        QTest::mouseClick(buttonNamed(w.get(), "Bad"), Qt::LeftButton);
        QCOMPARE(page(w.get()), 1);
        QTRY_COMPARE(page(w.get()), 0);
        settle();
        QCOMPARE(mark.lines("Executing: ").size(), 1);
        const QList<QByteArray> said = mark.lines("Cannot start ");
        QCOMPARE(said.size(), 1);
        const QByteArray start =
            "Cannot start " + QFile::encodeName(program.replace("@", work->path()).replace("#", rootDir())) + ": ";
        QVERIFY2(said.first().startsWith(start) && said.first().contains(reason), said.first().constData());
        QVERIFY(mark.lines("process >> ").isEmpty());

        run(w.get(), "Rec");
        QVERIFY(exists("args"));
    }

    // A crash ends the run like an exit; the stored orientation comes back
    // and the list keeps its scroll position.
    void endOfRun()
    {
        writeScript(work->path(), "crash.sh", kWaiter + "kill -SEGV $$\n");
        QByteArray file = QFile::encodeName("Crash=" + out("crash.sh") + "\n");
        for (int i = 0; i < 100; ++i)
            file += "Filler " + QByteArray::number(i) + "=/f\n";
        writeCatalogue(file);
        g_pConfig->writeInt("orientation", 1);
        auto w = makeWidget();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        settle();
        QScrollBar* bar = w->findChild<QScrollArea*>("scrollArea")->verticalScrollBar();
        bar->setValue(bar->pageStep());
        const int scrolled = bar->value();
        QVERIFY(scrolled > 0);

        buttonNamed(w.get(), "Crash")->click();
        QTRY_VERIFY(exists("pid"));
        Platform::get()->setOrientation(3); // the application turned the screen
        QVERIFY(writeFile(out("go"), ""));
        QTRY_COMPARE(page(w.get()), 0);
        QCOMPARE(Platform::get()->getOrientation(), 1);
        QCOMPARE(bar->value(), scrolled);
    }

    void autorun_data()
    {
        QTest::addColumn<QString>("autorun"); // empty for absent
        QTest::addColumn<bool>("starts");
        QTest::newRow("catalogue name") << "Rec" << true;
        QTest::newRow("Off") << "Off" << false;
        QTest::newRow("absent") << "" << false;
        QTest::newRow("not in the catalogue") << "Nothing" << false;
        QTest::newRow("other case") << "rec" << false;
        QTest::newRow("off in lower case") << "off" << false;
    }

    void autorun()
    {
        QFETCH(QString, autorun);
        QFETCH(bool, starts);
        writeCatalogue(QFile::encodeName("Rec=" + out("rec.sh") + " auto\n"));
        if (!autorun.isEmpty())
            g_pConfig->writeQString("autorun", autorun);
        LogMark mark;
        auto w = makeWidget();
        settle();
        if (starts) {
            QTRY_VERIFY(exists("args"));
            QCOMPARE(readFile(out("args")), QByteArray("[auto]\n"));
            QTRY_COMPARE(page(w.get()), 0);
        } else {
            QCOMPARE(page(w.get()), 0);
            settle();
            QVERIFY(mark.lines("Executing: ").isEmpty());
        }
    }

    // Megabytes of output, logged chunk by chunk: the list comes back and
    // the last words reach the log.
    void floodOfOutput()
    {
        writeScript(work->path(), "flood.sh",
                    "head -c 4000000 /dev/zero | tr '\\0' 'x'\n"
                    "head -c 1000000 /dev/zero | tr '\\0' '\\n' >&2\n"
                    "echo done\n");
        writeCatalogue(QFile::encodeName("Flood=" + out("flood.sh") + "\n"));
        auto w = makeWidget();
        settle();
        run(w.get(), "Flood");
        // The log has rotated meanwhile: the end is in the current file.
        QVERIFY(readFile(g_pLog->fileName()).contains("done \n"));
    }

    void closeWhileRunning_data()
    {
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("goes on SIGTERM") << false;
        QTest::newRow("ignores SIGTERM") << true;
    }

    // Closing the window ends a running application, and the program it
    // runs in the background, and stores the light. SIGTERM first; SIGKILL
    // for what is left after the grace period.
    void closeWhileRunning()
    {
        QFETCH(bool, stubborn);
        writeScript(work->path(), "sleeper.sh",
                    QByteArray(stubborn ? "trap '' TERM\n" : "")
                        + "sleep 60 &\n"
                          "echo $! > \"$TEST_OUT/child\"\n"
                          "echo $$ > \"$TEST_OUT/pid.tmp\"; mv \"$TEST_OUT/pid.tmp\" \"$TEST_OUT/pid\"\n"
                          "wait\n");
        writeCatalogue(QFile::encodeName("Sleeper=" + out("sleeper.sh") + "\n"));
        auto w = makeWidget();
        w->setApplicationGracePeriod(200);
        settle();
        Platform::get()->setFrontlightOn(true);
        buttonNamed(w.get(), "Sleeper")->click();
        QTRY_VERIFY(exists("pid"));
        const pid_t pid = readFile(out("pid")).trimmed().toInt();
        const pid_t child = readFile(out("child")).trimmed().toInt();
        QVERIFY(pid > 0 && child > 0);
        QCOMPARE(::kill(child, 0), 0);
        LogMark mark;
        w.reset();
        QCOMPARE(::kill(pid, 0), -1); // ended and reaped
        QCOMPARE(errno, ESRCH);
        QVERIFY(ended(child)); // its group has no running process
        QCOMPARE(mark.lines("Ending the application: "),
                 QList<QByteArray>() << "Ending the application: " + QFile::encodeName(out("sleeper.sh")));
        QCOMPARE(mark.lines("SIGKILL").size(), stubborn ? 1 : 0);
        QCOMPARE(g_pConfig->readInt("frontlight_on", -1, INT_MIN, INT_MAX), 1);
        QVERIFY(!Platform::get()->isFrontlightOn());
    }

    void leftBehind_data()
    {
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("goes on SIGTERM") << false;
        QTest::newRow("ignores SIGTERM") << true;
    }

    // An application that ends by itself and leaves a program running: the
    // launcher ends that program too, and says so.
    void leftBehind()
    {
        QFETCH(bool, stubborn);
        writeScript(work->path(), "leave.sh",
                    QByteArray(stubborn ? "trap '' TERM\n" : "")
                        + "sleep 60 &\n"
                          "echo $! > \"$TEST_OUT/child\"\n");
        writeCatalogue(QFile::encodeName("Leave=" + out("leave.sh") + "\n"));
        auto w = makeWidget();
        w->setApplicationGracePeriod(200);
        settle();
        LogMark mark;
        run(w.get(), "Leave");
        const pid_t child = readFile(out("child")).trimmed().toInt();
        QVERIFY(child > 0);
        QCOMPARE(mark.lines("The application left programs running: ending them").size(), 1);
        QTRY_VERIFY(ended(child));
        QCOMPARE(mark.lines("SIGKILL").size(), stubborn ? 1 : 0);
    }
};

LAUNCHER_TEST_MAIN(RunnerTest)
#include "tst_runner.moc"
