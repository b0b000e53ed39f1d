/*
 * Tests KoboBackend inside the test process, with a temporary folder as the device root and FakeIo
 * in place of the kernel and the plugin. A test puts files into the folder, sets up the fake,
 * builds a backend for one model and calls its setters and getters. The outcome is read from three
 * places: the changed files, the calls FakeIo recorded and the log text added since init(). Files
 * and fake settings are prepared before the backend is constructed, because it may look at them
 * from then on. The folder is new for each data row, while one log serves the whole run.
 */
#include "KoboBackend.h"
#include "KoboDeviceIo.h"
#include "KoboModels.h"
#include "Log.h"
#include "Platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <linux/fb.h>

namespace {

// Answers the ioctls as a kernel would and remembers them. The framebuffer
// "kernel" stores what remap() makes of a written rotation and, like the
// real one, shows it in fb0/rotate.
class FakeIo : public KoboDeviceIo
{
public:
    explicit FakeIo(const QString& root) : root(root) {}

    int ntxIoctl(int, unsigned long request, unsigned long value) override
    {
        // Recorded before the outcome is decided, so failed calls are listed too. Request 241 with
        // value 30 becomes "241:30".
        ntx << QString("%1:%2").arg(request).arg(value);
        if (failNtx) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    int fbGetVar(int, fb_var_screeninfo* var) override
    {
        // Just the rotation is filled in; the other fields stay as the caller left them.
        var->rotate = uint32_t(kernelRotate);
        return 0;
    }
    int fbPutVar(int, fb_var_screeninfo* var) override
    {
        // Notes the value asked for, before a failure or remap() can change the outcome.
        puts << int(var->rotate);
        if (failPut) {
            errno = EINVAL;
            return -1;
        }
        // With a remap of v ^ 2, writing 1 leaves the kernel at 3, and that is what a read back
        // then shows.
        kernelRotate = remap(int(var->rotate));
        // When this is off, the new rotation can be seen through fbGetVar() alone.
        if (sysfsRotate) {
            QFile f(root + "/sys/class/graphics/fb0/rotate");
            if (f.open(QIODevice::WriteOnly))
                f.write(QByteArray::number(kernelRotate) + "\n");
        }
        return 0;
    }
    bool screenChanged() override
    {
        ++screenChanges;
        return true;
    }
    bool setScreenOrientation(int orientation) override
    {
        // A refusal records nothing, so laidOut holds just the turns the plugin accepted.
        if (!pluginTurns)
            return false;
        laidOut << orientation;
        return true;
    }

    QString root;
    QStringList ntx;
    QList<int> puts;
    bool failNtx = false;
    bool failPut = false;
    bool sysfsRotate = true;
    int kernelRotate = 0;
    std::function<int(int)> remap = [](int v) { return v; };
    int screenChanges = 0;
    bool pluginTurns = false; // the plugin offers to lay the screen out
    QList<int> laidOut;
};

// Every front light file of every kind, so a test sees a write to the
// wrong one.
const char* const kLightFiles[] = {
    "/dev/ntx_io",
    "/sys/class/backlight/lm3630a_led1b/bl_power",
    "/sys/class/backlight/lm3630a_led1b/brightness",
    "/sys/class/backlight/lm3630a_led1a/bl_power",
    "/sys/class/backlight/lm3630a_led1a/brightness",
    "/sys/class/backlight/lm3630a_ledb/bl_power",
    "/sys/class/backlight/lm3630a_ledb/brightness",
    "/sys/class/backlight/lm3630a_leda/bl_power",
    "/sys/class/backlight/lm3630a_leda/brightness",
    "/sys/class/backlight/mxc_msp430.0/brightness",
    "/sys/class/backlight/lm3630a_led/color",
    "/sys/class/backlight/tlc5947_bl/color",
    "/sys/class/leds/aw99703-bl_FL1/color",
};
const QByteArray kUntouched = "untouched";

// Looks the model up by id with an empty code name; 0 stands for the fallback. Another id has to
// be in the table, since the result is dereferenced and Q_ASSERT checks it in debug builds only.
const KoboModel& model(int id)
{
    const KoboModel* m = id ? KoboModels::find(QString(), id) : &KoboModels::fallback();
    Q_ASSERT(m);
    return *m;
}

} // namespace

class TestKoboBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void frontlight_data();
    void frontlight();
    void battery_data();
    void battery();
    void charging_data();
    void charging();
    void rotation_data();
    void rotation();
    void identityLogged_data();
    void identityLogged();

private:
    void put(const QString& devicePath, const QByteArray& content);
    QString changedFiles() const;
    QString logText() const;

