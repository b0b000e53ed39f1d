// The real launcher on the offscreen platform, with real applications: an
// application ends with everything it started (a wrapper script's program
// too), a relative command runs from a root folder anywhere, and a program
// that cannot start says why.

#include "LauncherRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

const int kWait = 30000; // generous: the sanitizer build is slow

// A program of the wrapper below: it records its pid and runs until it is
// ended; the polite one saves on SIGTERM, the stubborn one ignores it (and
// so do the sleeps it starts: an ignored signal stays ignored across exec).
const QByteArray kPoliteProgram = "#!/bin/sh\n"
                                  "trap 'echo saved > \"$QUILLWORKS_ROOT/saved\"; exit 0' TERM\n"
                                  "echo $$ > \"$QUILLWORKS_ROOT/program.tmp\"\n"
                                  "mv \"$QUILLWORKS_ROOT/program.tmp\" \"$QUILLWORKS_ROOT/program.pid\"\n"
                                  "while :; do sleep 0.05; done\n";
const QByteArray kStubbornProgram = "#!/bin/sh\n"
                                    "trap '' TERM\n"
                                    "echo $$ > \"$QUILLWORKS_ROOT/program.tmp\"\n"
                                    "mv \"$QUILLWORKS_ROOT/program.tmp\" \"$QUILLWORKS_ROOT/program.pid\"\n"
                                    "while :; do sleep 0.05; done\n";
// A start script as e-readers have them: the program in the background, and
// a wait for it.
const QByteArray kWrapper = "#!/bin/sh\n"
                            "\"$(dirname \"$0\")/program.sh\" &\n"
                            "wait\n";

// Gone, or a zombie that only waits for its new parent to reap it.
bool processGone(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Kills the process when it goes out of scope, should a failed test have
// left it running.
struct KillAtEnd
{
    qint64 pid;
    ~KillAtEnd()
    {
        if (pid > 0 && !processGone(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
};

// A run whose root folder is a subfolder of its own, with a catalogue of
// one entry started at once by "autorun".
class Run : public LauncherRun
{
public:
    explicit Run(const QString& subfolder = QStringLiteral("root")) : LauncherRun(subfolder)
    {
        write("launcher.ini", "[General]\nlang=0\nlog_level=2\n");
    }

    bool autorun(const QByteArray& name, const QByteArray& command)
    {
        return write("applications.ini", name + " = " + command + "\n")
               && write("launcher.ini", "[General]\nlang=0\nlog_level=2\nautorun=" + name + "\n");
    }
};

} // namespace

class tst_Applications : public QObject
{
    Q_OBJECT

private slots:
    void wrapperEndsWhole_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("stubborn");
        QTest::newRow("exit, program saves") << "exit" << false;
        QTest::newRow("exit, program ignores SIGTERM") << "exit" << true;
        QTest::newRow("SIGTERM, program saves") << "SIGTERM" << false;
        QTest::newRow("SIGTERM, program ignores SIGTERM") << "SIGTERM" << true;
    }

    // The launcher's end ends a wrapper script and the program it runs in
    // the background: SIGTERM first, so that the program may save; SIGKILL
    // after the grace period when it does not go. Both are gone by the time
    // the launcher has ended.
    void wrapperEndsWhole()
    {
        QFETCH(QString, end);
        QFETCH(bool, stubborn);
        Run run;
        QVERIFY(run.write("wrapper.sh", kWrapper, true));
        QVERIFY(run.write("program.sh", stubborn ? kStubbornProgram : kPoliteProgram, true));
        QVERIFY(run.autorun("Wrapped", "wrapper.sh"));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(run.read("program.pid").endsWith('\n'), kWait);
        const qint64 program = run.read("program.pid").trimmed().toLongLong();
        QVERIFY(program > 0 && !processGone(program));
        const KillAtEnd guard{program};

        if (end == "exit")
            QCOMPARE(run.ctl({"send", "exit"}), 0);
        else
            QCOMPARE(::kill(pid_t(run.pid()), SIGTERM), 0);
        QCOMPARE(run.waitForExit(), 0);

        QVERIFY2(processGone(program), run.output().right(2000).constData());
        QCOMPARE(run.count("Ending the application: " + QFile::encodeName(run.path("wrapper.sh"))), 1);
        if (stubborn) {
            QVERIFY(!QFile::exists(run.path("saved")));
            QCOMPARE(run.count("still running after 2000 ms: SIGKILL"), 1);
        } else {
            QVERIFY2(run.read("saved") == "saved\n", run.output().right(3000).constData());
            QCOMPARE(run.count("SIGKILL"), 0);
        }
    }

    void relativeCommand_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("./ in front") << QByteArray("./hello.sh \"two words\" x") << "hello.sh"
                                     << QByteArray("[two words]\n[x]\n");
        QTest::newRow("subfolder") << QByteArray("apps/hello.sh --size 10") << "apps/hello.sh"
                                   << QByteArray("[--size]\n[10]\n");
        QTest::newRow("quoted, with a space")
            << QByteArray("\"my tools/hello.sh\" a") << "my tools/hello.sh" << QByteArray("[a]\n");
    }

    // A relative command starts from the root folder, whose path holds a
    // space; the arguments arrive as written.
    void relativeCommand()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, script);
        QFETCH(QByteArray, arguments);
        Run run("my apps");
        QVERIFY(run.root().contains(' '));
        QVERIFY(run.write(script,
                          "#!/bin/sh\n"
                          "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$QUILLWORKS_ROOT/args.tmp\"\n"
                          "mv \"$QUILLWORKS_ROOT/args.tmp\" \"$QUILLWORKS_ROOT/args\"\n",
                          true));
        QVERIFY(run.autorun("Hello", command));
        run.start();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.path("args")), kWait);
        QCOMPARE(run.read("args"), arguments);
        QCOMPARE(run.ctl({"send", "exit"}), 0);
        QCOMPARE(run.waitForExit(), 0);
        QCOMPARE(run.count("Executing: " + QFile::encodeName(run.root()) + "/" + command), 1);
        QCOMPARE(run.count("Cannot start"), 0);
    }

    void programCannotStart_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("program"); // "@" for the root folder
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("missing") << QByteArray("/nonexistent/program --x") << "/nonexistent/program"
                                 << QByteArray("No such file or directory");
        QTest::newRow("missing, relative")
            << QByteArray("gone.sh") << "@/gone.sh" << QByteArray("No such file or directory");
        QTest::newRow("not executable") << QByteArray("plain.txt") << "@/plain.txt" << QByteArray("Permission denied");
    }

    // A program that cannot start: one log line with its path and the
    // reason, and the launcher goes on.
    void programCannotStart()
    {
        QFETCH(QByteArray, command);
        QFETCH(QString, program);
        QFETCH(QByteArray, reason);
        Run run;
        QVERIFY(run.write("plain.txt", "echo never\n"));
        QVERIFY(run.autorun("Bad", command));
        run.start();
        const QByteArray line = "Cannot start " + QFile::encodeName(program.replace("@", run.root())) + ": ";
        QTRY_VERIFY_WITH_TIMEOUT(run.count(line) == 1, kWait);
        const QByteArray output = run.output();
        const QByteArray said = output.mid(output.indexOf(line)).split('\n').first();
        QVERIFY2(said.contains(reason), said.constData());
        QCOMPARE(run.ctl({"send", "exit"}), 0);
        QCOMPARE(run.waitForExit(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_Applications)
#include "tst_applications.moc"
