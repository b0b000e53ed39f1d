/*
 * Tests the model table, the identity reading and the device path lookup against a throwaway
 * folder tree instead of a real device. Before a test function or data row runs, init() points
 * QUILLWORKS_DEVICE_ROOT at a fresh temporary folder, which writeFile() then fills with the files
 * the device should seem to have. The table tests need no files: they walk KoboModels::all() or
 * look up a row with find(). The identity tests must place their files and set PRODUCT before
 * calling KoboIdentity::read(), which takes in everything at the moment of the call. Since the
 * environment belongs to the whole process, cleanup() clears it again.
 */
#include "DeviceRoot.h"
#include "KoboIdentity.h"
#include "KoboModels.h"

#include <QFile>
#include <QSet>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <QTemporaryDir>
#include <QtTest>

class TestKoboModel : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each data row, not just once per function, so a file
    // written for one row is gone when the next starts.
    void init();
    void cleanup();

    void everyRowIsUsable();
    void fallbackWritesNothing();
    void find_data();
    void find();
    void inputHints_data();
    void inputHints();
    void parseVersionLine_data();
    void parseVersionLine();
    void readIdentity_data();
    void readIdentity();
    void versionFileNotAsExpected_data();
    void versionFileNotAsExpected();
    void deviceRoot();

private:
    void writeFile(const QString& devicePath, const QByteArray& content, bool executable = false);
    // Owned here: made in init(), deleted and nulled in cleanup(), so it is valid only while a
    // test runs.
    QTemporaryDir* tmp = nullptr;
};

void TestKoboModel::init()
{
    tmp = new QTemporaryDir;
    QVERIFY(tmp->isValid());
    qputenv("QUILLWORKS_DEVICE_ROOT", tmp->path().toUtf8());
    // A PRODUCT inherited from the shell would win over kobo_config.sh, and the rows that expect
    // the script's name or none would fail.
    qunsetenv("PRODUCT");
}

void TestKoboModel::cleanup()
{
    // Deleting the QTemporaryDir also removes the folder and everything the test wrote in it.
    delete tmp;
    tmp = nullptr;
    qunsetenv("QUILLWORKS_DEVICE_ROOT");
    qunsetenv("PRODUCT");
}