    // Created in init() and deleted in cleanup(), so no row sees files of an earlier one.
    QTemporaryDir* tmp = nullptr;
    QTemporaryDir logDir;
    // Size of the shared log when the current row began; logText() starts reading there, so lines
    // of earlier rows are not counted.
    qint64 logStart = 0;
};

// Runs once, before the first test, because the backend's messages go through the global g_pLog.
void TestKoboBackend::initTestCase()
{
    QVERIFY(logDir.isValid());
    g_pLog = new Log(logDir.filePath("test.log"));
    g_pLog->level = 2;
}

void TestKoboBackend::cleanupTestCase()
{
    delete g_pLog;
    // Cleared so that nothing later finds a pointer to the deleted log.
    g_pLog = nullptr;
}

void TestKoboBackend::init()
{
    tmp = new QTemporaryDir;
    QVERIFY(tmp->isValid());
    qputenv("QUILLWORKS_DEVICE_ROOT", tmp->path().toUtf8());
    qunsetenv("QUILLWORKS_DEVICE");
    // KoboIdentity::read() prefers PRODUCT to the script, so a value from the caller's shell would
    // change the model that create() finds.
    qunsetenv("PRODUCT");
    logStart = QFileInfo(logDir.filePath("test.log")).size();
}

// Qt Test calls this after a failed row as well, so the folder and the variables do not leak into
// the next one.
void TestKoboBackend::cleanup()
{
    delete tmp;
    tmp = nullptr;
    qunsetenv("QUILLWORKS_DEVICE_ROOT");
    qunsetenv("QUILLWORKS_DEVICE");
    qunsetenv("PRODUCT");
}

