// The command pipe: commands through a real named pipe into the real window,
// exact matching, and notices on the outgoing pipe.

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FrontlightDlg.h"
#include "InputServer.h"
#include "LauncherTestMain.h"
#include "ScreenManager.h"
#include "ScreenSaverWidget.h"
#include "SleepFixture.h"
#include "SuspendCallback.h"
#include "SuspendManager.h"
#include "WidgetFixture.h"

using namespace fixture;

namespace {

// What the commands change, all in one look.
struct Effects
{
    bool visible;
    bool suspended;
    bool noFullUpdate;
    int level;
    bool lightOn;
    bool mouseOpen;
    bool keyboardOpen;

    static Effects now(Widget* w)
    {
        return {w->isVisible(),
                SuspendManager::instanse()->getState() == SuspendManager::ssSuspended,
                ScreenManager::instanse()->getDisableFullUpdate(),
                Platform::get()->getFrontlightLevel(),
                Platform::get()->isFrontlightOn(),
                InputServer::isMouseOpen(),
                InputServer::isKeyboardOpen()};
    }

    bool operator==(const Effects& o) const
    {
        return visible == o.visible && suspended == o.suspended && noFullUpdate == o.noFullUpdate && level == o.level
               && lightOn == o.lightOn && mouseOpen == o.mouseOpen && keyboardOpen == o.keyboardOpen;
    }

    // The state after word ran on top of this one.
    Effects after(const QString& word) const
    {
        Effects e = *this;
        if (word == "exit")
            e.visible = false;
        else if (word == "suspend")
            e.suspended = true;
        else if (word == "dfu")
            e.noFullUpdate = true;
        else if (word == "flt")
            e.lightOn = !lightOn;
        else if (word == "fl+")
            e.level = level + 1;
        else if (word == "fl-")
            e.level = level - 1;
        else if (word == "c-")
            e.mouseOpen = e.keyboardOpen = false;
        else if (word == "c+")
            e.mouseOpen = e.keyboardOpen = true;
        return e;
    }
};

char* toString(const Effects& e)
{
    return qstrdup(QString("visible %1 suspended %2 dfu %3 level %4 on %5 mouse %6 keyboard %7")
                       .arg(e.visible)
                       .arg(e.suspended)
                       .arg(e.noFullUpdate)
                       .arg(e.level)
                       .arg(e.lightOn)
                       .arg(e.mouseOpen)
                       .arg(e.keyboardOpen)
                       .toLatin1()
                       .constData());
}

// Runs an action when the watched widget is shown.
class ShowProbe : public QObject
{
public:
    explicit ShowProbe(std::function<void()> action) : action_(std::move(action)) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Show)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

} // namespace

class PipeTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> work;
    QString fifo1, fifo2;
    int fifo2Reader = -1;
    std::unique_ptr<Widget> w;

    QString out(const QString& name) const { return work->path() + "/" + name; }

    // Writes bytes into the incoming pipe as one writer, then goes away.
    void send(const QByteArray& bytes)
    {
        const int fd = ::open(QFile::encodeName(fifo1).constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY2(fd >= 0, strerror(errno));
        qint64 done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            QVERIFY2(n > 0, strerror(errno));
            done += n;
        }
        ::close(fd);
    }

    // Whatever the launcher has sent on the outgoing pipe so far.
    QByteArray notices()
    {
        QByteArray got;
        char buf[256];
        ssize_t n;
        while ((n = ::read(fifo2Reader, buf, sizeof buf)) > 0)
            got.append(buf, int(n));
        return got;
    }

    // Starts an application that waits for "go"; returns once it runs.
    void startWaiter()
    {
        QPushButton* b = catalogueButtons(w.get()).value(0);
        QVERIFY(b);
        b->click();
        QTRY_VERIFY(QFile::exists(out("pid")));
    }

    void endWaiter()
    {
        QVERIFY(writeFile(out("go"), ""));
        QTRY_COMPARE(page(w.get()), 0);
        QFile::remove(out("go"));
        QFile::remove(out("pid"));
    }

    // The sleep sequence wired to the window, as start-up does it, for as
    // long as the object lives.
    struct SleepWiring
    {
        SuspendCallback callback;
        explicit SleepWiring(Widget* window)
        {
            g_pMainWindow = window;
            SuspendManager::instanse()->setCallBack(&callback);
        }
        ~SleepWiring()
        {
            SuspendManager::instanse()->setCallBack(nullptr);
            g_pMainWindow = nullptr;
        }
    };

    // Runs a command and waits until the next one ("fl+" as a marker) has run too.
    void sendAndSettle(const QByteArray& bytes)
    {
        Platform::get()->setFrontlightLevel(50);
        send(bytes + "fl+\n");
        QTRY_COMPARE(Platform::get()->getFrontlightLevel(), 51);
    }

