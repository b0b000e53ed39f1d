#include "FifoWriter.h"
#include "PipeThread.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Collects the pipe's messages on the GUI thread, as the launcher does.
class Collector : public QObject
{
    Q_OBJECT
public:
    explicit Collector(PipeThread* pipe) { connect(pipe, &PipeThread::sigPipeMsg, this, &Collector::onMsg); }
    QStringList msgs;
private slots:
    void onMsg(QString msg) { msgs.append(msg); }
};

class tst_Pipe : public QObject
{
    Q_OBJECT
private:
    QString fifoPath() const { return dir_->filePath(QStringLiteral("fifo1")); }

    // Runs a shell script with the pipe as $1 and waits for it.
    void runWriter(const QByteArray& script)
    {
        QProcess sh;
        sh.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), QStringLiteral("sh"), fifoPath()});
        QVERIFY(sh.waitForFinished(30000));
        QCOMPARE(sh.exitCode(), 0);
    }

    static QByteArray str(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    void writeRaw(int fd, const QByteArray& data)
    {
        QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    }

    static QByteArray threadState(const QByteArray& name)
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
                continue;
            QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
            stat.open(QIODevice::ReadOnly);
            return stat.readAll();
        }
        return QByteArray();
    }

    // User plus system CPU ticks of the pipe thread.
    static long pipeThreadTicks()
    {
        const QByteArray stat = threadState("PipeThread");
        if (stat.isEmpty())
            return -1;
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        return fields.at(11).toLong() + fields.at(12).toLong();
    }

    // Sends once a reader has the pipe at the path open (until then a writer
    // finds none).
    bool sendWhenRead(const char* command)
    {
        return QTest::qWaitFor([&] { return ::writeFifoCommand(fifoPath(), command) == FifoWriteResult::Ok; }, 10000);
    }

    // Folder watches (inotify descriptors) this process holds.
    static int watchesOpen()
    {
        int n = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(QLatin1String("inotify")))
                ++n;
        return n;
    }
    // Descriptors this process holds on pipes that are gone from the folder.
    static int removedPipesOpen()
    {
        int n = 0;
        const QDir fds(QStringLiteral("/proc/self/fd"));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(QLatin1String(" (deleted)")))
                ++n;
        return n;
    }

    QScopedPointer<QTemporaryDir> dir_;

