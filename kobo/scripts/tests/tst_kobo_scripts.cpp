#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The device scripts run for real (/bin/sh, or the shell named by
// QW_TEST_SHELL such as "busybox sh") on a fake device tree, with
// stand-ins first on PATH for the commands they call. Every stand-in
// appends its name and arguments to one trace file, so the order of what
// the scripts did can be read back.
class TestKoboScripts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void suspend_data();
    void suspend();
    void suspendStopped_data();
    void suspendStopped();
    void suspendWakeAlarm_data();
    void suspendWakeAlarm();
    void poweroff_data();
    void poweroff();
    void start_data();
    void start();
    void startRotationQuirk_data();
    void startRotationQuirk();
    void startStopped();

private:
    void write(const QString& path, const QByteArray& content, bool executable = false);
    void stub(const QString& name, const QByteArray& body = QByteArray());
    QByteArray read(const QString& path) const;
    QStringList trace() const;
    QProcessEnvironment environment() const;
    void makeBundle(bool loader);

    QTemporaryDir* tmp = nullptr;
    QString root; // the device root
    QString bin;  // stand-ins
    QString bundle;
};

void TestKoboScripts::init()
{
    tmp = new QTemporaryDir;
    QVERIFY(tmp->isValid());
    root = tmp->filePath("root");
    bin = tmp->filePath("bin");
    bundle = tmp->filePath("my launcher"); // a space, as on a user's card
    QVERIFY(QDir().mkpath(root) && QDir().mkpath(bin) && QDir().mkpath(bundle));
    write(tmp->filePath("trace"), QByteArray());
    stub("sync",
         "echo \"ext=$(cat \"$QUILLWORKS_DEVICE_ROOT/sys/power/state-extended\" 2>/dev/null)\" >>\"$QW_TRACE\"\n");
    // Returns at once unless told to block, so no test waits for real time.
    stub("sleep", "[ -n \"$QW_BLOCK_SLEEP\" ] && exec /bin/sleep 60\nexit 0\n");
    stub("killall", "touch \"$QW_TMP/killed\"\n");
    stub("ifconfig");
    stub("ioctl");
    // Unloads by taking the module's line out of the fake /proc/modules.
    stub("rmmod", "[ -n \"$QW_STUCK\" ] && exit 1\n"
                  "grep -v \"^$1 \" \"$QUILLWORKS_DEVICE_ROOT/proc/modules\" >\"$QW_TMP/m\"\n"
                  "cat \"$QW_TMP/m\" >\"$QUILLWORKS_DEVICE_ROOT/proc/modules\"\n");
}

void TestKoboScripts::cleanup()
{
    delete tmp;
    tmp = nullptr;
}

void TestKoboScripts::write(const QString& path, const QByteArray& content, bool executable)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    if (executable)
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
}

void TestKoboScripts::stub(const QString& name, const QByteArray& body)
{
    write(bin + "/" + name,
          "#!/bin/sh\necho \"" + QFileInfo(name).fileName().toUtf8() + " $*\" >>\"$QW_TRACE\"\n" + body, true);
}

QByteArray TestKoboScripts::read(const QString& path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray("<none>");
}

QStringList TestKoboScripts::trace() const
{
    QFile f(tmp->filePath("trace"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The shell to run the scripts with, and the arguments before the script.
static void startScript(QProcess& p, const QString& script)
{
    QStringList shell = QProcess::splitCommand(qEnvironmentVariable("QW_TEST_SHELL", "/bin/sh"));
    const QString program = shell.takeFirst();
    p.start(program, shell << script);
}

QProcessEnvironment TestKoboScripts::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PRODUCT", "WIFI_MODULE", "INTERFACE", "LANG", "NICKEL_HOME", "QT_QPA_PLATFORM",
                             "QT_PLUGIN_PATH", "LD_LIBRARY_PATH", "FONTCONFIG_FILE"})
        env.remove(name);
    env.insert("PATH", bin + ":" + env.value("PATH"));
    env.insert("QUILLWORKS_DEVICE_ROOT", root);
    env.insert("QW_TRACE", tmp->filePath("trace"));
    env.insert("QW_TMP", tmp->path());
    return env;
}

// ---- suspend.sh ----

