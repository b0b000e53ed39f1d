/*
 * Checks Log by writing lines and reading back both the log file and what went to stderr. Each
 * data row gets a fresh temporary directory, which holds the log and also the file that
 * StderrCapture sends stderr to. The capture swaps the descriptor itself, so it catches output
 * however it is written, and text() ends the capture before reading. Other tests cover long lines,
 * a full disk, rotation, paths that are no regular file, and Qt messages passed on to the log.
 */
#include "Log.h"
#include "SmallTmpfs.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Catches what is written to stderr while it lives.
class StderrCapture
{
public:
    explicit StderrCapture(const QString& path) : path_(path)
    {
        // Output still buffered belongs to the real stderr, so it is flushed before the descriptor
        // changes.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        // O_TRUNC lets one test capture twice into the same path: the second capture starts with
        // an empty file.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~StderrCapture() { restore(); }
    // Ends the capture for good: what is written to stderr after this call goes to the real one
    // again.
    QByteArray text()
    {
        restore();
        QFile f(path_);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    // Runs from text() and again from the destructor. saved_ at -1 marks the work as done, so the
    // second run returns without touching a descriptor that is already closed.
    void restore()
    {
        if (saved_ < 0)
            return;
        // Flushed while descriptor 2 still points to the capture file, or the buffered rest would
        // land on the real stderr.
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QString path_;
    int saved_ = -1;
};

class tst_Log : public QObject
{
    Q_OBJECT
private:
    QString logPath() const { return dir_->filePath(QStringLiteral("launcher.log")); }
    // A file that is missing reads as empty, so the rows in levels() that write nothing hold
    // whether or not Log creates the file.
    QByteArray fileText(const QString& path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        return f.readAll();
    }
    QScopedPointer<QTemporaryDir> dir_;

private slots:
    void init()
    {
        // Resetting the pointer deletes the previous QTemporaryDir and with it the files of the
        // test before.
        dir_.reset(new QTemporaryDir);
        QVERIFY(dir_->isValid());
    }

    void levels_data()
    {
        QTest::addColumn<int>("logLevel");
        QTest::addColumn<int>("lineLevel");
        QTest::addColumn<bool>("written");
        QTest::newRow("off, level 1") << 0 << 1 << false;
        QTest::newRow("off, level 2") << 0 << 2 << false;
        // Level 0 switches everything off, even a line that is itself of level 0, so comparing the
        // two numbers alone would not do.
        QTest::newRow("off, level 0") << 0 << 0 << false;
        QTest::newRow("normal, level 1") << 1 << 1 << true;
        QTest::newRow("normal, level 2") << 1 << 2 << false;
        QTest::newRow("debug, level 1") << 2 << 1 << true;
        QTest::newRow("debug, level 2") << 2 << 2 << true;
    }

    // A line goes to the file and to stderr alike, with a timestamp, or to
    // neither.
    void levels()
    {
        QFETCH(int, logLevel);
        QFETCH(int, lineLevel);
        QFETCH(bool, written);
        Log log(logPath());
        // Both levels are set alike, so this test tells nothing about a Log where they differ.
        log.level = logLevel;
        log.auxLevel = logLevel;
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        log.write(lineLevel, 0, "Sleep timeout: %d", 10);
        const QByteArray onStderr = err.text();
        const QByteArray inFile = fileText(logPath());
        QCOMPARE(onStderr, inFile);
        if (!written) {
            QVERIFY(inFile.isEmpty());
            return;
        }
        const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Sleep timeout: 10\\n$"));
        QVERIFY2(line.match(QString::fromUtf8(inFile)).hasMatch(), inFile.constData());
    }

    void formats_data()
    {
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("text") << QByteArray("Kobo version: 4.38");
        // The argument brings its own newline here, and the line must still end in just one.
        QTest::newRow("own line end") << QByteArray("Kobo version: 4.38");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("percent") << QByteArray("100% done");
        QTest::newRow("several") << QByteArray("Added: a -> /b c 3");
    }

    void formats()
    {
        QFETCH(QByteArray, expected);
        Log log(logPath());
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        // The tag picks the call because a format with its varying arguments does not fit in a
        // data column. No level is set, so these rows also count on a new Log writing lines of
        // level 1.
        const QByteArray tag = QTest::currentDataTag();
        if (tag == "text")
            log.write(1, 0, "Kobo version: %s", "4.38");
        else if (tag == "own line end")
            log.write(1, 0, "Kobo version: %s", "4.38\n");
        else if (tag == "empty")
            log.write(1, 0, "%s", "");
        else if (tag == "percent")
            log.write(1, 0, "%d%% done", 100);
        else
            log.write(1, 0, "Added: %s -> %s %s %d", "a", "/b", "c", 3);
        err.text();
        const QByteArray text = fileText(logPath());
        QVERIFY(text.endsWith('\n'));
        QCOMPARE(text.count('\n'), 1);
        // The timestamp takes 23 characters and a space follows, so the message starts at offset
        // 24; chopped(1) drops the newline. For the empty message the line is 25 bytes long and
        // nothing is left.
        QCOMPARE(text.mid(24).chopped(1), expected);
    }

    // Lines far beyond any fixed buffer are written whole.
    void longLine()
    {
        const QByteArray big(200 * 1024, 'x');
        Log log(logPath());
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        log.write(1, 0, "start %s end", big.constData());
        const QByteArray onStderr = err.text();
        const QByteArray text = fileText(logPath());
        // Timestamp and space, "start ", the 204800 bytes, " end" and the newline: 204835 bytes.
        QCOMPARE(text.size(), 24 + 6 + big.size() + 4 + 1);
        QVERIFY(text.endsWith(" end\n"));
        QCOMPARE(onStderr, text);
    }

    // A message of 50 MB (a file that stood where a version line was
    // expected) is cut, and says so.
    void hugeLineCut()
    {
        QByteArray huge(50 * 1024 * 1024, 'x');
        Log log(logPath());
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        log.write(1, 0, "Kobo version: %s", huge.constData());
        // Frees the 50 MB before the two outputs are read into memory.
        huge.clear();
        const QByteArray onStderr = err.text();
        const QByteArray text = fileText(logPath());
        QCOMPARE(onStderr, text);
        // The message is cut at 2 MiB, counted with its "Kobo version: " start, and " [...]" plus
        // the newline adds 7 bytes: 2097183 in all. The file is past the rotation size now but
        // still under its own name, as it moves only when the next line comes.
        QCOMPARE(text.size(), 24 + 2 * 1024 * 1024 + 7);
        QVERIFY(text.mid(24).startsWith("Kobo version: xxx"));
        QVERIFY(text.endsWith("x [...]\n"));
    }

    void freshLineAfterFullDisk_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("same run") << false;
        QTest::newRow("next run") << true;
    }

    // A full disk cuts a line short; the next line, once there is room,
    // starts on a line of its own, in the same run or the next.
    void freshLineAfterFullDisk()
    {
        QFETCH(bool, restart);
        SmallTmpfs disk(8);
        if (!disk.error().isEmpty()) {
            // Where the disk is not allowed the test is skipped; another error is a failure.
            if (disk.notAllowed())
                QSKIP(qPrintable(disk.error()));
            QFAIL(qPrintable(disk.error()));
        }
        const QString path = disk.filePath(QStringLiteral("launcher.log"));
        // The capture file lies in dir_, not on the small disk, so filling that disk does not cut
        // stderr short.
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        QScopedPointer<Log> log(new Log(path));
        log->write(1, 0, "first");
        QVERIFY(disk.fillLeaving(0));
        // Only what fits in the file's last page gets in.
        const QByteArray big(10000, 'x');
        // The first line takes 24 + 5 + 1 = 30 bytes. With pages of 4096 bytes, 4066 bytes are
        // left in the page the file already has, far less than this line needs.
        log->write(1, 0, "cut %s", big.constData());
        disk.unfill();
        // A new Log knows nothing of the short write, so it can tell just from the file that the
        // last line has no end.
        if (restart)
            log.reset(new Log(path));
        log->write(1, 0, "second");
        log.reset();
        err.text();

        const QByteArray text = fileText(path);
        const QList<QByteArray> lines = text.split('\n');
        // Three lines, and an empty piece after the last newline.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].endsWith(" first"));
        // The cut line keeps its timestamp and start but must be shorter than the 24 + 4 + 10000 =
        // 10028 bytes of a whole one.
        QVERIFY2(lines[1].mid(24).startsWith("cut xxx") && lines[1].size() < 24 + 4 + big.size(), lines[1].left(40));
        const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} second$"));
        QVERIFY2(stamped.match(QString::fromUtf8(lines[2])).hasMatch(), lines[2].right(60).constData());
        QVERIFY(lines[3].isEmpty());
    }

    void appendsAcrossRuns()
    {
        {
            // The inner scope closes this Log before the next one opens the same file, as the end
            // of a run would.
            Log log(logPath());
            StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
            log.write(1, 0, "first");
        }
        Log log(logPath());
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        log.write(1, 0, "second");
        const QList<QByteArray> lines = fileText(logPath()).split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("first"));
        QVERIFY(lines[1].endsWith("second"));
    }

