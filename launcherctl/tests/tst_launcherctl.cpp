// launcherctl against real named pipes: what reaches the pipe, what it
// prints, and its exit code for every way of failing.

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Runs the launcherctl binary as a child process against files and FIFOs in a temporary folder,
// then compares its exit code, its output and the bytes in the pipe. Qt Test calls init before and
// cleanup after each data row, so a row gets a folder of its own and starts with no reader open.
// Where launcherctl is expected to end by itself, run() waits for it; the listener tests use
// startListener(), which returns while the child still runs, then feed it with writeLine() and
// stop it with a signal.
class TestLauncherctl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exitCodes_data();
    void exitCodes();
    void sendWritesOneLine_data();
    void sendWritesOneLine();
    void sendRefusesLineFeed();
    void help();
    void listenPrintsNotices();
    void listenEndsCleanlyOnSignal_data();
    void listenEndsCleanlyOnSignal();
    void listenCreatesMissingPipe();

private:
    struct Result
    {
        int code;
        QByteArray out;
        QByteArray err;
    };
    Result run(const QStringList& args, const QProcessEnvironment& env = cleanEnv());
    static QProcessEnvironment cleanEnv();
    QString makeFifo(const QString& name);
    void startListener(QProcess& p, const QString& fifo);
    static bool writeLine(const QString& fifo, const QByteArray& bytes);

    QTemporaryDir* dir = nullptr;
    // The read end a send test holds open, or -1. It is a member so that cleanup closes it even
    // when a failed check leaves the test early.
    int readerFd = -1;
};

QProcessEnvironment TestLauncherctl::cleanEnv()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pipe paths set in the developer's shell would otherwise reach the child, and the "no path"
    // rows would not end with 3.
    env.remove("QUILLWORKS_FIFO1");
    env.remove("QUILLWORKS_FIFO2");
    return env;
}

void TestLauncherctl::init()
{
    dir = new QTemporaryDir();
    QVERIFY(dir->isValid());
}

void TestLauncherctl::cleanup()
{
    if (readerFd >= 0)
        ::close(readerFd);
    // The number may be reused by a later open, so it must not stay here to be closed a second
    // time.
    readerFd = -1;
    delete dir;
    dir = nullptr;
}

TestLauncherctl::Result TestLauncherctl::run(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(LAUNCHERCTL_PATH, args);
    // A failed QVERIFY2 does a plain return, which a function returning Result cannot have. The
    // lambda takes that return; the test is still marked as failed.
    [&] { QVERIFY2(p.waitForFinished(30000), "launcherctl did not end"); }();
    // A crash becomes -1, which no row expects, so it cannot pass for an ordinary exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QString TestLauncherctl::makeFifo(const QString& name)
{
    const QString path = dir->filePath(name);
    // mkfifo fails on a name that exists, so a test can make each name once in its folder.
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        qFatal("mkfifo failed");
    return path;
}

bool TestLauncherctl::writeLine(const QString& fifo, const QByteArray& bytes)
{
    // Without O_NONBLOCK this open would wait for a reader. With it, a pipe nobody reads fails at
    // once and the result is false.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    // A short write counts as a failure too.
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

void TestLauncherctl::exitCodes_data()
{
    QTest::addColumn<QString>("setup"); // what lies at the path
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("message");

    const QStringList send{"send", "fl+"};
    // "none" passes no --fifo at all and "missing" passes a path with nothing there, hence the
    // different codes 3 and 4.
    QTest::newRow("send, no path") << "none" << send << 3 << QByteArray("QUILLWORKS_FIFO1");
    QTest::newRow("send, missing") << "missing" << send << 4 << QByteArray("no such pipe");
    QTest::newRow("send, regular file") << "file" << send << 5 << QByteArray("not a named pipe");
    QTest::newRow("send, directory") << "dir" << send << 5 << QByteArray("not a named pipe");
    QTest::newRow("send, no reader") << "fifo" << send << 6 << QByteArray("is the launcher running?");
    QTest::newRow("listen, no path") << "none" << QStringList{"listen"} << 3 << QByteArray("QUILLWORKS_FIFO2");
    QTest::newRow("listen, regular file") << "file" << QStringList{"listen"} << 5 << QByteArray("not a named pipe");
    // The usage errors get a real pipe, so a code of 2 cannot come from a bad path.
    QTest::newRow("no action") << "fifo" << QStringList{} << 2 << QByteArray("--help");
    QTest::newRow("unknown action") << "fifo" << QStringList{"jump"} << 2 << QByteArray("unknown action jump");
    QTest::newRow("send without word") << "fifo" << QStringList{"send"} << 2 << QByteArray("one WORD");
    QTest::newRow("send two words") << "fifo" << QStringList{"send", "a", "b"} << 2 << QByteArray("one WORD");
    QTest::newRow("listen with word") << "fifo" << QStringList{"listen", "x"} << 2 << QByteArray("no argument");
    QTest::newRow("unknown option") << "fifo" << QStringList{"--nope", "listen"} << 2
                                    << QByteArray("unknown option --nope");
}

void TestLauncherctl::exitCodes()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QByteArray, message);

    const QString path = dir->filePath("pipe");
    if (setup == "fifo")
        makeFifo("pipe");
    else if (setup == "file")
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    else if (setup == "dir")
        QVERIFY(QDir(dir->path()).mkdir("pipe"));
    if (setup != "none")
        args = QStringList{"--fifo", path} + args;

    const Result r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY(r.out.isEmpty());
    // The file was created empty, so any size above 0 would mean launcherctl wrote into something
    // that is not a pipe.
    if (setup == "file")
        QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestLauncherctl::sendWritesOneLine_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("viaEnvironment");
    QTest::addColumn<bool>("warned");

    QTest::newRow("fl+ via --fifo") << "fl+" << false << false;
    QTest::newRow("c- via environment") << "c-" << true << false;
    // A word launcherctl does not know is still sent and ends with 0; only the warning on stderr
    // tells it apart.
    QTest::newRow("unknown word") << "hello" << false << true;
    QTest::newRow("wrong case") << "Suspend" << true << true;
}

