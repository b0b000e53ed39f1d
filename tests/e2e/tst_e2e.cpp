// The launcher as a device runs it: the real binary on an X screen of its
// own, keys from xdotool (F1 is the power button, F2 the sleep cover), the
// pipes driven by launcherctl, a real suspend.sh and real applications.
// Every wait polls for a log line or a file, with a generous time limit.

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "E2eDevice.h"

namespace {

const int kWait = E2eDevice::kWait;

// The test wallpaper: four flat quarters, easy to recognise on a screenshot.
const QRgb kQuarterColours[4] = {qRgb(220, 30, 30), qRgb(30, 200, 40), qRgb(30, 60, 220), qRgb(240, 220, 20)};

QByteArray testWallpaper()
{
    QImage image(600, 800, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 300, 400, QColor(kQuarterColours[0]));
    p.fillRect(300, 0, 300, 400, QColor(kQuarterColours[1]));
    p.fillRect(0, 400, 300, 400, QColor(kQuarterColours[2]));
    p.fillRect(300, 400, 300, 400, QColor(kQuarterColours[3]));
    p.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool similar(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 8 && qAbs(qGreen(a) - qGreen(b)) <= 8 && qAbs(qBlue(a) - qBlue(b)) <= 8;
}

// True when the screen shows the test wallpaper over the whole screen: a
// few pixels of each quarter, well inside it.
bool showsWallpaper(const QImage& screen)
{
    if (screen.size() != QSize(600, 800))
        return false;
    const QPoint samples[4][3] = {{{40, 40}, {150, 200}, {260, 360}},
                                  {{340, 40}, {450, 200}, {560, 360}},
                                  {{40, 440}, {150, 600}, {260, 760}},
                                  {{340, 440}, {450, 600}, {560, 760}}};
    for (int q = 0; q < 4; ++q)
        for (const QPoint& pt : samples[q])
            if (!similar(screen.pixel(pt), kQuarterColours[q]))
                return false;
    return true;
}

// A script that records its runs, as a device's suspend script would
// put the device to sleep.
QByteArray recordingSuspendScript(const QString& runsFile)
{
    return "#!/bin/sh\n"
           "echo run >> '"
           + runsFile.toUtf8()
           + "'\n"
             "echo \"e2e suspend script pid $$\"\n"
             "sleep 0.3\n";
}

// Writes bytes into a pipe that has a reader, in one write.
bool writePipe(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

// Gone, or a zombie: the tests reap the orphans of the launcher's
// applications only at their end.
bool processGone(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.read(1024);
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

int lineCount(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().count('\n');
}

QString readText(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startAndAutorun();
    void pipeCommands();
    void powerButtonSleepAndWake();
    void sleepCover();
    void lightButton();
    void keysBehindAnApplication();
    void noticesToListener();
    void demoRoot();
    void exitThenCommand_data();
    void exitThenCommand();
    void terminationSignals_data();
    void terminationSignals();
    void sleepScreenOnTop();
    void manyLaunches();

private:
    // Starts the screen and the launcher; the test fails when they do not come up.
    void bringUp();
    // A small application that records how it was started, asks for
    // notices, and then runs until it is killed.
    void writeRecordingApp();

    std::unique_ptr<E2eDevice> dev;
};

void TestE2e::initTestCase()
{
    const QStringList missing = E2eDevice::missingTools();
    if (!missing.isEmpty())
        QSKIP(qPrintable("E2E-SKIP: missing " + missing.join(", ") + " (scripts/deps.sh installs them)"));
}

void TestE2e::init()
{
    dev.reset(new E2eDevice());
    // The settings a user has after a first start: a language chosen (no
    // language prompt) and the Debug log, which holds the lines we wait for.
    dev->writeSettings({{"lang", 0}, {"log_level", 2}});
}

void TestE2e::cleanup()
{
    if (QTest::currentTestFailed() && dev)
        dev->dumpLog();
    dev.reset();
}

void TestE2e::bringUp()
{
    QString why;
    QVERIFY2(dev->startScreen(&why), qPrintable(why));
    QVERIFY2(dev->startLauncher(&why), qPrintable(why));
}

void TestE2e::writeRecordingApp()
{
    dev->writeFile("app.sh",
                   "#!/bin/sh\n"
                   "cd \"$QUILLWORKS_ROOT\"\n"
                   "echo $$ > app.pid\n"
                   "for a in \"$@\"; do echo \"$a\"; done > app-args.txt\n"
                   "env | grep '^QUILLWORKS_' | sort > app-env.txt\n"
                   "printf 'n+\\n' > \"$QUILLWORKS_FIFO1\"\n"
                   "echo 'e2e app: asked for notices'\n"
                   "touch app-started\n"
                   "exec sleep 600\n",
                   true);
}

// Start-up order, the catalogue, autorun with the application's arguments
// and environment, and "exit" ending the launcher with code 0.
void TestE2e::startAndAutorun()
{
    writeRecordingApp();
    dev->writeFile("applications.ini", "[Apps]\nRecorder = app.sh --flag \"two words\"\nTrue=/bin/true\n");
    dev->writeSettings({{"autorun", "Recorder"}});
    bringUp();
    if (QTest::currentTestFailed())
        return;

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dev->path("app-started")), kWait);
    const QString root = dev->root();
    QVERIFY(dev->inOrder({"Sleep timeout: 10", "Added: Recorder -> " + root + "/app.sh --flag \"two words\"",
                          "Added: True -> /bin/true",
                          "Kobo version:", "Executing: " + root + "/app.sh --flag \"two words\""}));
    QCOMPARE(readText(dev->path("app-args.txt")), QString("--flag\ntwo words\n"));
    const QStringList env = readText(dev->path("app-env.txt")).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(env.contains("QUILLWORKS_LNG=en"), qPrintable(env.join(' ')));
    QVERIFY(env.contains("QUILLWORKS_LOG=2"));
    QVERIFY(env.contains("QUILLWORKS_FIFO1=" + dev->commandPipe()));
    QVERIFY(env.contains("QUILLWORKS_FIFO2=" + dev->noticePipe()));
    QTRY_VERIFY_WITH_TIMEOUT(dev->count("process >> e2e app: asked for notices") == 1, kWait);

    // "exit" while the application runs: the launcher ends, and the
    // application with it.
    const qint64 appPid = readText(dev->path("app.pid")).trimmed().toLongLong();
    QVERIFY(appPid > 0);
    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
    QVERIFY(::kill(pid_t(appPid), 0) != 0);
}

// Every command of the incoming pipe, sent with launcherctl, and the front
// light state stored at the exit and restored at the next start.
void TestE2e::pipeCommands()
{
    bringUp();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(dev->count("front_light_set_level( 0 )"), 1); // restored at start
    QCOMPARE(dev->count("front_light_set_on( 0 )"), 1);

    QCOMPARE(dev->launcherctl({"send", "fl+"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_level( 1 )"), 1, kWait);
    QCOMPARE(dev->launcherctl({"send", "fl+"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_level( 2 )"), 1, kWait);
    QCOMPARE(dev->launcherctl({"send", "fl-"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_level( 1 )"), 2, kWait);
    QCOMPARE(dev->launcherctl({"send", "flt"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 1 )"), 1, kWait);

    // Neither has a visible effect here; the launcher takes the next
    // command as before.
    QCOMPARE(dev->launcherctl({"send", "dfu"}), 0);
    QByteArray err;
    QCOMPARE(dev->launcherctl({"send", "Exit"}, &err), 0);
    QVERIFY(err.contains("warning"));
    QCOMPARE(dev->launcherctl({"send", "n+"}), 0);

    // "fld": the front light dialog opens above the list; a key release
    // closes it (not Escape: its press would close the dialog and its
    // release then reach the list, which closes on Escape).
    const int windows = dev->visibleLauncherWindows();
    QVERIFY(windows >= 1);
    QCOMPARE(dev->launcherctl({"send", "fld"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->visibleLauncherWindows(), windows + 1, kWait);
    QVERIFY(dev->xdotool({"key", "x"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->visibleLauncherWindows(), windows, kWait);
    QVERIFY(dev->launcherRunning());

    // "suspend": asleep with the light off; the power button wakes the
    // device and the light comes back on.
    QCOMPARE(dev->launcherctl({"send", "suspend"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Suspending...reason: Fifo, battery:"), 1, kWait);
    QCOMPARE(dev->count("Change state: Active -> Fifo -> Suspended"), 1);
    QCOMPARE(dev->count("front_light_set_on( 0 )"), 2);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Change state: Suspended -> PowerBtn -> Active"), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 1 )"), 2, kWait);

    // "c-": the launcher reads no keys, so the power button does nothing
    // until "c+". Each "flt" after a command shows, by its log line, that
    // the command before it has been handled.
    QCOMPARE(dev->launcherctl({"send", "c-"}), 0);
    QCOMPARE(dev->launcherctl({"send", "flt"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 0 )"), 3, kWait);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QCOMPARE(dev->launcherctl({"send", "flt"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 1 )"), 3, kWait);
    QCOMPARE(dev->launcherctl({"send", "c+"}), 0);
    QCOMPARE(dev->launcherctl({"send", "flt"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 0 )"), 4, kWait);
    QCOMPARE(dev->count("Power button"), 1);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Change state: Active -> PowerBtn -> Suspended"), 1, kWait);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Resumed. battery:"), 2, kWait);
    QCOMPARE(dev->count("Change state: Suspended -> PowerBtn -> Active"), 2);
    QCOMPARE(dev->launcherctl({"send", "flt"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 1 )"), 4, kWait);

    // "exit": code 0, the light's level and state stored...
    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
    QCOMPARE(dev->setting("frontlight_level").toInt(), 1);
    QCOMPARE(dev->setting("frontlight_on").toInt(), 1);
    QCOMPARE(dev->launcherctl({"send", "fl+"}), 6); // nobody reads the pipe now

    // ... and restored at the next start, which Escape ends as well.
    const int from = dev->logLineCount();
    QString why;
    QVERIFY2(dev->startLauncher(&why), qPrintable(why));
    QVERIFY(dev->inOrder({"front_light_set_level( 1 )", "front_light_set_on( 1 )", "Kobo version:"}, from));
    QVERIFY(dev->xdotool({"key", "Escape"}));
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

// The power button puts the device to sleep with the wallpaper on the whole
// screen and the suspend script running (again after each end), and wakes it.
void TestE2e::powerButtonSleepAndWake()
{
    const QString runs = dev->path("suspend-runs.txt");
    dev->writeFile("suspend.sh", recordingSuspendScript(runs), true);
    dev->writeFile("sleep/quarters.png", testWallpaper());
    bringUp();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dev->inOrder({"Wallpapers count: 1", "Kobo version:"}));
    QVERIFY(!showsWallpaper(dev->screenshot()));

    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Suspending...reason: PowerBtn, battery:"), 1, kWait);
    QVERIFY(dev->inOrder({"Power button", "Change state: Active -> PowerBtn -> Suspended", "front_light_set_on( 0 )",
                          "Screensaver image: " + dev->path("sleep/quarters.png"), "suspend.sh: started",
                          "Suspending...reason: PowerBtn, battery:"}));
    QVERIFY(E2eDevice::waitUntil([this] { return showsWallpaper(dev->screenshot()); }));

    // The script ends after a moment and is started again while asleep.
    QTRY_VERIFY_WITH_TIMEOUT(lineCount(runs) >= 2, kWait);
    QVERIFY(dev->count("suspend.sh >> e2e suspend script pid") >= 1);

    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Resumed. battery:"), 1, kWait);
    QVERIFY(dev->inOrder({"Change state: Active -> PowerBtn -> Suspended",
                          "Change state: Suspended -> PowerBtn -> Active", "Resumed. battery:"}));
    QVERIFY(E2eDevice::waitUntil([this] { return !showsWallpaper(dev->screenshot()); }));
    // Not started again once awake: every start has its end, and the
    // script saw as many runs as were started.
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("suspend.sh: finished"), dev->count("suspend.sh: started"), kWait);
    QCOMPARE(lineCount(runs), dev->count("suspend.sh: started"));

    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

// The sleep cover: closing sleeps, opening wakes; the power button while it
// is closed wakes the device only for it to go back to sleep.
void TestE2e::sleepCover()
{
    const QString runs = dev->path("suspend-runs.txt");
    dev->writeFile("suspend.sh", recordingSuspendScript(runs), true);
    bringUp();
    if (QTest::currentTestFailed())
        return;

    QVERIFY(dev->xdotool({"keydown", "F2"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Suspending...reason: SleepCoverPressed"), 1, kWait);
    QVERIFY(dev->inOrder({"Sleep cover button pressed", "Change state: Active -> SleepCoverPressed -> Suspended",
                          "Suspending...reason: SleepCoverPressed"}));
    QVERIFY(dev->xdotool({"keyup", "F2"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Resumed. battery:"), 1, kWait);
    QVERIFY(dev->inOrder({"Sleep cover button released", "Change state: Suspended -> SleepCoverReleased -> Active",
                          "Resumed. battery:"}));

    // Cover closed, then the power button: awake for a moment only.
    const int from = dev->logLineCount();
    QVERIFY(dev->xdotool({"keydown", "F2"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Suspending...reason: SleepCoverPressed"), 2, kWait);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Suspending...reason: SleepCoverPressed"), 3, kWait);
    QVERIFY(dev->inOrder({"Power button", "Change state: Suspended -> PowerBtn -> Active", "Resumed. battery:",
                          "Sleep cover button pressed", "Change state: Active -> SleepCoverPressed -> Suspended",
                          "Suspending...reason: SleepCoverPressed"},
                         from));
    QVERIFY(dev->xdotool({"keyup", "F2"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Resumed. battery:"), 3, kWait);
    QCOMPARE(dev->count("Change state: Suspended -> SleepCoverReleased -> Active"), 2);
    QVERIFY(lineCount(runs) >= 3);

    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

// The light button (no key on a PC keyboard; xdotool has its name) toggles
// the front light on release.
void TestE2e::lightButton()
{
    bringUp();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dev->xdotool({"key", "XF86BrightnessAdjust"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 1 )"), 1, kWait);
    QVERIFY(dev->inOrder({"Kobo version:", "Light button", "front_light_set_on( 1 )"}));
    QVERIFY(dev->xdotool({"key", "XF86BrightnessAdjust"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 0 )"), 2, kWait);
    QCOMPARE(dev->count("Light button"), 2);

    QVERIFY(dev->xdotool({"key", "Escape"}));
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
    QCOMPARE(dev->setting("frontlight_on").toInt(), 0);
}

// The demo application in front, with the keyboard focus: the light button
// still reaches the launcher, and typing into the
// application counts as activity, so the device stays awake while the user
// types and goes to sleep once the typing stops. A "minute" of
// "sleep_timeout" lasts 4 s here.
void TestE2e::keysBehindAnApplication()
{
    QVERIFY(QFile::copy(DEMOAPP_PATH, dev->path("quillworks-demo")));
    dev->writeFile("applications.ini", "Demo = quillworks-demo\n");
    dev->writeSettings({{"autorun", "Demo"}, {"sleep_timeout", 1}});
    dev->setEnvironment("QUILLWORKS_MINUTE_MS", "4000");
    bringUp();
    if (QTest::currentTestFailed())
        return;
    // Shift, harmless in every window, once a second keeps the device awake
    // until the typing starts, however slowly the application comes up.
    QElapsedTimer sinceKey;
    sinceKey.start();
    auto keepAwake = [&] {
        if (sinceKey.elapsed() >= 1000) {
            dev->xdotool({"key", "shift"});
            sinceKey.restart();
        }
    };
    QVERIFY(E2eDevice::waitUntil([&] {
        keepAwake();
        const qint64 pid = dev->focusedWindowPid();
        return dev->count("quillworks-demo: sent n+") == 1 && pid > 0 && pid != dev->launcherPid();
    }));

    QVERIFY(dev->xdotool({"key", "XF86BrightnessAdjust"}));
    QVERIFY(E2eDevice::waitUntil([&] {
        keepAwake();
        return dev->count("front_light_set_on( 1 )") == 1;
    }));
    QCOMPARE(dev->count("Light button"), 1);

    // A key a second for three "minutes": never asleep meanwhile.
    for (int i = 0; i < 12; ++i) {
        QVERIFY(dev->xdotool({"key", i % 2 ? "Up" : "Down"}));
        QTest::qWait(1000);
    }
    QCOMPARE(dev->count("Change state:"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Change state: Active -> Timeout -> Suspended"), 1, kWait);
    QVERIFY(dev->count("Sleep timeout: 1") == 1);

    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

// Notices reach "launcherctl listen" once the running application asked
// for them; a listener ends cleanly on Ctrl+C.
void TestE2e::noticesToListener()
{
    writeRecordingApp();
    dev->writeFile("applications.ini", "Recorder = app.sh\n");
    dev->writeSettings({{"autorun", "Recorder"}});
    QString why;
    QVERIFY2(dev->startScreen(&why), qPrintable(why));

    QProcess listener;
    listener.setProcessEnvironment(dev->environment());
    listener.start(LAUNCHERCTL_PATH, {"listen"});
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += listener.readAllStandardError()).contains("listening on"), kWait);

    QVERIFY2(dev->startLauncher(&why), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dev->path("app-started")), kWait);
    // "n+" went into the pipe before "suspend" does: the launcher reads
    // them in this order.
    QCOMPARE(dev->launcherctl({"send", "suspend"}), 0);
    QByteArray out;
    QTRY_COMPARE_WITH_TIMEOUT(out += listener.readAllStandardOutput(), QByteArray("suspend\n"), kWait);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(out += listener.readAllStandardOutput(), QByteArray("suspend\nresume\n"), kWait);

    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);

    QCOMPARE(::kill(pid_t(listener.processId()), SIGINT), 0);
    QVERIFY(listener.waitForFinished(kWait));
    QCOMPARE(listener.exitStatus(), QProcess::NormalExit);
    QCOMPARE(listener.exitCode(), 0);
}

// The demo device root as shipped: its catalogue names programs that are
// there, the demo application starts from the list with a key, asks for
// notices and receives them; the shell script entry runs and returns.
void TestE2e::demoRoot()
{
    const QDir source(DEMO_ROOT_SOURCE);
    QVERIFY(source.exists("applications.ini"));
    QVERIFY(QProcess::execute("cp", {"-R", source.path() + "/.", dev->root()}) == 0);
    QVERIFY(QFile::copy(DEMOAPP_PATH, dev->path("quillworks-demo")));
    dev->writeSettings({{"lang", 0}, {"log_level", 2}});

    // Every relative command of the catalogue names an executable file of
    // the root: nothing in it depends on where the repository lies.
    const QString catalogue = readText(dev->path("applications.ini"));
    QStringList names;
    for (const QString& line : catalogue.split('\n')) {
        const QStringList parts = line.split('=');
        if (parts.size() < 2)
            continue;
        names << parts.at(0).trimmed();
        const QString program = parts.at(1).trimmed().split(' ').first();
        QVERIFY2(!program.startsWith('/'), qPrintable(line));
        const QFileInfo info(dev->path(program));
        QVERIFY2(info.isFile() && info.isExecutable(), qPrintable(line));
    }
    QVERIFY(names.size() >= 3);
    QVERIFY(names.first().contains("Demo"));

    bringUp();
    if (QTest::currentTestFailed())
        return;
    // The first entry has the focus: a key starts it.
    QVERIFY(dev->xdotool({"key", "space"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("Executing: " + dev->path("quillworks-demo")), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("quillworks-demo: sent n+"), 1, kWait);
    // The power button reaches the launcher while the application's window
    // has the focus, as on a device.
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("quillworks-demo: received suspend"), 1, kWait);
    QVERIFY(dev->xdotool({"key", "F1"}));
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("quillworks-demo: received resume"), 1, kWait);
    QCOMPARE(dev->count("Change state: Active -> PowerBtn -> Suspended"), 1);
    // Asleep on the application's request; "exit" then ends the launcher.
    QCOMPARE(dev->launcherctl({"send", "suspend"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("quillworks-demo: received suspend"), 2, kWait);
    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);

    // The script entry, started at start-up: it prints and ends, the list
    // comes back and takes a key again.
    const QString script = names.last();
    dev->writeSettings({{"autorun", script}});
    QString why;
    QVERIFY2(dev->startLauncher(&why), qPrintable(why));
    QTRY_VERIFY_WITH_TIMEOUT(dev->count("process >> Hello from a shell script") == 1, kWait);
    QVERIFY(dev->xdotool({"key", "Escape"}));
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

void TestE2e::exitThenCommand_data()
{
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("runs");
    // The race was lost in most runs (exit+suspend) or about one in three
    // (exit+fld): this many runs all passing is no chance.
    QTest::newRow("suspend") << QByteArray("suspend") << 10;
    QTest::newRow("fld") << QByteArray("fld") << 5;
}

// "exit" with another command right behind it, in one write: the launcher
// ends with code 0 every time; the second command starts no sleep, no
// script and no dialog.
void TestE2e::exitThenCommand()
{
    QFETCH(QByteArray, second);
    QFETCH(int, runs);
    const QString scriptRuns = dev->path("suspend-runs.txt");
    dev->writeFile("suspend.sh", recordingSuspendScript(scriptRuns), true);
    QString why;
    QVERIFY2(dev->startScreen(&why), qPrintable(why));
    for (int run = 0; run < runs; ++run) {
        QVERIFY2(dev->startLauncher(&why), qPrintable(why));
        QVERIFY(writePipe(dev->commandPipe(), "exit\n" + second + "\n"));
        QCOMPARE(dev->waitForLauncherExit(kWait), 0);
    }
    QCOMPARE(dev->count("Suspending..."), 0);
    QCOMPARE(lineCount(scriptRuns), 0);
    QCOMPARE(dev->count("Change state"), 0);
}

void TestE2e::terminationSignals_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A termination signal ends the launcher as "exit" does: the front light
// state stored, the running application ended, exit code 0.
void TestE2e::terminationSignals()
{
    QFETCH(int, signalNumber);
    writeRecordingApp();
    dev->writeFile("applications.ini", "Recorder = app.sh\n");
    dev->writeSettings({{"autorun", "Recorder"}, {"frontlight_level", 10}});
    bringUp();
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dev->path("app-started")), kWait);
    const qint64 appPid = readText(dev->path("app.pid")).trimmed().toLongLong();
    QVERIFY(appPid > 0);

    for (int i = 0; i < 5; ++i)
        QCOMPARE(dev->launcherctl({"send", "fl+"}), 0);
    QCOMPARE(dev->launcherctl({"send", "flt"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->count("front_light_set_on( 1 )"), 1, kWait);
    QCOMPARE(dev->count("front_light_set_level( 15 )"), 1);

    QCOMPARE(::kill(pid_t(dev->launcherPid()), signalNumber), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
    QCOMPARE(dev->setting("frontlight_level").toInt(), 15);
    QCOMPARE(dev->setting("frontlight_on").toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(appPid), kWait);
    QCOMPARE(dev->count(QString("Signal %1 received: ending").arg(signalNumber)), 1);
}

// The sleep screen covers everything at every sleep, whatever window was
// opened since the last one: an application's, the settings dialog, a
// front light dialog. The front light dialog comes up above an
// application as well.
void TestE2e::sleepScreenOnTop()
{
    dev->writeFile("suspend.sh", recordingSuspendScript(dev->path("suspend-runs.txt")), true);
    dev->writeFile("sleep/quarters.png", testWallpaper());
    dev->writeFile("demo.sh",
                   "#!/bin/sh\n"
                   "echo $$ > \"$QUILLWORKS_ROOT/demo.pid\"\n"
                   "exec '"
                       + QByteArray(DEMOAPP_PATH) + "'\n",
                   true);
    dev->writeFile("applications.ini", "Demo = demo.sh\n");
    bringUp();
    if (QTest::currentTestFailed())
        return;

    int sleeps = 0;
    // One sleep and wake-up: the wallpaper covers the screen while asleep.
    auto sleepAndWake = [&](const char* what) {
        ++sleeps;
        QCOMPARE(dev->launcherctl({"send", "suspend"}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dev->count("Suspending...reason: Fifo"), sleeps, kWait);
        QVERIFY2(E2eDevice::waitUntil([this] { return showsWallpaper(dev->screenshot()); }), what);
        QVERIFY(dev->xdotool({"key", "F1"}));
        QTRY_COMPARE_WITH_TIMEOUT(dev->count("Resumed. battery:"), sleeps, kWait);
        QVERIFY(E2eDevice::waitUntil([this] { return !showsWallpaper(dev->screenshot()); }));
    };

    sleepAndWake("the list");
    if (QTest::currentTestFailed())
        return;

    // An application's window, opened after the first sleep.
    QVERIFY(dev->xdotool({"key", "space"}));
    QVERIFY(E2eDevice::waitUntil([this] { return dev->windowShown("Quillworks demo"); }));
    QTRY_COMPARE_WITH_TIMEOUT(dev->topWindowName(), QString("Quillworks demo"), kWait);
    sleepAndWake("an application");
    if (QTest::currentTestFailed())
        return;

    // "fld" over the application: the dialog is on top.
    QCOMPARE(dev->launcherctl({"send", "fld"}), 0);
    QTRY_COMPARE_WITH_TIMEOUT(dev->topWindowName(), QString("Frontlight"), kWait);
    sleepAndWake("a front light dialog over an application");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(dev->xdotool({"search", "--onlyvisible", "--name", "^Frontlight$", "windowfocus", "--sync", "key", "x"}));
    QVERIFY(E2eDevice::waitUntil([this] { return !dev->windowShown("Frontlight"); }));

    // The settings dialog, opened after the application has ended.
    const qint64 demoPid = readText(dev->path("demo.pid")).trimmed().toLongLong();
    QVERIFY(demoPid > 0);
    QCOMPARE(::kill(pid_t(demoPid), SIGTERM), 0);
    QVERIFY(E2eDevice::waitUntil([this] { return !dev->windowShown("Quillworks demo"); }));
    QVERIFY(dev->xdotool({"search", "--onlyvisible", "--name", "^Launcher$", "windowfocus", "--sync"}));
    QVERIFY(dev->xdotool({"key", "Tab", "space"}));
    QVERIFY(E2eDevice::waitUntil([this] { return dev->windowShown("Settings"); }));
    QTRY_COMPARE_WITH_TIMEOUT(dev->topWindowName(), QString("Settings"), kWait);
    sleepAndWake("the settings dialog");
    if (QTest::currentTestFailed())
        return;
    // The dialog is back on top and still works.
    QTRY_COMPARE_WITH_TIMEOUT(dev->topWindowName(), QString("Settings"), kWait);

    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

// 200 launches from the list, each application ending by itself and
// leaving a program running: the launcher ends every one of those, and its
// own descriptors stay as many as before.
void TestE2e::manyLaunches()
{
    dev->writeFile("leave.sh",
                   "#!/bin/sh\n"
                   "sleep 600 &\n"
                   "echo $! >> \"$QUILLWORKS_ROOT/left.txt\"\n",
                   true);
    dev->writeFile("applications.ini", "Leave = leave.sh\n");
    bringUp();
    if (QTest::currentTestFailed())
        return;
    const QString fds = QString("/proc/%1/fd").arg(dev->launcherPid());
    const int fdsBefore = QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot).size();

    const QString ended = "The application left programs running: ending them";
    for (int i = 1; i <= 200; ++i) {
        // The first entry of the list, at the top of the screen.
        QVERIFY(dev->xdotool({"mousemove", "300", "20", "click", "1"}));
        QElapsedTimer timer;
        timer.start();
        while (dev->count(ended) < i && timer.elapsed() < kWait)
            QTest::qWait(10);
        QVERIFY2(dev->count(ended) == i, qPrintable(QString("launch %1").arg(i)));
    }
    QCOMPARE(dev->count("Executing: "), 200);

    const QList<QByteArray> left = QByteArray(readText(dev->path("left.txt")).toLatin1()).split('\n');
    QCOMPARE(left.size(), 201);
    QByteArray running;
    const bool allGone = E2eDevice::waitUntil([&] {
        running.clear();
        for (const QByteArray& pid : left)
            if (!pid.isEmpty() && !processGone(pid.toLongLong()))
                running += readText(QString("/proc/%1/stat").arg(QString(pid))).toLatin1().left(80) + "; ";
        return running.isEmpty();
    });
    QVERIFY2(allGone, running.constData());
    QCOMPARE(QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot).size(), fdsBefore);
    QCOMPARE(dev->count("SIGKILL"), 0);

    QCOMPARE(dev->launcherctl({"send", "exit"}), 0);
    QCOMPARE(dev->waitForLauncherExit(kWait), 0);
}

QTEST_MAIN(TestE2e)
#include "tst_e2e.moc"
