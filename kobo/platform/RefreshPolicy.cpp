#include "RefreshPolicy.h"

#include "EinkIoctls.h"
#include "SunxiIoctls.h"

namespace {

struct Waveforms
{
    uint32_t flash, fast, interface, reagl;
};

Waveforms waveformsOf(RefreshDriver driver)
{
    switch (driver) {
    case RefreshDriver::MxcfbV1:
        // Before Mark 7 the peers leave interface changes to AUTO, which
        // picks per pixel (KOReader waveform_ui, Plato's Gui mode).
        return {MXCFB_WAVEFORM_GC16, MXCFB_WAVEFORM_DU, MXCFB_WAVEFORM_AUTO, MXCFB_WAVEFORM_REAGL};
    case RefreshDriver::Hwtcon:
        return {HWTCON_WAVEFORM_GC16, HWTCON_WAVEFORM_DU, HWTCON_WAVEFORM_GLR16, HWTCON_WAVEFORM_GLR16};
    // Allwinner: only REAGL merges well with updates still running (KOReader
    // koreader.sh), so small black and white changes get it too.
    case RefreshDriver::Sunxi: return {EINK_GC16_MODE, EINK_GLR16_MODE, EINK_GLR16_MODE, EINK_GLR16_MODE};
    case RefreshDriver::MxcfbV2: break;
    }
    // Mark 7 and later i.MX: REAGL (GLR16), partial, as Nickel sends it
    // there (KOReader's Mark 7 waveform_partial, Plato's kobo1.rs).
    return {MXCFB_WAVEFORM_GC16, MXCFB_WAVEFORM_DU, MXCFB_WAVEFORM_REAGL, MXCFB_WAVEFORM_REAGL};
}

QRect alignOutwards(const QRect& r, int step)
{
    const int left = r.left() / step * step;
    const int top = r.top() / step * step;
    const int right = (r.left() + r.width() + step - 1) / step * step;
    const int bottom = (r.top() + r.height() + step - 1) / step * step;
    return QRect(left, top, right - left, bottom - top);
}

// Grows a side thinner than 2 px to 2, inside the screen.
void growToTwo(int* start, int* length, int limit)
{
    if (*length >= 2)
        return;
    *length = 2;
    if (*start + 2 > limit)
        *start = limit - 2;
}

} // namespace

RefreshDecision RefreshPolicy::decide(const RefreshPanel& panel, const QRect& changed, bool blackAndWhite,
                                      bool disableFull)
{
    RefreshDecision d;
    const QSize& screen = panel.size;
    const QRect screenRect(QPoint(0, 0), screen);
    QRect r = changed.intersected(screenRect);
    if (r.isEmpty() || screen.width() < 2 || screen.height() < 2)
        return d;
    // Judged on what changed, before alignment widens it.
    const bool fast = blackAndWhite && isSmall(r);

    if (panel.driver == RefreshDriver::Hwtcon)
        r = alignOutwards(r, kMediaTekAlign).intersected(screenRect);
    int x = r.x(), y = r.y(), w = r.width(), h = r.height();
    growToTwo(&x, &w, screen.width());
    growToTwo(&y, &h, screen.height());
    d.region = QRect(x, y, w, h);
    d.send = true;

    const Waveforms wf = waveformsOf(panel.driver);
    const qint64 area = qint64(d.region.width()) * d.region.height();
    const qint64 screenArea = qint64(screen.width()) * screen.height();
    const bool nearFull = area * 100 >= screenArea * kFullSharePercent;

    if (nearFull && !disableFull) {
        d.waveform = wf.flash;
        d.full = true;
    } else if (fast) {
        d.waveform = wf.fast;
    } else {
        d.waveform = wf.interface;
        // REAGL as a full update does not flash; "dfu" keeps it partial
        // all the same, as Plato always does.
        d.full = wf.interface == wf.reagl && panel.reaglIsFull && !disableFull;
    }
    d.waitBefore = d.full && panel.waitIsReliable;
    d.waitAfter = d.full && panel.waitIsReliable;
    return d;
}
