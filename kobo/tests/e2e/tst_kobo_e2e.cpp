// The real launcher on the kobo platform, drawing into the fake Kobo
// framebuffer: what the panel shows, and which refreshes were asked for.

#include "FakeKobo.h"
#include "OrphanReaper.h"
#include "KoboModels.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QPainter>
#include <QRegion>
#include <QRegularExpression>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

const int kWait = 30000; // generous: the sanitizer build is slow

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Share of the picture's pixels darker than mid grey.
double darkShare(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    qint64 dark = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            dark += line[x] < 128;
    }
    return double(dark) / (qint64(grey.width()) * grey.height());
}

// The area of a refresh line of the fake's log; empty when it names none.
QRect refreshArea(const QString& line)
{
    const QRegularExpressionMatch m = QRegularExpression(" x=(\\d+) y=(\\d+) w=(\\d+) h=(\\d+) ").match(line);
    if (!m.hasMatch())
        return QRect();
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// True when the two pictures differ nowhere outside the area.
bool sameOutside(QImage a, QImage b, const QRect& area)
{
    QPainter(&a).fillRect(area, Qt::black);
    QPainter(&b).fillRect(area, Qt::black);
    return a == b;
}

// Polls condition until it holds or timeoutMs have passed by the clock
// (QTRY_* counts its steps, and reading a picture takes a while).
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWait)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The models the same test runs on: a Clara HD (mxcfb) and the two
// Allwinner ones, whose pixels go through ION and the display engine.
struct ModelRow
{
    const char* name;
    const char* product;
    int id;
    int width, height;
    const char* driver;
};
const ModelRow kModelRows[] = {
    {"Clara HD", "nova", 376, 1072, 1448, "mxcfb2"},
    {"Sage", "cadmus", 383, 1440, 1920, "sunxi"},
    {"Elipsa", "europa", 387, 1404, 1872, "sunxi"},
};

} // namespace

class TestKoboE2e : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startShowsList_data();
    void startShowsList();
    void sleepAndWake_data();
    void sleepAndWake();
    void dfuMeansNoFlash();
    void applicationOwnsScreen_data() { addModelRows(); }
    void applicationOwnsScreen();
    void applicationEndBringsListBack_data() { addModelRows(); }
    void applicationEndBringsListBack();
    void powerKeyOnItsOwnDevice();
    void applicationPictureBackAfterSleep_data() { addModelRows(); }
    void applicationPictureBackAfterSleep();
    void pageTurnFlashes_data() { addModelRows(); }
    void pageTurnFlashes();
    void tapStartsApplication_data();
    void tapStartsApplication();
    void inputClosedAndReopened();
    void inputBackAfterApplicationEnd();
    void missingInputDevices();
    void badFramebuffer_data();
    void badFramebuffer();
    void unknownModel();
    void completionWait_data();
    void completionWait();
    void applicationChangesDepth();
    void applicationTurnsScreen();
    void mappingFailsAfterApplication();
    void allwinnerTurnsPicture_data();
    void allwinnerTurnsPicture();
    void batteryEmptyPowersOff();
    void batteryReadings_data();
    void batteryReadings();
    void batteryFallsWhileApplicationRuns();
    void batteryEmptyAtWake();
    void alarmWakePowersOff();
    void stalledBatteryReadKeepsKeys();
    void statusLineRefresh();

private:
    // The same test on a Clara HD (mxcfb) and on the two Allwinner models,
    // whose pixels go through ION and the display engine.
    void addModelRows();
    // Its columns, for a table that adds more.
    void addModelColumns();
    // The device of the current row of addModelRows().
    void makeModelDevice();
    // Its key device at event0, sending codes.
    void makeModelKeys(const QVector<int>& codes);
    // A device root (also the launcher's root folder) for the model.
    void makeDevice(const QString& product, int id, const FakeKobo::Panel& panel);
    // A catalogue of two entries whose first, "One", leaves one-started in
    // the root folder: what a tap has started.
    void writeTapCatalogue();
    // Starts the launcher; waits for its start-up line and, unless told
    // otherwise, for its first refresh.
    void startLauncher(bool waitForDrawing = true);
    // Sends a command through the launcher's pipe.
    void send(const QString& command);
    // Ends the launcher with "exit"; its exit code must be 0.
    void stopLauncher();
    int count(const QString& text) const;
    QString log() const { return readText(root + "/launcher.log"); }
    // Refresh lines of the fake's log of one process.
    QStringList refreshesOf(qint64 pid, int fromLine = 0) const;
    void savePicture(const QString& name) const;
    // Starts the launcher with the demo application, drawing with the kobo
    // platform, as its autorun; returns once the application's pid is known.
    void startDrawingApp();
    // Starts the launcher with a shell script as its autorun application;
    // body runs after the script has written its pid to app.pid.
    void startScriptApp(const QByteArray& body);

    // A suspend.sh that leaves a mark and sleeps until it is stopped.
    void writeSuspendScript();
    // Presses and releases a key on a key device's FIFO.
    void pressKey(int code, const QString& device = QStringLiteral("event0"));
    // Whether the launcher has the key device open now.
    bool keyDeviceOpen() const;
    // The battery of the Clara HD (mc13892_bat): its status file and its
    // capacity, as a file or, when fifo is set, as a FIFO that answers one
    // read per feedBattery().
    void makeBattery(const QByteArray& status, const QByteArray& capacity, bool fifo = false);
    QString batteryPath(const char* name) const;
    // Answers the launcher's next read of the capacity FIFO (waiting for it).
    void feedBattery(const QByteArray& capacity);
    // A poweroff.sh that keeps the settings and the panel as they were when
    // it ran, and leaves a mark.
    void writePowerOffScript();
    // The launcher's exit after a power-off: status 0, poweroff.sh ran once.
    void checkPoweredOff();

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<FakeKobo> fake;
    QString root;
    QProcess launcher;
    QProcessEnvironment extraEnv;
    qint64 launcherPid = 0;
    FakeKobo::Panel claraHD;
};

void TestKoboE2e::initTestCase()
{
    // What the launcher leaves when cleanup() kills it (the application,
    // suspend.sh's sleep) comes to this test, which ends it.
    QVERIFY(OrphanReaper::adopt());
}

void TestKoboE2e::init()
{
    claraHD.width = 1072;
    claraHD.height = 1448;
    tmp.reset(new QTemporaryDir());
    root = tmp->path();
    // A user's settings after a first start: no language prompt, and the
    // Debug log, which holds the lines waited for.
    QSettings s(root + "/launcher.ini", QSettings::IniFormat);
    s.setValue("lang", 0);
    s.setValue("log_level", 2);
    // The clock would change the list at the turn of a minute: tests that
    // compare pictures or count refreshes want the same list throughout.
    s.setValue("status_line", 0);
    s.sync();
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::WriteOnly));
    apps.write("One = /bin/true\nTwo = /bin/true\nThree = /bin/true\n");
}

