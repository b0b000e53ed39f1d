#pragma once

#include "HardwareInput.h"

// The input devices the kobo platform plugin reads itself: the input
// server's close and open reach them through the plugin's functions, so
// that a closed device is really let go of and an application may grab it.
class KoboPluginInput : public HardwareInput
{
public:
    void setKeyboardOpen(bool open) override;
    void setPointerOpen(bool open) override;
};