void TestKoboScripts::suspend_data()
{
    QTest::addColumn<QByteArray>("id");       // the version file's device id, "-": no file
    QTest::addColumn<bool>("hwtcon");         // proc/hwtcon/cmd, MediaTek's e-ink controller
    QTest::addColumn<QByteArray>("status");   // bd71827_bat/status, "-": none
    QTest::addColumn<QByteArray>("modules");  // /proc/modules
    QTest::addColumn<bool>("stuck");          // rmmod fails
    QTest::addColumn<bool>("flagRefused");    // writing state-extended fails
    QTest::addColumn<bool>("refused");        // writing "mem" fails
    QTest::addColumn<QStringList>("calls");   // $R is the device root
    QTest::addColumn<QByteArray>("extended"); // state-extended afterwards, "-": not read
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<QByteArray>("neocmd");
    QTest::addColumn<QByteArray>("modulesAfter");
    QTest::addColumn<QByteArray>("wmtWifi"); // dev/wmtWifi afterwards
    QTest::addColumn<int>("exitCode");

    const QStringList slept{"sleep 2", "sync ", "ext=1"};
    const QStringList wifiDown{"killall -TERM wpa_supplicant udhcpc dhcpcd", "ifconfig eth0 down"};
    const QByteArray none("<none>");
    const QByteArray untouched("untouched");
    QTest::newRow("sleeps and wakes") << QByteArray("376") << false << QByteArray("Charging") << QByteArray() << false
                                      << false << false << slept << QByteArray("0") << QByteArray("mem")
                                      << QByteArray("a") << QByteArray() << none << 0;
    QTest::newRow("Wi-Fi off first") << QByteArray("376") << false << QByteArray("-")
                                     << QByteArray("8189fs 1 0 - Live\nsdio_wifi_pwr 1 0 - Live\n") << false << false
                                     << false << wifiDown + QStringList{"rmmod 8189fs", "rmmod sdio_wifi_pwr"} + slept
                                     << QByteArray("0") << QByteArray("mem") << QByteArray("a") << QByteArray() << none
                                     << 0;
    QTest::newRow("Wi-Fi module stays") << QByteArray("376") << false << QByteArray("-")
                                        << QByteArray("8189fs 1 0 - Live\n") << true << false << false
                                        << wifiDown + QStringList{"rmmod 8189fs", "sleep 30"} << untouched << untouched
                                        << untouched << QByteArray("8189fs 1 0 - Live") << none << 1;
    // NXP's moal needs mlan; neither has a power module: ntx_io cuts the chip's power.
    QTest::newRow("moal, then mlan, then the chip's power")
        << QByteArray("386") << false << QByteArray("-")
        << QByteArray("moal 1 0 - Live\nmlan 1 1 moal, Live\nother 1 0 - Live\n") << false << false << false
        << wifiDown + QStringList{"rmmod moal", "rmmod mlan", "ioctl -q -v 0 $R/dev/ntx_io 208"} + slept
        << QByteArray("0") << QByteArray("mem") << QByteArray("a") << QByteArray("other 1 0 - Live") << none << 0;
    // MediaTek's Wi-Fi module is loaded once and never unloaded: its chip is
    // switched off, and a module that would not unload keeps no one awake.
    QTest::newRow("MediaTek Wi-Fi stays loaded, chip off")
        << QByteArray("390") << true << QByteArray("Discharging\n")
        << QByteArray("wlan_drv_gen4m 1 0 - Live\nwmt_chrdev_wifi 1 1 wlan_drv_gen4m, Live\n") << true << false << false
        << wifiDown + slept << QByteArray("0") << QByteArray("mem") << QByteArray("a")
        << QByteArray("wlan_drv_gen4m 1 0 - Live\nwmt_chrdev_wifi 1 1 wlan_drv_gen4m, Live") << QByteArray("0") << 0;
    // Without the flag the kernel would only stand by: no "mem" then.
    QTest::newRow("sleep flag refused") << QByteArray("376") << false << QByteArray("-") << QByteArray() << false
                                        << true << false << QStringList{"sleep 30"} << QByteArray("-") << untouched
                                        << untouched << QByteArray() << none << 1;
    QTest::newRow("kernel refuses") << QByteArray("376") << false << QByteArray("-") << QByteArray() << false << false
                                    << true << slept << QByteArray("0") << none << untouched << QByteArray() << none
                                    << 0;
    QTest::newRow("not MediaTek, on a charger")
        << QByteArray("388") << false << QByteArray("Charging\n") << QByteArray() << false << false << false << slept
        << QByteArray("0") << QByteArray("mem") << QByteArray("a") << QByteArray() << none << 0;
    QTest::newRow("MediaTek by its controller, no version file")
        << QByteArray("-") << true << QByteArray("Full\n") << QByteArray() << false << false << false
        << QStringList{"sleep 30"} << untouched << untouched << untouched << QByteArray() << none << 0;
    QTest::newRow("MediaTek on battery") << QByteArray("391") << true << QByteArray("Discharging\n") << QByteArray()
                                         << false << false << false << slept << QByteArray("0") << QByteArray("mem")
                                         << QByteArray("a") << QByteArray() << none << 0;
    // Every MediaTek id stays awake on a charger, known by its id alone.
    for (const char* id : {"389", "390", "391", "393", "395"})
        QTest::newRow(qPrintable(QString("MediaTek %1 on a charger").arg(id)))
            << QByteArray(id) << false << QByteArray("Not charging\n") << QByteArray() << false << false << false
            << QStringList{"sleep 30"} << untouched << untouched << untouched << QByteArray() << none << 0;
}