// Replaces earlier content, which lets a test change a file while the backend lives. A failing
// QVERIFY leaves just this helper, not the calling test.
void TestKoboBackend::put(const QString& devicePath, const QByteArray& content)
{
    const QString path = tmp->path() + devicePath;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// "path=content" of every file under the root that no longer says
// "untouched", in name order.
QString TestKoboBackend::changedFiles() const
{
    QStringList out;
    // Walks the whole tree instead of kLightFiles, so a file the backend should not have created
    // shows up as well. Directories are not listed, so a blocked path adds nothing.
    QDirIterator it(tmp->path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = f.readAll();
        if (content != kUntouched)
            out << path.mid(tmp->path().size()) + "=" + QString::fromLatin1(content);
    }
    // QDirIterator promises no order; the expected strings rely on this sort, for instance
    // bl_power before brightness.
    out.sort();
    return out.join(' ');
}

QString TestKoboBackend::logText() const
{
    QFile f(logDir.filePath("test.log"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    f.seek(logStart);
    return QString::fromUtf8(f.readAll());
}

// Each kind of light through the same steps: a level set while off writes
// nothing, on writes it, a level past the range is clamped, off writes 0 and
// keeps the level. Faults (a file missing or unwritable, a failing ioctl)
// give one log line and nothing else.
void TestKoboBackend::frontlight_data()
{
    QTest::addColumn<int>("id"); // 0: the fallback
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QStringList>("blocked"); // made directories: cannot be written
    QTest::addColumn<bool>("failIoctl");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("afterOn");  // level 30, on
    QTest::addColumn<QString>("afterMax"); // level 9999
    QTest::addColumn<QString>("afterOff");
    QTest::addColumn<QString>("logged");

    const QStringList none;
    // FakeIo answers this kind's ioctls without touching a file, so the three file columns stay
    // empty; frontlight() compares the recorded calls instead.
    QTest::newRow("ntx_io (Glo)") << 330 << none << none << false << 100 << ""
                                  << ""
                                  << ""
                                  << "";
    QTest::newRow("ntx_io ioctl fails") << 330 << none << none << true << 100 << ""
                                        << ""
                                        << ""
                                        << "front light ioctl failed on";
    QTest::newRow("ntx_io missing") << 330 << QStringList{"/dev/ntx_io"} << none << false << 100 << ""
                                    << ""
                                    << ""
                                    << "cannot open";
    const QString led = "/sys/class/backlight/lm3630a_led1b/";
    // This range ends at 255, not 100, so the level 9999 is expected to arrive as 255.
    QTest::newRow("LED folders (Aura ONE)")
        << 373 << none << none << false << 255 << led + "bl_power=31 " + led + "brightness=30"
        << led + "bl_power=31 " + led + "brightness=255" << led + "bl_power=0 " + led + "brightness=0"
        << "";
    // The brightness is still written when its neighbour is missing, and the missing file is not
    // created: it would otherwise appear in the result.
    QTest::newRow("LED folders, bl_power missing")
        << 373 << QStringList{led + "bl_power"} << none << false << 255 << led + "brightness=30"
        << led + "brightness=255" << led + "brightness=0"
        << "cannot write";
    const QString white = "/sys/class/backlight/mxc_msp430.0/brightness";
    const QString lm = "/sys/class/backlight/lm3630a_led/color";
    // The color value is the same in all three steps; just the white level moves through 30, 100
    // and 0.
    QTest::newRow("mixer, inverted (Clara HD)") << 376 << none << none << false << 100 << lm + "=10 " + white + "=30"
                                                << lm + "=10 " + white + "=100" << lm + "=10 " + white + "=0"
                                                << "";
    const QString aw = "/sys/class/leds/aw99703-bl_FL1/color";
    QTest::newRow("mixer, not inverted (Sage)") << 383 << none << none << false << 100 << white + "=30 " + aw + "=0"
                                                << white + "=100 " + aw + "=0" << white + "=0 " + aw + "=0"
                                                << "";
    // With the lm3630a_led file absent the probe has to settle on the aw99703 one. The tlc5947
    // file exists too and must stay untouched.
    QTest::newRow("mixer probed (Libra 2)")
        << 388 << QStringList{lm} << none << false << 100 << white + "=30 " + aw + "=10" << white + "=100 " + aw + "=10"
        << white + "=0 " + aw + "=10"
        << "";
    // A directory in the file's place cannot be opened for writing, even by root, which file
    // permissions would not ensure. The color is still written.
    QTest::newRow("mixer, white level unwritable")
        << 376 << none << QStringList{white} << false << 100 << lm + "=10" << lm + "=10" << lm + "=10"
        << "cannot write";
    // With a maximum of 0 the level 30 is clamped to 0, and switching the light on writes nothing.
    QTest::newRow("no light (Mini)") << 340 << none << none << false << 0 << ""
                                     << ""
                                     << ""
                                     << "";
    QTest::newRow("unknown model") << 0 << none << none << false << 0 << ""
                                   << ""
                                   << ""
                                   << "";
}

void TestKoboBackend::frontlight()
{
    QFETCH(int, id);
    QFETCH(QStringList, absent);
    QFETCH(QStringList, blocked);
    QFETCH(bool, failIoctl);
    QFETCH(int, max);
    QFETCH(QString, afterOn);
    QFETCH(QString, afterMax);
    QFETCH(QString, afterOff);
    QFETCH(QString, logged);

    // Each file ends up in one of three states: a directory that blocks writing, a file with the
    // marker text, or absent.
    for (const char* file : kLightFiles) {
        if (blocked.contains(file))
            QVERIFY(QDir().mkpath(tmp->path() + file));
        else if (!absent.contains(file))
            put(file, kUntouched);
    }
    // The test goes on reading the fake through this pointer after handing it to the backend and
    // does not delete it, so it must live as long as the backend.
    FakeIo* io = new FakeIo(tmp->path());
    io->failNtx = failIoctl;
    KoboBackend backend(model(id), io);
    QCOMPARE(backend.getFrontlightMinLevel(), 0);
    QCOMPARE(backend.getFrontlightMaxLevel(), max);

    backend.setFrontlightLevel(30);
    QCOMPARE(changedFiles(), QString());
    QVERIFY(io->ntx.isEmpty());
    QVERIFY(!backend.isFrontlightOn());

    backend.setFrontlightOn(true);
    QCOMPARE(changedFiles(), afterOn);
    backend.setFrontlightLevel(9999);
    QCOMPARE(backend.getFrontlightLevel(), max);
    QCOMPARE(changedFiles(), afterMax);
    backend.setFrontlightOn(false);
    QCOMPARE(changedFiles(), afterOff);
    QCOMPARE(backend.getFrontlightLevel(), max);
    QVERIFY(!backend.isFrontlightOn());
    // Clamped at the lower end. The light is off, so the files must look just as they did before.
    backend.setFrontlightLevel(-5);
    QCOMPARE(backend.getFrontlightLevel(), 0);
    QCOMPARE(changedFiles(), afterOff);

    // The calls come from switching on at 30, from 9999 clamped to 100 and from switching off; the
    // level set before and the one set after add none. A failing ioctl still gets all three, while
    // a missing file means that no ioctl is tried.
    const bool ntxOpened = model(id).light == FrontlightKind::NtxIo && !absent.contains("/dev/ntx_io");
    const QStringList ntxCalls{"241:30", "241:100", "241:0"};
    QCOMPARE(io->ntx, ntxOpened ? ntxCalls : QStringList());
    // Without an expected message, the row must not log a line containing "Kobo:" at all.
    if (logged.isEmpty())
        QVERIFY2(!logText().contains("Kobo:"), qPrintable(logText()));
    else
        QCOMPARE(logText().count(logged), 1); // once, not at every write
}

// The level is capacity; a read that fails keeps the last good value and
// logs once until reading works again.
void TestKoboBackend::battery_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QStringList>("folders"); // created, each with capacity "first"
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<int>("firstLevel");
    QTest::addColumn<QByteArray>("second"); // into the last folder; "-" removes the file
    QTest::addColumn<int>("secondLevel");
    QTest::addColumn<int>("logLines");

    QTest::newRow("model's folder") << 330 << QStringList{"mc13892_bat"} << QByteArray("57\n") << 57
                                    << QByteArray("56\n") << 56 << 0;
    // This model names its own folder, so a readable "battery" folder is not used instead. With no
    // good reading yet the level is 100.
    QTest::newRow("model's folder only") << 330 << QStringList{"battery"} << QByteArray("57\n") << 100
                                         << QByteArray("56\n") << 100 << 1;
    QTest::newRow("probed: bd71827_bat") << 388 << QStringList{"bd71827_bat"} << QByteArray("88") << 88
                                         << QByteArray("87") << 87 << 0;
    // Both folders start at 42, but 41 goes into the last one, "battery", alone. Reading 41 shows
    // that this folder wins over mc13892_bat.
    QTest::newRow("probed: battery first")
        << 0 << QStringList{"mc13892_bat", "battery"} << QByteArray("42") << 42 << QByteArray("41") << 41 << 0;
    QTest::newRow("becomes empty") << 376 << QStringList{"mc13892_bat"} << QByteArray("64") << 64 << QByteArray() << 64
                                   << 1;
    QTest::newRow("becomes text") << 376 << QStringList{"mc13892_bat"} << QByteArray("64") << 64 << QByteArray("full\n")
                                  << 64 << 1;
    QTest::newRow("disappears") << 389 << QStringList{"bd71827_bat"} << QByteArray("12") << 12 << QByteArray("-") << 12
                                << 1;
    // A number outside 0 to 100 is clamped and still counts as a good reading: 101 gives 100, -7
    // gives 0, and nothing is logged.
    QTest::newRow("out of range") << 376 << QStringList{"mc13892_bat"} << QByteArray("101") << 100 << QByteArray("-7")
                                  << 0 << 0;
    // No folder means that the second content is never written; each read fails and gives 100.
    QTest::newRow("nothing at all") << 0 << QStringList() << QByteArray() << 100 << QByteArray() << 100 << 1;
}

void TestKoboBackend::battery()
{
    QFETCH(int, id);
    QFETCH(QStringList, folders);
    QFETCH(QByteArray, first);
    QFETCH(int, firstLevel);
    QFETCH(QByteArray, second);
    QFETCH(int, secondLevel);
    QFETCH(int, logLines);

    for (const QString& folder : folders)
        put("/sys/class/power_supply/" + folder + "/capacity", first);
    KoboBackend backend(model(id), new FakeIo(tmp->path()));
    QCOMPARE(backend.getBatteryLevel(), firstLevel);
    if (!folders.isEmpty()) {
        const QString file = "/sys/class/power_supply/" + folders.last() + "/capacity";
        if (second == "-")
            QVERIFY(QFile::remove(tmp->path() + file));
        else
            put(file, second);
    }
    QCOMPARE(backend.getBatteryLevel(), secondLevel);
    // The repeated read shows that a lasting failure keeps the old value and adds no second log
    // line.
    QCOMPARE(backend.getBatteryLevel(), secondLevel);
    QCOMPARE(logText().count("cannot read the battery level"), logLines);
}

void TestKoboBackend::charging_data()
{
    QTest::addColumn<QByteArray>("status"); // "-": no file
    QTest::addColumn<bool>("charging");

    QTest::newRow("Charging") << QByteArray("Charging\n") << true;
    // Full and Not charging are expected to count as charging too; an unknown, empty or missing
    // status does not.
    QTest::newRow("Full") << QByteArray("Full\n") << true;
    QTest::newRow("Not charging") << QByteArray("Not charging\n") << true;
    QTest::newRow("Discharging") << QByteArray("Discharging\n") << false;
    QTest::newRow("Unknown") << QByteArray("Unknown\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("missing") << QByteArray("-") << false;
}

void TestKoboBackend::charging()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, charging);
    // Written in each row, so the folder exists even without a status file and "missing" tests the
    // file alone.
    put("/sys/class/power_supply/bd71827_bat/capacity", "50");
    if (status != "-")
        put("/sys/class/power_supply/bd71827_bat/status", status);
    KoboBackend backend(model(390), new FakeIo(tmp->path()));
    QCOMPARE(backend.isCharging(), charging);
}

// setOrientation goes through the model's map, is checked by reading back
// (stepping through other values when the kernel remaps them) and tells the
// plugin after every turn.
void TestKoboBackend::rotation_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("kernel"); // plain, xor2, stuck, fails, nosysfs, nofb, plugin
    QTest::addColumn<int>("start");      // fb0/rotate at start
    QTest::addColumn<int>("asked");      // -1: not asked
    // The map's index is the framebuffer value and its entry the orientation, so a turn searches
    // for the entry asked for. On the Glo, orientation 1 is entry 2 of {3,2,1,0}, and 2 is
    // written.
    QTest::addColumn<QList<int>>("puts");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("screenChanges");
    QTest::addColumn<QString>("logged");

    // Glo: {3,2,1,0}; Clara HD: {1,2,3,0}; Sage (sunxi): identity.
    QTest::newRow("plain") << 330 << "plain" << 3 << 1 << QList<int>{2} << 1 << 1 << "";
    // Framebuffer value 2 is entry 2 of {1,2,3,0}, orientation 3. Reading it writes nothing.
    QTest::newRow("start orientation read") << 376 << "plain" << 2 << -1 << QList<int>() << 3 << 0 << "";
    // Orientation 2 needs framebuffer value 1. Writing 1 shows 3, writing 2 shows 0, and writing 3
    // shows 1, which ends the search. The plugin is told once, not after each attempt.
    QTest::newRow("remapping kernel") << 376 << "xor2" << 3 << 2 << QList<int>{1, 2, 3} << 2 << 1 << "";
    // The kernel shows 1 whatever is written, so all four values are tried in vain. The
    // orientation reported is the real one, entry 1 of the map: 2, not the 1 asked for.
    QTest::newRow("kernel ignores it") << 376 << "stuck" << 3 << 1 << QList<int>{0, 1, 2, 3} << 2 << 1
                                       << "not confirmed";
    // A failed write ends the attempt at once: no other value is tried, the orientation stays 0
    // and the plugin is not told.
    QTest::newRow("ioctl fails") << 376 << "fails" << 3 << 1 << QList<int>{0} << 0 << 0 << "FBIOPUT_VSCREENINFO";
    // Without the sysfs file the rotation has to come from fbGetVar(), both at the start and when
    // the turn is checked.
    QTest::newRow("no sysfs rotate") << 330 << "nosysfs" << 0 << 2 << QList<int>{1} << 2 << 1 << "";
    QTest::newRow("no framebuffer") << 376 << "nofb" << 3 << 1 << QList<int>() << 0 << 0 << "cannot open";
    // Orientations run from 0 to 3; 4 is ignored without a write or a change.
    QTest::newRow("out of range") << 376 << "plain" << 3 << 4 << QList<int>() << 0 << 0 << "";
    QTest::newRow("unknown model") << 0 << "plain" << 1 << 2 << QList<int>() << 0 << 0 << "no rotation map";
    // The fake plugin declines to turn the screen, so the orientation stays 0, and the framebuffer
    // is not tried in its place.
    QTest::newRow("sunxi without the plugin") << 383 << "plain" << 0 << 1 << QList<int>() << 0 << 0 << "display driver";
    // fb0's value means nothing there: upright at start, turned by the plugin.
    QTest::newRow("sunxi") << 383 << "plugin" << 2 << 1 << QList<int>() << 1 << 0 << "laid out by the plugin";
}