// devicePath is absolute as on the device and starts with a slash, so it can be appended to the
// root as it is. A failed check in here leaves only this helper; the calling test runs on, already
// marked as failed.
void TestKoboModel::writeFile(const QString& devicePath, const QByteArray& content, bool executable)
{
    const QString path = tmp->path() + devicePath;
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // Closing flushes the content before anything reads it. A script must also be closed before it
    // is run, as Linux refuses to execute a file that is open for writing.
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

// What the backend and the plugin rely on for every row: a model that can be
// found by its id, a rotation map it can invert, and light data that matches
// its kind (so "no light" really means no path to write).
void TestKoboModel::everyRowIsUsable()
{
    int count = 0;
    const KoboModel* rows = KoboModels::all(&count);
    // Every id of the device facts' table.
    const QSet<int> expected{310, 320, 340, 330, 350, 360, 370, 371, 372, 375, 373, 381, 374, 378, 379,
                             382, 376, 384, 377, 380, 387, 383, 388, 386, 389, 390, 391, 395, 393};
    // Serves twice: it catches a repeated id during the loop and is compared with the expected ids
    // after it.
    QSet<int> seen;
    for (int i = 0; i < count; ++i) {
        const KoboModel& m = rows[i];
        // Names the row in a failure message, for example "nova 376".
        const QByteArray what = QByteArray(m.codeName) + ' ' + QByteArray::number(m.id);
        // find() stops at the first row with a matching id, so a second row with the same id could
        // never be reached by it.
        QVERIFY2(!seen.contains(m.id), what);
        seen.insert(m.id);
        // Compares addresses, not contents: find() and all() must hand out pointers into the same
        // table. The id alone has to be enough, and the row's own code name must not contradict
        // it.
        QCOMPARE(KoboModels::find(QString(), m.id), &m);
        QCOMPARE(KoboModels::find(QString::fromLatin1(m.codeName), m.id), &m);
        for (int o = 0; o < 4; ++o) {
            // Finding all four orientations in four slots proves that the map is a permutation.
            // With {3, 0, 1, 2}, orientation 0 is found at value 1 and orientation 3 at value 0; a
            // map with a repeated entry would give -1 for the orientation it lacks.
            const int v = m.deviceRotation(o);
            QVERIFY2(v >= 0 && m.rotationMap[v] == o, what);
        }
        if (m.light == FrontlightKind::None) {
            QVERIFY2(!m.lightPath && m.lightMin == 0 && m.lightMax == 0, what);
        } else {
            QVERIFY2(m.lightPath && m.lightMax > m.lightMin, what);
        }
        // Warmth runs from 0 to warmthMax, so a maximum of 0 would leave a mixer row with a single
        // level.
        if (m.light == FrontlightKind::WhiteMixer)
            QVERIFY2(m.warmthMax > 0, what);
        // The size must be portrait, so swapped width and height fail here. Zero sizes are
        // reserved for the fallback, which all() does not list.
        QVERIFY2(m.keyDevices[0] && m.touchDevices[0] && m.widthPx > 0 && m.heightPx > m.widthPx && m.dpi > 0, what);
        // Only the Allwinner panels sit turned from the picture, by a quarter.
        if (m.refresh == RefreshDriver::Sunxi)
            QVERIFY2(m.panelTurns == 1 || m.panelTurns == 3, what);
        else
            QVERIFY2(m.panelTurns == 0, what);
    }
    // Set equality works both ways: a lost row fails, and so does a new row whose id was not added
    // to the list above.
    QCOMPARE(seen, expected);
}

void TestKoboModel::fallbackWritesNothing()
{
    const KoboModel& m = KoboModels::fallback();
    QCOMPARE(m.light, FrontlightKind::None);
    QVERIFY(!m.lightPath && !m.lightPath2 && !m.lightPath3);
    QCOMPARE(m.lightMax, 0);
    QVERIFY(!m.batteryFolder);
    QVERIFY(!m.waitIsReliable);
    // Its name "unknown" and id 0 match no row, so find() reports an unknown device as nullptr and
    // the caller has to ask for the fallback itself.
    QCOMPARE(KoboModels::find(QString::fromLatin1(m.codeName), m.id), nullptr);
}

void TestKoboModel::find_data()
{
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected"); // market name, empty for none

    QTest::newRow("name and id") << "nova" << 376 << "Kobo Clara HD";
    QTest::newRow("id only") << "" << 388 << "Kobo Libra 2";
    // The Clara BW's second board has a code name of its own.
    QTest::newRow("Clara BW rev. 2") << "spaBWTPV" << 395 << "Kobo Clara BW (rev. 2)";
    QTest::newRow("Clara BW rev. 2 by name") << "spaBWTPV" << 0 << "Kobo Clara BW (rev. 2)";
    QTest::newRow("Clara BW") << "spaBW" << 391 << "Kobo Clara BW";
    // The id selects the row 395, whose code name is spaBWTPV, so the differing name gives nullptr
    // rather than the row for 391.
    QTest::newRow("first board's name, second's id") << "spaBW" << 395 << "";
    QTest::newRow("revision by id") << "snow" << 378 << "Kobo Aura H2O Edition 2 (rev. 2)";
    QTest::newRow("unique name without id") << "cadmus" << 0 << "Kobo Sage";
    // Rows 374 and 378 are both snow; the second match makes find() give up instead of picking the
    // first.
    QTest::newRow("shared name without id") << "snow" << 0 << "";
    QTest::newRow("name contradicts id") << "frost" << 376 << "";
    QTest::newRow("unknown id") << "" << 999 << "";
    QTest::newRow("unknown name") << "kobo9000" << 0 << "";
    QTest::newRow("nothing") << "" << 0 << "";
    QTest::newRow("case matters") << "NOVA" << 0 << "";
}

void TestKoboModel::find()
{
    QFETCH(QString, codeName);
    QFETCH(int, id);
    QFETCH(QString, expected);
    const KoboModel* m = KoboModels::find(codeName, id);
    // No row becomes a null QString, which compares equal to the empty expected name.
    QCOMPARE(m ? QString::fromLatin1(m->marketName) : QString(), expected);
}

// Only the first candidate of each list is compared, as the lists are in order of preference and
// the first is the one that matters most.
void TestKoboModel::inputHints_data()
{
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("keys");  // first candidate
    QTest::addColumn<QString>("touch"); // first candidate
    QTest::addColumn<QString>("power"); // first candidate, empty for none

    const QString bd71828 = "/dev/input/by-path/platform-bd71828-pwrkey*-event";
    QTest::newRow("Clara HD") << "nova" << 376 << "/dev/input/event0"
                              << "/dev/input/event1"
                              << "";
    QTest::newRow("Clara 2E") << "goldfinch" << 386 << "/dev/input/event0"
                              << "/dev/input/event1" << bd71828;
    // Revisions with the BD71828 chip: the power key on a device of its
    // own, the buttons on gpio-keys.
    QTest::newRow("Libra 2") << "io" << 388 << "/dev/input/by-path/platform-gpio-keys-event"
                             << "/dev/input/by-path/platform-2-0010-event" << bd71828;
    QTest::newRow("Nia") << "luna" << 382 << "/dev/input/by-path/platform-gpio-keys-event"
                         << "/dev/input/by-path/platform-2-0010-event" << bd71828;
    QTest::newRow("Elipsa 2E") << "condor" << 389 << "/dev/input/by-path/platform-ntx_event0-event"
                               << "/dev/input/by-path/platform-2-0010-event" << bd71828;
    QTest::newRow("Clara BW rev. 2") << "spaBWTPV" << 395 << "/dev/input/by-path/platform-gpio-keys-event"
                                     << "/dev/input/by-path/platform-2-0010-event" << bd71828;
    QTest::newRow("Elipsa") << "europa" << 387 << "/dev/input/by-path/platform-ntx_event0-event"
                            << "/dev/input/by-path/platform-0-0010-event"
                            << "";
}

void TestKoboModel::inputHints()
{
    QFETCH(QString, codeName);
    QFETCH(int, id);
    QFETCH(QString, keys);
    QFETCH(QString, touch);
    QFETCH(QString, power);
    const KoboModel* m = KoboModels::find(codeName, id);
    QVERIFY(m);
    QCOMPARE(QString::fromLatin1(m->keyDevices[0]), keys);
    QCOMPARE(QString::fromLatin1(m->touchDevices[0]), touch);
    // Without a power device the entry is nullptr, which fromLatin1 turns into a null string,
    // equal to the empty one in the data.
    QCOMPARE(QString::fromLatin1(m->powerKeyDevices[0]), power);
    // Every list ends within its room.
    QVERIFY(!m->keyDevices[KoboModel::kMaxDeviceHints - 1]);
    QVERIFY(!m->touchDevices[KoboModel::kMaxDeviceHints - 1]);
    QVERIFY(!m->powerKeyDevices[KoboModel::kMaxDeviceHints - 1]);
}

void TestKoboModel::parseVersionLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("firmware");

    // The line break has to go before the last three characters are taken: they would otherwise be
    // "88" and the break, not 388.
    QTest::newRow("real") << "N418190001234,4.1.15,4.30.18838,4.1.15,4.1.15,00000000-0000-0000-0000-000000000388\n"
                          << 388 << "4.30.18838";
    QTest::newRow("crlf") << "N1,3.0.35,4.38.21908,x,y,00000000-0000-0000-0000-000000000384\r\n" << 384 << "4.38.21908";
    QTest::newRow("empty") << "" << 0 << "";
    QTest::newRow("garbage") << "hello world" << 0 << "";
    QTest::newRow("short") << "37" << 0 << "";
    // The last three characters are ".15", not three digits, so the id is 0; with two fields there
    // is no third one for the firmware.
    QTest::newRow("two fields") << "N1,4.1.15" << 0 << "";
    // The two values are independent: "37x" spoils the id, yet the third field is still taken as
    // the firmware.
    QTest::newRow("id not digits") << "N1,a,4.20.14622,b,c,0000-37x" << 0 << "4.20.14622";
    QTest::newRow("binary") << QString::fromLatin1("\x01\x02,\xff,\x7f") << 0 << QString::fromLatin1("\x7f");
}