void TestKoboScripts::suspend()
{
    QFETCH(QByteArray, id);
    QFETCH(bool, hwtcon);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, modules);
    QFETCH(bool, stuck);
    QFETCH(bool, flagRefused);
    QFETCH(bool, refused);
    QFETCH(QStringList, calls);
    QFETCH(QByteArray, extended);
    QFETCH(QByteArray, state);
    QFETCH(QByteArray, neocmd);
    QFETCH(QByteArray, modulesAfter);
    QFETCH(QByteArray, wmtWifi);
    QFETCH(int, exitCode);

    // Directories stand for sysfs files whose write fails (EBUSY, EINVAL):
    // a missing file would be created by the write, as no sysfs file is.
    if (flagRefused)
        QVERIFY(QDir().mkpath(root + "/sys/power/state-extended"));
    else
        write(root + "/sys/power/state-extended", "untouched");
    if (refused)
        QVERIFY(QDir().mkpath(root + "/sys/power/state"));
    else
        write(root + "/sys/power/state", "untouched");
    write(root + "/sys/devices/virtual/input/input1/neocmd", "untouched");
    write(root + "/proc/modules", modules);
    if (status != "-")
        write(root + "/sys/class/power_supply/bd71827_bat/status", status);
    if (id != "-")
        write(root + "/mnt/onboard/.kobo/version",
              "N000000000000,4.9.77,4.38.21908,4.9.77,4.9.77,00000000-0000-0000-0000-000000000" + id + "\n");
    if (hwtcon)
        write(root + "/proc/hwtcon/cmd", "");
    // MediaTek's Wi-Fi chip switch, there while its module is loaded.
    if (modules.contains("wlan_drv_gen4m"))
        write(root + "/dev/wmtWifi", "1");
    // The code name is no guide: the second Clara BW board calls itself spaBWTPV.
    write(root + "/bin/kobo_config.sh", "#!/bin/sh\necho spaBWTPV\n", true);

    QProcessEnvironment env = environment();
    env.insert("PRODUCT", "spaBWTPV");
    env.insert("INTERFACE", "eth0");
    if (stuck)
        env.insert("QW_STUCK", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    startScript(p, QStringLiteral(QW_SCRIPTS_DIR "/suspend.sh"));
    QVERIFY(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(p.exitCode() == exitCode, out.constData());

    // sync's stand-in prints "sync" and then what state-extended held then.
    for (QString& call : calls)
        call.replace("$R", root);
    QCOMPARE(trace(), calls);
    if (extended != "-")
        QCOMPARE(read(root + "/sys/power/state-extended"), extended);
    if (!refused)
        QCOMPARE(read(root + "/sys/power/state"), state);
    QCOMPARE(read(root + "/sys/devices/virtual/input/input1/neocmd"), neocmd);
    QCOMPARE(read(root + "/proc/modules"), modulesAfter);
    QCOMPARE(read(root + "/dev/wmtWifi"), wmtWifi);

    // Each step is announced before it is taken, in this order.
    const QList<QByteArray> steps{
        "writing 1 to", "waiting 2 s", "sync", "writing mem to", refused ? "refused" : "woke up", "writing 0 to"};
    if (extended == "0") {
        int at = 0;
        for (const QByteArray& step : steps) {
            const int next = out.indexOf(step, at);
            QVERIFY2(next >= 0, out.constData());
            at = next;
        }
    } else {
        QVERIFY2(out.contains("not sleeping"), out.constData());
    }
}

// SIGTERM (the launcher's stop at wake-up) at any point leaves the sleep
// state undone, and promptly.
void TestKoboScripts::suspendStopped_data()
{
    QTest::addColumn<QByteArray>("id");      // the version file's device id
    QTest::addColumn<QByteArray>("waitFor"); // in the output, before the signal
    QTest::addColumn<QByteArray>("extended");

    QTest::newRow("in the 2 s wait") << QByteArray("376") << QByteArray("waiting 2 s") << QByteArray("0");
    QTest::newRow("waiting for the charger")
        << QByteArray("389") << QByteArray("looking again") << QByteArray("untouched");
}

void TestKoboScripts::suspendStopped()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, waitFor);
    QFETCH(QByteArray, extended);

    write(root + "/sys/power/state-extended", "untouched");
    write(root + "/sys/power/state", "untouched");
    write(root + "/sys/class/power_supply/bd71827_bat/status", "Charging\n");
    write(root + "/mnt/onboard/.kobo/version",
          "N000000000000,4.9.77,4.38.21908,4.9.77,4.9.77,00000000-0000-0000-0000-000000000" + id + "\n");
    QProcessEnvironment env = environment();
    env.insert("QW_BLOCK_SLEEP", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    startScript(p, QStringLiteral(QW_SCRIPTS_DIR "/suspend.sh"));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains(waitFor), 20000);
    p.terminate();
    // Well before the 60 s the stand-in sleep would take.
    QVERIFY(p.waitForFinished(20000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 143);
    QVERIFY2(out.contains("stopped by a signal"), out.constData());
    QCOMPARE(read(root + "/sys/power/state-extended"), extended);
    QCOMPARE(read(root + "/sys/power/state"), QByteArray("untouched"));
}

