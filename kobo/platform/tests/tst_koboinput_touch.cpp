// Touch through Qt's real evdev touch handler (and mtdev): evdev records
// written into a FIFO that a fake answers the panel's ioctls for.
#include "FakeTouchPanel.h"
#include "KoboEventWriter.h"
#include "KoboInput.h"
#include "KoboModels.h"
#include "KoboTouchTransform.h"

#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTouchEvent>
#include <QWindow>
#include <QtTest>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxX = 1000;
constexpr int kMaxY = 2000;

int fdsOpenOn(const QString& path)
{
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files))
        count += QFile::symLinkTarget(fds.filePath(name)) == path ? 1 : 0;
    return count;
}

QByteArray ev(quint16 type, quint16 code, qint32 value)
{
    return KoboEventWriter::event(type, code, value);
}

QByteArray tapDownB(int x, int y, int id)
{
    return ev(EV_ABS, ABS_MT_SLOT, 0) + ev(EV_ABS, ABS_MT_TRACKING_ID, id) + ev(EV_ABS, ABS_MT_POSITION_X, x)
           + ev(EV_ABS, ABS_MT_POSITION_Y, y) + ev(EV_SYN, SYN_REPORT, 0);
}

QByteArray tapUpB()
{
    return ev(EV_ABS, ABS_MT_TRACKING_ID, -1) + ev(EV_SYN, SYN_REPORT, 0);
}

} // namespace

class tst_KoboInputTouch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void transformComposition_data();
    void transformComposition();
    void tapLandsUnderTheFinger_data();
    void tapLandsUnderTheFinger();
    void snowPanelLiftsWithBtnTouch();
    void everyPanelKindLifts_data();
    void everyPanelKindLifts();
    void closingDropsTheDevice();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool write(const QByteArray& records);
    void openPanel(FakeTouchPanel::Protocol protocol);

    QTemporaryDir root_;
    QString fifo_;
    int writer_ = -1;
    QWindow* window_ = nullptr;
    QVector<QPointF> began_;
    int ended_ = 0;
};

bool tst_KoboInputTouch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    if (event->type() == QEvent::TouchBegin) {
        auto* touch = static_cast<QTouchEvent*>(event);
        began_.append(touch->touchPoints().first().screenPos());
        event->accept();
        return true;
    }
    if (event->type() == QEvent::TouchEnd) {
        ++ended_;
        event->accept();
        return true;
    }
    return false;
}

bool tst_KoboInputTouch::write(const QByteArray& records)
{
    return ::write(writer_, records.constData(), size_t(records.size())) == records.size();
}

void tst_KoboInputTouch::openPanel(FakeTouchPanel::Protocol protocol)
{
    FakeTouchPanel::install(fifo_, kMaxX, kMaxY, protocol);
}

void tst_KoboInputTouch::init()
{
    QVERIFY(root_.isValid());
    qputenv("QUILLWORKS_DEVICE_ROOT", QFile::encodeName(root_.path()));
    QDir().mkpath(root_.path() + QLatin1String("/dev/input"));
    fifo_ = root_.path() + QLatin1String("/dev/input/event1");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo_).constData(), 0600), 0);
    // Held for the whole test: a FIFO whose last writer leaves reads as an
    // end of file, which Qt's handler would report over and over.
    writer_ = ::open(QFile::encodeName(fifo_).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(writer_ >= 0);
    openPanel(FakeTouchPanel::SlotsB);

    began_.clear();
    ended_ = 0;
    window_ = new QWindow;
    window_->setGeometry(QGuiApplication::primaryScreen()->geometry());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    window_->installEventFilter(this);
}

void tst_KoboInputTouch::cleanup()
{
    delete window_;
    window_ = nullptr;
    FakeTouchPanel::remove();
    ::close(writer_);
    writer_ = -1;
    QFile::remove(fifo_);
    qunsetenv("QUILLWORKS_DEVICE_ROOT");
}

void tst_KoboInputTouch::transformComposition_data()
{
    QTest::addColumn<bool>("swap");
    QTest::addColumn<bool>("mirrorX");
    QTest::addColumn<bool>("mirrorY");
    QTest::addColumn<QString>("options");

    // The peers' per-model transforms in the handler's terms.
    QTest::newRow("none") << false << false << false << QString();
    QTest::newRow("swap + mirror X") << true << true << false << QStringLiteral("rotate=90");
    QTest::newRow("swap + mirror Y") << true << false << true << QStringLiteral("rotate=270");
    QTest::newRow("swap only") << true << false << false << QStringLiteral("rotate=90:invertx");
    QTest::newRow("mirror X") << false << true << false << QStringLiteral("invertx");
    QTest::newRow("mirror X + Y") << false << true << true << QStringLiteral("rotate=180");
}