void TestKoboModel::parseVersionLine()
{
    QFETCH(QString, line);
    QFETCH(int, id);
    QFETCH(QString, firmware);
    const KoboIdentity identity = KoboIdentity::parseVersionLine(line);
    QCOMPARE(identity.id, id);
    QCOMPARE(identity.firmware, firmware);
    QCOMPARE(identity.rawLine, line.trimmed());
}

void TestKoboModel::readIdentity_data()
{
    // "-" marks what is absent, because an empty value has a meaning of its own: a version file
    // that exists with nothing in it.
    QTest::addColumn<QByteArray>("version"); // "-" for no file
    QTest::addColumn<QByteArray>("product"); // "-" for unset
    QTest::addColumn<QByteArray>("script");  // kobo_config.sh, "-" for none
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("firmware");

    const QByteArray line = "N1,4.9.56,4.33.19759,4.9.56,4.9.56,00000000-0000-0000-0000-000000000383";
    QTest::newRow("from environment") << line << QByteArray("cadmus") << QByteArray("-") << "cadmus" << 383
                                      << "4.33.19759";
    // The script prints two lines and only the first becomes the code name.
    QTest::newRow("from script") << line + "\n"
                                 << QByteArray("-") << QByteArray("#!/bin/sh\necho cadmus\necho x\n") << "cadmus" << 383
                                 << "4.33.19759";
    // Id 383 belongs to cadmus, yet nova is reported with it: read() does not match the two
    // against each other, which is left to KoboModels::find().
    QTest::newRow("environment wins") << line << QByteArray("nova") << QByteArray("#!/bin/sh\necho cadmus\n") << "nova"
                                      << 383 << "4.33.19759";
    QTest::newRow("failing script") << line << QByteArray("-") << QByteArray("#!/bin/sh\nexit 3\n") << "" << 383
                                    << "4.33.19759";
    QTest::newRow("no version file") << QByteArray("-") << QByteArray("-") << QByteArray("-") << "" << 0 << "";
    QTest::newRow("empty version file") << QByteArray() << QByteArray("nova") << QByteArray("-") << "nova" << 0 << "";
}

