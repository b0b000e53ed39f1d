/*
 * Converts lines of pixels between Qt's 32-bit RGB and a framebuffer's own layout, in both
 * directions. setLayout checks a layout and stores it; writeLine and readLine then follow it
 * without further checks, so it has to succeed first. Until then writeLine writes nothing. On the
 * way out, pack builds 16-bit and most 32-bit pixels through scale, and unscale undoes that on the
 * way back, less the low bits dropped.
 */
#include "FramebufferWriter.h"

#include <cstring>

namespace {

uint32_t scale(int value, const FramebufferWriter::Channel& c)
{
    if (c.length <= 0)
        return 0;
    const int bits = c.length > 8 ? 8 : c.length;
    // Keeps the top bits of the value: 255 in a 5-bit field at offset 11 becomes 31 << 11, or
    // 0xF800.
    return uint32_t(value >> (8 - bits)) << c.offset;
}

bool fits(const FramebufferWriter::Channel& c, int bpp)
{
    return c.offset >= 0 && c.length >= 0 && c.length <= 8 && c.offset + c.length <= bpp;
}

int unscale(uint32_t pixel, const FramebufferWriter::Channel& c)
{
    if (c.length <= 0)
        return 0;
    const int bits = c.length > 8 ? 8 : c.length;
    // A 5-bit 16 comes back as 16 * 255 / 31 = 131.
    const uint32_t v = (pixel >> c.offset) & ((1u << bits) - 1u);
    // Spread the bits over 0..255: full white stays white.
    return int(v * 255u / ((1u << bits) - 1u));
}
} // namespace

// Members change only after every check has passed, so a refused layout leaves the previous one in
// force. On refusal the reason is written through why, which must not be null.
bool FramebufferWriter::setLayout(int bitsPerPixel, bool grey, Channel red, Channel green, Channel blue, int width,
                                  int stride, QString* why)
{
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 32) {
        *why = QStringLiteral("%1 bits per pixel (8, 16 or 32 are handled)").arg(bitsPerPixel);
        return false;
    }
    if (width <= 0 || stride < width * (bitsPerPixel / 8)) {
        *why = QStringLiteral("a line of %1 bytes for %2 pixels").arg(stride).arg(width);
        return false;
    }
    // 8-bit pixels skip this check because their byte is the luminance itself and the channels are
    // never used.
    if (bitsPerPixel != 8 && (!fits(red, bitsPerPixel) || !fits(green, bitsPerPixel) || !fits(blue, bitsPerPixel))) {
        *why = QStringLiteral("colour fields outside a %1-bit pixel").arg(bitsPerPixel);
        return false;
    }
    bpp_ = bitsPerPixel;
    grey_ = grey || bitsPerPixel == 8;
    red_ = red;
    green_ = green;
    blue_ = blue;
    stride_ = stride;
    // Bits no colour uses (the alpha byte) are set: some controllers read it.
    opaque_ = 0;
    if (bitsPerPixel == 32) {
        // The shift stays in range because fits has capped each length at 8. With three 8-bit
        // colours at 16, 8 and 0, opaque_ becomes 0xFF000000.
        const auto mask = [](const Channel& c) { return c.length ? ((1u << c.length) - 1u) << c.offset : 0u; };
        opaque_ = ~(mask(red) | mask(green) | mask(blue));
    }
    return true;
}

uint32_t FramebufferWriter::pack(QRgb rgb) const
{
    if (grey_) {
        const int y = luminance(rgb);
        // Channels that share the same bits still give y, since OR-ing equal values changes
        // nothing.
        return scale(y, red_) | scale(y, green_) | scale(y, blue_);
    }
    return scale(qRed(rgb), red_) | scale(qGreen(rgb), green_) | scale(qBlue(rgb), blue_);
}

void FramebufferWriter::writeLine(const QRgb* src, int count, uchar* dst) const
{
    switch (bpp_) {
    case 8: {
        // A screen of widgets is long runs of one colour: each run is
        // converted once.
        QRgb previous = count > 0 ? src[0] : 0;
        uchar grey = uchar(luminance(previous));
        for (int x = 0; x < count; ++x) {
            if (src[x] != previous) {
                previous = src[x];
                grey = uchar(luminance(previous));
            }
            dst[x] = grey;
        }
        break;
    }
    case 16: {
        uint16_t* out = reinterpret_cast<uint16_t*>(dst);
        for (int x = 0; x < count; ++x)
            out[x] = uint16_t(pack(src[x]));
        break;
    }
    case 32: {
        // The common layout is Qt's own.
        if (!grey_ && red_.offset == 16 && green_.offset == 8 && blue_.offset == 0 && red_.length == 8
            && green_.length == 8 && blue_.length == 8) {
            // A plain copy keeps the source's top byte; opaque_ is not applied here.
            std::memcpy(dst, src, size_t(count) * 4);
            break;
        }
        uint32_t* out = reinterpret_cast<uint32_t*>(dst);
        for (int x = 0; x < count; ++x)
            out[x] = pack(src[x]) | opaque_;
        break;
    }
    default: break;
    }
}

void FramebufferWriter::readLine(const uchar* src, int count, QRgb* dst) const
{
    for (int x = 0; x < count; ++x) {
        uint32_t p = 0;
        switch (bpp_) {
        // Skips unscale, as the channels were not checked for this depth.
        case 8: dst[x] = qRgb(src[x], src[x], src[x]); continue;
        case 16: p = reinterpret_cast<const uint16_t*>(src)[x]; break;
        case 32: p = reinterpret_cast<const uint32_t*>(src)[x]; break;
        default: break;
        }
        dst[x] = qRgb(unscale(p, red_), unscale(p, green_), unscale(p, blue_));
    }
}