void tst_KoboInputTouch::transformComposition()
{
    QFETCH(bool, swap);
    QFETCH(bool, mirrorX);
    QFETCH(bool, mirrorY);
    QFETCH(QString, options);
    const KoboTouchTransform t{swap, mirrorX, mirrorY};
    QCOMPARE(t.handlerOptions(), options);
    // A turn of the screen all the way round is no turn.
    KoboTouchTransform turned = t;
    for (int i = 0; i < 4; ++i)
        turned = turned.then(KoboTouchTransform::forRotation(1));
    QCOMPARE(turned, t);
    QCOMPARE(t.then(KoboTouchTransform::forRotation(-1)), t.then(KoboTouchTransform::forRotation(3)));
}

void tst_KoboInputTouch::tapLandsUnderTheFinger_data()
{
    QTest::addColumn<QString>("codeName");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QPointF>("raw");    // panel units, x 0..1000, y 0..2000
    QTest::addColumn<QPointF>("screen"); // where on the screen, 0..1 each way
    QTest::addColumn<bool>("slotless");  // a panel without slots

    // The finger at raw (100, 1500): a tenth along the panel's x axis and
    // three quarters along its y axis. Upright portrait first, then the
    // picture turned clockwise 1, 2 and 3 quarter turns: the same spot of
    // the glass is then (v, 1-u), (1-u, 1-v) and (1-v, u) of the screen.
    const QPointF raw(100, 1500);
    struct Model
    {
        const char* codeName;
        int id;
        QPointF upright; // the finger on the upright portrait screen
        bool slotless;
    };
    const Model models[] = {
        {"nova", 376, {0.25, 0.1}, false},   // swap + mirror X (most models)
        {"io", 388, {0.75, 0.1}, false},     // swap only (Libra 2)
        {"condor", 389, {0.75, 0.9}, false}, // swap + mirror Y (Elipsa 2E)
        {"snow", 374, {0.75, 0.1}, true},    // swap only, "snow" panel
    };
    for (const Model& m : models) {
        const qreal u = m.upright.x(), v = m.upright.y();
        const QPointF onScreen[4] = {{u, v}, {v, 1 - u}, {1 - u, 1 - v}, {1 - v, u}};
        for (int r = 0; r < 4; ++r)
            QTest::addRow("%s %d, %d quarter turns", m.codeName, m.id, r)
                << QString::fromLatin1(m.codeName) << m.id << r << raw << onScreen[r] << m.slotless;
    }
    // Near the corners of the panel: the raw origin of a swap + mirror X
    // panel is the top right corner of the upright glass.
    QTest::newRow("nova near origin") << QStringLiteral("nova") << 376 << 0 << QPointF(10, 20) << QPointF(0.99, 0.01)
                                      << false;
    QTest::newRow("nova near far corner")
        << QStringLiteral("nova") << 376 << 0 << QPointF(990, 1980) << QPointF(0.01, 0.99) << false;
}

void tst_KoboInputTouch::tapLandsUnderTheFinger()
{
    QFETCH(QString, codeName);
    QFETCH(int, id);
    QFETCH(int, rotation);
    QFETCH(QPointF, raw);
    QFETCH(QPointF, screen);
    QFETCH(bool, slotless);

    const KoboModel* model = KoboModels::find(codeName, id);
    QVERIFY(model);
    if (slotless)
        openPanel(FakeTouchPanel::PlainA);
    KoboInput input(*model, {QStringLiteral("keys=")});
    input.setScreen(QSize(600, 800), rotation);
    QTRY_COMPARE(fdsOpenOn(fifo_), 2);

    if (slotless)
        QVERIFY(write(ev(EV_ABS, ABS_MT_TRACKING_ID, 0) + ev(EV_ABS, ABS_MT_POSITION_X, int(raw.x()))
                      + ev(EV_ABS, ABS_MT_POSITION_Y, int(raw.y())) + ev(EV_SYN, SYN_MT_REPORT, 0)
                      + ev(EV_SYN, SYN_REPORT, 0) + ev(EV_KEY, BTN_TOUCH, 0) + ev(EV_SYN, SYN_REPORT, 0)));
    else
        QVERIFY(write(tapDownB(int(raw.x()), int(raw.y()), 7) + tapUpB()));
    QTRY_COMPARE(began_.size(), 1);
    QTRY_COMPARE(ended_, 1);

    // The handler spreads 0..1 over the screen's first to last pixel.
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    const QPointF expected(g.left() + screen.x() * (g.width() - 1), g.top() + screen.y() * (g.height() - 1));
    const QPointF got = began_.first();
    QVERIFY2(qAbs(got.x() - expected.x()) < 1.5 && qAbs(got.y() - expected.y()) < 1.5,
             qPrintable(QStringLiteral("got (%1, %2), expected (%3, %4) with \"%5\"")
                            .arg(got.x())
                            .arg(got.y())
                            .arg(expected.x())
                            .arg(expected.y())
                            .arg(input.touchTransform().handlerOptions())));
}