    // Past 1 MiB the file moves to launcher.log.1, replacing an older one.
    void rotation()
    {
        {
            QFile old(logPath() + QStringLiteral(".1"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older\n");
        }
        Log log(logPath());
        const QByteArray chunk(1000, 'y');
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        int lines = 0;
        while (QFileInfo(logPath()).size() < 1024 * 1024) {
            log.write(1, 0, "%s", chunk.constData());
            ++lines;
        }
        // Reaching the limit moves nothing yet: the older file is still there until the next line
        // is written.
        QVERIFY(fileText(logPath() + QStringLiteral(".1")).startsWith("older"));
        log.write(1, 0, "after rotation");
        err.text();
        QVERIFY(QFileInfo(logPath()).size() < 100);
        QVERIFY(fileText(logPath()).endsWith(" after rotation\n"));
        // The full file was moved whole, with as many lines as the loop wrote, and none was lost
        // or doubled.
        QCOMPARE(fileText(logPath() + QStringLiteral(".1")).count('\n'), lines);
        QVERIFY(!QFile::exists(logPath() + QStringLiteral(".2")));
    }

    // A log file that cannot be opened leaves stderr working.
    void unopenableFile()
    {
        // A directory in the log's place cannot be opened for writing, even by root, whom file
        // permissions would not stop.
        QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("launcher.log")));
        // Set up before the Log, so a complaint made while it is constructed is caught as well.
        // Two writes must give one complaint.
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        Log log(logPath());
        log.write(1, 0, "still %s", "here");
        log.write(1, 0, "and %s", "here");
        const QByteArray onStderr = err.text();
        QCOMPARE(onStderr.count("cannot open"), 1);
        QVERIFY(onStderr.contains(" still here\n"));
        QVERIFY(onStderr.contains(" and here\n"));
    }

