// The kobo platform plugin on its own: a Qt Gui program that knows nothing
// of the launcher draws on the fake Kobo through it, the plugin refreshes
// the panel, and the program's functions header reaches the plugin. The
// process loads none of the launcher's libraries, nor Qt Widgets.

#include "FakeKobo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int kWait = 30000; // generous: the sanitizer build is slow
const int kQuietMs = 200;

} // namespace

class TestKoboPluginAlone : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void drawsAndRefreshes();
    void changeRefreshedAtOnce_data();
    void changeRefreshedAtOnce();
    void burstMerged();
    void fontsFromFolder_data();
    void fontsFromFolder();
    void waveforms_data();
    void waveforms();

private:
    // Starts the probe on the fake Kobo; true once its first picture is on
    // the panel.
    bool startProbe(const QProcessEnvironment& extra = QProcessEnvironment());
    QStringList refreshes() const;
    // Sends a word to the program; its answer.
    QByteArray ask(const QByteArray& word);

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<FakeKobo> fake;
    QProcess probe;
    qint64 probePid = 0; // kept after the probe ends
};

void TestKoboPluginAlone::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    FakeKobo::Panel panel;
    panel.width = 1072;
    panel.height = 1448;
    fake.reset(new FakeKobo(tmp->path(), panel, QStringLiteral("nova"), 376));
}

void TestKoboPluginAlone::cleanup()
{
    if (QTest::currentTestFailed() && fake)
        qWarning("fake log:\n%s\nstderr:\n%s", qPrintable(fake->ioctlLog().join('\n').right(3000)),
                 probe.readAllStandardError().constData());
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished(kWait);
    }
    fake.reset();
    tmp.reset();
}

QByteArray TestKoboPluginAlone::ask(const QByteArray& word)
{
    probe.write(word + '\n');
    while (!probe.canReadLine()) {
        if (!probe.waitForReadyRead(kWait))
            return QByteArray();
    }
    return probe.readLine().trimmed();
}

QStringList TestKoboPluginAlone::refreshes() const
{
    QStringList out;
    const QString tag = QStringLiteral(" pid=%1 ").arg(probePid);
    for (const QString& line : fake->ioctlLog())
        if (line.startsWith("update ") && line.contains(tag))
            out << line;
    return out;
}

bool TestKoboPluginAlone::startProbe(const QProcessEnvironment& extra)
{
    QProcessEnvironment env = fake->environment(QProcessEnvironment::systemEnvironment());
    env.insert("QT_QPA_PLATFORM_PLUGIN_PATH", KOBO_PLUGIN_DIR);
    env.remove("QUILLWORKS_ROOT");
    env.remove("QUILLWORKS_FIFO1");
    env.remove("QUILLWORKS_FIFO2");
    env.remove("QT_QPA_FONTDIR");
    env.insert(extra);
    probe.setProcessEnvironment(env);
    probe.start(PROBE_PATH, QStringList());
    if (!probe.waitForStarted(kWait))
        return false;
    probePid = probe.processId();
    if (!QTest::qWaitFor([this] { return !refreshes().isEmpty(); }, kWait))
        return false;
    // Longer than the plugin's merge time after a refresh: what comes next
    // comes after a quiet spell.
    QTest::qWait(kQuietMs);
    return true;
}

void TestKoboPluginAlone::changeRefreshedAtOnce_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("one change") << 1;
    QTest::newRow("one action painted in three steps") << 3;
}

// A change after a quiet spell is refreshed by the time the events it queued
// have been handled: no timer runs before its refresh. One action gives one
// refresh, however many steps Qt paints it in.
void TestKoboPluginAlone::changeRefreshedAtOnce()
{
    QFETCH(int, steps);
    QVERIFY(startProbe());
    const int before = refreshes().size();
    const QImage old = fake->screen();
    QCOMPARE(ask("draw " + QByteArray::number(steps)), "draw " + QByteArray::number(steps));
    // The answer follows the refresh: no waiting here.
    QCOMPARE(refreshes().size(), before + 1);
    QVERIFY(fake->screen() != old);
    QVERIFY2(!refreshes().last().endsWith("FLASH"), qPrintable(refreshes().last()));

    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(kWait));
    QCOMPARE(refreshes().size(), before + 1);
}

