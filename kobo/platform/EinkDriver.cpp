#include "EinkDriver.h"

#include "EinkIoctls.h"

#include <cstring>
#include <sys/ioctl.h>

namespace {

eink_rect toRect(const QRect& r)
{
    return {uint32_t(r.top()), uint32_t(r.left()), uint32_t(r.width()), uint32_t(r.height())};
}

// The two i.MX layouts share their first fields; v2 only adds dithering
// after them, left at zero.
template <typename Update, unsigned long Request>
int sendMxcfb(int fd, const QRect& region, uint32_t waveform, bool full, uint32_t marker)
{
    Update u;
    std::memset(&u, 0, sizeof u);
    u.rect = toRect(region);
    u.waveform_mode = waveform;
    u.update_mode = full ? EINK_UPDATE_FULL : EINK_UPDATE_PARTIAL;
    u.update_marker = marker;
    u.temp = EINK_TEMP_AMBIENT;
    return ioctl(fd, Request, &u);
}

int sendHwtcon(int fd, const QRect& region, uint32_t waveform, bool full, uint32_t marker)
{
    hwtcon_update u;
    std::memset(&u, 0, sizeof u);
    u.rect = toRect(region);
    u.waveform_mode = waveform;
    u.update_mode = full ? EINK_UPDATE_FULL : EINK_UPDATE_PARTIAL;
    u.update_marker = marker;
    return ioctl(fd, HWTCON_SEND_UPDATE, &u);
}

int waitV1(int fd, uint32_t marker)
{
    return ioctl(fd, MXCFB_WAIT_COMPLETE_V1, &marker);
}

// mxcfb v3 and hwtcon share the number and the argument.
int waitV3(int fd, uint32_t marker)
{
    eink_marker_wait w = {marker, 0};
    return ioctl(fd, MXCFB_WAIT_COMPLETE_V3, &w);
}

} // namespace

EinkDriver::EinkDriver(RefreshDriver driver) : driver_(driver)
{
    switch (driver) {
    case RefreshDriver::MxcfbV1:
        send_ = sendMxcfb<mxcfb_update_v1, MXCFB_SEND_UPDATE_V1>;
        wait_ = waitV1;
        break;
    case RefreshDriver::MxcfbV2:
        send_ = sendMxcfb<mxcfb_update_v2, MXCFB_SEND_UPDATE_V2>;
        wait_ = waitV3;
        break;
    case RefreshDriver::Hwtcon:
        send_ = sendHwtcon;
        wait_ = waitV3;
        break;
    case RefreshDriver::Sunxi: break;
    }
}

bool EinkDriver::send(int fd, const QRect& region, uint32_t waveform, bool full, uint32_t marker) const
{
    return send_ && send_(fd, region, waveform, full, marker) == 0;
}

bool EinkDriver::wait(int fd, uint32_t marker) const
{
    // The drivers answer the jiffies left of their time-out when the update
    // completed, 0 when it had completed before the call, and -1 with errno
    // on an error or the time-out (FBInk wait_for_complete_kobo*, KOReader
    // framebuffer_mxcfb.lua, Plato kobo1.rs).
    return wait_ && wait_(fd, marker) >= 0;
}

const char* EinkDriver::name(RefreshDriver driver)
{
    switch (driver) {
    case RefreshDriver::MxcfbV1: return "mxcfb v1";
    case RefreshDriver::MxcfbV2: return "mxcfb v2";
    case RefreshDriver::Hwtcon: return "hwtcon";
    case RefreshDriver::Sunxi: break;
    }
    return "sunxi";
}