// The wake alarm: armed before the sleep for the time left, on the real-time
// clock's time (since_epoch, the fake clock here); cleared at a wake by a
// key; status 88 when the clock has reached it at the wake-up.
void TestKoboScripts::suspendWakeAlarm_data()
{
    QTest::addColumn<QByteArray>("left");  // QUILLWORKS_POWEROFF_IN, "-": unset
    QTest::addColumn<bool>("alarmTime");   // the clock reaches the alarm during the sleep
    QTest::addColumn<QByteArray>("armed"); // wakealarm while asleep, "-": never written
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("woken by a key") << QByteArray("259200") << false << QByteArray("1259200") << QByteArray("0") << 0;
    QTest::newRow("woken by the alarm") << QByteArray("3600") << true << QByteArray("1003600") << QByteArray("0") << 88;
    QTest::newRow("never powers off") << QByteArray("-") << false << QByteArray("-") << QByteArray("untouched") << 0;
}

void TestKoboScripts::suspendWakeAlarm()
{
    QFETCH(QByteArray, left);
    QFETCH(bool, alarmTime);
    QFETCH(QByteArray, armed);
    QFETCH(QByteArray, after);
    QFETCH(int, exitCode);

    write(root + "/sys/power/state-extended", "untouched");
    write(root + "/sys/class/rtc/rtc0/since_epoch", "1000000\n");
    write(root + "/sys/class/rtc/rtc0/wakealarm", "untouched");
    write(root + "/mnt/onboard/.kobo/version",
          "N000000000000,4.9.77,4.38.21908,4.9.77,4.9.77,00000000-0000-0000-0000-000000000376\n");
    // The kernel's sleep: the write of "mem" waits until this test lets it
    // through, as the real one returns only at the wake-up.
    const QByteArray state = QFile::encodeName(root + "/sys/power/state");
    QCOMPARE(::mkfifo(state.constData(), 0600), 0);

    QProcessEnvironment env = environment();
    if (left != "-")
        env.insert("QUILLWORKS_POWEROFF_IN", QString::fromLatin1(left));
    QProcess p;
    p.setProcessEnvironment(env);
    startScript(p, QStringLiteral(QW_SCRIPTS_DIR "/suspend.sh"));
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("writing mem to"), 20000);
    if (armed != "-")
        QCOMPARE(read(root + "/sys/class/rtc/rtc0/wakealarm"), armed);
    else
        QCOMPARE(read(root + "/sys/class/rtc/rtc0/wakealarm"), QByteArray("untouched"));
    if (alarmTime)
        write(root + "/sys/class/rtc/rtc0/since_epoch", armed + "\n");
    // The wake-up.
    const int fd = ::open(state.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    QVERIFY(p.waitForFinished(20000));
    ::close(fd);
    out += p.readAllStandardOutput();
    QVERIFY2(p.exitCode() == exitCode, out.constData());
    QCOMPARE(read(root + "/sys/class/rtc/rtc0/wakealarm"), after);
    QCOMPARE(out.contains("woken by the wake alarm"), alarmTime);
}

// ---- poweroff.sh ----

void TestKoboScripts::poweroff_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("command");

    // Without init's help on i.MX; through init on sunxi and MediaTek (KOReader).
    QTest::newRow("Clara HD") << QByteArray("376") << "poweroff -f";
    QTest::newRow("Elipsa, sunxi") << QByteArray("387") << "poweroff ";
    QTest::newRow("Libra Colour, MediaTek") << QByteArray("390") << "poweroff ";
}

// The alarm cleared, the flag for start.sh, sync, and the power-off a moment
// later in the background, so that the launcher ends first.
void TestKoboScripts::poweroff()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, command);

    write(root + "/sys/class/rtc/rtc0/wakealarm", "1259200");
    write(root + "/mnt/onboard/.kobo/version",
          "N000000000000,4.9.77,4.38.21908,4.9.77,4.9.77,00000000-0000-0000-0000-000000000" + id + "\n");
    stub("poweroff");
    QProcess p;
    p.setProcessEnvironment(environment());
    startScript(p, QStringLiteral(QW_SCRIPTS_DIR "/poweroff.sh"));
    QVERIFY(p.waitForFinished(20000));
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(p.exitCode() == 0, out.constData());
    QCOMPARE(read(root + "/sys/class/rtc/rtc0/wakealarm"), QByteArray("0"));
    QVERIFY(QFile::exists(root + "/tmp/quillworks/poweroff"));
    QTRY_VERIFY_WITH_TIMEOUT(trace().size() >= 5, 20000);
    // sync's stand-in notes state-extended too ("ext=").
    QCOMPARE(trace().mid(0, 5), (QStringList{"sync ", "ext=", "sleep 1", "sync ", "ext="}));
    QTRY_VERIFY_WITH_TIMEOUT(trace().size() == 6, 20000);
    QCOMPARE(trace().at(5), command);
}