void TestKoboModel::readIdentity()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, product);
    QFETCH(QByteArray, script);
    QFETCH(QString, codeName);
    QFETCH(int, id);
    QFETCH(QString, firmware);

    if (version != "-")
        writeFile("/mnt/onboard/.kobo/version", version);
    if (product != "-")
        qputenv("PRODUCT", product);
    if (script != "-")
        writeFile("/bin/kobo_config.sh", script, true);

    const KoboIdentity identity = KoboIdentity::read();
    QCOMPARE(identity.codeName, codeName);
    QCOMPARE(identity.id, id);
    QCOMPARE(identity.firmware, firmware);
    // An empty version file still counts as found, though its id is 0 and its firmware empty.
    QCOMPARE(identity.versionFileFound, version != "-");
}

void TestKoboModel::versionFileNotAsExpected_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("id");

    const QByteArray line = "N1,4.9.56,4.33.19759,4.9.56,4.9.56,00000000-0000-0000-0000-000000000383";
    QTest::newRow("a FIFO, nobody writing") << "fifo" << false << 0;
    QTest::newRow("50 MB in one line") << "one huge line" << true << 0;
    QTest::newRow("a good line, then 50 MB") << "huge tail" << true << 383;
}

// Whatever stands in the version file's place, reading the identity takes
// no longer than a file read and keeps the first line, a few hundred bytes
// at most.
void TestKoboModel::versionFileNotAsExpected()
{
    QFETCH(QString, kind);
    QFETCH(bool, found);
    QFETCH(int, id);

    const QString path = tmp->path() + "/mnt/onboard/.kobo/version";
    const qint64 huge = 50 * 1024 * 1024;
    if (kind == "fifo") {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "one huge line") {
        // There is no line break anywhere, so only the reader's own limit can end the line. What
        // it keeps is all N, which gives id 0.
        writeFile("/mnt/onboard/.kobo/version", QByteArray(4096, 'N'));
        QVERIFY(QFile::resize(path, huge)); // the rest reads as zero bytes
    } else {
        // The line break ends the first line after 71 characters, well under the limit of 256, so
        // the id 383 is read in spite of the tail.
        writeFile("/mnt/onboard/.kobo/version",
                  "N1,4.9.56,4.33.19759,4.9.56,4.9.56,00000000-0000-0000-0000-000000000383\n");
        QVERIFY(QFile::resize(path, huge));
    }
    // With PRODUCT set no script is run, so the time measured below is that of the file alone. It
    // is set before the thread starts, as changing the environment while another thread reads it
    // is a data race.
    qputenv("PRODUCT", "cadmus");

    // A blocked read() on this thread would hang the whole test program. The explicit
    // launch::async matters: a deferred call would not start until get(), and wait_for() would
    // never report it ready.
    std::future<KoboIdentity> reading = std::async(std::launch::async, &KoboIdentity::read);
    const bool returned = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!returned) {
        // Stuck opening the FIFO: a writer lets it go, so the test can end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // A non-blocking open for writing fails when nobody has the FIFO open for reading, so fd
        // may be -1. Closing it gives the waiting reader an end of file.
        if (fd >= 0)
            ::close(fd);
    }
    // get() waits for the thread to end, so it comes after the FIFO has been released, and the
    // verdict on the time is given only once nothing is running any more.
    const KoboIdentity identity = reading.get();
    QVERIFY2(returned, "reading the identity blocked");
    QCOMPARE(identity.versionFileFound, found);
    QCOMPARE(identity.id, id);
    QVERIFY2(identity.rawLine.size() <= 256, qPrintable(QString::number(identity.rawLine.size())));
    QCOMPARE(identity.codeName, QString("cadmus"));
}