// Changes that follow a refresh closely share the next one: the first of
// three goes out at once, the other two together a moment later.
void TestKoboPluginAlone::burstMerged()
{
    QVERIFY(startProbe());
    const int before = refreshes().size();
    QCOMPARE(ask("burst"), QByteArray("burst"));
    QVERIFY(refreshes().size() >= before + 1);
    QTRY_COMPARE_WITH_TIMEOUT(refreshes().size(), before + 2, kWait);

    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(kWait));
    QCOMPARE(refreshes().size(), before + 2);
}

void TestKoboPluginAlone::fontsFromFolder_data()
{
    QTest::addColumn<bool>("folderNamed");
    QTest::newRow("font folder named: FreeType reads it") << true;
    QTest::newRow("no folder named: fontconfig") << false;
}

// With the fonts' folder named ($QT_QPA_FONTDIR, as the bundle does) the
// plugin reads the font files itself: fontconfig neither parses its set-up
// nor builds a cache (after every boot on the device, where it lives in
// /tmp). Without it, fontconfig finds the same fonts.
void TestKoboPluginAlone::fontsFromFolder()
{
    QFETCH(bool, folderNamed);
    const QString fonts = tmp->filePath("fonts");
    const QString cache = tmp->filePath("fontconfig-cache");
    QVERIFY(QDir().mkpath(fonts));
    QVERIFY(QFile::copy(DEJAVU_SANS, fonts + "/DejaVuSans.ttf"));
    QFile conf(tmp->filePath("fonts.conf"));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("<?xml version=\"1.0\"?>\n<fontconfig><dir>" + QFile::encodeName(fonts) + "</dir><cachedir>"
               + QFile::encodeName(cache) + "</cachedir></fontconfig>\n");
    conf.close();

    QProcessEnvironment extra;
    extra.insert("FONTCONFIG_FILE", conf.fileName());
    if (folderNamed)
        extra.insert("QT_QPA_FONTDIR", fonts);
    QVERIFY(startProbe(extra));
    QCOMPARE(ask("font"), QByteArray("font DejaVu Sans"));
    QCOMPARE(QFileInfo::exists(cache), !folderNamed);

    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(kWait));
}

void TestKoboPluginAlone::drawsAndRefreshes()
{
    QProcessEnvironment env = fake->environment(QProcessEnvironment::systemEnvironment());
    env.insert("QT_QPA_PLATFORM_PLUGIN_PATH", KOBO_PLUGIN_DIR);
    // Nothing of the launcher's: no root folder, no pipes.
    env.remove("QUILLWORKS_ROOT");
    env.remove("QUILLWORKS_FIFO1");
    env.remove("QUILLWORKS_FIFO2");
    probe.setProcessEnvironment(env);
    probe.start(PROBE_PATH, QStringList());
    QVERIFY2(probe.waitForStarted(kWait), qPrintable(probe.errorString()));
    probePid = probe.processId();

    // The first picture: one flashing full refresh of the whole panel.
    QTRY_VERIFY_WITH_TIMEOUT(refreshes().size() >= 1, kWait);
    const QString first = refreshes().first();
    QVERIFY2(QRegularExpression(" mode=full .*FLASH$").match(first).hasMatch(), qPrintable(first));

    const QImage screen = fake->screen();
    QVERIFY(!screen.isNull());
    QCOMPARE(qGray(screen.pixel(screen.width() / 2, screen.height() / 2)), 0);
    QCOMPARE(qGray(screen.pixel(5, 5)), 255);
    QCOMPARE(qGray(screen.pixel(screen.width() - 5, screen.height() - 5)), 255);

    // Only Qt and the plugin are loaded.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(probe.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    QVERIFY(loaded.contains("/libkobo.so"));
    for (const char* library : {"libappcore", "libdisplayctl", "libpowerstate", "libQt5Widgets"})
        QVERIFY2(!loaded.contains(library), library);

    // The functions header: a forced full refresh flashes the whole panel
    // again, though nothing changed.
    int before = refreshes().size();
    QCOMPARE(ask("full"), QByteArray("full 1"));
    QTRY_VERIFY_WITH_TIMEOUT(refreshes().size() > before, kWait);
    const QString forced = refreshes().at(before);
    QVERIFY2(QRegularExpression(" x=0 y=0 w=1072 h=1448 .*mode=full .*FLASH$").match(forced).hasMatch(),
             qPrintable(forced));

    // With full updates off, the same call refreshes the whole panel
    // without a flash.
    QCOMPARE(ask("nofull"), QByteArray("nofull 1"));
    before = refreshes().size();
    QCOMPARE(ask("full"), QByteArray("full 1"));
    QTRY_VERIFY_WITH_TIMEOUT(refreshes().size() > before, kWait);
    const QString calm = refreshes().at(before);
    QVERIFY2(QRegularExpression(" x=0 y=0 w=1072 h=1448 .*mode=partial ").match(calm).hasMatch(), qPrintable(calm));
    QVERIFY2(!calm.endsWith("FLASH"), qPrintable(calm));

    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(kWait));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

