// The Kobo buttons through Qt's real evdev keyboard handler: evdev records
// written into a FIFO that stands where the key device would be.
#include "FakeTouchPanel.h"
#include "KoboEventWriter.h"
#include "KoboInput.h"
#include "KoboKeymap.h"
#include "KoboModels.h"

#include <QDir>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int keyPower = 116;

struct Seen
{
    bool press;
    int key;
    bool operator==(const Seen& o) const { return press == o.press && key == o.key; }
};

QString fdTargets()
{
    QStringList list;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        list << QFile::symLinkTarget(fds.filePath(name));
    return list.join(QLatin1Char('\n'));
}

} // namespace

QT_BEGIN_NAMESPACE
namespace QTest {
template <>
char* toString(const Seen& s)
{
    return qstrdup(QString::asprintf("%s 0x%08x", s.press ? "press" : "release", s.key).toLatin1().constData());
}
} // namespace QTest
QT_END_NAMESPACE

class tst_KoboInputKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void buttonsGiveTheKeysOfTheFilter_data();
    void buttonsGiveTheKeysOfTheFilter();
    void mapTableNamesQtKeys();
    void separatePowerKeyDevice();
    void powerKeyOnItsOwnDevice_data();
    void powerKeyOnItsOwnDevice();
    void devicesFoundByCapability();
    void missingDevicesAreLoggedNotFatal();
    void closingDropsTheDevice();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QString makeFifo(const char* devicePath);

    QTemporaryDir root_;
    QWindow* window_ = nullptr;
    QVector<Seen> seen_;
};

namespace {

// The keys a Kobo's key devices send, as their drivers declare them.
const QVector<int> kNtxKeys{59, 90, 116, 193, 194}; // cover, light, power, page keys
const QVector<int> kGpioKeys{59, 193, 194};         // no power key
const QVector<int> kPowerKey{116};

} // namespace

bool tst_KoboInputKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && event->spontaneous()) {
        auto* key = static_cast<QKeyEvent*>(event);
        seen_.append({event->type() == QEvent::KeyPress, key->key()});
    }
    return false;
}

QString tst_KoboInputKeys::makeFifo(const char* devicePath)
{
    const QString path = root_.path() + QLatin1String(devicePath);
    QDir().mkpath(QFileInfo(path).path());
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return QString();
    return path;
}

void tst_KoboInputKeys::init()
{
    QVERIFY(root_.isValid());
    qputenv("QUILLWORKS_DEVICE_ROOT", QFile::encodeName(root_.path()));
    seen_.clear();
    window_ = new QWindow;
    window_->resize(200, 200);
    window_->show();
    window_->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window_));
    window_->installEventFilter(this);
}

void tst_KoboInputKeys::cleanup()
{
    delete window_;
    window_ = nullptr;
    FakeTouchPanel::remove();
    QDir(root_.path()).removeRecursively();
    QDir().mkpath(root_.path());
    qunsetenv("QUILLWORKS_DEVICE_ROOT");
}

void tst_KoboInputKeys::buttonsGiveTheKeysOfTheFilter_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("key"); // 0: the button gives no key at all

    QTest::newRow("power") << 116 << 0x0100010B;
    QTest::newRow("sleep cover KEY_F1") << 59 << 0x010000B7;
    QTest::newRow("sleep cover KEY_H") << 35 << 0x010000B7;
    QTest::newRow("light") << 90 << 0x010000C2;
    QTest::newRow("page back") << 193 << int(Qt::Key_PageUp);
    QTest::newRow("page forward") << 194 << int(Qt::Key_PageDown);
    QTest::newRow("home") << 102 << int(Qt::Key_Home);
    QTest::newRow("back") << 158 << int(Qt::Key_Back);
    // Qt's PC map would give these; the Kobo map has nothing for them.
    QTest::newRow("KEY_A") << 30 << 0;
    QTest::newRow("KEY_ESC") << 1 << 0;
    QTest::newRow("KEY_LEFTSHIFT") << 42 << 0;
}

void tst_KoboInputKeys::buttonsGiveTheKeysOfTheFilter()
{
    QFETCH(int, code);
    QFETCH(int, key);

    const QString fifo = makeFifo("/dev/input/event0");
    QVERIFY(!fifo.isEmpty());
    KoboInput input(KoboModels::fallback(), {QStringLiteral("touch=")});
    QCOMPARE(input.openKeyDevices(), QStringList{fifo});

    // The power button after it: once that has arrived, so has everything
    // the button before it gave.
    QVERIFY(KoboEventWriter::write(fifo, KoboEventWriter::click(quint16(code)) + KoboEventWriter::click(keyPower)));
    QVector<Seen> expected;
    if (key)
        expected << Seen{true, key} << Seen{false, key};
    expected << Seen{true, 0x0100010B} << Seen{false, 0x0100010B};
    QTRY_COMPARE(seen_.size(), expected.size());
    QCOMPARE(seen_, expected);
}

