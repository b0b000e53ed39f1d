/*
 * Checks the bytes that FramebufferWriter produces and the layouts it refuses. Each test sets a
 * layout on a fresh writer; the accepting ones then convert a short line and compare the output
 * with values worked out by hand, while the rejecting one expects false and a reason. The data
 * tables supply the depth, channel positions and colours, so a new case is usually one more row.
 */
#include "FramebufferWriter.h"

#include <QtTest>
#include <cstring>

// Pixels as the panel gets them, for each depth and channel layout.
class TestFramebufferWriter : public QObject
{
    Q_OBJECT
private slots:
    void pixel_data();
    void pixel();
    void runs();
    void rejectsLayout_data();
    void rejectsLayout();
};

using Channel = FramebufferWriter::Channel;

void TestFramebufferWriter::pixel_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<bool>("grey");
    QTest::addColumn<int>("redOffset");
    QTest::addColumn<int>("blueOffset");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<uint>("expected");

    // Luminance, not one channel: pure red is darker than pure green.
    QTest::newRow("8 bit white") << 8 << true << 0 << 0 << qRgb(255, 255, 255) << 255u;
    QTest::newRow("8 bit black") << 8 << true << 0 << 0 << qRgb(0, 0, 0) << 0u;
    // Red weighs 0.299, so 0.299 * 255 = 76.2 gives 76; green gives 150 and blue 29. Qt's qGray()
    // uses coarser weights and would give 87 for red.
    QTest::newRow("8 bit red") << 8 << true << 0 << 0 << qRgb(255, 0, 0) << 76u;
    QTest::newRow("8 bit green") << 8 << true << 0 << 0 << qRgb(0, 255, 0) << 150u;
    QTest::newRow("8 bit blue") << 8 << true << 0 << 0 << qRgb(0, 0, 255) << 29u;
    QTest::newRow("8 bit mid grey") << 8 << true << 0 << 0 << qRgb(128, 128, 128) << 128u;
    QTest::newRow("8 bit not flagged grey") << 8 << false << 0 << 0 << qRgb(0, 255, 0) << 150u;

    QTest::newRow("RGB565 red") << 16 << false << 11 << 0 << qRgb(255, 0, 0) << 0xF800u;
    QTest::newRow("RGB565 green") << 16 << false << 11 << 0 << qRgb(0, 255, 0) << 0x07E0u;
    QTest::newRow("RGB565 white") << 16 << false << 11 << 0 << qRgb(255, 255, 255) << 0xFFFFu;
    // The grey 76 is cut to each channel's width: 76 >> 3 = 9 for red and blue, 76 >> 2 = 19 for
    // green, which packs to 0x4A69.
    QTest::newRow("RGB565 grey panel, red")
        << 16 << true << 11 << 0 << qRgb(255, 0, 0) << ((76u >> 3) << 11 | (76u >> 2) << 5 | (76u >> 3));

    // The top byte, which no channel covers, is expected to be 0xFF.
    QTest::newRow("32 bit as Qt") << 32 << false << 16 << 0 << qRgb(0x12, 0x34, 0x56) << 0xFF123456u;
    QTest::newRow("32 bit red first") << 32 << false << 0 << 16 << qRgb(0x12, 0x34, 0x56) << 0xFF563412u;
    QTest::newRow("32 bit grey") << 32 << true << 16 << 0 << qRgb(255, 0, 0) << 0xFF4C4C4Cu;
}

void TestFramebufferWriter::pixel()
{
    QFETCH(int, bpp);
    QFETCH(bool, grey);
    QFETCH(int, redOffset);
    QFETCH(int, blueOffset);
    QFETCH(QRgb, colour);
    QFETCH(uint, expected);

    FramebufferWriter w;
    QString why;
    // RGB565 has 5, 6 and 5 bits; the other depths get 8 each. At 8 bits green is even placed at
    // offset 8, outside the pixel, and the layout must still be accepted.
    const int green = bpp == 16 ? 6 : 8, other = bpp == 16 ? 5 : 8;
    QVERIFY2(w.setLayout(bpp, grey, Channel{redOffset, bpp == 8 ? 8 : other},
                         Channel{bpp == 16 ? 5 : 8, bpp == 8 ? 8 : green}, Channel{blueOffset, bpp == 8 ? 8 : other}, 3,
                         3 * bpp / 8, &why),
             qPrintable(why));
    // Three pixels, the middle one tested: neighbours must stay apart.
    const QRgb src[3] = {qRgb(0, 0, 0), colour, qRgb(255, 255, 255)};
    // Room for three pixels at 32 bits, the widest case; the narrower depths use only the first 3
    // or 6 bytes.
    uchar dst[12];
    std::memset(dst, 0xAA, sizeof dst);
    w.writeLine(src, 3, dst);
    // Only 1, 2 or 4 bytes are copied in, so the rest must be zero. They land in the low bytes on
    // a little-endian machine, which the expected values assume.
    uint got = 0;
    std::memcpy(&got, dst + bpp / 8, size_t(bpp / 8));
    QCOMPARE(got, expected);
}

// A line of runs of one colour: each pixel gets its own run's grey.
void TestFramebufferWriter::runs()
{
    FramebufferWriter w;
    QString why;
    QVERIFY2(w.setLayout(8, true, Channel{0, 8}, Channel{0, 8}, Channel{0, 8}, 6, 6, &why), qPrintable(why));
    const QRgb red = qRgb(255, 0, 0), white = qRgb(255, 255, 255);
    // Red returns after the white run, so a grey remembered from an earlier pixel must not be
    // carried into the next run. 0x4c is 76, the luminance of red.
    const QRgb src[6] = {red, red, white, white, white, red};
    uchar dst[6];
    w.writeLine(src, 6, dst);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(dst), 6), QByteArray("\x4c\x4c\xff\xff\xff\x4c", 6));
}

void TestFramebufferWriter::rejectsLayout_data()
{
    QTest::addColumn<int>("bpp");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("redOffset");

    // The stride is right for this depth, 600 * 24 / 8 = 1800, so it cannot be the cause of the
    // refusal.
    QTest::newRow("24 bit") << 24 << 600 << 1800 << 16;
    QTest::newRow("4 bit") << 4 << 600 << 300 << 0;
    // 600 pixels of 2 bytes need 1200 bytes, more than the 1000 given.
    QTest::newRow("line shorter than the width") << 16 << 600 << 1000 << 11;
    QTest::newRow("no width") << 8 << 0 << 0 << 0;
    // Five red bits from offset 14 end at bit 19, past the 16 of the pixel; the stride and the
    // other channels fit.
    QTest::newRow("colour outside the pixel") << 16 << 600 << 1200 << 14;
}

void TestFramebufferWriter::rejectsLayout()
{
    QFETCH(int, bpp);
    QFETCH(int, width);
    QFETCH(int, stride);
    QFETCH(int, redOffset);
    FramebufferWriter w;
    QString why;
    QVERIFY(!w.setLayout(bpp, false, Channel{redOffset, 5}, Channel{5, 6}, Channel{0, 5}, width, stride, &why));
    QVERIFY(!why.isEmpty());
}

QTEST_APPLESS_MAIN(TestFramebufferWriter)
#include "tst_framebufferwriter.moc"
