#pragma once

#include "KoboModel.h"

#include <QRect>
#include <QSize>
#include <cstdint>

// What one refresh of the e-ink panel looks like.
struct RefreshDecision
{
    bool send = false;       // false: nothing to refresh
    QRect region;            // aligned, inside the screen, at least 2 x 2
    uint32_t waveform = 0;   // the driver's own number
    bool full = false;       // full update: flashes, unless the waveform is REAGL
    bool waitBefore = false; // wait for the previous marker first
    bool waitAfter = false;  // wait for this update's own marker
};

// The panel and its controller, as far as the policy cares.
struct RefreshPanel
{
    RefreshDriver driver = RefreshDriver::MxcfbV2;
    QSize size;
    bool waitIsReliable = true;
    // The model's controller takes REAGL as a full update (KoboModel).
    bool reaglIsFull = false;
};

// The refresh policy, in one place: which region, waveform and mode a
// changed area of the screen gets (the peers' choices: KOReader's
// framebuffer_mxcfb.lua, FBInk's refresh_kobo*, Plato's kobo1.rs).
//   - a change of at least kFullSharePercent of the screen (the sleep
//     screen, the return to the list, a page of the list): GC16 full
//     (flash), waiting for the previous update before and for itself after
//     where the model's wait is reliable;
//   - a change under kFastSide x kFastSide pixels that is black and white
//     only: DU, partial (fast; DU cannot draw grey, it leaves grey and
//     anti-aliased pixels as they were);
//   - any other change of the interface: AUTO before Mark 7 (mxcfb v1),
//     REAGL on later i.MX and on Allwinner (there small black and white
//     changes too, never DU), GLR16 on MediaTek; partial, except where the
//     model's controller takes REAGL as a full update (which does not flash;
//     then waited for before and after, as a full update is);
//   - disableFull ("dfu"): never full, never GC16;
//   - an empty change: nothing. Regions thinner than 2 px grow to 2 (a
//     1 px region can hang a controller); MediaTek regions are aligned to
//     16 px. The result never leaves the screen.
class RefreshPolicy
{
public:
    static RefreshDecision decide(const RefreshPanel& panel, const QRect& changed, bool blackAndWhite,
                                  bool disableFull);

    // Whether a change is small enough for DU, if it is black and white.
    static bool isSmall(const QRect& changed) { return changed.width() < kFastSide && changed.height() < kFastSide; }

    static const int kFullSharePercent = 60;
    static const int kFastSide = 60;
    static const int kMediaTekAlign = 16;
};