// ---- start.sh ----

void TestKoboScripts::makeBundle(bool loader)
{
    write(bundle + "/start.sh", read(QStringLiteral(QW_SCRIPTS_DIR "/start.sh")) + "\n", true);
    // The program: says how it was started, whether Nickel's hardware pipe
    // was there meanwhile and, like the real one, may leave the framebuffer
    // turned.
    write(bundle + "/launcher",
          "#!/bin/sh\necho \"launcher $*\" >>\"$QW_TRACE\"\nenv >\"$QW_TMP/launcher.env\"\npwd "
          ">>\"$QW_TMP/launcher.env\"\n"
          "[ -e \"$QUILLWORKS_DEVICE_ROOT/tmp/nickel-hardware-status\" ] && echo hardware-status "
          ">>\"$QW_TMP/launcher.env\"\n"
          "echo \"${QW_LAUNCHER_ROTATE:-1}\" >\"$QUILLWORKS_DEVICE_ROOT/sys/class/graphics/fb0/rotate\"\n"
          // Says it is ready only once its trap is set, so a TERM sent then is caught.
          "if [ -n \"$QW_BLOCK_LAUNCHER\" ]; then trap 'echo \"launcher got TERM\" >>\"$QW_TRACE\";"
          " kill $!; exit 0' TERM; /bin/sleep 60 & : >\"$QW_TMP/launcher.ready\"; wait; fi\n"
          "[ -n \"$QW_POWEROFF\" ] && : >\"$QUILLWORKS_DEVICE_ROOT/tmp/quillworks/poweroff\"\n"
          "exit \"${QW_STATUS:-0}\"\n",
          true);
    if (loader)
        write(bundle + "/lib/ld-linux-armhf.so.3",
              "#!/bin/sh\necho \"loader $*\" >>\"$QW_TRACE\"\nshift 2\nexec \"$@\"\n", true);
    write(bundle + "/fonts/fonts.conf", "<fontconfig/>");
    write(root + "/sys/class/graphics/fb0/rotate", "3\n");
    write(root + "/sys/class/graphics/fb0/bits_per_pixel", "32\n");
    QVERIFY(QDir().mkpath(root + "/tmp"));
    QCOMPARE(::mkfifo(QFile::encodeName(root + "/tmp/nickel-hardware-status").constData(), 0600), 0);
    // Nickel notes its environment and whether its hardware pipe was there,
    // then that it ran: once that is in the trace, the rest can be read.
    write(root + "/usr/local/Kobo/nickel",
          "#!/bin/sh\nenv >\"$QW_TMP/nickel.env\"\n"
          "[ -p \"$QUILLWORKS_DEVICE_ROOT/tmp/nickel-hardware-status\" ] && echo hardware-status-fifo "
          ">>\"$QW_TMP/nickel.env\"\necho \"nickel $*\" >>\"$QW_TRACE\"\n",
          true);
    write(root + "/usr/local/Kobo/hindenburg", "#!/bin/sh\necho \"hindenburg\" >>\"$QW_TRACE\"\n", true);
    write(root + "/etc/init.d/on-animator.sh", "#!/bin/sh\necho \"on-animator\" >>\"$QW_TRACE\"\n", true);
    write(root + "/proc/1234/environ", QByteArray("PRODUCT=frost\0LANG=de_DE.UTF-8\0SECRET=x\0", 40));
    stub("uname", "echo \"$QW_KERNEL\"\n");
    // Nickel runs until killall has been called (when it runs at all), or
    // for good when it ignores the request.
    stub("pidof", "[ -z \"$QW_NICKEL\" ] && exit 1\n"
                  "[ -z \"$QW_NICKEL_STAYS\" ] && [ -e \"$QW_TMP/killed\" ] && exit 1\necho 1234\n");
    write(bin + "/pidof", read(bin + "/pidof").replace("echo \"pidof $*\" >>\"$QW_TRACE\"\n", ""), true);
    write(bin + "/uname", read(bin + "/uname").replace("echo \"uname $*\" >>\"$QW_TRACE\"\n", ""), true);
    stub("udevadm");
    stub("reboot");
    write(bundle + "/bin/fbink", "#!/bin/sh\necho \"fbink $*\" >>\"$QW_TRACE\"\n", true);
}

// What start.sh starts in the background as it ends, in any order.
static bool startedInBackground(const QString& call)
{
    return call == "hindenburg" || call.startsWith("nickel ") || call.startsWith("udevadm ") || call == "on-animator"
           || call == "rc.local";
}