void TestKoboE2e::cleanup()
{
    if (QTest::currentTestFailed()) {
        qWarning("launcher log:\n%s", qPrintable(log().right(4000)));
        if (fake)
            qWarning("fake log:\n%s", qPrintable(fake->ioctlLog().join('\n').right(3000)));
    }
    if (launcher.state() != QProcess::NotRunning) {
        launcher.kill();
        launcher.waitForFinished(kWait);
    }
    // The application and suspend.sh's sleep, which the launcher started
    // and would leave running: this test is their reaper, and ends them.
    OrphanReaper::endAll();
    fake.reset();
    tmp.reset();
    extraEnv.clear();
}

void TestKoboE2e::makeDevice(const QString& product, int id, const FakeKobo::Panel& panel)
{
    fake.reset(new FakeKobo(root, panel, product, id));
}

void TestKoboE2e::addModelColumns()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("driver");
}

void TestKoboE2e::addModelRows()
{
    addModelColumns();
    for (const ModelRow& m : kModelRows)
        QTest::newRow(m.name) << m.product << m.id << m.width << m.height << m.driver;
}

void TestKoboE2e::makeModelDevice()
{
    QFETCH(QString, product);
    QFETCH(int, id);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, driver);
    FakeKobo::Panel panel;
    panel.width = width;
    panel.height = height;
    panel.driver = driver;
    if (driver == QLatin1String("sunxi")) {
        // What their fb0 reports: 32 bits, of no use for drawing.
        panel.bpp = 32;
        panel.grey = false;
    }
    makeDevice(product, id, panel);
}

void TestKoboE2e::makeModelKeys(const QVector<int>& codes)
{
    QFETCH(QString, product);
    // The Elipsa's keys are not at event0 by its table: a device found by
    // what it sends.
    if (product == QLatin1String("europa"))
        QVERIFY(fake->makeKeyDevice("event0", "ntx_event0", codes));
    else
        QVERIFY(fake->makeInputFifo("event0"));
}

void TestKoboE2e::startLauncher(bool waitForDrawing)
{
    QProcessEnvironment env = fake->environment(QProcessEnvironment::systemEnvironment());
    env.insert("QUILLWORKS_ROOT", root);
    env.insert("QUILLWORKS_FIFO1", root + "/launcher.in");
    env.insert("QUILLWORKS_FIFO2", root + "/launcher.out");
    env.insert(extraEnv);
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::SeparateChannels);
    launcher.setStandardOutputFile(root + "/launcher-output.txt");
    launcher.start(LAUNCHER_PATH, QStringList());
    QVERIFY2(launcher.waitForStarted(kWait), qPrintable(launcher.errorString()));
    launcherPid = launcher.processId();
    // Up once it has logged its start and drawn.
    QVERIFY(waitUntil([&] { return count("Kobo version:") == 1; }));
    if (waitForDrawing)
        QVERIFY(waitUntil([&] { return refreshesOf(launcherPid).size() >= 1; }));
}

void TestKoboE2e::send(const QString& command)
{
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLWORKS_FIFO1", root + "/launcher.in");
    env.insert("QUILLWORKS_FIFO2", root + "/launcher.out");
    ctl.setProcessEnvironment(env);
    ctl.start(LAUNCHERCTL_PATH, {"send", command});
    QVERIFY(ctl.waitForFinished(kWait));
    QCOMPARE(ctl.exitCode(), 0);
}

void TestKoboE2e::stopLauncher()
{
    send("exit");
    QVERIFY(launcher.waitForFinished(kWait));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
}

int TestKoboE2e::count(const QString& text) const
{
    return log().count(text);
}

QStringList TestKoboE2e::refreshesOf(qint64 pid, int fromLine) const
{
    QStringList out;
    const QString tag = QStringLiteral(" pid=%1 ").arg(pid);
    for (const QString& line : fake->ioctlLog().mid(fromLine))
        if (line.startsWith("update ") && line.contains(tag))
            out << line;
    return out;
}

void TestKoboE2e::savePicture(const QString& name) const
{
    // Beside the test program, for a look after a run.
    fake->screen().save(QDir::currentPath() + "/kobo-e2e-" + name + ".png");
}

void TestKoboE2e::startShowsList_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QString>("driver");

    QTest::newRow("Touch 2.0, 167 dpi, mxcfb v1") << "pika" << 372 << 600 << 800 << 8 << "mxcfb1";
    QTest::newRow("Clara HD, 300 dpi, mxcfb v2") << "nova" << 376 << 1072 << 1448 << 8 << "mxcfb2";
    QTest::newRow("Glo, 16 bpp") << "kraken" << 330 << 758 << 1024 << 16 << "mxcfb1";
    QTest::newRow("Clara BW, 32 bpp, hwtcon") << "spaBW" << 391 << 1072 << 1448 << 32 << "hwtcon";
    QTest::newRow("Sage, sunxi") << "cadmus" << 383 << 1440 << 1920 << 32 << "sunxi";
    QTest::newRow("Elipsa, sunxi") << "europa" << 387 << 1404 << 1872 << 32 << "sunxi";
}

// The list on the panel after one flashing full refresh, and nothing else.
void TestKoboE2e::startShowsList()
{
    QFETCH(QString, product);
    QFETCH(int, id);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, bpp);
    QFETCH(QString, driver);
    FakeKobo::Panel panel;
    panel.width = width;
    panel.height = height;
    panel.bpp = bpp;
    panel.grey = bpp == 8;
    panel.driver = driver;
    makeDevice(product, id, panel);
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    stopLauncher();

    const QStringList refreshes = refreshesOf(launcherPid);
    QCOMPARE(refreshes.size(), 1);
    QVERIFY2(refreshes.first().startsWith(QStringLiteral("update %1 ").arg(driver)), qPrintable(refreshes.first()));
    // The changed pixels: the whole screen, but for an edge that was
    // already dark in the empty framebuffer. GC16 is 2 on i.MX and
    // MediaTek, 4 on Allwinner.
    const int gc16 = driver == QLatin1String("sunxi") ? 4 : 2;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(" w=(\\d+) h=(\\d+) waveform=%1 mode=full .*FLASH$").arg(gc16))
            .match(refreshes.first());
    QVERIFY2(m.hasMatch(), qPrintable(refreshes.first()));
    QVERIFY(m.captured(1).toInt() >= width - 2 && m.captured(2).toInt() >= height - 2);

    const QImage screen = fake->screen();
    QCOMPARE(screen.size(), QSize(width, height));
    // White with the dark text and frames of the list: not blank, not black.
    const double dark = darkShare(screen);
    QVERIFY2(dark > 0.002 && dark < 0.3, qPrintable(QString::number(dark)));
    savePicture(product);
}

void TestKoboE2e::sleepAndWake_data()
{
    addModelColumns();
    QTest::addColumn<QString>("trigger");

    for (const ModelRow& m : kModelRows) {
        QTest::addRow("%s, \"suspend\" on the pipe", m.name)
            << m.product << m.id << m.width << m.height << m.driver << "pipe";
        QTest::addRow("%s, power key", m.name) << m.product << m.id << m.width << m.height << m.driver << "power key";
    }
}