void TestLauncherctl::sendWritesOneLine()
{
    QFETCH(QString, word);
    QFETCH(bool, viaEnvironment);
    QFETCH(bool, warned);

    const QString fifo = makeFifo("in");
    // The reader must be open before send runs, or send ends with 6. It also keeps the bytes in
    // the pipe after launcherctl has closed its end.
    readerFd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(readerFd >= 0);

    QProcessEnvironment env = cleanEnv();
    QStringList args{"send", word};
    if (viaEnvironment)
        env.insert("QUILLWORKS_FIFO1", fifo);
    else
        args = QStringList{"--fifo", fifo} + args;
    const Result r = run(args, env);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err.contains("warning"), warned);

    char buf[64];
    const ssize_t n = ::read(readerFd, buf, sizeof buf);
    // A failed read gives -1, and QByteArray would take a negative length as "up to the first zero
    // byte", so it is raised to 0. For fl+ the four bytes "fl+\n" are expected.
    QCOMPARE(QByteArray(buf, int(qMax<ssize_t>(n, 0))), word.toLatin1() + '\n');
}

void TestLauncherctl::sendRefusesLineFeed()
{
    const QString fifo = makeFifo("in");
    readerFd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(readerFd >= 0);
    // The argument holds a real line feed: written as it stands, it would reach the reader as two
    // lines, fl+ and exit.
    const Result r = run({"--fifo", fifo, "send", "fl+\nexit"});
    QCOMPARE(r.code, 2);
    char buf[16];
    QVERIFY(::read(readerFd, buf, sizeof buf) <= 0); // nothing was written
}

void TestLauncherctl::help()
{
    for (const QString& opt : {QString("--help"), QString("-h")}) {
        const Result r = run({opt});
        QCOMPARE(r.code, 0);
        QVERIFY(r.out.startsWith("Usage: launcherctl"));
        QVERIFY(r.out.contains("Exit codes"));
    }
}

// Returns once the child has reported that it listens. A failed check leaves only this function,
// so callers must look at currentTestFailed() before they go on.
void TestLauncherctl::startListener(QProcess& p, const QString& fifo)
{
    p.setProcessEnvironment(cleanEnv());
    p.start(LAUNCHERCTL_PATH, {"--fifo", fifo, "listen"});
    QVERIFY(p.waitForStarted());
    // The line says the pipe is open: nothing written from here on is lost.
    QByteArray err;
    // The macro evaluates the expression again on each try and the message may come in pieces, so
    // the pieces are added up.
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("listening on"), 20000);
}

void TestLauncherctl::listenPrintsNotices()
{
    const QString fifo = makeFifo("out");
    QProcess p;
    startListener(p, fifo);
    if (QTest::currentTestFailed())
        return;

    // Writers come and go, as the launcher's notices do.
    QVERIFY(writeLine(fifo, "suspend\n"));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()) == "suspend\n", 20000);
    QVERIFY(writeLine(fifo, "resume\n"));
    QVERIFY(writeLine(fifo, "suspend\nresume\n"));
    // out already holds the first "suspend", so the three writes together must give exactly four
    // lines, in the order written.
    QTRY_COMPARE_WITH_TIMEOUT(out += p.readAllStandardOutput(), QByteArray("suspend\nresume\nsuspend\nresume\n"),
                              20000);

    // terminate() sends SIGTERM here, so a listener that has printed lines must also end with 0.
    p.terminate();
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

void TestLauncherctl::listenEndsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("sig");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestLauncherctl::listenEndsCleanlyOnSignal()
{
    QFETCH(int, sig);
    const QString fifo = makeFifo("out");
    QProcess p;
    startListener(p, fifo);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(::kill(pid_t(p.processId()), sig), 0);
    QVERIFY(p.waitForFinished(20000));
    // QProcess reports a process killed by a signal as CrashExit. NormalExit therefore shows that
    // the listener caught the signal and ended by itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

void TestLauncherctl::listenCreatesMissingPipe()
{
    const QString fifo = dir->filePath("out");
    QProcess p;
    // Nothing has been made at this path. The wait for the "listening on" line puts the stat below
    // after the pipe's creation.
    startListener(p, fifo);
    if (QTest::currentTestFailed())
        return;
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    // The mask drops the file type bits. A usual umask such as 022 takes nothing away from 0600.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(writeLine(fifo, "resume\n"));
    QByteArray out;
    QTRY_COMPARE_WITH_TIMEOUT(out += p.readAllStandardOutput(), QByteArray("resume\n"), 20000);
    p.terminate();
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
}

// The guiless main creates a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestLauncherctl)
#include "tst_launcherctl.moc"