void tst_KoboInputTouch::snowPanelLiftsWithBtnTouch()
{
    // These panels never send tracking id -1: a lift is BTN_TOUCH 0 alone.
    // Two taps in a row must be two touches, not one that never ends.
    const KoboModel* model = KoboModels::find(QStringLiteral("daylight"), 373);
    QVERIFY(model);
    openPanel(FakeTouchPanel::PlainA);
    KoboInput input(*model, {QStringLiteral("keys=")});
    QTRY_COMPARE(fdsOpenOn(fifo_), 2);
    const QByteArray down = ev(EV_KEY, BTN_TOUCH, 1) + ev(EV_ABS, ABS_MT_TRACKING_ID, 0)
                            + ev(EV_ABS, ABS_MT_POSITION_X, 300) + ev(EV_ABS, ABS_MT_POSITION_Y, 400)
                            + ev(EV_SYN, SYN_MT_REPORT, 0) + ev(EV_SYN, SYN_REPORT, 0);
    const QByteArray up = ev(EV_KEY, BTN_TOUCH, 0) + ev(EV_SYN, SYN_REPORT, 0);
    QVERIFY(write(down + up));
    QTRY_COMPARE(ended_, 1);
    QVERIFY(write(down + up));
    QTRY_COMPARE(ended_, 2);
    QCOMPARE(began_.size(), 2);
}

void tst_KoboInputTouch::everyPanelKindLifts_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QByteArray>("first");  // a tap at raw (300, 400)
    QTest::addColumn<QByteArray>("second"); // a tap at raw (700, 1600)

    // Sequences as the panels send them (KOReader's recordings and the
    // peers' readers).
    const auto slotsTap = [](int x, int y, int id) { return tapDownB(x, y, id) + tapUpB(); };
    QTest::newRow("slots, tracking id -1")
        << int(FakeTouchPanel::SlotsB) << slotsTap(300, 400, 5) << slotsTap(700, 1600, 6);
    QTest::newRow("slots, BTN_TOUCH 0 only")
        << int(FakeTouchPanel::SlotsB) << tapDownB(300, 400, 5) + ev(EV_KEY, BTN_TOUCH, 0) + ev(EV_SYN, SYN_REPORT, 0)
        << tapDownB(700, 1600, 6) + ev(EV_KEY, BTN_TOUCH, 0) + ev(EV_SYN, SYN_REPORT, 0);

    // Snow (Aura H2O Edition 2, Clara HD, Forma): the tracking id never
    // goes to -1; the lift is a frame with BTN_TOUCH 0 and no contact.
    const auto snowTap = [](int x, int y) {
        return ev(EV_ABS, ABS_MT_TRACKING_ID, 0) + ev(EV_ABS, ABS_MT_POSITION_X, x) + ev(EV_ABS, ABS_MT_POSITION_Y, y)
               + ev(EV_KEY, BTN_TOUCH, 1) + ev(EV_SYN, SYN_REPORT, 0) + ev(EV_KEY, BTN_TOUCH, 0)
               + ev(EV_SYN, SYN_REPORT, 0);
    };
    QTest::newRow("snow, BTN_TOUCH 0") << int(FakeTouchPanel::PlainA) << snowTap(300, 400) << snowTap(700, 1600);
    // The same without BTN_TOUCH: the lift is an empty frame.
    const auto emptyFrameTap = [](int x, int y) {
        return ev(EV_ABS, ABS_MT_TRACKING_ID, 0) + ev(EV_ABS, ABS_MT_POSITION_X, x) + ev(EV_ABS, ABS_MT_POSITION_Y, y)
               + ev(EV_SYN, SYN_MT_REPORT, 0) + ev(EV_SYN, SYN_REPORT, 0) + ev(EV_SYN, SYN_MT_REPORT, 0)
               + ev(EV_SYN, SYN_REPORT, 0);
    };
    QTest::newRow("no slots, empty frame")
        << int(FakeTouchPanel::PlainA) << emptyFrameTap(300, 400) << emptyFrameTap(700, 1600);

    // Phoenix (Aura, Nia, Glo HD, Aura Edition 2): the finger once more,
    // same tracking id, ABS_MT_TOUCH_MAJOR 0; nothing after it.
    const auto phoenixFrame = [](int id, int major, int x, int y) {
        return ev(EV_ABS, ABS_MT_TRACKING_ID, id) + ev(EV_ABS, ABS_MT_TOUCH_MAJOR, major)
               + ev(EV_ABS, ABS_MT_WIDTH_MAJOR, major) + ev(EV_ABS, ABS_MT_POSITION_X, x)
               + ev(EV_ABS, ABS_MT_POSITION_Y, y) + ev(EV_SYN, SYN_MT_REPORT, 0);
    };
    const auto phoenixTap = [&](int x, int y) {
        return phoenixFrame(1, 1, x, y) + ev(EV_SYN, SYN_REPORT, 0) + phoenixFrame(1, 1, x + 2, y + 3)
               + ev(EV_SYN, SYN_REPORT, 0) + phoenixFrame(1, 0, x + 2, y + 3) + ev(EV_SYN, SYN_REPORT, 0);
    };
    QTest::newRow("phoenix, TOUCH_MAJOR 0")
        << int(FakeTouchPanel::PlainA) << phoenixTap(300, 400) << phoenixTap(700, 1600);
    // Two fingers; the first lifts while the second stays, then that one.
    QTest::newRow("phoenix, two fingers")
        << int(FakeTouchPanel::PlainA)
        << phoenixFrame(0, 1, 300, 400) + ev(EV_SYN, SYN_REPORT, 0) + phoenixFrame(0, 1, 300, 400)
               + phoenixFrame(1, 1, 900, 100) + ev(EV_SYN, SYN_REPORT, 0) + phoenixFrame(0, 0, 300, 400)
               + phoenixFrame(1, 1, 900, 100) + ev(EV_SYN, SYN_REPORT, 0) + phoenixFrame(1, 0, 900, 100)
               + ev(EV_SYN, SYN_REPORT, 0)
        << phoenixTap(700, 1600);

    // Single touch (the Kobo Touch): BTN_TOUCH and ABS_X/ABS_Y.
    const auto singleTap = [](int x, int y) {
        return ev(EV_ABS, ABS_X, x) + ev(EV_ABS, ABS_Y, y) + ev(EV_ABS, ABS_PRESSURE, 100) + ev(EV_KEY, BTN_TOUCH, 1)
               + ev(EV_SYN, SYN_REPORT, 0) + ev(EV_ABS, ABS_PRESSURE, 0) + ev(EV_KEY, BTN_TOUCH, 0)
               + ev(EV_SYN, SYN_REPORT, 0);
    };
    QTest::newRow("single touch") << int(FakeTouchPanel::Single) << singleTap(300, 400) << singleTap(700, 1600);
}