private slots:
    void init()
    {
        resetSettings();
        SuspendManager::cleanup();
        ScreenManager::instanse()->setDisableFullUpdate(false);
        InputServer::openMouse();
        InputServer::openKeyboard();

        work.reset(new QTemporaryDir);
        QVERIFY(work->isValid());
        fifo1 = out("in");
        fifo2 = out("out");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo2).constData(), 0600), 0);
        fifo2Reader = ::open(QFile::encodeName(fifo2).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifo2Reader >= 0);
        qputenv("QUILLWORKS_FIFO1", QFile::encodeName(fifo1));
        qputenv("QUILLWORKS_FIFO2", QFile::encodeName(fifo2));
        qputenv("TEST_OUT", QFile::encodeName(work->path()));

        writeScript(work->path(), "wait.sh",
                    "echo $$ > \"$TEST_OUT/pid.tmp\"; mv \"$TEST_OUT/pid.tmp\" \"$TEST_OUT/pid\"\n"
                    "while [ ! -e \"$TEST_OUT/go\" ]; do sleep 0.02; done\n");
        writeCatalogue(QFile::encodeName("Wait=" + out("wait.sh") + "\n"));

        w = makeWidget();
        settle();
        Platform::get()->setFrontlightLevel(50);
    }

    void cleanup()
    {
        w.reset();
        if (fifo2Reader >= 0)
            ::close(fifo2Reader);
        fifo2Reader = -1;
        SuspendManager::cleanup();
        ScreenManager::instanse()->setDisableFullUpdate(false);
        InputServer::openMouse();
        InputServer::openKeyboard();
        qunsetenv("QUILLWORKS_FIFO1");
        qunsetenv("QUILLWORKS_FIFO2");
    }

    // Each command through the pipe, with the change it makes.
    void commands_data()
    {
        QTest::addColumn<QString>("word");
        for (const char* word : {"suspend", "dfu", "flt", "fl+", "fl-", "c-", "exit"})
            QTest::newRow(word) << QString(word);
    }

    void commands()
    {
        QFETCH(QString, word);
        const Effects before = Effects::now(w.get());
        send(word.toLatin1() + "\n");
        QTRY_COMPARE(Effects::now(w.get()), before.after(word));
    }

    void reopenInput()
    {
        send("c-\n");
        QTRY_VERIFY(!InputServer::isMouseOpen());
        QVERIFY(!InputServer::isKeyboardOpen());
        send("c+\n");
        QTRY_VERIFY(InputServer::isMouseOpen());
        QVERIFY(InputServer::isKeyboardOpen());
    }

    void inputBackAtTheApplicationsEnd_data()
    {
        QTest::addColumn<QByteArray>("whileRunning"); // commands sent while the application runs
        QTest::addColumn<QByteArray>("before");       // commands sent before it starts
        QTest::addColumn<bool>("openAtTheEnd");
        QTest::addColumn<bool>("logged");
        QTest::newRow("c-, then its end") << QByteArray("c-\n") << QByteArray() << true << true;
        QTest::newRow("c- and c+, then its end") << QByteArray("c-\nc+\n") << QByteArray() << true << false;
        QTest::newRow("c- before it started") << QByteArray() << QByteArray("c-\n") << false << false;
    }

    // The application that let go of the input devices ("c-") gives them
    // back at its end, however it ends: a crash or a forgotten "c+" must
    // not leave the device deaf to its buttons.
    void inputBackAtTheApplicationsEnd()
    {
        QFETCH(QByteArray, whileRunning);
        QFETCH(QByteArray, before);
        QFETCH(bool, openAtTheEnd);
        QFETCH(bool, logged);
        LogMark mark;
        if (!before.isEmpty())
            sendAndSettle(before);
        startWaiter();
        if (!whileRunning.isEmpty())
            sendAndSettle(whileRunning);
        QCOMPARE(InputServer::isKeyboardOpen(), !whileRunning.endsWith("c-\n") && before.isEmpty());
        endWaiter();
        QCOMPARE(InputServer::isKeyboardOpen(), openAtTheEnd);
        QCOMPARE(InputServer::isMouseOpen(), openAtTheEnd);
        QCOMPARE(mark.lines("Input taken back: the application that let go of it has ended").size(), logged ? 1 : 0);
    }

    // "suspend" while asleep starts no second sleep: one sequence, one
    // start of the script, one notice.
    void suspendTwice()
    {
        QVERIFY(sleepfx::writeTerminableScript());
        SleepWiring sleep(w.get());
        startWaiter();
        send("n+\n");
        sendAndSettle("");
        LogMark tail;
        send("suspend\n");
        QTRY_VERIFY(Effects::now(w.get()).suspended);
        sendAndSettle("suspend\n");
        QVERIFY(Effects::now(w.get()).suspended);
        QCOMPARE(tail.messages({"Change state:", "suspend.sh: started", "Suspending..."}),
                 QStringList({"Change state: Active -> Fifo -> Suspended", "suspend.sh: started",
                              "Suspending...reason: Fifo, battery: 100"}));
        QCOMPARE(notices(), QByteArray("suspend\n"));
        SuspendManager::instanse()->event(SuspendManager::evPowerBtn);
        QCOMPARE(notices(), QByteArray("resume\n"));
        endWaiter();
    }

    // The sleep sequence tells the application that asked: "suspend" before
    // the sleep screen and the script, "resume" once awake again.
    void noticesFromTheSleepSequence()
    {
        QVERIFY(sleepfx::writeTerminableScript());
        SleepWiring sleep(w.get());
        startWaiter();
        send("n+\n");
        sendAndSettle("");
        // What the application has been told when the sleep screen shows.
        QByteArray toldWhenShown = "(not shown)";
        ShowProbe probe([&] { toldWhenShown = notices(); });
        sleep.callback.screenSaverWidget()->installEventFilter(&probe);
        SuspendManager::instanse()->event(SuspendManager::evPowerBtn);
        QCOMPARE(toldWhenShown, QByteArray("suspend\n"));
        QCOMPARE(notices(), QByteArray());
        SuspendManager::instanse()->event(SuspendManager::evPowerBtn);
        QCOMPARE(notices(), QByteArray("resume\n"));
        endWaiter();
    }

    // "fl+" at the top asks the device for one more; the device keeps its range.
    void levelPastTheTop()
    {
        Platform::get()->setFrontlightLevel(SimulatedPlatform::kFrontlightMax);
        LogMark mark;
        send("fl+\n");
        const QByteArray line =
            "front_light_set_level( " + QByteArray::number(SimulatedPlatform::kFrontlightMax + 1) + " )";
        QTRY_COMPARE(mark.lines("front_light_set_level"), QList<QByteArray>() << line);
        QCOMPARE(SimulatedPlatform::state().lastFrontlightLevelAsked, SimulatedPlatform::kFrontlightMax + 1);
        QCOMPARE(Platform::get()->getFrontlightLevel(), SimulatedPlatform::kFrontlightMax);
    }

    // "fld" opens the front light dialog over the window; a second "fld"
    // opens another above the first.
    void frontLightDialog()
    {
        int most = 0;
        ModalWatcher watcher([&](QWidget* dlg) {
            const int open = w->findChildren<FrontlightDlg*>().size();
            most = qMax(most, open);
            if (most >= 2)
                dlg->close();
        });
        send("fld\nfld\n");
        QTRY_COMPARE(watcher.seen, QByteArray("FrontlightDlg"));
        QTRY_COMPARE(most, 2);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QTRY_VERIFY(w->findChildren<FrontlightDlg*>().isEmpty());
        QVERIFY(w->isVisible());
    }

    // Commands go on running while a dialog is open; a flood of "fld" nests
    // a few dialogs, not one per line, and each one dropped is logged.
    void floodOfFrontLightDialogs()
    {
        LogMark mark;
        int most = 0;
        ModalWatcher watcher([&](QWidget* dlg) {
            most = qMax(most, w->findChildren<FrontlightDlg*>().size());
            if (Platform::get()->getFrontlightLevel() == 51) // everything before the marker has run
                dlg->close();
        });
        send(QByteArray("fld\n").repeated(1000) + "fl+\n");
        QTRY_COMPARE(watcher.seen, QByteArray("FrontlightDlg"));
        QTRY_COMPARE(Platform::get()->getFrontlightLevel(), 51);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QTRY_VERIFY(w->findChildren<FrontlightDlg*>().isEmpty());
        QCOMPARE(Platform::get()->getFrontlightLevel(), 51);
        QCOMPARE(most, 4);
        const QList<QByteArray> dropped = mark.lines("fld: dropped");
        QCOMPARE(dropped.size(), 1000 - 4);
        QCOMPARE(dropped.first(), QByteArray("fld: dropped, 4 front light dialogs are open already"));
    }

    // Only the whole word, as it stands, is a command.
    void exactMatching_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QString>("word"); // the command it is, empty for none
        for (const char* word : {"exit", "suspend", "dfu", "fld", "flt", "fl+", "fl-", "c-", "c+", "n+"})
            QTest::newRow(word) << QString(word) << QString(word);
        QTest::newRow("capital") << "Suspend"
                                 << "";
        QTest::newRow("upper case") << "EXIT"
                                    << "";
        QTest::newRow("leading space") << " suspend"
                                       << "";
        QTest::newRow("trailing space") << "dfu "
                                        << "";
        QTest::newRow("carriage return") << "flt\r"
                                         << "";
        QTest::newRow("line feed") << "exit\n"
                                   << "";
        QTest::newRow("prefix") << "fl"
                                << "";
        QTest::newRow("longer") << "fl++"
                                << "";
        QTest::newRow("two words") << "fl+ fl+"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("NUL inside") << QString::fromLatin1("c-\0", 3) << "";
        QTest::newRow("unknown") << "reboot"
                                 << "";
        QTest::newRow("outgoing word") << "resume"
                                       << "";
    }

    // Run while an application runs that has not asked for notices, so
    // that "n+" shows too.
    void exactMatching()
    {
        QFETCH(QString, msg);
        QFETCH(QString, word);
        startWaiter();
        // Mouse closed, keyboard open: both "c-" and "c+" show.
        InputServer::closeMouse();
        const Effects before = Effects::now(w.get());
        int dialogs = 0;
        ModalWatcher watcher([&](QWidget* dlg) {
            ++dialogs;
            dlg->close();
        });
        QVERIFY(QMetaObject::invokeMethod(w.get(), "pipeMsg", Qt::DirectConnection, Q_ARG(QString, msg)));
        QCOMPARE(Effects::now(w.get()), before.after(word));
        QCOMPARE(dialogs, word == "fld" ? 1 : 0);
        w->notifySuspend();
        QCOMPARE(notices(), word == "n+" ? QByteArray("suspend\n") : QByteArray());
        endWaiter();
    }

    void frontLightDialogByMessage()
    {
        ModalWatcher watcher([&](QWidget* dlg) { dlg->close(); });
        QVERIFY(QMetaObject::invokeMethod(w.get(), "pipeMsg", Qt::DirectConnection, Q_ARG(QString, "fld")));
        QCOMPARE(watcher.seen, QByteArray("FrontlightDlg"));
        QCOMPARE(watcher.count, 1);
    }

    // Bytes that make no command in between commands that do.
    void badInput()
    {
        const Effects before = Effects::now(w.get());
        sendAndSettle(QByteArray("flt\r\n")                       // CR LF leaves "flt\r"
                      + QByteArray("\x01\x02\xff\xfe\x00zz\n", 8) // binary
                      + QByteArray(3 * 1024 * 1024, 'd') + "\n"   // a line of megabytes
                      + "SUSPEND\n  \n\n");
        QCOMPARE(Effects::now(w.get()), before.after("fl+"));

        // Writers coming and going, one command each.
        const int sets = SimulatedPlatform::state().frontlightOnSets;
        for (int i = 0; i < 20; ++i)
            send("flt\n");
        QTRY_COMPARE(SimulatedPlatform::state().frontlightOnSets, sets + 20);
        QCOMPARE(Platform::get()->isFrontlightOn(), before.lightOn);
    }

    // A flood of 100,000 commands runs in order, to the last.
    void flood()
    {
        send(QByteArray("c-\nc+\n").repeated(50000) + "flt\n");
        QTRY_VERIFY_WITH_TIMEOUT(Platform::get()->isFrontlightOn(), 60000);
        QVERIFY(InputServer::isMouseOpen());
        QVERIFY(InputServer::isKeyboardOpen());
    }

    // Notices go out only while the application runs and after it asked.
    void noticesOnlyWhenAsked()
    {
        // Asked for, but nothing runs.
        send("n+\n");
        sendAndSettle("");
        w->notifySuspend();
        w->notifyResume();
        QCOMPARE(notices(), QByteArray());

        // The start clears the earlier request.
        startWaiter();
        w->notifySuspend();
        QCOMPARE(notices(), QByteArray());

        // Asked for while running.
        send("n+\n");
        sendAndSettle("");
        w->notifySuspend();
        QCOMPARE(notices(), QByteArray("suspend\n"));
        w->notifyResume();
        QCOMPARE(notices(), QByteArray("resume\n"));

        // Ended: the request stays, but nothing runs.
        endWaiter();
        w->notifySuspend();
        w->notifyResume();
        QCOMPARE(notices(), QByteArray());
    }

    // The application asks for notices itself through the pipe it inherits.
    void applicationAsks()
    {
        writeScript(work->path(), "ask.sh",
                    "echo n+ > \"$QUILLWORKS_FIFO1\"\n"
                    "echo $$ > \"$TEST_OUT/pid.tmp\"; mv \"$TEST_OUT/pid.tmp\" \"$TEST_OUT/pid\"\n"
                    "while [ ! -e \"$TEST_OUT/go\" ]; do sleep 0.02; done\n");
        writeCatalogue(QFile::encodeName("Ask=" + out("ask.sh") + "\n"));
        w.reset();
        w = makeWidget();
        settle();
        catalogueButtons(w.get()).value(0)->click();
        QTRY_VERIFY(QFile::exists(out("pid")));
        QTRY_COMPARE((w->notifySuspend(), notices()), QByteArray("suspend\n"));
        endWaiter();
    }

    // Nobody reads the outgoing pipe, or it is missing, or not a pipe: the
    // notice is lost and the launcher goes on.
    void outgoingWithoutReader()
    {
        startWaiter();
        send("n+\n");
        sendAndSettle("");
        ::close(fifo2Reader);
        fifo2Reader = -1;
        w->notifySuspend();
        w->notifyResume();

        QFile::remove(fifo2);
        w->notifySuspend();
        QVERIFY(!QFile::exists(fifo2));

        QVERIFY(writeFile(fifo2, ""));
        w->notifySuspend();
        QCOMPARE(readFile(fifo2), QByteArray());

        // A reader again: the next notice arrives, nothing stale before it.
        QFile::remove(fifo2);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo2).constData(), 0600), 0);
        fifo2Reader = ::open(QFile::encodeName(fifo2).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(fifo2Reader >= 0);
        w->notifyResume();
        QCOMPARE(notices(), QByteArray("resume\n"));
        endWaiter();
    }

    // A full outgoing pipe whose reader never reads does not block either.
    void outgoingFull()
    {
        startWaiter();
        send("n+\n");
        sendAndSettle("");
        for (int i = 0; i < 20000; ++i)
            w->notifySuspend();
        QVERIFY(notices().startsWith("suspend\nsuspend\n"));
        endWaiter();
    }

    // Without the variables, the window runs without pipes.
    void noPipes()
    {
        w.reset();
        qunsetenv("QUILLWORKS_FIFO1");
        qunsetenv("QUILLWORKS_FIFO2");
        w = makeWidget();
        settle();
        startWaiter();
        QVERIFY(QMetaObject::invokeMethod(w.get(), "pipeMsg", Qt::DirectConnection, Q_ARG(QString, "n+")));
        w->notifySuspend();
        QCOMPARE(notices(), QByteArray());
        endWaiter();
    }

    // The started application inherits both paths.
    void pathsReachTheApplication()
    {
        writeScript(work->path(), "env.sh", "env > \"$TEST_OUT/env\"\n");
        writeCatalogue(QFile::encodeName("Env=" + out("env.sh") + "\n"));
        w.reset();
        w = makeWidget();
        settle();
        catalogueButtons(w.get()).value(0)->click();
        QTRY_COMPARE(page(w.get()), 0);
        const QList<QByteArray> env = readFile(out("env")).split('\n');
        QVERIFY(env.contains("QUILLWORKS_FIFO1=" + QFile::encodeName(fifo1)));
        QVERIFY(env.contains("QUILLWORKS_FIFO2=" + QFile::encodeName(fifo2)));
    }
};

LAUNCHER_TEST_MAIN(PipeTest)
#include "tst_pipe.moc"