void TestKoboScripts::start_data()
{
    QTest::addColumn<QByteArray>("kernel");
    QTest::addColumn<bool>("loader");
    QTest::addColumn<bool>("nickel");
    QTest::addColumn<QByteArray>("product"); // "-": unset (started from KFMon)
    QTest::addColumn<int>("status");         // the launcher's
    QTest::addColumn<QByteArray>("device");  // "stays": Nickel ignores TERM; "fw5"; "no nickel": its program is gone
    QTest::addColumn<QStringList>("calls");  // $B is the bundle folder
    QTest::addColumn<int>("exitCode");

    const QString kill = "killall -TERM nickel hindenburg sickel fickel strickel fontickel adobehost foxitpdf iink "
                         "dhcpcd-dbus dhcpcd bluealsa bluetoothd fmon memorylogger QtWebEngineProcess";
    const QString viaLoader = "loader --library-path $B/lib $B/launcher";
    const QStringList nickelBack{
        "sync ", "ext=", "on-animator", "hindenburg", "nickel -platform kobo -skipFontLoad", "udevadm trigger"};
    const QStringList rebooted{"sync ", "ext=", "reboot "};
    const QByteArray normal("-");
    QTest::newRow("through the bundled loader")
        << QByteArray("4.1.15") << true << true << QByteArray("nova") << 0 << normal
        << QStringList{"sync ", "ext=", kill, viaLoader, "launcher "} + nickelBack << 0;
    QTest::newRow("no loader, from KFMon")
        << QByteArray("3.2.0-kobo") << false << true << QByteArray("-") << 0 << normal
        << QStringList{"sync ", "ext=", kill, "launcher "} + nickelBack << 0;
    QTest::newRow("launcher fails") << QByteArray("4.9.56") << true << true << QByteArray("nova") << 3 << normal
                                    << QStringList{"sync ", "ext=", kill, viaLoader, "launcher "} + nickelBack << 3;
    QTest::newRow("Nickel not running") << QByteArray("4.9.56") << true << false << QByteArray("nova") << 0 << normal
                                        << QStringList{"sync ", "ext=", viaLoader, "launcher "} << 0;
    // Never SIGKILLed (its database): the launcher runs all the same, and
    // a reboot gives the device back.
    QTest::newRow("Nickel ignores TERM") << QByteArray("4.9.56") << true << true << QByteArray("nova") << 0
                                         << QByteArray("stays")
                                         << QStringList{"sync ",   "ext=",    kill,      "sleep 1",  "sleep 1",
                                                        "sleep 1", "sleep 1", viaLoader, "launcher "}
                                                + rebooted
                                         << 0;
    // poweroff.sh left its flag: the device is going off, so neither Nickel
    // nor the framebuffer's old state comes back.
    QTest::newRow("the launcher powered off")
        << QByteArray("4.9.56") << true << true << QByteArray("nova") << 0 << QByteArray("poweroff")
        << QStringList{"sync ", "ext=", kill, viaLoader, "launcher "} << 0;
    QTest::newRow("Nickel's program gone")
        << QByteArray("4.9.56") << true << true << QByteArray("nova") << 0 << QByteArray("no nickel")
        << QStringList{"sync ", "ext=", kill, viaLoader, "launcher "} + rebooted << 0;
    // Firmware 5 starts Nickel through its own scripts; rc.local starts
    // pulseaudio again, so the running one goes first.
    QTest::newRow("firmware 5") << QByteArray("4.9.77") << true << true << QByteArray("nova") << 0 << QByteArray("fw5")
                                << QStringList{"sync ",
                                               "ext=",
                                               kill,
                                               viaLoader,
                                               "launcher ",
                                               "killall pulseaudio",
                                               "z-nickel-hardware-status",
                                               "sync ",
                                               "ext=",
                                               "on-animator",
                                               "rc.local"}
                                << 0;
    // The old Kobo kernels run it (the calls they lack have fallbacks);
    // one older than the newest call without a fallback is refused, by name.
    QTest::newRow("kernel 2.6.35") << QByteArray("2.6.35") << true << true << QByteArray("kraken") << 0 << normal
                                   << QStringList{"sync ", "ext=", kill, viaLoader, "launcher "} + nickelBack << 0;
    QTest::newRow("kernel 3.0.35") << QByteArray("3.0.35+") << true << true << QByteArray("star") << 0 << normal
                                   << QStringList{"sync ", "ext=", kill, viaLoader, "launcher "} + nickelBack << 0;
    QTest::newRow("kernel too old")
        << QByteArray("2.6.26") << true << true << QByteArray("nova") << 0 << normal
        << QStringList{"fbink -q -m -y -5 Quillworks needs Linux 2.6.27 or later (the system call pipe2); this "
                       "Kobo runs 2.6.26. Not started."}
        << 1;
}