void TestKoboBackend::rotation()
{
    QFETCH(int, id);
    QFETCH(QString, kernel);
    QFETCH(int, start);
    QFETCH(int, asked);
    QFETCH(QList<int>, puts);
    QFETCH(int, orientation);
    QFETCH(int, screenChanges);
    QFETCH(QString, logged);

    // An empty file is enough, since it just has to open; FakeIo answers the calls made on it.
    if (kernel != "nofb")
        put("/dev/fb0", QByteArray());
    if (kernel != "nosysfs")
        put("/sys/class/graphics/fb0/rotate", QByteArray::number(start) + "\n");
    FakeIo* io = new FakeIo(tmp->path());
    // Set to the same value as the rotate file, so that both ways of reading the start rotation
    // agree.
    io->kernelRotate = start;
    io->sysfsRotate = kernel != "nosysfs";
    io->failPut = kernel == "fails";
    io->pluginTurns = kernel == "plugin";
    if (kernel == "xor2")
        io->remap = [](int v) { return v ^ 2; };
    if (kernel == "stuck")
        io->remap = [](int) { return 1; };
    KoboBackend backend(model(id), io);
    // Without a framebuffer or a model there is nothing to go by: portrait.
    const bool sunxi = model(id).refresh == RefreshDriver::Sunxi;
    QCOMPARE(backend.getOrientation(), kernel == "nofb" || id == 0 || sunxi ? 0 : model(id).rotationMap[start]);

    if (asked >= 0)
        backend.setOrientation(asked);
    QCOMPARE(io->puts, puts);
    QCOMPARE(backend.getOrientation(), orientation);
    QCOMPARE(io->screenChanges, screenChanges);
    // The plugin must get the orientation asked for itself, not a framebuffer value from the map.
    QCOMPARE(io->laidOut, io->pluginTurns ? QList<int>{asked} : QList<int>());
    if (logged.isEmpty())
        QVERIFY2(!logText().contains("not confirmed") && !logText().contains("failed"), qPrintable(logText()));
    else
        QVERIFY2(logText().contains(logged), qPrintable(logText()));
}