// The sleep screen is a flashing full refresh, and suspend.sh runs; the
// power key (KEY_POWER through the key device) then brings the list back,
// with a flash.
void TestKoboE2e::sleepAndWake()
{
    QFETCH(QString, trigger);
    QFETCH(QString, product);
    makeModelDevice();
    makeModelKeys({116});
    writeSuspendScript();
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    const QImage list = fake->screen();
    int before = fake->ioctlLog().size();
    if (trigger == "pipe")
        send("suspend");
    else
        pressKey(116);
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    QVERIFY(waitUntil([&] { return fake->flashes(before) == 1; }));
    QVERIFY(fake->screen() != list);
    savePicture("sleep");

    before = fake->ioctlLog().size();
    pressKey(116);
    QVERIFY(waitUntil([&] { return fake->screen() == list; }));
    QVERIFY(waitUntil([&] { return fake->flashes(before) == 1; }));
}

// After "dfu" nothing flashes: the sleep screen comes without a full refresh.
void TestKoboE2e::dfuMeansNoFlash()
{
    makeDevice("nova", 376, claraHD);
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    send("dfu");
    // Pipe lines are handled in order: once "fl+" has logged, "dfu" is in.
    const int lightLines = count("front_light_set_level(");
    send("fl+");
    QVERIFY(waitUntil([&] { return count("front_light_set_level(") > lightLines; }));
    const int before = fake->ioctlLog().size();
    const QImage list = fake->screen();
    send("suspend");
    QVERIFY(waitUntil([&] { return fake->refreshes(before) >= 1 && fake->screen() != list; }));
    stopLauncher();
    QCOMPARE(fake->flashes(before), 0);
    for (const QString& line : fake->ioctlLog().mid(before))
        QVERIFY2(!line.contains("mode=full") && !line.contains("waveform=2 "), qPrintable(line));
}

// An application started from the launcher draws with the same plugin.
// Meanwhile the launcher draws only the window it raises over it, the
// front light dialog; when the application ends the list comes back with a
// flash.
void TestKoboE2e::applicationOwnsScreen()
{
    makeModelDevice();
    QFETCH(int, width);
    QFETCH(int, height);
    startDrawingApp();
    if (QTest::currentTestFailed())
        return;
    const qint64 appPid = readText(root + "/app.pid").trimmed().toLongLong();
    QVERIFY(waitUntil([&] { return !refreshesOf(appPid).isEmpty(); }));
    const QImage appPicture = fake->screen();
    QVERIFY(darkShare(appPicture) > 0.002);
    savePicture("application");

    // "c+" repaints the launcher's window, "fld" raises the dialog: only the
    // dialog reaches the panel, over the application's picture.
    const int before = fake->ioctlLog().size();
    send("c+");
    send("fld");
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, before).size() >= 1; }));
    const QStringList launcherRefreshes = refreshesOf(launcherPid, before);
    QCOMPARE(launcherRefreshes.size(), 1);
    QVERIFY2(!launcherRefreshes.first().contains("FLASH"), qPrintable(launcherRefreshes.first()));
    const QRect dialog = refreshArea(launcherRefreshes.first());
    QVERIFY(!dialog.isEmpty());
    QVERIFY(dialog.width() < width || dialog.height() < height);
    const QImage withDialog = fake->screen();
    savePicture("application-dialog");
    QVERIFY(withDialog != appPicture);
    QVERIFY(sameOutside(withDialog, appPicture, dialog));
}

// When the application ends, the launcher has the whole screen again: the
// list with a flash.
void TestKoboE2e::applicationEndBringsListBack()
{
    makeModelDevice();
    startDrawingApp();
    if (QTest::currentTestFailed())
        return;
    const qint64 appPid = readText(root + "/app.pid").trimmed().toLongLong();
    QVERIFY(waitUntil([&] { return !refreshesOf(appPid).isEmpty(); }));
    const QImage appPicture = fake->screen();
    const int before = fake->ioctlLog().size();
    QVERIFY(::kill(pid_t(appPid), SIGTERM) == 0);
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, before).size() >= 1; }));
    QVERIFY(refreshesOf(launcherPid, before).first().endsWith(" FLASH"));
    QVERIFY(fake->screen() != appPicture);
    savePicture("list-after-application");
}

void TestKoboE2e::startDrawingApp()
{
    QFile app(root + "/draw.sh");
    QVERIFY(app.open(QIODevice::WriteOnly));
    // noinput: the test's key FIFOs are for the launcher alone.
    app.write("#!/bin/sh\necho $$ > \"$QUILLWORKS_ROOT/app.pid\"\nQT_QPA_PLATFORM=kobo:noinput exec " DEMOAPP_PATH
              " --no-notices\n");
    app.close();
    app.setPermissions(app.permissions() | QFileDevice::ExeOwner);
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::Append));
    apps.write("Drawer = draw.sh\n");
    apps.close();
    QSettings(root + "/launcher.ini", QSettings::IniFormat).setValue("autorun", "Drawer");
    startLauncher(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/app.pid"); }));
    QVERIFY(waitUntil([&] { return readText(root + "/app.pid").endsWith('\n'); }));
}

void TestKoboE2e::startScriptApp(const QByteArray& body)
{
    QFile app(root + "/app.sh");
    QVERIFY(app.open(QIODevice::WriteOnly));
    app.write("#!/bin/sh\necho $$ > \"$QUILLWORKS_ROOT/app.pid\"\n" + body);
    app.close();
    app.setPermissions(app.permissions() | QFileDevice::ExeOwner);
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::Append));
    apps.write("Script = app.sh\n");
    apps.close();
    QSettings(root + "/launcher.ini", QSettings::IniFormat).setValue("autorun", "Script");
    startLauncher(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return readText(root + "/app.pid").endsWith('\n'); }));
}

void TestKoboE2e::writeSuspendScript()
{
    QFile script(root + "/suspend.sh");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho x >> \"$QUILLWORKS_ROOT/slept\"\nexec sleep 600\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

void TestKoboE2e::pressKey(int code, const QString& device)
{
    // The launcher reads the FIFO from its start; a write before that finds
    // no reader.
    QVERIFY(waitUntil([&] { return fake->writeKey(device, code, true); }));
    QVERIFY(fake->writeKey(device, code, false));
}

bool TestKoboE2e::keyDeviceOpen() const
{
    const QString device = QFileInfo(root + "/dev/input/event0").canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(launcherPid));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget() == device)
            return true;
    return false;
}

