#pragma once

#include <QRgb>
#include <QString>
#include <cstdint>

// Writes what Qt painted (QImage::Format_RGB32) into framebuffer memory of
// 8, 16 or 32 bits per pixel. Grey framebuffers, and every 8-bit one (Kobo
// panels are grey), get the luminance of each pixel.
class FramebufferWriter
{
public:
    struct Channel
    {
        int offset = 0;
        int length = 0;
    };

    // Describes the target; false, with the reason, for a layout this writer
    // does not handle (another depth, a stride too small for the width).
    bool setLayout(int bitsPerPixel, bool grey, Channel red, Channel green, Channel blue, int width, int stride,
                   QString* why);

    // Converts count pixels of Qt's RGB32 to the framebuffer's layout at dst.
    void writeLine(const QRgb* src, int count, uchar* dst) const;

    // The reverse, for a picture of what the panel shows now.
    void readLine(const uchar* src, int count, QRgb* dst) const;

    int bytesPerPixel() const { return bpp_ / 8; }
    int stride() const { return stride_; }

    // Rec. 601 luma of an RGB colour, 0..255.
    static int luminance(QRgb rgb) { return (qRed(rgb) * 299 + qGreen(rgb) * 587 + qBlue(rgb) * 114 + 500) / 1000; }

private:
    uint32_t pack(QRgb rgb) const;

    int bpp_ = 0;
    bool grey_ = false;
    Channel red_, green_, blue_;
    int stride_ = 0;
    uint32_t opaque_ = 0;
};
