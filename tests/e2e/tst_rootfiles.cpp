// The real launcher on the offscreen platform (no X server needed), where its
// behaviour crosses files and processes: FIFOs where files belong, the command
// pipe made again while it runs, and settings written by hand in UTF-8.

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

// One launcher run on a root folder of its own.
class Run
{
public:
    Run() : root_(tmp_.path())
    {
        // What the launcher leaves when it is killed comes to this test.
        OrphanReaper::adopt();
    }
    ~Run()
    {
        if (launcher_.state() != QProcess::NotRunning) {
            launcher_.kill();
            launcher_.waitForFinished();
        }
        OrphanReaper::endAll();
    }

    QString path(const QString& relative) const { return root_ + '/' + relative; }
    QString commandPipe() const { return path("launcher.in"); }

    bool write(const QString& relative, const QByteArray& content, bool executable = false)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            return false;
        f.close();
        return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    bool makeFifo(const QString& relative)
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        return ::mkfifo(QFile::encodeName(path(relative)).constData(), 0600) == 0;
    }

    // launcherctl with this root folder; its exit code.
    int ctlRoot(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLWORKS_ROOT", root_);
        p.setProcessEnvironment(env);
        p.start(LAUNCHERCTL_PATH, args);
        if (!p.waitForFinished(30000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QByteArray read(const QString& relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void start(const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(extra);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUILLWORKS_ROOT", root_);
        env.insert("QUILLWORKS_FIFO1", commandPipe());
        env.insert("QUILLWORKS_FIFO2", path("launcher.out"));
        launcher_.setProcessEnvironment(env);
        launcher_.setProcessChannelMode(QProcess::MergedChannels);
        launcher_.start(LAUNCHER_PATH, QStringList());
    }

    // What the launcher wrote to stdout and stderr so far (its log lines
    // included, also when the log file cannot be written).
    QByteArray output()
    {
        output_ += launcher_.readAll();
        return output_;
    }

    // launcherctl with this run's pipes; its exit code.
    int ctl(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLWORKS_FIFO1", commandPipe());
        env.insert("QUILLWORKS_FIFO2", path("launcher.out"));
        p.setProcessEnvironment(env);
        p.start(LAUNCHERCTL_PATH, args);
        if (!p.waitForFinished(30000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Exit code, or -1 for a crash or no end within the time.
    int waitForExit()
    {
        if (!launcher_.waitForFinished(30000))
            return -1;
        output();
        return launcher_.exitStatus() == QProcess::NormalExit ? launcher_.exitCode() : -1;
    }

private:
    QTemporaryDir tmp_;
    QString root_;
    QProcess launcher_;
    QByteArray output_;
};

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