// A Libra 2 whose power button is a device of its own (the BD71828 power
// chip), at a number the model table does not name: found by what it
// sends, it puts the device to sleep and wakes it.
void TestKoboE2e::powerKeyOnItsOwnDevice()
{
    FakeKobo::Panel libra2;
    libra2.width = 1264;
    libra2.height = 1680;
    makeDevice("io", 388, libra2);
    QVERIFY(fake->makeKeyDevice("event0", "gpio-keys", {59, 193, 194}));
    QVERIFY(fake->makeKeyDevice("event3", "bd71828-pwrkey", {116}));
    writeSuspendScript();
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    const QImage list = fake->screen();
    pressKey(116, "event3");
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    QVERIFY(waitUntil([&] { return fake->screen() != list; }));
    pressKey(116, "event3");
    QVERIFY(waitUntil([&] { return fake->screen() == list; }));
}

// An application draws; a sleep and a wake later its picture is back
// exactly.
void TestKoboE2e::applicationPictureBackAfterSleep()
{
    makeModelDevice();
    makeModelKeys({116});
    writeSuspendScript();
    startDrawingApp();
    if (QTest::currentTestFailed())
        return;
    const qint64 appPid = readText(root + "/app.pid").trimmed().toLongLong();
    QVERIFY(waitUntil([&] { return !refreshesOf(appPid).isEmpty(); }));
    // Settled: the launcher's own start-up is not drawn over the application.
    QVERIFY(waitUntil([&] { return count("Executing: ") == 1; }));
    const QImage appPicture = fake->screen();

    const int asleep = fake->ioctlLog().size();
    pressKey(116);
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, asleep).size() >= 1; }));
    QVERIFY(fake->screen() != appPicture);
    savePicture("application-asleep");
    const int before = fake->ioctlLog().size();
    pressKey(116);
    QVERIFY(waitUntil([&] { return fake->screen() == appPicture; }));
    // The launcher puts back what it covered where it holds the picture;
    // on the Allwinner models each program has a buffer of its own, and the
    // application, asked, draws its picture again.
    QFETCH(QString, driver);
    if (driver == QLatin1String("sunxi")) {
        QVERIFY(refreshesOf(appPid, before).size() >= 1);
        QCOMPARE(count("Screen: asked the application to draw its picture again"), 1);
    } else {
        QVERIFY(refreshesOf(launcherPid, before).size() >= 1);
        QVERIFY(refreshesOf(appPid, before).isEmpty());
    }
}

// Page Down (KEY_F24) turns a page of a long list: a flash.
void TestKoboE2e::pageTurnFlashes()
{
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 40; ++i)
        apps.write(QByteArray("Application ") + QByteArray::number(i) + " = /bin/true\n");
    apps.close();
    makeModelDevice();
    makeModelKeys({194});
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    const QImage firstPage = fake->screen();
    const int before = fake->ioctlLog().size();
    pressKey(194);
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, before).size() >= 1; }));
    QVERIFY(fake->screen() != firstPage);
    stopLauncher();
    const QStringList refreshes = refreshesOf(launcherPid, before);
    QCOMPARE(refreshes.size(), 1);
    QVERIFY2(refreshes.first().endsWith(" FLASH"), qPrintable(refreshes.first()));
}

void TestKoboE2e::tapStartsApplication_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QPoint>("raw"); // panel units, 0..1023 each way

    // A finger on "One", the top button: a third across the upright
    // screen, on the button's middle line (the list is laid out in
    // device-independent units, so the line is lower on a denser panel).
    // Raw x runs down the glass on these panels; raw y runs from right to
    // left (swap + mirror X), from left to right (swap only), and raw x
    // from the bottom up (swap + mirror Y).
    QTest::newRow("Clara HD, swap + mirror X") << "nova" << 376 << 1072 << 1448 << "mxcfb2" << QPoint(81, 716);
    QTest::newRow("Libra 2, swap only") << "io" << 388 << 1264 << 1680 << "mxcfb2" << QPoint(70, 307);
    QTest::newRow("Elipsa 2E, swap + mirror Y") << "condor" << 389 << 1404 << 1872 << "hwtcon" << QPoint(981, 307);
    // The Allwinner pair: swap + mirror X as the Clara HD; the Elipsa's
    // 227 dpi draws at twice the size, not three times.
    QTest::newRow("Sage, sunxi") << "cadmus" << 383 << 1440 << 1920 << "sunxi" << QPoint(61, 716);
    QTest::newRow("Elipsa, sunxi") << "europa" << 387 << 1404 << 1872 << "sunxi" << QPoint(42, 716);
}

void TestKoboE2e::writeTapCatalogue()
{
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::WriteOnly));
    apps.write("One = started.sh\nTwo = /bin/true\n");
    apps.close();
    QFile app(root + "/started.sh");
    QVERIFY(app.open(QIODevice::WriteOnly));
    app.write("#!/bin/sh\ntouch \"$QUILLWORKS_ROOT/one-started\"\n");
    app.close();
    app.setPermissions(app.permissions() | QFileDevice::ExeOwner);
}

// A tap on a catalogue button at raw panel coordinates starts its
// application.
void TestKoboE2e::tapStartsApplication()
{
    QFETCH(QString, product);
    QFETCH(int, id);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, driver);
    QFETCH(QPoint, raw);
    writeTapCatalogue();
    if (QTest::currentTestFailed())
        return;
    FakeKobo::Panel panel;
    panel.width = width;
    panel.height = height;
    panel.driver = driver;
    makeDevice(product, id, panel);
    QVERIFY(fake->makeInputFifo("event1"));
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    savePicture("tap-" + product);

    QVERIFY(waitUntil([&] { return fake->tap("event1", raw.x(), raw.y()); }));
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/one-started"); }));
    QVERIFY(count("Executing: " + root + "/started.sh") == 1);
}

// "c-" closes the input devices (their descriptors are gone from the
// process), "c+" opens them again.
void TestKoboE2e::inputClosedAndReopened()
{
    makeDevice("nova", 376, claraHD);
    QVERIFY(fake->makeInputFifo("event0"));
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return keyDeviceOpen(); }));
    send("c-");
    QVERIFY(waitUntil([&] { return !keyDeviceOpen(); }));
    send("c+");
    QVERIFY(waitUntil([&] { return keyDeviceOpen(); }));
}

// An application lets go of the input ("c-") and ends without "c+": the
// launcher takes the buttons back, and the power key puts the device to
// sleep.
void TestKoboE2e::inputBackAfterApplicationEnd()
{
    makeDevice("nova", 376, claraHD);
    QVERIFY(fake->makeInputFifo("event0"));
    writeSuspendScript();
    QFile app(root + "/deaf.sh");
    QVERIFY(app.open(QIODevice::WriteOnly));
    app.write(
        "#!/bin/sh\necho $$ > \"$QUILLWORKS_ROOT/app.pid\"\necho c- > \"$QUILLWORKS_FIFO1\"\nsleep 0.5\nexit 1\n");
    app.close();
    app.setPermissions(app.permissions() | QFileDevice::ExeOwner);
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::Append));
    apps.write("Deaf = deaf.sh\n");
    apps.close();
    QSettings(root + "/launcher.ini", QSettings::IniFormat).setValue("autorun", "Deaf");
    startLauncher(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return readText(root + "/app.pid").endsWith('\n'); }));
    const qint64 appPid = readText(root + "/app.pid").trimmed().toLongLong();
    QVERIFY(appPid > 0);
    QVERIFY(waitUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(appPid)); }));

    pressKey(116);
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    QCOMPARE(count("Input taken back: the application that let go of it has ended"), 1);
    QVERIFY(count("Change state: Active -> PowerBtn -> Suspended") == 1);
    stopLauncher();
}

