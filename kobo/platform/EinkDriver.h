#pragma once

#include "KoboModel.h"

#include <QRect>
#include <cstdint>

// The refresh ioctls of one e-ink controller generation, chosen once at
// start. The policy (which waveform, flash or not) is RefreshPolicy's.
class EinkDriver
{
public:
    // Sunxi has no functions here: isSupported() is false for it.
    explicit EinkDriver(RefreshDriver driver);

    RefreshDriver driver() const { return driver_; }
    bool isSupported() const { return send_ != nullptr; }

    // Asks the controller to refresh region; false, with errno set, when
    // the ioctl fails.
    bool send(int fd, const QRect& region, uint32_t waveform, bool full, uint32_t marker) const;
    // Waits for marker to be shown: true when the kernel confirms it (it
    // answers the time left, >= 0); false, with errno set, on a failure or
    // the kernel's time-out.
    bool wait(int fd, uint32_t marker) const;

    static const char* name(RefreshDriver driver);

    using SendFn = int (*)(int fd, const QRect& region, uint32_t waveform, bool full, uint32_t marker);
    using WaitFn = int (*)(int fd, uint32_t marker);

private:
    RefreshDriver driver_;
    SendFn send_ = nullptr;
    WaitFn wait_ = nullptr;
};