void TestKoboPluginAlone::waveforms_data()
{
    QTest::addColumn<QString>("product");
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<uint>("waveform");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("flash");

    const QSize glo(758, 1024), clara(1072, 1448), elipsa(1404, 1872);
    // DU (1) only for a small change in black and white.
    QTest::newRow("Glo: small black mark, DU")
        << "kraken" << 330 << glo << "mxcfb1" << QByteArray("mark 40") << 1u << "partial" << false;
    QTest::newRow("Clara HD: small black mark, DU")
        << "nova" << 376 << clara << "mxcfb2" << QByteArray("mark 40") << 1u << "partial" << false;
    QTest::newRow("Clara BW: small black mark, DU")
        << "spaBW" << 391 << clara << "hwtcon" << QByteArray("mark 40") << 1u << "partial" << false;
    // Interface changes: AUTO (257) before Mark 7, REAGL (6) on Mark 7.
    QTest::newRow("Glo: small grey square, AUTO")
        << "kraken" << 330 << glo << "mxcfb1" << QByteArray("grey 40") << 257u << "partial" << false;
    QTest::newRow("Glo: a third of the screen, AUTO")
        << "kraken" << 330 << glo << "mxcfb1" << QByteArray("band") << 257u << "partial" << false;
    QTest::newRow("Clara HD: small grey square, REAGL")
        << "nova" << 376 << clara << "mxcfb2" << QByteArray("grey 40") << 6u << "partial" << false;
    QTest::newRow("Clara HD: black mark too large for DU, REAGL")
        << "nova" << 376 << clara << "mxcfb2" << QByteArray("mark 80") << 6u << "partial" << false;
    QTest::newRow("Clara HD: a third of the screen, REAGL")
        << "nova" << 376 << clara << "mxcfb2" << QByteArray("band") << 6u << "partial" << false;
    // MediaTek: GLR16 (4), full without a flash, but on the Elipsa 2E.
    QTest::newRow("Clara BW: a third of the screen, GLR16 full")
        << "spaBW" << 391 << clara << "hwtcon" << QByteArray("band") << 4u << "full" << false;
    QTest::newRow("Elipsa 2E: a third of the screen, GLR16 partial")
        << "condor" << 389 << elipsa << "hwtcon" << QByteArray("band") << 4u << "partial" << false;
}

// The waveform and mode the plugin asks the fake kernel for, per kind of
// change and per platform.
void TestKoboPluginAlone::waveforms()
{
    QFETCH(QString, product);
    QFETCH(int, id);
    QFETCH(QSize, size);
    QFETCH(QString, driver);
    QFETCH(QByteArray, change);
    FakeKobo::Panel panel;
    panel.width = size.width();
    panel.height = size.height();
    panel.driver = driver;
    fake.reset(new FakeKobo(tmp->path(), panel, product, id));
    QVERIFY(startProbe());

    const int before = refreshes().size();
    QCOMPARE(ask(change), change + " 1");
    QTRY_VERIFY_WITH_TIMEOUT(refreshes().size() > before, kWait);
    const QString line = refreshes().at(before);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^update %1 .* w=(\\d+) h=(\\d+) waveform=(\\d+) mode=(\\w+) ").arg(driver))
            .match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    QFETCH(uint, waveform);
    QFETCH(QString, mode);
    QFETCH(bool, flash);
    QVERIFY2(m.captured(3).toUInt() == waveform, qPrintable(line));
    QVERIFY2(m.captured(4) == mode, qPrintable(line));
    QVERIFY2(line.endsWith(" FLASH") == flash, qPrintable(line));
    QCOMPARE(refreshes().size(), before + 1);
}

QTEST_GUILESS_MAIN(TestKoboPluginAlone)
#include "tst_kobo_plugin_alone.moc"