// Without input devices the launcher still runs and draws, and says so.
void TestKoboE2e::missingInputDevices()
{
    makeDevice("nova", 376, claraHD);
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return count("Cannot open the key device") >= 1; }));
    stopLauncher();
}

void TestKoboE2e::badFramebuffer_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("bpp");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("remove"); // a device file to take away
    QTest::addColumn<QString>("message");

    QTest::newRow("no framebuffer") << "nova" << 376 << 8 << "mxcfb2" << "dev/fb0" << "cannot open the framebuffer";
    QTest::newRow("24 bits per pixel") << "nova" << 376 << 24 << "mxcfb2" << "" << "24 bits per pixel";
    QTest::newRow("Allwinner without ION") << "cadmus" << 383 << 32 << "sunxi" << "dev/ion"
                                           << "cannot get a screen buffer from";
    QTest::newRow("Allwinner without display engine") << "europa" << 387 << 32 << "sunxi" << "dev/disp"
                                                      << "cannot open the display engine";
}

// A framebuffer the plugin cannot use: a clear message, status 1, nothing drawn.
void TestKoboE2e::badFramebuffer()
{
    QFETCH(QString, product);
    QFETCH(int, id);
    QFETCH(int, bpp);
    QFETCH(QString, driver);
    QFETCH(QString, remove);
    QFETCH(QString, message);
    FakeKobo::Panel panel;
    panel.bpp = bpp;
    panel.driver = driver;
    makeDevice(product, id, panel);
    if (!remove.isEmpty())
        QVERIFY(QFile::remove(root + '/' + remove));

    QProcessEnvironment env = fake->environment(QProcessEnvironment::systemEnvironment());
    env.insert("QUILLWORKS_ROOT", root);
    launcher.setProcessEnvironment(env);
    launcher.start(LAUNCHER_PATH, QStringList());
    QVERIFY(launcher.waitForFinished(kWait));
    const QString err = QString::fromUtf8(launcher.readAllStandardError());
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 1);
    QVERIFY2(err.contains("kobo: ") && err.contains(message), qPrintable(err));
    QCOMPARE(fake->refreshes(), 0);
}

// An unknown model gets the fallback's driver; when the kernel does not
// know its ioctls, the other generations are tried.
void TestKoboE2e::unknownModel()
{
    FakeKobo::Panel panel;
    panel.driver = "mxcfb1";
    makeDevice("zebra", 999, panel);
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(count("Model: unknown (code name \"zebra\", id 999)") == 1, qPrintable(log()));
    QVERIFY(count("trying the mxcfb v1 refresh") == 1);
    stopLauncher();
    QCOMPARE(refreshesOf(launcherPid).size(), 1);
    QVERIFY(refreshesOf(launcherPid).first().startsWith("update mxcfb1 "));
}

void TestKoboE2e::completionWait_data()
{
    QTest::addColumn<bool>("timesOut");

    QTest::newRow("confirmed with the time left") << false;
    QTest::newRow("never answers") << true;
}

// Each flash is waited for. A controller that confirms it (with the time
// left of its time-out, as the kernels answer) is asked again at every
// flash; one that never answers costs the kernel's time-out each time, is
// logged, and after three is not asked again. The launcher goes on.
void TestKoboE2e::completionWait()
{
    QFETCH(bool, timesOut);
    FakeKobo::Panel panel = claraHD;
    panel.waitTimesOut = timesOut;
    makeDevice("nova", 376, panel);
    QVERIFY(fake->makeInputFifo("event0"));
    writeSuspendScript();
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    // Start, sleep, wake, sleep: four flashes.
    for (int flashes = 2; flashes <= 4; ++flashes) {
        pressKey(116);
        QVERIFY(waitUntil([&] { return fake->flashes() == flashes; }));
    }
    stopLauncher();

    const QStringList lines = fake->ioctlLog();
    const int waits =
        int(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.startsWith("wait "); }));
    if (timesOut) {
        QCOMPARE(count("did not confirm refresh"), 3);
        QCOMPARE(count("Screen: 3 refreshes unconfirmed, no more completion waits"), 1);
        QCOMPARE(waits, 3);
    } else {
        QCOMPARE(count("did not confirm refresh"), 0);
        QCOMPARE(count("no more completion waits"), 0);
        QVERIFY2(waits >= 4, qPrintable(QString::number(waits)));
    }
}

namespace {

// Share of the picture's pixels that are white.
double whiteShare(const QImage& image)
{
    if (image.isNull())
        return 0;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    qint64 white = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            white += (line[x] & 0xffffff) == 0xffffff;
    }
    return double(white) / (qint64(rgb.width()) * rgb.height());
}

// Whether every pixel is a grey (what the launcher draws): a picture of
// another depth read as this one is not.
bool allGrey(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(line[x]) != qGreen(line[x]) || qGreen(line[x]) != qBlue(line[x]))
                return false;
    }
    return !rgb.isNull();
}

} // namespace

// An application switches the framebuffer to 32 bits per pixel, as readers
// do. The sleep screen drawn over it is drawn in that depth (white),
// and after the wake the application's picture is back as it was.
void TestKoboE2e::applicationChangesDepth()
{
    makeDevice("nova", 376, claraHD);
    QVERIFY(fake->makeInputFifo("event0"));
    writeSuspendScript();
    startScriptApp("\"" + QFile::encodeName(FakeKobo::fbsetTool())
                   + "\" bpp=32 && touch \"$QUILLWORKS_ROOT/app.ready\"\nexec sleep 600\n");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/app.ready"); }));
    QVERIFY(waitUntil([&] { return count("Executing: ") == 1; }));
    const QImage appPicture = fake->screen();
    QCOMPARE(appPicture.format(), QImage::Format_RGB32);

    const int asleep = fake->ioctlLog().size();
    pressKey(116);
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    QVERIFY(waitUntil([&] { return fake->flashes(asleep) == 1; }));
    // The blank sleep screen, but for the column its window leaves at the
    // edge.
    QVERIFY(waitUntil([&] { return whiteShare(fake->screen()) > 0.99; }));
    savePicture("sleep-over-32bpp");

    const int before = fake->ioctlLog().size();
    pressKey(116);
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, before).size() >= 1; }));
    QVERIFY(waitUntil([&] { return fake->screen() == appPicture; }));
}