void tst_KoboInputKeys::mapTableNamesQtKeys()
{
    // The map is written without Qt; its numbers must be Qt's keys.
    QCOMPARE(KoboKeymap::qtKey(116), quint32(Qt::Key_PowerDown));
    QCOMPARE(KoboKeymap::qtKey(59), quint32(Qt::Key_PowerOff));
    QCOMPARE(KoboKeymap::qtKey(90), quint32(Qt::Key_BrightnessAdjust));
    QCOMPARE(KoboKeymap::qtKey(999), 0u);
    // The file Qt's handler loads: "QMAP", version 1, eight mappings of
    // twelve bytes each, no compositions.
    QFile file(KoboInput::keymapPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray map = file.readAll();
    QCOMPARE(map.left(16), QByteArray::fromHex("514d4150"
                                               "00000001"
                                               "00000008"
                                               "00000000"));
    QCOMPARE(map.size(), 16 + 8 * 12);
}

void tst_KoboInputKeys::separatePowerKeyDevice()
{
    // Boards with the BD71828 power chip: the power button has a device of
    // its own, whose name carries an instance number.
    const KoboModel* model = KoboModels::find(QStringLiteral("goldfinch"), 386);
    QVERIFY(model);
    QVERIFY(model->powerKeyDevices[0]);
    const QString keys = makeFifo("/dev/input/event0");
    const QString power = makeFifo("/dev/input/by-path/platform-bd71828-pwrkey.4.auto-event");
    QVERIFY(!keys.isEmpty() && !power.isEmpty());

    KoboInput input(*model, {QStringLiteral("touch=")});
    QCOMPARE(input.openKeyDevices(), (QStringList{keys, power}));
    QVERIFY(KoboEventWriter::write(power, KoboEventWriter::click(keyPower)));
    QTRY_COMPARE(seen_.size(), 2);
    QCOMPARE(seen_.first(), (Seen{true, 0x0100010B}));
    QVERIFY(KoboEventWriter::write(keys, KoboEventWriter::click(59)));
    QTRY_COMPARE(seen_.size(), 4);
    QCOMPARE(seen_.at(2), (Seen{true, 0x010000B7}));
}

void tst_KoboInputKeys::powerKeyOnItsOwnDevice_data()
{
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("keysPath");
    QTest::addColumn<QString>("powerPath");
    QTest::addColumn<bool>("answers"); // the devices answer the evdev ioctls

    // Boards with the BD71828 power chip: the power button on a device of
    // its own; the buttons on gpio-keys or ntx_event0.
    const QString gpio = "/dev/input/by-path/platform-gpio-keys-event";
    const QString bd = "/dev/input/by-path/platform-bd71828-pwrkey-event";
    QTest::newRow("Libra 2, by capability") << "io" << 388 << "/dev/input/event0"
                                            << "/dev/input/event3" << true;
    QTest::newRow("Libra 2, where the table says") << "io" << 388 << gpio << bd << false;
    QTest::newRow("Nia, by capability") << "luna" << 382 << "/dev/input/event0"
                                        << "/dev/input/event2" << true;
    QTest::newRow("Nia, where the table says") << "luna" << 382 << gpio << bd << false;
    QTest::newRow("Elipsa 2E, where the table says")
        << "condor" << 389 << "/dev/input/by-path/platform-ntx_event0-event"
        << "/dev/input/by-path/platform-bd71828-pwrkey.6.auto-event" << false;
    QTest::newRow("Clara BW rev. 2, by capability") << "spaBWTPV" << 395 << "/dev/input/event1"
                                                    << "/dev/input/event4" << true;
}

// The power button is read wherever the board puts it, and so are the
// buttons beside it.
void tst_KoboInputKeys::powerKeyOnItsOwnDevice()
{
    QFETCH(QString, codeName);
    QFETCH(int, id);
    QFETCH(QString, keysPath);
    QFETCH(QString, powerPath);
    QFETCH(bool, answers);
    const KoboModel* model = KoboModels::find(codeName, id);
    QVERIFY(model);
    const QString keys = makeFifo(keysPath.toLatin1().constData());
    const QString power = makeFifo(powerPath.toLatin1().constData());
    QVERIFY(!keys.isEmpty() && !power.isEmpty());
    if (answers) {
        FakeTouchPanel::installKeys(keys, "gpio-keys", kGpioKeys);
        FakeTouchPanel::installKeys(power, "bd71828-pwrkey", kPowerKey);
    }

    KoboInput input(*model, {QStringLiteral("touch=")});
    QCOMPARE(input.openKeyDevices().size(), 2);
    QVERIFY(KoboEventWriter::write(power, KoboEventWriter::click(keyPower)));
    QTRY_COMPARE(seen_.size(), 2);
    QCOMPARE(seen_.first(), (Seen{true, 0x0100010B}));
    QVERIFY(KoboEventWriter::write(keys, KoboEventWriter::click(194)));
    QTRY_COMPARE(seen_.size(), 4);
    QCOMPARE(seen_.at(2), (Seen{true, int(Qt::Key_PageDown)}));
}

// Devices are read for what they send, not for where they are: the key
// device at a place the table does not name is read, a keyboard, a device
// without Kobo keys and the touch panel are not, and the table's place is
// not tried once one was found.
void tst_KoboInputKeys::devicesFoundByCapability()
{
    const KoboModel* model = KoboModels::find(QStringLiteral("nova"), 376);
    QVERIFY(model);
    const QString keys = makeFifo("/dev/input/event7");
    const QString keyboard = makeFifo("/dev/input/event3");
    const QString other = makeFifo("/dev/input/event4");
    const QString touch = makeFifo("/dev/input/event5");
    const QString table = makeFifo("/dev/input/event0"); // answers nothing
    QVERIFY(!keys.isEmpty() && !keyboard.isEmpty() && !other.isEmpty() && !touch.isEmpty() && !table.isEmpty());
    FakeTouchPanel::installKeys(keys, "ntx_event0", kNtxKeys);
    QVector<int> all;
    for (int code = 1; code <= 120; ++code)
        all << code;
    FakeTouchPanel::installKeys(keyboard, "USB keyboard", all);
    FakeTouchPanel::installKeys(other, "headphone jack", {114, 115}); // volume keys
    FakeTouchPanel::install(touch, 1023, 1023, FakeTouchPanel::SlotsB);

    KoboInput input(*model, {QStringLiteral("touch=")});
    QCOMPARE(input.openKeyDevices(), QStringList{keys});
    QVERIFY(KoboEventWriter::write(keys, KoboEventWriter::click(90)));
    QTRY_COMPARE(seen_.size(), 2);
    QCOMPARE(seen_.first(), (Seen{true, 0x010000C2}));

    // Found again when reopened.
    input.setKeyboardOpen(false);
    input.setKeyboardOpen(true);
    QCOMPARE(input.openKeyDevices(), QStringList{keys});

    // And the touch panel where it is.
    KoboInput withTouch(*model, {QStringLiteral("keys=")});
    QCOMPARE(withTouch.openTouchDevice(), touch);
}

void tst_KoboInputKeys::missingDevicesAreLoggedNotFatal()
{
    const KoboModel* model = KoboModels::find(QStringLiteral("goldfinch"), 386);
    QVERIFY(model);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "Cannot open the key device: none sends the buttons, and none is at "
                                           ".*/dev/input/event0")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("No power button device found: .* none matches .*bd71828")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "Cannot open the touch device: none sends touch, and none is at "
                                           ".*/dev/input/event1")));
    KoboInput input(*model, {});
    QVERIFY(input.openKeyDevices().isEmpty());
    QVERIFY(input.openTouchDevice().isEmpty());
    QVERIFY(input.isKeyboardOpen());

    // A device that is there but is no input device: not read, not fatal.
    QDir().mkpath(root_.path() + QLatin1String("/dev/input"));
    QFile plain(root_.path() + QLatin1String("/dev/input/event1"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Cannot open the touch device .*event1")));
    KoboInput again(KoboModels::fallback(), {QStringLiteral("keys=")});
    QVERIFY(again.openTouchDevice().isEmpty());
}

void tst_KoboInputKeys::closingDropsTheDevice()
{
    const QString fifo = makeFifo("/dev/input/event0");
    QVERIFY(!fifo.isEmpty());
    KoboInput input(KoboModels::fallback(), {QStringLiteral("touch=")});
    QVERIFY(fdTargets().contains(fifo));

    input.setKeyboardOpen(false);
    QVERIFY(!input.isKeyboardOpen());
    QVERIFY2(!fdTargets().contains(fifo), qPrintable(fdTargets()));
    QVERIFY(input.openKeyDevices().isEmpty());
    // Nobody reads the device now.
    QVERIFY(!KoboEventWriter::write(fifo, KoboEventWriter::click(keyPower)));

    input.setKeyboardOpen(true);
    QVERIFY(fdTargets().contains(fifo));
    QVERIFY(KoboEventWriter::write(fifo, KoboEventWriter::click(keyPower)));
    QTRY_COMPARE(seen_.size(), 2);
    QCOMPARE(seen_.first(), (Seen{true, 0x0100010B}));
}

QTEST_MAIN(tst_KoboInputKeys)
#include "tst_koboinput_keys.moc"