void TestKoboScripts::start()
{
    QFETCH(QByteArray, kernel);
    QFETCH(bool, loader);
    QFETCH(bool, nickel);
    QFETCH(QByteArray, product);
    QFETCH(int, status);
    QFETCH(QByteArray, device);
    QFETCH(QStringList, calls);
    QFETCH(int, exitCode);

    makeBundle(loader);
    QProcessEnvironment env = environment();
    env.insert("QW_KERNEL", kernel);
    env.insert("QW_STATUS", QString::number(status));
    if (nickel)
        env.insert("QW_NICKEL", "1");
    if (product != "-")
        env.insert("PRODUCT", product);
    if (device == "stays")
        env.insert("QW_NICKEL_STAYS", "1");
    if (device == "no nickel")
        QVERIFY(QFile::remove(root + "/usr/local/Kobo/nickel"));
    if (device == "poweroff") {
        env.insert("QW_POWEROFF", "1");
        // A flag an earlier run left behind counts for nothing.
        write(root + "/tmp/quillworks/poweroff", "");
    }
    if (device == "fw5") {
        // Nickel's own environment, which the firmware's scripts set anew.
        env.insert("LD_LIBRARY_PATH", "/usr/local/Kobo");
        write(root + "/etc/init.d/z-nickel-hardware-status",
              "#!/bin/sh\necho z-nickel-hardware-status >>\"$QW_TRACE\"\n", true);
        write(root + "/etc/rc.local",
              "#!/bin/sh\nenv >\"$QW_TMP/nickel.env\"\necho rc.local >>\"$QW_TRACE\"\nexit 0\n"
              "/usr/bin/pulseaudio --start\n",
              true);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tmp->path());
    startScript(p, bundle + "/start.sh");
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), exitCode);

    for (QString& call : calls)
        call.replace("$B", bundle);
    // What runs in the foreground in its order, then what the script
    // started in the background as it ended.
    const auto split = [](QStringList all) {
        QStringList background;
        for (const QString& call : all)
            if (startedInBackground(call))
                background << call;
        all.erase(std::remove_if(all.begin(), all.end(), startedInBackground), all.end());
        background.sort();
        return all + QStringList{"--"} + background;
    };
    QTRY_COMPARE(split(trace()), split(calls));
    const QString log = QString::fromUtf8(read(bundle + "/start.log"));

    if (exitCode == 1) {
        QVERIFY2(log.contains("Not started"), qPrintable(log));
        QCOMPARE(read(root + "/sys/class/graphics/fb0/rotate"), QByteArray("3"));
        return;
    }
    QVERIFY2(log.contains(QString("launcher ended with status %1").arg(status)), qPrintable(log));
    // The framebuffer as Nickel left it, whatever the launcher did; left
    // alone under the launcher's last picture when the device powers off.
    QCOMPARE(read(root + "/sys/class/graphics/fb0/rotate"), QByteArray(device == "poweroff" ? "1" : "3"));
    QVERIFY2(log.contains("Nickel stays down") == (device == "poweroff"), qPrintable(log));
    QVERIFY(QFileInfo(root + "/tmp/quillworks").isDir());

    const QString launcherEnv = QString::fromUtf8(read(tmp->filePath("launcher.env")));
    const QStringList expected{
        "QT_QPA_PLATFORM=kobo",
        "QT_PLUGIN_PATH=" + bundle + "/plugins",
        "FONTCONFIG_FILE=" + bundle + "/fonts/fonts.conf",
        "QUILLWORKS_ROOT=" + bundle,
        "QUILLWORKS_FIFO1=" + root + "/tmp/quillworks/launcher.in",
        "QUILLWORKS_FIFO2=" + root + "/tmp/quillworks/launcher.out",
        product == "-" ? QString("PRODUCT=frost") : "PRODUCT=" + product,
        bundle, // its working folder
    };
    for (const QString& line : expected)
        QVERIFY2(launcherEnv.split('\n').contains(line), qPrintable(line + " in\n" + launcherEnv));
    QVERIFY2(!launcherEnv.contains("SECRET"), qPrintable(launcherEnv));
    if (device != "fw5")
        QCOMPARE(launcherEnv.contains("LD_LIBRARY_PATH=" + bundle + "/lib:" + bundle), !loader);
    if (product == "-")
        QVERIFY(launcherEnv.split('\n').contains("LANG=de_DE.UTF-8"));
    // Nobody reads Nickel's hardware pipe while the launcher runs.
    QCOMPARE(launcherEnv.split('\n').contains("hardware-status"), !nickel);
    if (nickel && calls.contains("nickel -platform kobo -skipFontLoad")) {
        // Nickel gets its own environment back, not the launcher's, with
        // its libraries and its hardware pipe made again.
        const QStringList nickelEnv = QString::fromUtf8(read(tmp->filePath("nickel.env"))).split('\n');
        for (const char* line : {"LD_LIBRARY_PATH=/usr/local/Kobo", "QT_GSTREAMER_PLAYBIN_AUDIOSINK=alsasink",
                                 "LIBC_FATAL_STDERR_=1", "hardware-status-fifo"})
            QVERIFY2(nickelEnv.contains(line), qPrintable(QString(line) + " in\n" + nickelEnv.join('\n')));
        QVERIFY2(!nickelEnv.join('\n').contains("QT_PLUGIN_PATH") && !nickelEnv.join('\n').contains("QUILLWORKS_ROOT"),
                 qPrintable(nickelEnv.join('\n')));
    }
    if (device == "fw5") {
        // The firmware's scripts set the library path themselves.
        const QString fw5Env = QString::fromUtf8(read(tmp->filePath("nickel.env")));
        QVERIFY2(!fw5Env.contains("LD_LIBRARY_PATH="), qPrintable(fw5Env));
    }
    QCOMPARE(log.contains("rebooting"), calls.contains("reboot "));
}