    void notARegularFile_data()
    {
        QTest::addColumn<bool>("reader");
        QTest::newRow("fifo without a reader") << false;
        QTest::newRow("fifo with a reader") << true;
    }

    // A FIFO where the log should be is neither waited on nor fed: the
    // lines go to stderr only.
    void notARegularFile()
    {
        QFETCH(bool, reader);
        const QByteArray name = QFile::encodeName(logPath());
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        // O_NONBLOCK lets this open return at once although nobody has the FIFO open for writing.
        const int readFd = reader ? ::open(name.constData(), O_RDONLY | O_NONBLOCK) : -1;
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        {
            // The Log is gone before the read below. With no writer left, an empty FIFO reads as
            // 0, the end of the file, while a line that had been fed in would give its bytes.
            Log log(logPath());
            log.write(1, 0, "still %s", "here");
        }
        const QByteArray onStderr = err.text();
        QVERIFY(onStderr.contains("not a regular file"));
        QVERIFY(onStderr.contains(" still here\n"));
        if (readFd >= 0) {
            char buf[64];
            QCOMPARE(::read(readFd, buf, sizeof buf), ssize_t(0)); // nothing came
            ::close(readFd);
        }
    }

    // 0644 whatever the umask, also after a rotation.
    void fileMode()
    {
        // With a umask of 0 nothing is taken off the mode a file is created with, so 0644 has to
        // come from Log itself.
        const mode_t old = ::umask(0);
        {
            Log log(logPath());
            // This line alone passes 1 MiB, so the next one rotates and both files exist for the
            // check. The temporary array lives until the end of the statement, long enough for the
            // call.
            log.write(1, 0, "%s", QByteArray(1024 * 1024, 'x').constData());
            log.write(1, 0, "rotated");
        }
        ::umask(old);
        for (const QString& path : {logPath(), logPath() + QStringLiteral(".1")}) {
            struct stat st;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), 0644);
        }
    }

    void stderrOnly()
    {
        // Braces, because with round brackets this would declare a function.
        Log log(QString{});
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        log.write(1, 0, "only %d", 1);
        QVERIFY(err.text().endsWith(" only 1\n"));
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("stderr")});
    }

    // Qt messages of a forwarded category reach the log: those from before
    // it existed when it is flushed, once; later ones at once. Debug
    // messages, other categories and a category that merely starts with the
    // same letters go on to the handler before. Last: the route stays for
    // the rest of the process.
    void forwardedQtCategory()
    {
        QLoggingCategory forwarded("qwtest");
        QLoggingCategory part("qwtest.part");
        QLoggingCategory namesake("qwtestx");
        QLoggingCategory other("other");
        // Debug is enabled so that the debug line below really is sent and its absence from the
        // log means something.
        forwarded.setEnabled(QtDebugMsg, true);
        StderrCapture err(dir_->filePath(QStringLiteral("stderr")));
        Log::forwardQtCategory("qwtest");
        QVERIFY(!g_pLog);
        // ignoreMessage fails the test if the message does not reach QtTest's handler. So a
        // message from before the log exists goes to that handler at once and is also kept for the
        // flush.
        QTest::ignoreMessage(QtInfoMsg, "early line");
        qCInfo(forwarded, "early line");

        g_pLog = new Log(logPath());
        Log::flushQtMessages();
        Log::flushQtMessages();
        qCWarning(part, "part line");
        QTest::ignoreMessage(QtInfoMsg, "namesake line");
        qCInfo(namesake, "namesake line");
        QTest::ignoreMessage(QtWarningMsg, "other line");
        qCWarning(other, "other line");
        QTest::ignoreMessage(QtDebugMsg, "debug line");
        qCDebug(forwarded, "debug line");
        delete g_pLog;
        // The route outlives this test, so the pointer must not go on naming a deleted Log when a
        // later Qt message comes.
        g_pLog = nullptr;

        const QByteArray text = fileText(logPath());
        QCOMPARE(text.count("early line"), 1);
        QCOMPARE(text.count("part line"), 1);
        QVERIFY2(!text.contains("namesake line") && !text.contains("other line") && !text.contains("debug line"),
                 text.constData());
    }
};

// Nothing here needs a GUI, so a QCoreApplication is enough and the tests run without a display.
QTEST_GUILESS_MAIN(tst_Log)
#include "tst_log.moc"