void TestKoboModel::deviceRoot()
{
    const QString root = tmp->path();
    QCOMPARE(DeviceRoot::path("/dev/ntx_io"), root + "/dev/ntx_io");
    // Trailing slashes on the root are dropped, so that the joined path has a single one.
    qputenv("QUILLWORKS_DEVICE_ROOT", (root + "//").toUtf8());
    QCOMPARE(DeviceRoot::path("/dev/ntx_io"), root + "/dev/ntx_io");
    // An empty root means the device's real paths. It is set back below before findFirst() is
    // called, which would otherwise search the real /dev.
    qputenv("QUILLWORKS_DEVICE_ROOT", "");
    QCOMPARE(DeviceRoot::path("/dev/ntx_io"), QString("/dev/ntx_io"));
    qputenv("QUILLWORKS_DEVICE_ROOT", root.toUtf8());

    const char* pattern = "/dev/input/by-path/platform-bd71828-pwrkey*-event";
    QCOMPARE(DeviceRoot::findFirst(pattern), QString());
    // The .6. file is made before the .4. one, so the expected .4. shows that the match is chosen
    // by name and not by order of creation.
    writeFile("/dev/input/by-path/platform-bd71828-pwrkey.6.auto-event", "");
    writeFile("/dev/input/by-path/platform-bd71828-pwrkey.4.auto-event", "");
    QCOMPARE(DeviceRoot::findFirst(pattern), root + "/dev/input/by-path/platform-bd71828-pwrkey.4.auto-event");
    // A path without a pattern must exist as well: the result is empty until the file is written,
    // then the full path under the root.
    QCOMPARE(DeviceRoot::findFirst("/dev/input/event0"), QString());
    writeFile("/dev/input/event0", "");
    QCOMPARE(DeviceRoot::findFirst("/dev/input/event0"), root + "/dev/input/event0");
}

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestKoboModel)
#include "tst_kobomodel.moc"