// An application turns the screen a quarter and goes on running. The
// front light dialog drawn over it is laid out on the turned screen: its
// refresh is inside it, and nothing outside the dialog changes.
void TestKoboE2e::applicationTurnsScreen()
{
    makeDevice("nova", 376, claraHD);
    startScriptApp("\"" + QFile::encodeName(FakeKobo::fbsetTool())
                   + "\" turn=1 && touch \"$QUILLWORKS_ROOT/app.ready\"\nexec sleep 600\n");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/app.ready"); }));
    QVERIFY(waitUntil([&] { return count("Executing: ") == 1; }));
    const QImage appPicture = fake->screen();
    QCOMPARE(appPicture.size(), QSize(1448, 1072));

    const int before = fake->ioctlLog().size();
    send("fld");
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, before).size() >= 1; }));
    const QStringList refreshes = refreshesOf(launcherPid, before);
    const QRect dialog = refreshArea(refreshes.first());
    QVERIFY(!dialog.isEmpty());
    QVERIFY2(QRect(0, 0, 1448, 1072).contains(dialog), qPrintable(refreshes.first()));
    QVERIFY2(!refreshes.first().endsWith("FLASH"), qPrintable(refreshes.first()));
    const QImage withDialog = fake->screen();
    savePicture("dialog-over-turned");
    QVERIFY(withDialog != appPicture);
    QVERIFY(sameOutside(withDialog, appPicture, dialog));
}

// An application changes the depth and leaves the kernel unable to map the
// framebuffer again. The launcher does not draw with the mapping it lost: it
// logs it once and goes on; once mapping works again, the next thing it
// draws brings the whole screen back, in the new depth.
void TestKoboE2e::mappingFailsAfterApplication()
{
    makeDevice("nova", 376, claraHD);
    startScriptApp("\"" + QFile::encodeName(FakeKobo::fbsetTool())
                   + "\" bpp=32 && touch \"$QUILLWORKS_DEVICE_ROOT/fake-mmap-fails\"\nexit 0\n");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return !fake->ioctlLog().filter(QRegularExpression("^mmap .* failed$")).isEmpty(); }));
    // The list is shown again (nothing reaches the panel) and the pipe is
    // served: "fl+" has run once it logs.
    QVERIFY(waitUntil([&] { return count("Kobo: orientation") == 2; }));
    QCOMPARE(launcher.state(), QProcess::Running);
    const int lightLines = count("front_light_set_level(");
    send("fl+");
    QVERIFY(waitUntil([&] { return count("front_light_set_level(") > lightLines; }));
    QCOMPARE(launcher.state(), QProcess::Running);
    QCOMPARE(count("Screen: cannot use the framebuffer any more: cannot map"), 1);

    QVERIFY(QFile::remove(root + "/fake-mmap-fails"));
    const int before = fake->ioctlLog().size();
    send("fld");
    QVERIFY(waitUntil([&] { return count("Screen: the framebuffer can be used again: 1072 x 1448, 32 bpp") == 1; }));
    QVERIFY(waitUntil([&] { return refreshesOf(launcherPid, before).size() >= 1; }));
    QVERIFY(waitUntil([&] { return allGrey(fake->screen()) && darkShare(fake->screen()) > 0.002; }));
    savePicture("after-failed-mapping");
    QCOMPARE(count("Screen: cannot use the framebuffer any more"), 1);
}

void TestKoboE2e::allwinnerTurnsPicture_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("angle");      // what the display engine is told
    QTest::addColumn<int>("panelTurns"); // the panel's quarter turns clockwise from upright

    // ((panel turns - orientation) & 3) * 90, the peers' formula: the Sage's
    // panel is a quarter turn clockwise, the Elipsa's counter-clockwise.
    QTest::newRow("Sage upright") << "cadmus" << 383 << 1440 << 1920 << 0 << 90 << 1;
    QTest::newRow("Sage a quarter clockwise") << "cadmus" << 383 << 1440 << 1920 << 1 << 0 << 1;
    QTest::newRow("Sage upside down") << "cadmus" << 383 << 1440 << 1920 << 2 << 270 << 1;
    QTest::newRow("Sage a quarter counter-clockwise") << "cadmus" << 383 << 1440 << 1920 << 3 << 180 << 1;
    QTest::newRow("Elipsa upright") << "europa" << 387 << 1404 << 1872 << 0 << 270 << 3;
    QTest::newRow("Elipsa, a quarter clockwise") << "europa" << 387 << 1404 << 1872 << 1 << 180 << 3;
    QTest::newRow("Elipsa upside down") << "europa" << 387 << 1404 << 1872 << 2 << 90 << 3;
    QTest::newRow("Elipsa a quarter counter-clockwise") << "europa" << 387 << 1404 << 1872 << 3 << 0 << 3;
}

// On the Allwinner models the program turns the picture: the launcher's
// orientation lays the screen out turned (landscape for odd turns), the
// display engine gets the angle onto the panel, and a tap on the turned
// picture reaches the button drawn there.
void TestKoboE2e::allwinnerTurnsPicture()
{
    QFETCH(QString, product);
    QFETCH(int, id);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, orientation);
    QFETCH(int, angle);
    QFETCH(int, panelTurns);
    writeTapCatalogue();
    if (QTest::currentTestFailed())
        return;
    QSettings(root + "/launcher.ini", QSettings::IniFormat).setValue("orientation", orientation);
    FakeKobo::Panel panel;
    panel.width = width;
    panel.height = height;
    panel.driver = "sunxi";
    makeDevice(product, id, panel);
    QVERIFY(fake->makeInputFifo("event1"));
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    const QSize turned = orientation % 2 ? QSize(height, width) : QSize(width, height);
    const QString angleText = QStringLiteral(" rotate=%1 ").arg(angle);
    QVERIFY(waitUntil([&] {
        const QStringList r = refreshesOf(launcherPid);
        return !r.isEmpty() && r.last().contains(angleText) && fake->screen().size() == turned;
    }));
    QVERIFY(waitUntil([&] { return count("orientation " + QString::number(orientation)) >= 1; }));
    const QImage screen = fake->screen();
    const double dark = darkShare(screen);
    QVERIFY2(dark > 0.002 && dark < 0.3, qPrintable(QString::number(dark)));
    savePicture(QStringLiteral("%1-turned-%2").arg(product).arg(orientation));

    // The first button's middle line as the picture shows it: the middle of
    // the first text near the top, in a band around the centre where the
    // label is. Frame lines cross the band whole and a focus frame's dots
    // half of it; a row of text darkens less.
    const QImage grey = screen.convertToFormat(QImage::Format_Grayscale8);
    const int bandLeft = grey.width() * 2 / 5, band = grey.width() / 5;
    int first = -1, last = -1;
    for (int y = 0; y < grey.height() / 4; ++y) {
        int darkCount = 0;
        for (int x = bandLeft; x < bandLeft + band; ++x)
            darkCount += grey.constScanLine(y)[x] < 128;
        const bool text = darkCount > 0 && darkCount < band * 2 / 5;
        if (text && first < 0)
            first = y;
        if (text)
            last = y;
        else if (first >= 0)
            break;
    }
    const int row = (first + last) / 2;
    QVERIFY(first >= 0);
    // Where that is on the glass, from the kernel's side only: back onto the
    // panel through the angle the fake display engine applied, then to the
    // device held upright (the panel's own quarter turn). The digitizer sees
    // the upright picture swapped and mirrored in x (the peers'
    // touch_switch_xy and touch_mirrored_x for both models), on 0-1023.
    const QSize native = panelTurns % 2 ? QSize(height, width) : QSize(width, height);
    const QTransform shown = QImage::trueMatrix(QTransform().rotate(angle), native.width(), native.height());
    const QTransform upright =
        QImage::trueMatrix(QTransform().rotate(90 * panelTurns), native.width(), native.height());
    const QPointF glass = upright.map(shown.inverted().map(QPointF(turned.width() / 3.0, row)));
    QVERIFY2(QRectF(0, 0, width, height).contains(glass),
             qPrintable(QStringLiteral("%1,%2").arg(glass.x()).arg(glass.y())));
    const QPoint raw(qRound(glass.y() / height * 1023), qRound((1 - glass.x() / width) * 1023));
    QVERIFY(waitUntil([&] { return fake->tap("event1", raw.x(), raw.y()); }));
    QVERIFY2(waitUntil([&] { return QFile::exists(root + "/one-started"); }),
             qPrintable(QStringLiteral("row %1").arg(row)));
}

