// The real launcher on the offscreen platform (no X server needed), where its
// behaviour crosses files and processes: FIFOs where files belong, the command
// pipe made again while it runs, and settings written by hand in UTF-8.

#include "LauncherRun.h"
#include "OrphanReaper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Run = LauncherRun;

const QByteArray kSettings = "[General]\nlang=0\nwallpaper=2\n";

} // namespace

class tst_RootFiles : public QObject
{
    Q_OBJECT

private slots:
    void fifoWhereAFileBelongs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("sleep"); // read at the first sleep only
        QTest::newRow("applications.ini") << "applications.ini" << false;
        QTest::newRow("launcher.ini") << "launcher.ini" << false;
        QTest::newRow("launcher.log") << "launcher.log" << false;
        QTest::newRow("sleep/wpp.txt") << "sleep/wpp.txt" << false;
        QTest::newRow("current_cover.txt") << "current_cover.txt" << true;
    }

    // A FIFO where a file is read is never waited on or fed: the launcher
    // starts, says why it skipped the file, and obeys "exit".
    void fifoWhereAFileBelongs()
    {
        QFETCH(QString, file);
        QFETCH(bool, sleep);
        Run run;
        QVERIFY(run.write("applications.ini", "App=/bin/true\n"));
        QVERIFY(run.write("launcher.ini", kSettings));
        QVERIFY(run.write("sleep/a.png", "not looked at"));
        QFile::remove(run.path(file));
        QVERIFY(run.makeFifo(file));
        // Someone reading the FIFO: a writer there would feed it.
        const int reader = ::open(QFile::encodeName(run.path(file)).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);

        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("Kobo version"), 30000);
        if (sleep) {
            QCOMPARE(run.ctl({"send", "suspend"}), 0);
            QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("current_cover.txt is not a regular file"), 30000);
        }
        QCOMPARE(run.ctl({"send", "exit"}), 0);
        const int code = run.waitForExit();
        QVERIFY2(code == 0, run.output().right(2000).constData());
        bool said = false;
        for (const QByteArray& line : run.output().split('\n'))
            said = said || (line.contains(QFile::encodeName(file)) && line.contains("not a regular file"));
        QVERIFY2(said, run.output().right(2000).constData());

        char buf[64];
        QCOMPARE(::read(reader, buf, sizeof buf), ssize_t(0));
        ::close(reader);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(run.path(file)).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }

    void commandPipeMadeAgain_data()
    {
        QTest::addColumn<QByteArray>("replace");
        QTest::addColumn<QByteArray>("exit");
        QTest::newRow("launcherctl") << QByteArray("rm \"$1\"; mkfifo \"$1\"") << QByteArray("launcherctl");
        QTest::newRow("no line feed") << QByteArray("rm \"$1\"; mkfifo \"$1\"") << QByteArray("printf exit > \"$1\"");
        QTest::newRow("a file first") << QByteArray("rm \"$1\"; echo x > \"$1\"; rm \"$1\"; mkfifo \"$1\"")
                                      << QByteArray("launcherctl");
    }

    // The command pipe removed and made again while the launcher runs: the
    // new one is heard.
    void commandPipeMadeAgain()
    {
        QFETCH(QByteArray, replace);
        QFETCH(QByteArray, exit);
        Run run;
        QVERIFY(run.write("launcher.ini", kSettings));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("Kobo version"), 30000);
        QCOMPARE(QProcess::execute("sh", {"-c", QString::fromUtf8(replace), "sh", run.commandPipe()}), 0);

        // Until the launcher has the new pipe open, launcherctl finds no reader.
        bool heard = false;
        QTRY_VERIFY_WITH_TIMEOUT(heard || (heard = run.ctl({"send", "n+"}) == 0), 30000);
        if (exit == "launcherctl")
            QCOMPARE(run.ctl({"send", "exit"}), 0);
        else
            QCOMPARE(QProcess::execute("sh", {"-c", QString::fromUtf8(exit), "sh", run.commandPipe()}), 0);
        const int code = run.waitForExit();
        QVERIFY2(code == 0, run.output().right(2000).constData());
    }

    // A version file of 50 MB on one line: its first few hundred bytes are
    // logged, not the file.
    void hugeVersionFile()
    {
        Run run;
        QVERIFY(run.write("launcher.ini", kSettings));
        const QByteArray line = "N905000000000,4.1.15,4.38.21908,4.1.15,4.1.15,00000000-0000-0000-0000-000000000376";
        QVERIFY(run.write("device/mnt/onboard/.kobo/version", line + QByteArray(50 * 1024 * 1024, 'x') + '\n'));
        QProcessEnvironment extra;
        extra.insert("QUILLWORKS_DEVICE_ROOT", run.path("device"));
        run.start(extra);
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("Kobo version"), 30000);
        QCOMPARE(run.ctl({"send", "exit"}), 0);
        QCOMPARE(run.waitForExit(), 0);
        QByteArray logged;
        for (const QByteArray& l : run.read("launcher.log").split('\n'))
            if (l.contains("Kobo version: "))
                logged = l;
        QVERIFY2(logged.contains("Kobo version: " + line + "xxx"), logged.left(200).constData());
        QVERIFY2(logged.size() < 1024, QByteArray::number(logged.size()).constData());
    }

    void simulatedBattery_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("powersOff");
        QTest::newRow("discharging") << "discharging" << true;
        QTest::newRow("charging") << "charging" << false;
    }

    // The simulated device's battery, set with launcherctl while the
    // launcher runs: falling to 2 % and then 1 % powers off through the
    // root folder's poweroff.sh, unless a charger is in.
    void simulatedBattery()
    {
        QFETCH(QString, state);
        QFETCH(bool, powersOff);
        Run run;
        // The Debug log, which holds the battery's lines.
        QVERIFY(run.write("launcher.ini", kSettings + "log_level=2\n"));
        QVERIFY(run.write("poweroff.sh", "#!/bin/sh\necho x >>\"$QUILLWORKS_ROOT/powered-off\"\n", true));
        QCOMPARE(run.ctlRoot({"battery", "60"}), 0);
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("Battery: 60 %, not charging"), 30000);
        QCOMPARE(run.ctlRoot({"battery", "2", state}), 0);
        const QByteArray charging = state == "charging" ? "charging" : "not charging";
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("Battery: 2 %, " + charging + '\n'), 30000);
        QCOMPARE(run.ctlRoot({"battery", "1", state}), 0);
        if (powersOff) {
            const int code = run.waitForExit();
            QVERIFY2(code == 0, run.output().right(2000).constData());
            QVERIFY(run.output().contains("Battery critical: "));
            QVERIFY(run.output().contains("Power-off screen: Battery empty, please charge"));
            QCOMPARE(run.read("powered-off"), QByteArray("x\n"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(run.output().contains("Battery: 1 %, charging\n"), 30000);
        QCOMPARE(run.ctl({"send", "exit"}), 0);
        QCOMPARE(run.waitForExit(), 0);
        QVERIFY(!run.output().contains("Battery critical"));
        QVERIFY(!QFile::exists(run.path("powered-off")));
    }

    // Settings typed by hand in UTF-8: the autorun entry of a catalogue name
    // with non-ASCII letters starts, and every value is the same after the
    // run (the launcher adds its own keys).
    void handWrittenUtf8Settings()
    {
        Run run;
        const QByteArrayList lines{"lang=0", "autorun=B\xc3\xbc\x63her", "note=Gr\xc3\xbc\xc3\x9f\x65 \xe4\xb9\xa6",
                                   "sleep_timeout=10", "wallpaper=1"};
        QVERIFY(run.write("launcher.ini", "[General]\n" + lines.join('\n') + '\n'));
        QVERIFY(run.write("applications.ini", "Other=/bin/true\nB\xc3\xbc\x63her=app.sh\n"));
        QVERIFY(run.write("app.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n", true));

        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.path("started")), 30000);
        QCOMPARE(run.ctl({"send", "exit"}), 0);
        QCOMPARE(run.waitForExit(), 0);

        const QByteArrayList after = run.read("launcher.ini").split('\n');
        for (const QByteArray& line : lines)
            QVERIFY2(after.contains(line), run.read("launcher.ini").constData());
    }
};

QTEST_GUILESS_MAIN(tst_RootFiles)
#include "tst_rootfiles.moc"
