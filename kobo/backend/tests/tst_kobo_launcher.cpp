/*
 * Runs the built launcher as a child process and judges it by the files it leaves behind. For each
 * data row startAndExit() lays out a device tree and an application folder under one temporary
 * directory and points the child at them through environment variables. It then polls launcher.log
 * until start-up has got far enough, compares the light files through changed(), sends the exit
 * command and compares the light files and launcher.ini again. The waits matter: the checks
 * between them read files that another process is writing.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// The real launcher on the Kobo backend, chosen by the version file of a
// fake device tree: it names the model and firmware in its log, restores
// the stored front light through the model's own files at start and stores
// it (and switches the light off) at exit.
class TestKoboLauncher : public QObject
{
    Q_OBJECT

private slots:
    void startAndExit_data();
    void startAndExit();

private:
    static void write(const QString& path, const QByteArray& content);
    static QString changed(const QString& root);
};

namespace {

const char* const kLightFiles[] = {
    "/dev/ntx_io",
    "/sys/class/backlight/lm3630a_led1b/bl_power",
    "/sys/class/backlight/lm3630a_led1b/brightness",
    "/sys/class/backlight/lm3630a_ledb/bl_power",
    "/sys/class/backlight/lm3630a_ledb/brightness",
    "/sys/class/backlight/mxc_msp430.0/brightness",
    "/sys/class/backlight/lm3630a_led/color",
    "/sys/class/leds/aw99703-bl_FL1/color",
};

} // namespace

// A failing QVERIFY returns from this helper alone; the test is marked as failed, but its caller
// runs on. The file is closed when f goes out of scope, so the content is on disk before the
// launcher starts.
void TestKoboLauncher::write(const QString& path, const QByteArray& content)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The light files that no longer say "untouched", as "path=content".
QString TestKoboLauncher::changed(const QString& root)
{
    // The result follows the order of kLightFiles, not the alphabet, so an expected string has to
    // name the mxc_msp430.0 file before a color file. A file that cannot be opened is left out.
    QStringList out;
    for (const char* file : kLightFiles) {
        QFile f(root + file);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray content = f.readAll();
            if (content != "untouched")
                out << QString(file) + "=" + QString::fromLatin1(content);
        }
    }
    return out.join(' ');
}

void TestKoboLauncher::startAndExit_data()
{
    QTest::addColumn<QByteArray>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("model");    // as logged
    QTest::addColumn<QString>("restored"); // light files after start (level 40, on)
    QTest::addColumn<QString>("stored");   // after exit (off)
    QTest::addColumn<int>("storedLevel");
    QTest::addColumn<QString>("logged");

    const QString white = "/sys/class/backlight/mxc_msp430.0/brightness";
    const QString led = "/sys/class/backlight/lm3630a_led1b/";
    // The fake /dev/ntx_io is a regular file, on which the real ioctl fails. No light file
    // changes, so the log line is the evidence here; the level 40 is still stored.
    QTest::newRow("ntx_io") << QByteArray("kraken") << 330 << "Kobo Glo (kraken, 330)"
                            << ""
                            << "" << 40 << "front light ioctl failed on ";
    QTest::newRow("LED folders") << QByteArray("daylight") << 373 << "Kobo Aura ONE (daylight, 373)"
                                 << led + "bl_power=31 " + led + "brightness=40"
                                 << led + "bl_power=0 " + led + "brightness=0" << 40 << "";
    // At exit just the white level goes to 0; the color file keeps the value it got at start.
    QTest::newRow("mixer") << QByteArray("nova") << 376 << "Kobo Clara HD (nova, 376)"
                           << white + "=40 /sys/class/backlight/lm3630a_led/color=10"
                           << white + "=0 /sys/class/backlight/lm3630a_led/color=10" << 40 << "";
    QTest::newRow("mixer, not inverted") << QByteArray("cadmus") << 383 << "Kobo Sage (cadmus, 383)"
                                         << white + "=40 /sys/class/leds/aw99703-bl_FL1/color=0"
                                         << white + "=0 /sys/class/leds/aw99703-bl_FL1/color=0" << 40 << "";
    // The ini starts with level 40, but a model without a light is expected to store 0.
    QTest::newRow("no light") << QByteArray("pixie") << 340 << "Kobo Mini (pixie, 340)"
                              << ""
                              << "" << 0 << "";
    QTest::newRow("unknown") << QByteArray("kobo9") << 999 << "Unknown Kobo model: code name \"kobo9\", id 999"
                             << ""
                             << "" << 0 << "";
}

void TestKoboLauncher::startAndExit()
{
    QFETCH(QByteArray, product);
    QFETCH(int, id);
    QFETCH(QString, model);
    QFETCH(QString, restored);
    QFETCH(QString, stored);
    QFETCH(int, storedLevel);
    QFETCH(QString, logged);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString device = tmp.filePath("device");
    const QString app = tmp.filePath("app");
    // KoboIdentity takes the last three characters as the id and the third comma-separated field
    // as the firmware, so each id in the table needs three digits. Id 376 makes the line end in
    // 000000000376, with firmware 4.38.21908.
    const QByteArray version =
        "N249350000000,4.1.15,4.38.21908,4.1.15,4.1.15,00000000-0000-0000-0000-000000000" + QByteArray::number(id);
    write(device + "/mnt/onboard/.kobo/version", version + "\n");
    for (const char* file : kLightFiles)
        write(device + file, "untouched");
    write(device + "/sys/class/power_supply/mc13892_bat/capacity", "77\n");
    write(app + "/launcher.ini", "[General]\nlang=0\nfrontlight_level=40\nfrontlight_on=1\n");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits the caller's environment, so a value set there has to be taken out.
    env.remove("QUILLWORKS_DEVICE");
    env.insert("QUILLWORKS_DEVICE_ROOT", device);
    env.insert("QUILLWORKS_ROOT", app);
    env.insert("QUILLWORKS_FIFO1", app + "/launcher.in");
    env.insert("PRODUCT", product);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher.start(LAUNCHER_BINARY, QStringList());
    QVERIFY(launcher.waitForStarted());

    // Reads the whole log afresh at each call and gives an empty string while the file does not
    // exist yet, so polling can begin before the launcher has created it.
    const auto log = [&] {
        QFile f(app + "/launcher.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The light files are compared right after this wait, without a retry, so the launcher has to
    // restore the light before it logs this line.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("Kobo version: " + version), 30000);
    QCOMPARE(changed(device), restored);

    const QString text = log();
    QVERIFY2(text.contains("Device backend: kobo (found " + device + "/mnt/onboard/.kobo/version)"), qPrintable(text));
    QVERIFY2(text.contains(model), qPrintable(text));
    if (id != 999)
        QVERIFY2(text.contains(model + ", firmware 4.38.21908"), qPrintable(text));
    // The backend is chosen and logged before the launcher's own lines.
    QVERIFY(text.indexOf("Device backend:") < text.indexOf("Kobo version:"));
    // The expected text ends in "on ", and the device path completes it.
    if (!logged.isEmpty())
        QVERIFY2(text.contains(logged + device + "/dev/ntx_io"), qPrintable(text));

    // "exit" on the command pipe, as an application would send it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(app + "/launcher.in").exists(), 10000);
    // With O_NONBLOCK, opening a pipe that nobody reads fails at once instead of hanging the test.
    const int fd = ::open(QFile::encodeName(app + "/launcher.in").constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, "exit\n", 5), ssize_t(5));
    ::close(fd);
    // The files are compared after the process has ended, when its last writes are done.
    QVERIFY(launcher.waitForFinished(30000));
    QCOMPARE(launcher.exitCode(), 0);

    QCOMPARE(changed(device), stored);
    QSettings settings(app + "/launcher.ini", QSettings::IniFormat);
    QCOMPARE(settings.value("frontlight_level").toInt(), storedLevel);
    // The light is off by now, yet the stored switch stays 1: it keeps the user's setting, not the
    // state at exit, so the next start can restore the light.
    QCOMPARE(settings.value("frontlight_on").toInt(), 1);
}

QTEST_GUILESS_MAIN(TestKoboLauncher)
#include "tst_kobo_launcher.moc"