private slots:
    void init()
    {
        dir_.reset(new QTemporaryDir);
        QVERIFY(dir_->isValid());
    }

    void createsFifo()
    {
        PipeThread pipe(fifoPath());
        QVERIFY(pipe.isListening());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(fifoPath()).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void messagesInOrder()
    {
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        runWriter(
            "printf 'exit\\nsuspend\\n\\nfl+\\nSuspend\\n suspend\\nsuspend\\r\\n\\303\\251t\\303\\251\\n' > \"$1\"");
        const QStringList expected{
            QStringLiteral("exit"),      QStringLiteral("suspend"),      QString(),
            QStringLiteral("fl+"),       QStringLiteral("Suspend"),      QStringLiteral(" suspend"),
            QStringLiteral("suspend\r"), QStringLiteral("\u00e9t\u00e9")};
        QTRY_COMPARE(c.msgs, expected);
    }

    // A line may arrive in pieces; it is emitted once whole.
    void splitWrites()
    {
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        const int fd = ::open(QFile::encodeName(fifoPath()).constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        writeRaw(fd, "first\nsec");
        QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("first")});
        writeRaw(fd, "o");
        writeRaw(fd, "nd\nth");
        QTRY_COMPARE(c.msgs.size(), 2);
        writeRaw(fd, "ird\n");
        ::close(fd);
        QTRY_COMPARE(c.msgs, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
    }

    // Lines of concurrent writers stay whole and in each writer's order.
    void severalWriters()
    {
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QVector<QProcess*> writers;
        for (int w = 0; w < 4; ++w) {
            auto* sh = new QProcess(this);
            sh->start(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("i=0; while [ $i -lt 200 ]; do printf 'w%1-%d\\n' $i; i=$((i+1)); done > \"$1\"")
                           .arg(w),
                       QStringLiteral("sh"), fifoPath()});
            writers.append(sh);
        }
        for (QProcess* sh : writers) {
            QVERIFY(sh->waitForFinished(30000));
            QCOMPARE(sh->exitCode(), 0);
            delete sh;
        }
        QTRY_COMPARE(c.msgs.size(), 800);
        int next[4] = {0, 0, 0, 0};
        for (const QString& msg : qAsConst(c.msgs)) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^w(\\d)-(\\d+)$")).match(msg);
            QVERIFY2(m.hasMatch(), qPrintable(msg));
            const int w = m.captured(1).toInt();
            QCOMPARE(m.captured(2).toInt(), next[w]);
            ++next[w];
        }
    }

    void writersComeAndGo_data()
    {
        // Each writer's script, and the messages it gives.
        QTest::addColumn<QByteArrayList>("writers");
        QTest::addColumn<QList<QStringList>>("heard");
        QTest::newRow("no final line feed") << QByteArrayList{"printf 'fl+' > \"$1\""} << QList<QStringList>{{"fl+"}};
        QTest::newRow("lines, then an unfinished one")
            << QByteArrayList{"printf 'one\\ntwo\\nthr' > \"$1\""} << QList<QStringList>{{"one", "two", "thr"}};
        QTest::newRow("one after another")
            << QByteArrayList{"printf 'one\\n' > \"$1\"", "printf 'ex' > \"$1\"", "printf 'two\\n' > \"$1\""}
            << QList<QStringList>{{"one"}, {"ex"}, {"two"}};
        // A writer killed mid-word: its fragment is a word of its own.
        QTest::newRow("writer killed") << QByteArrayList{"exec 3> \"$1\"; printf 'sus' >&3; kill -9 $$",
                                                         "printf 'exit\\n' > \"$1\""}
                                       << QList<QStringList>{{"sus"}, {"exit"}};
    }

    // Writers come and go; each one is heard. A line a writer left without
    // its line feed is taken when it closes, never glued to the next one's.
    // (Each writer is heard before the next comes: two writers at once share
    // one stream, and nothing can tell their bytes apart.)
    void writersComeAndGo()
    {
        QFETCH(QByteArrayList, writers);
        QFETCH(QList<QStringList>, heard);
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QTRY_VERIFY(pipe.isRunning());
        QStringList expected;
        for (int i = 0; i < writers.size(); ++i) {
            QProcess sh;
            sh.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QString::fromUtf8(writers.at(i)), QStringLiteral("sh"), fifoPath()});
            QVERIFY(sh.waitForFinished(30000));
            expected += heard.at(i);
            QTRY_COMPARE(c.msgs, expected);
        }
        QCOMPARE(::writeFifoCommand(fifoPath(), "last"), FifoWriteResult::Ok);
        expected += QStringLiteral("last");
        QTRY_COMPARE(c.msgs, expected);
    }

    // The pipe was removed while a writer had it open: once that writer has
    // gone, a new pipe is made at the path and heard.
    void pipeRemoved()
    {
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        const QByteArray name = QFile::encodeName(fifoPath());
        const int fd = ::open(name.constData(), O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::unlink(name.constData()), 0);
        writeRaw(fd, "one\n");
        ::close(fd);
        QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("one")});
        // Made, then opened: until then a writer finds no reader.
        QVERIFY(sendWhenRead("two"));
        QTRY_COMPARE(c.msgs, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    }

    void longLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("kept");
        QTest::newRow("4095") << 4095 << true;
        QTest::newRow("4096") << 4096 << true;
        QTest::newRow("4097") << 4097 << false;
        QTest::newRow("10000") << 10000 << false;
        QTest::newRow("1 MiB") << 1024 * 1024 << false;
    }

    void longLines()
    {
        QFETCH(int, length);
        QFETCH(bool, kept);
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QTRY_VERIFY(pipe.isRunning()); // the writer below waits for nobody
        runWriter(QByteArray("head -c ") + QByteArray::number(length)
                  + " /dev/zero | tr '\\000' x > \"$1.tmp\"; { printf 'before\\n'; cat \"$1.tmp\"; printf "
                    "'\\nafter\\n'; } > \"$1\"");
        QStringList expected{QStringLiteral("before")};
        if (kept)
            expected.append(QString(length, QLatin1Char('x')));
        expected.append(QStringLiteral("after"));
        QTRY_COMPARE(c.msgs, expected);
    }

    void lineWrittenBeforeConnectIsKept()
    {
        // A writer may come as soon as the reader exists, before its owner
        // has connected to it.
        PipeThread pipe(fifoPath());
        QCOMPARE(writeFifoCommand(fifoPath(), "early"), FifoWriteResult::Ok);
        Collector c(&pipe);
        QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("early")});
    }

    void pipeMadeAgain_data()
    {
        QTest::addColumn<QByteArray>("replace");
        QTest::newRow("removed and made again") << QByteArray("rm \"$1\"; mkfifo \"$1\"");
        QTest::newRow("moved into place") << QByteArray("mkfifo \"$1.new\"; mv \"$1.new\" \"$1\"");
        QTest::newRow("a file, then a pipe") << QByteArray("rm \"$1\"; echo keep > \"$1\"");
        QTest::newRow("a folder, then a pipe") << QByteArray("rm \"$1\"; mkdir \"$1\"");
    }

    // The reader follows the path: a new pipe there is read from then on;
    // anything else is waited out. A writer still holding the old pipe is
    // heard until it closes, and the old pipe is let go then.
    void pipeMadeAgain()
    {
        QFETCH(QByteArray, replace);
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QTRY_VERIFY(pipe.isRunning());
        const QByteArray name = QFile::encodeName(fifoPath());
        const int oldWriter = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(oldWriter >= 0);

        runWriter(replace);
        if (replace.contains("keep") || replace.contains("mkdir")) {
            // Not a pipe: the reader waits for one and leaves this alone.
            writeRaw(oldWriter, "old\n");
            QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("old")});
            QVERIFY(pipe.isRunning());
            if (replace.contains("keep"))
                QCOMPARE(str(fifoPath()), QByteArray("keep\n"));
            runWriter("rm -r \"$1\"; mkfifo \"$1\"");
            c.msgs.clear();
        }

        QVERIFY(sendWhenRead("new"));
        QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("new")});
        QVERIFY(pipe.isListening());
        writeRaw(oldWriter, "old\n");
        ::close(oldWriter);
        QTRY_COMPARE(c.msgs, (QStringList{QStringLiteral("new"), QStringLiteral("old")}));
        QTRY_COMPARE(removedPipesOpen(), 0);
        QVERIFY(sendWhenRead("again"));
        QTRY_COMPARE(c.msgs.size(), 3);
    }

    void notAFifo_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("regular file") << false;
        QTest::newRow("folder") << true;
    }

    // A path that exists but is no pipe is left alone, and waited out.
    void notAFifo()
    {
        QFETCH(bool, folder);
        if (folder) {
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("fifo1")));
        } else {
            QFile f(fifoPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep\n");
        }
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QVERIFY(!pipe.isListening());
        QCOMPARE(QFileInfo(fifoPath()).isDir(), folder);
        if (!folder)
            QCOMPARE(str(fifoPath()), QByteArray("keep\n"));
        runWriter("rm -r \"$1\"; mkfifo \"$1\"");
        QVERIFY(sendWhenRead("n+"));
        QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("n+")});
        QVERIFY(pipe.isListening());
    }

    void emptyPath()
    {
        PipeThread pipe{QString()};
        QVERIFY(!pipe.isListening());
        QVERIFY(!pipe.isRunning());
        QVERIFY(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }

    void missingFolder()
    {
        PipeThread pipe(dir_->filePath(QStringLiteral("no/fifo1")));
        QVERIFY(!pipe.isListening());
    }

    // While nobody writes, and after a writer went away, the thread sleeps
    // in the kernel instead of spinning.
    void idleDoesNotSpin()
    {
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QTRY_VERIFY(pipeThreadTicks() >= 0);
        runWriter("printf 'one\\n' > \"$1\"");
        QTRY_COMPARE(c.msgs.size(), 1);
        const long before = pipeThreadTicks();
        QTest::qWait(300);
        // A spinning thread would have used about 30 ticks.
        QVERIFY2(pipeThreadTicks() - before < 10, "the pipe thread spins");
        QTRY_VERIFY(threadState("PipeThread").contains(") S "));
    }

    void promptDestruction_data()
    {
        QTest::addColumn<QByteArray>("writer");
        QTest::newRow("no writer ever") << QByteArray();
        QTest::newRow("idle writer") << QByteArray("exec 3> \"$1\"; printf 'ready\\n' >&3; exec sleep 300");
        QTest::newRow("writer gone") << QByteArray("printf 'ready\\n' > \"$1\"");
        QTest::newRow("busy writer") << QByteArray("printf 'ready\\n' > \"$1\"; yes fl+ > \"$1\"");
    }

    // The destructor stops the thread at once whatever the writers do.
    void promptDestruction()
    {
        QFETCH(QByteArray, writer);
        auto* pipe = new PipeThread(fifoPath());
        Collector c(pipe);
        QProcess sh;
        if (!writer.isEmpty()) {
            sh.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"), QString::fromUtf8(writer), QStringLiteral("sh"), fifoPath()});
            QTRY_VERIFY(!c.msgs.isEmpty());
            QCOMPARE(c.msgs.first(), QStringLiteral("ready"));
        }
        delete pipe;
        if (!writer.isEmpty()) {
            sh.kill();
            sh.waitForFinished();
        }
    }

    // stop() does not wait: the thread ends on its own, and holds neither the
    // pipe nor the folder watch any more.
    void stopLetsGo()
    {
        PipeThread pipe(fifoPath());
        Collector c(&pipe);
        QVERIFY(sendWhenRead("one"));
        QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("one")});
        QCOMPARE(watchesOpen(), 1);
        pipe.stop();
        QTRY_VERIFY(pipe.isFinished());
        QCOMPARE(watchesOpen(), 0);
        QVERIFY(::writeFifoCommand(fifoPath(), "two") != FifoWriteResult::Ok);
    }

    void writeCommand_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        QTest::newRow("empty path") << QStringLiteral("empty") << int(FifoWriteResult::EmptyPath);
        QTest::newRow("missing") << QStringLiteral("missing") << int(FifoWriteResult::Missing);
        QTest::newRow("regular file") << QStringLiteral("file") << int(FifoWriteResult::NotAFifo);
        QTest::newRow("folder") << QStringLiteral("folder") << int(FifoWriteResult::NotAFifo);
        QTest::newRow("no reader") << QStringLiteral("fifo") << int(FifoWriteResult::NoReader);
        QTest::newRow("reader") << QStringLiteral("reader") << int(FifoWriteResult::Ok);
    }

    // Never blocks; writes command plus a line feed or nothing at all.
    void writeCommand()
    {
        QFETCH(QString, kind);
        QFETCH(int, result);
        const QByteArray name = QFile::encodeName(fifoPath());
        int reader = -1;
        if (kind == QLatin1String("file")) {
            QFile f(fifoPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("fifo1")));
        } else if (kind == QLatin1String("fifo") || kind == QLatin1String("reader")) {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
            if (kind == QLatin1String("reader"))
                reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        }
        const QString path = kind == QLatin1String("empty") ? QString() : fifoPath();
        QCOMPARE(int(::writeFifoCommand(path, "resume")), result);
        if (kind == QLatin1String("file"))
            QCOMPARE(QFileInfo(fifoPath()).size(), 0);
        if (kind == QLatin1String("missing"))
            QVERIFY(!QFileInfo::exists(fifoPath()));
        if (reader >= 0) {
            char buf[64];
            QCOMPARE(::read(reader, buf, sizeof buf), ssize_t(7));
            QCOMPARE(QByteArray(buf, 7), QByteArray("resume\n"));
            ::close(reader);
        }
    }

    // A reader that does not read: once the pipe is full the write fails at
    // once instead of waiting, and nothing half-written is left.
    void fullPipe()
    {
        const QByteArray name = QFile::encodeName(fifoPath());
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        const int reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        const QByteArray command(1000, 'c');
        FifoWriteResult result = FifoWriteResult::Ok;
        int sent = 0;
        while (result == FifoWriteResult::Ok && sent < 10000) {
            result = ::writeFifoCommand(fifoPath(), command.constData());
            if (result == FifoWriteResult::Ok)
                ++sent;
        }
        QCOMPARE(result, FifoWriteResult::Failed);
        QByteArray all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(reader, buf, sizeof buf)) > 0)
            all.append(buf, int(n));
        ::close(reader);
        QCOMPARE(all.size(), sent * 1001);
    }

    // The reader went away for good: no SIGPIPE kills the writer.
    void readerGone()
    {
        const QByteArray name = QFile::encodeName(fifoPath());
        {
            PipeThread pipe(fifoPath());
            Collector c(&pipe);
            QCOMPARE(::writeFifoCommand(fifoPath(), "n+"), FifoWriteResult::Ok);
            QTRY_COMPARE(c.msgs, QStringList{QStringLiteral("n+")});
        }
        QCOMPARE(::writeFifoCommand(fifoPath(), "suspend"), FifoWriteResult::NoReader);
    }
};

QTEST_GUILESS_MAIN(tst_Pipe)
#include "tst_pipe.moc"
