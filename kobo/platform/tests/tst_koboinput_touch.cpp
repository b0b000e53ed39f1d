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
    };
    const Model models[] = {
        {"nova", 376, {0.25, 0.1}},   // swap + mirror X (most models)
        {"io", 388, {0.75, 0.1}},     // swap only (Libra 2)
        {"condor", 389, {0.75, 0.9}}, // swap + mirror Y (Elipsa 2E)
        {"snow", 374, {0.75, 0.1}},   // swap only, "snow" panel
    };
    for (const Model& m : models) {
        const qreal u = m.upright.x(), v = m.upright.y();
        const QPointF onScreen[4] = {{u, v}, {v, 1 - u}, {1 - u, 1 - v}, {1 - v, u}};
        for (int r = 0; r < 4; ++r)
            QTest::addRow("%s %d, %d quarter turns", m.codeName, m.id, r)
                << QString::fromLatin1(m.codeName) << m.id << r << raw << onScreen[r];
    }
    // Near the corners of the panel: the raw origin of a swap + mirror X
    // panel is the top right corner of the upright glass.
    QTest::newRow("nova near origin") << QStringLiteral("nova") << 376 << 0 << QPointF(10, 20) << QPointF(0.99, 0.01);
    QTest::newRow("nova near far corner")
        << QStringLiteral("nova") << 376 << 0 << QPointF(990, 1980) << QPointF(0.01, 0.99);
}

void tst_KoboInputTouch::tapLandsUnderTheFinger()
{
    QFETCH(QString, codeName);
    QFETCH(int, id);
    QFETCH(int, rotation);
    QFETCH(QPointF, raw);
    QFETCH(QPointF, screen);

    const KoboModel* model = KoboModels::find(codeName, id);
    QVERIFY(model);
    if (model->snowTouch)
        openPanel(FakeTouchPanel::PlainA);
    KoboInput input(*model, {QStringLiteral("keys=")});
    input.setScreen(QSize(600, 800), rotation);
    QTRY_COMPARE(fdsOpenOn(fifo_), 2);

    if (model->snowTouch)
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
                            .arg(input.touchOptions())));
}

void tst_KoboInputTouch::snowPanelLiftsWithBtnTouch()
{
    // These panels never send tracking id -1: a lift is BTN_TOUCH 0 alone.
    // Two taps in a row must be two touches, not one that never ends.
    const KoboModel* model = KoboModels::find(QStringLiteral("daylight"), 373);
    QVERIFY(model && model->snowTouch);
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
    QCOMPARE(input.touchOptions(), KoboTouchTransform::handlerOptions(KoboModels::fallback(), 1));
    QVERIFY(write(tapDownB(500, 1000, 3) + tapUpB()));
    QTRY_COMPARE(ended_, 1);
}

QTEST_MAIN(tst_KoboInputTouch)
#include "tst_koboinput_touch.moc"