// Every way a Kobo panel ends a touch ends it: two taps are two touches,
// the second where its finger was.
void tst_KoboInputTouch::everyPanelKindLifts()
{
    QFETCH(int, protocol);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);

    openPanel(FakeTouchPanel::Protocol(protocol));
    KoboInput input(KoboModels::fallback(), {QStringLiteral("keys=")});
    QTRY_COMPARE(fdsOpenOn(fifo_), 2);

    QVERIFY(write(first));
    QTRY_COMPARE(ended_, 1);
    QVERIFY(write(second));
    QTRY_COMPARE(ended_, 2);
    QCOMPARE(began_.size(), 2);
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    // Raw (700, 1600) of (1000, 2000); where the transform puts it is
    // tapLandsUnderTheFinger's business.
    const QPointF unit = input.touchTransform().map(QPointF(0.7, 0.8));
    const QPointF expected(g.left() + unit.x() * (g.width() - 1), g.top() + unit.y() * (g.height() - 1));
    QVERIFY2((began_.at(1) - expected).manhattanLength() < 3,
             qPrintable(QStringLiteral("(%1, %2)").arg(began_.at(1).x()).arg(began_.at(1).y())));
}

void tst_KoboInputTouch::closingDropsTheDevice()
{
    KoboInput input(KoboModels::fallback(), {QStringLiteral("keys=")});
    QTRY_COMPARE(fdsOpenOn(fifo_), 2); // this test's writer and the handler

    input.setTouchOpen(false);
    QVERIFY(!input.isTouchOpen());
    QCOMPARE(fdsOpenOn(fifo_), 1);
    // Turning the screen meanwhile opens nothing.
    input.setScreen(QSize(800, 600), 1);
    QCOMPARE(fdsOpenOn(fifo_), 1);

    input.setTouchOpen(true);
    QTRY_COMPARE(fdsOpenOn(fifo_), 2);
    QCOMPARE(input.touchTransform(),
             KoboTouchTransform::forModel(KoboModels::fallback()).then(KoboTouchTransform::forRotation(1)));
    QVERIFY(write(tapDownB(500, 1000, 3) + tapUpB()));
    QTRY_COMPARE(ended_, 1);
}

QTEST_MAIN(tst_KoboInputTouch)
#include "tst_koboinput_touch.moc"