QString TestKoboE2e::batteryPath(const char* name) const
{
    return root + "/sys/class/power_supply/mc13892_bat/" + name;
}

void TestKoboE2e::makeBattery(const QByteArray& status, const QByteArray& capacity, bool fifo)
{
    QVERIFY(QDir().mkpath(root + "/sys/class/power_supply/mc13892_bat"));
    QFile statusFile(batteryPath("status"));
    QVERIFY(statusFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    statusFile.write(status + "\n");
    statusFile.close();
    QFile::remove(batteryPath("capacity"));
    if (fifo) {
        QCOMPARE(::mkfifo(QFile::encodeName(batteryPath("capacity")).constData(), 0600), 0);
        return;
    }
    QFile capacityFile(batteryPath("capacity"));
    QVERIFY(capacityFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    capacityFile.write(capacity + "\n");
}

void TestKoboE2e::feedBattery(const QByteArray& capacity)
{
    // The shell's open of the FIFO returns once the launcher opens it to read.
    QProcess writer;
    writer.start("/bin/sh",
                 {"-c", "printf '%s\\n' \"$1\" >\"$2\"", "sh", QString::fromLatin1(capacity), batteryPath("capacity")});
    QVERIFY(writer.waitForFinished(kWait));
    QCOMPARE(writer.exitCode(), 0);
}

void TestKoboE2e::writePowerOffScript()
{
    QFile script(root + "/poweroff.sh");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "cp \"$QUILLWORKS_ROOT/launcher.ini\" \"$QUILLWORKS_ROOT/ini-at-poweroff\"\n"
                 "cp \"$QUILLWORKS_ROOT/dev/fb0\" \"$QUILLWORKS_ROOT/fb0-at-poweroff\"\n"
                 "echo x >>\"$QUILLWORKS_ROOT/powered-off\"\n"
                 "echo powering off\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

void TestKoboE2e::checkPoweredOff()
{
    QVERIFY(launcher.waitForFinished(kWait));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
    QCOMPARE(readText(root + "/powered-off"), QStringLiteral("x\n"));
    QVERIFY(count("poweroff.sh >> powering off") == 1);
    // The picture poweroff.sh found is the one left on the panel.
    QCOMPARE(readText(root + "/fb0-at-poweroff").size(), readText(root + "/dev/fb0").size());
    QFile atPowerOff(root + "/fb0-at-poweroff");
    QFile panel(root + "/dev/fb0");
    QVERIFY(atPowerOff.open(QIODevice::ReadOnly) && panel.open(QIODevice::ReadOnly));
    QVERIFY(atPowerOff.readAll() == panel.readAll());
}

// A battery at 2 % that is not charging: the light's state stored, the
// "battery empty" screen drawn with a flash and left on the panel, then
// poweroff.sh, and the launcher ends.
void TestKoboE2e::batteryEmptyPowersOff()
{
    makeDevice("nova", 376, claraHD);
    makeBattery("Discharging", "2");
    writePowerOffScript();
    {
        QSettings s(root + "/launcher.ini", QSettings::IniFormat);
        s.setValue("frontlight_on", 1);
        s.setValue("frontlight_level", 30);
    }
    startLauncher(false);
    if (QTest::currentTestFailed())
        return;
    checkPoweredOff();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::exists(root + "/ini-at-poweroff"));
    QSettings stored(root + "/ini-at-poweroff", QSettings::IniFormat);
    QCOMPARE(stored.value("frontlight_on").toInt(), 1);
    QCOMPARE(stored.value("frontlight_level").toInt(), 30);
    const QStringList order{"Battery: 2 %, not charging", "Battery critical: 2 %, powering off",
                            "Power-off screen: Battery empty, please charge", "poweroff.sh: started",
                            "poweroff.sh >> powering off"};
    int at = 0;
    for (const QString& line : order) {
        at = log().indexOf(line, at);
        QVERIFY2(at >= 0, qPrintable(line));
    }
    // Its last refresh flashes, and what it shows is neither blank nor the list.
    const QStringList refreshes = refreshesOf(launcherPid);
    QVERIFY(!refreshes.isEmpty());
    QVERIFY2(refreshes.last().endsWith(" FLASH"), qPrintable(refreshes.last()));
    const double dark = darkShare(fake->screen());
    QVERIFY2(dark > 0.002 && dark < 0.3, qPrintable(QString::number(dark)));
    savePicture("battery-empty");
}

void TestKoboE2e::batteryReadings_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QList<QByteArray>>("readings"); // one per read, in order
    QTest::addColumn<bool>("powersOff");

    QTest::newRow("on a charger") << QByteArray("Charging") << QList<QByteArray>{"2", "1", "2", "1"} << false;
    QTest::newRow("full on a charger") << QByteArray("Not charging") << QList<QByteArray>{"2", "1", "2"} << false;
    QTest::newRow("one bad reading") << QByteArray("Discharging") << QList<QByteArray>{"50", "0", "50", "49"} << false;
    QTest::newRow("two low readings") << QByteArray("Discharging") << QList<QByteArray>{"50", "3", "1"} << true;
}

// Fed one reading at a time: two low ones in a row power off; one alone,
// or any number on a charger, do nothing.
void TestKoboE2e::batteryReadings()
{
    QFETCH(QByteArray, status);
    QFETCH(QList<QByteArray>, readings);
    QFETCH(bool, powersOff);
    makeDevice("nova", 376, claraHD);
    makeBattery(status, QByteArray(), true);
    writePowerOffScript();
    startLauncher(false);
    if (QTest::currentTestFailed())
        return;
    const QString state = status == "Discharging" ? "not charging" : "charging";
    QMap<QByteArray, int> seen;
    for (const QByteArray& reading : readings) {
        feedBattery(reading);
        // Each reading differs from the one before, so each is logged:
        // the next is fed only once the launcher has taken this one.
        const QString line = QStringLiteral("Battery: %1 %, %2\n").arg(QString::fromLatin1(reading), state);
        ++seen[reading];
        QVERIFY2(waitUntil([&] { return count(line) == seen[reading]; }), qPrintable(line));
    }
    if (powersOff) {
        checkPoweredOff();
        QVERIFY(count("Battery critical: 1 %, powering off") == 1);
        return;
    }
    stopLauncher();
    QCOMPARE(count("Battery critical"), 0);
    QVERIFY(!QFile::exists(root + "/powered-off"));
}

// An application runs when the level falls: it is ended, and the device
// powers off.
void TestKoboE2e::batteryFallsWhileApplicationRuns()
{
    makeDevice("nova", 376, claraHD);
    makeBattery("Discharging", "40");
    writePowerOffScript();
    QFile app(root + "/app.sh");
    QVERIFY(app.open(QIODevice::WriteOnly));
    app.write("#!/bin/sh\necho $$ > \"$QUILLWORKS_ROOT/app.pid\"\nexec sleep 600\n");
    app.close();
    app.setPermissions(app.permissions() | QFileDevice::ExeOwner);
    QFile apps(root + "/applications.ini");
    QVERIFY(apps.open(QIODevice::Append));
    apps.write("Reader = app.sh\n");
    apps.close();
    QSettings(root + "/launcher.ini", QSettings::IniFormat).setValue("autorun", "Reader");
    startLauncher(false);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return readText(root + "/app.pid").endsWith('\n'); }));
    const pid_t app_pid = pid_t(readText(root + "/app.pid").trimmed().toLongLong());
    QVERIFY(::kill(app_pid, 0) == 0);
    makeBattery("Discharging", "2");
    checkPoweredOff();
    // Ended (and reaped) by the launcher before it powered off.
    QVERIFY(::kill(app_pid, 0) != 0 && errno == ESRCH);
    QVERIFY(count("Executing: ") == 1);
    QVERIFY(log().indexOf("Battery critical: 2 %") < log().indexOf("poweroff.sh: started"));
}

