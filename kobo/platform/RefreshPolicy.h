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
    bool full = false;       // flashing full update
    bool waitBefore = false; // wait for the previous marker first
    bool waitAfter = false;  // wait for this update's own marker
};

// The refresh policy, in one place: which region, waveform and mode a
// changed area of the screen gets.
//   - a change of at least kFullShare of the screen (the sleep screen, the
//     return to the list, a page of the list): GC16 full (flash), waiting
//     for the previous update before and for itself after where the model's
//     wait is reliable;
//   - a change of at most kSmallShare of the screen: DU, partial (fast);
//   - anything else: the model's best non-flashing waveform, partial
//     (AUTO before Mark 7, REAGL on later i.MX, GLR16 on MediaTek);
//   - disableFull ("dfu"): never full, never GC16;
//   - an empty change: nothing. Regions thinner than 2 px grow to 2 (a
//     1 px region can hang a controller); MediaTek regions are aligned to
//     16 px. The result never leaves the screen.
class RefreshPolicy
{
public:
    static RefreshDecision decide(RefreshDriver driver, bool waitIsReliable, const QSize& screen, const QRect& changed,
                                  bool disableFull);

    static const int kFullSharePercent = 60;
    static const int kSmallShareDivisor = 10; // small: area <= screen area / 10
    static const int kMediaTekAlign = 16;
};