void TestKoboBackend::identityLogged_data()
{
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<QString>("logged");

    QTest::newRow("known") << QByteArray("nova")
                           << QByteArray("N1,4.1.15,4.38.21908,4.1.15,4.1.15,00000000-0000-0000-0000-000000000376\n")
                           << "nova"
                           << "Kobo model: Kobo Clara HD (nova, 376), firmware 4.38.21908";
    // The version line has no newline at its end here, and the id must still be found.
    QTest::newRow("unknown id") << QByteArray("kobo9")
                                << QByteArray("N1,4.1.15,5.1.2,4.1.15,4.1.15,00000000-0000-0000-0000-000000000999")
                                << "unknown"
                                << "Unknown Kobo model: code name \"kobo9\", id 999";
    // The line does not end in three digits, so the id stays 0. An empty PRODUCT sends
    // KoboIdentity to the script, which the fake tree lacks, so the code name stays empty too.
    QTest::newRow("garbage version") << QByteArray("") << QByteArray("\xff\xfe garbage") << "unknown"
                                     << "Unknown Kobo model: code name \"\", id 0";
    // Id 376 belongs to nova, not frost. Neither half wins over the other: the result is the
    // fallback model.
    QTest::newRow("contradicting") << QByteArray("frost")
                                   << QByteArray("N1,4.1.15,4.38.21908,4.1.15,4.1.15,0000-000000000376") << "unknown"
                                   << "Unknown Kobo model: code name \"frost\", id 376";
}

void TestKoboBackend::identityLogged()
{
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, version);
    QFETCH(QString, codeName);
    QFETCH(QString, logged);
    // Both the variable and the version file have to be in place before create(), which identifies
    // the device from them.
    qputenv("PRODUCT", product);
    put("/mnt/onboard/.kobo/version", version);
    // The caller owns the backend that create() returns; the scoped pointer deletes it at the end
    // of the row, also when a check fails.
    QScopedPointer<KoboBackend> backend(KoboBackend::create());
    QCOMPARE(QString::fromLatin1(backend->model().codeName), codeName);
    QVERIFY2(logText().contains(logged), qPrintable(logText()));
    if (codeName == "unknown")
        QCOMPARE(backend->getFrontlightMaxLevel(), 0);
}

QTEST_GUILESS_MAIN(TestKoboBackend)
#include "tst_kobobackend.moc"