// A battery that ran down during the sleep: the wake-up reads it first and
// powers off; the list does not come back.
void TestKoboE2e::batteryEmptyAtWake()
{
    makeDevice("nova", 376, claraHD);
    QVERIFY(fake->makeInputFifo("event0"));
    makeBattery("Discharging", "50");
    writeSuspendScript();
    writePowerOffScript();
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    pressKey(116);
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    makeBattery("Discharging", "1");
    pressKey(116);
    checkPoweredOff();
    QVERIFY(count("Battery critical: 1 %, powering off") == 1);
    QCOMPARE(count("Resumed. battery"), 0);
}

// suspend.sh ends with status 88 (the wake alarm woke the device): the same
// power-off, with its own screen. The script was told how long is left.
void TestKoboE2e::alarmWakePowersOff()
{
    makeDevice("nova", 376, claraHD);
    QFile script(root + "/suspend.sh");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho \"$QUILLWORKS_POWEROFF_IN\" >\"$QUILLWORKS_ROOT/poweroff-in\"\nexit 88\n");
    script.close();
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    writePowerOffScript();
    QSettings(root + "/launcher.ini", QSettings::IniFormat).setValue("poweroff_after", 2);
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    send("suspend");
    checkPoweredOff();
    const int left = readText(root + "/poweroff-in").trimmed().toInt();
    QVERIFY2(left > 7000 && left <= 7200, qPrintable(QString::number(left)));
    QVERIFY(count("suspend.sh: woken by the wake alarm") == 1);
    QVERIFY(count("Woken by the wake alarm after 2 h asleep, powering off") == 1);
    QVERIFY(count("Power-off screen: Powered off") == 1);
}

// A battery read that stalls (a FIFO with no writer stands for a driver
// that does not answer) does not hold up the power key: the device goes to
// sleep while the read still waits, and the reading is taken after.
void TestKoboE2e::stalledBatteryReadKeepsKeys()
{
    makeDevice("nova", 376, claraHD);
    QVERIFY(fake->makeInputFifo("event0"));
    makeBattery("Discharging", QByteArray(), true);
    writeSuspendScript();
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    pressKey(116);
    QVERIFY(waitUntil([&] { return QFile::exists(root + "/slept"); }));
    QVERIFY(count("Power button") >= 1);
    QCOMPARE(count("Battery: "), 0);
    feedBattery("57");
    QVERIFY(waitUntil([&] { return count("Battery: 57 %, not charging") == 1; }));
    QVERIFY(log().indexOf("Power button") < log().indexOf("Battery: 57 %"));
    stopLauncher();
}

// The status line on e-ink: a battery change shows at the next turn of the
// (shortened) minute, as small partial refreshes of the bottom row; never
// a flash, and nothing outside what was refreshed changes.
void TestKoboE2e::statusLineRefresh()
{
    makeDevice("nova", 376, claraHD);
    makeBattery("Discharging", "50");
    {
        QSettings s(root + "/launcher.ini", QSettings::IniFormat);
        s.setValue("status_line", 1);
        s.setValue("sleep_timeout", 0);
    }
    extraEnv.insert("QUILLWORKS_MINUTE_MS", "200");
    startLauncher();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitUntil([&] { return count("Battery: 50 %") == 1; }));
    const int before = fake->ioctlLog().size();
    const QImage list = fake->screen();
    makeBattery("Discharging", "49");
    QVERIFY(waitUntil([&] { return count("Battery: 49 %") == 1; }));
    QVERIFY(waitUntil([&] { return fake->screen() != list; }));
    const QImage after = fake->screen();
    const QStringList refreshes = refreshesOf(launcherPid, before);
    QVERIFY(!refreshes.isEmpty());
    QRegion refreshed;
    for (const QString& line : refreshes) {
        QVERIFY2(!line.contains("FLASH") && line.contains("mode=partial"), qPrintable(line));
        const QRect r = refreshArea(line);
        QVERIFY(!r.isEmpty());
        QVERIFY2(r.height() < claraHD.height / 10 && r.top() > claraHD.height / 2, qPrintable(line));
        refreshed += r;
    }
    for (int y = 0; y < list.height(); ++y)
        for (int x = 0; x < list.width(); ++x)
            if (list.pixel(x, y) != after.pixel(x, y))
                QVERIFY2(refreshed.contains(QPoint(x, y)), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    savePicture("status-line");
    stopLauncher();
}

QTEST_GUILESS_MAIN(TestKoboE2e)
#include "tst_kobo_e2e.moc"