// The kernel may turn the rotation it is given, through the sysfs file as
// through the ioctl: the Forma inverts the odd values, the Aura H2O all of
// them. A stand-in for cat shows what such a kernel would report for the
// value last written.
void TestKoboScripts::startRotationQuirk_data()
{
    QTest::addColumn<QByteArray>("quirk");    // "odd", "all" or "none"
    QTest::addColumn<QByteArray>("written");  // fb0/rotate as the kernel was last given it
    QTest::addColumn<QByteArray>("launcher"); // what the launcher writes
    QTest::addColumn<QByteArray>("reads");    // what Nickel's rotation read as

    QTest::newRow("no quirk") << QByteArray("none") << QByteArray("3") << QByteArray("1") << QByteArray("3");
    QTest::newRow("Forma, odd values inverted")
        << QByteArray("odd") << QByteArray("3") << QByteArray("0") << QByteArray("1");
    QTest::newRow("all values inverted") << QByteArray("all") << QByteArray("0") << QByteArray("1") << QByteArray("2");
}

void TestKoboScripts::startRotationQuirk()
{
    QFETCH(QByteArray, quirk);
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, launcher);
    QFETCH(QByteArray, reads);

    makeBundle(true);
    write(root + "/sys/class/graphics/fb0/rotate", written + "\n");
    const QByteArray real = QStandardPaths::findExecutable("cat").toUtf8();
    QVERIFY(!real.isEmpty());
    write(bin + "/cat",
          "#!/bin/sh\n"
          "case \"$1\" in\n"
          "*/fb0/rotate)\n"
          "    read -r v <\"$1\"\n"
          "    case \"$QW_QUIRK:$v\" in\n"
          "    odd:1 | odd:3 | all:*) v=$(((v + 2) % 4)) ;;\n"
          "    esac\n"
          "    echo \"$v\" ;;\n"
          "*) exec "
              + real
              + " \"$@\" ;;\n"
                "esac\n",
          true);
    QProcessEnvironment env = environment();
    env.insert("QW_KERNEL", "4.1.15");
    env.insert("QW_NICKEL", "1");
    env.insert("QW_QUIRK", quirk);
    env.insert("QW_LAUNCHER_ROTATE", launcher);
    QProcess p;
    p.setProcessEnvironment(env);
    startScript(p, bundle + "/start.sh");
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QProcess cat;
    cat.setProcessEnvironment(env);
    cat.start(bin + "/cat", {root + "/sys/class/graphics/fb0/rotate"});
    QVERIFY(cat.waitForFinished(30000));
    QVERIFY2(cat.readAllStandardOutput().trimmed() == reads, read(bundle + "/start.log").constData());
    QTRY_VERIFY(trace().contains("nickel -platform kobo -skipFontLoad"));
}

// Stopping the start script stops the launcher and still gives the device
// back to Nickel.
void TestKoboScripts::startStopped()
{
    makeBundle(true);
    QProcessEnvironment env = environment();
    env.insert("QW_KERNEL", "4.1.15");
    env.insert("QW_NICKEL", "1");
    env.insert("PRODUCT", "nova");
    env.insert("QW_BLOCK_LAUNCHER", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    startScript(p, bundle + "/start.sh");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tmp->filePath("launcher.ready")), 20000);
    p.terminate();
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 143);
    QTRY_VERIFY(trace().contains("nickel -platform kobo -skipFontLoad"));
    QVERIFY(trace().contains("launcher got TERM"));
    QVERIFY(trace().indexOf("launcher got TERM") < trace().indexOf("nickel -platform kobo -skipFontLoad"));
    QCOMPARE(read(root + "/sys/class/graphics/fb0/rotate"), QByteArray("3"));
}

QTEST_GUILESS_MAIN(TestKoboScripts)
#include "tst_kobo_scripts.moc"
