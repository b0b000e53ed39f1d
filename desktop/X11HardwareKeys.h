#pragma once

#include "HardwareInput.h"

// The simulated device's keys on an X server. On the device the launcher, as
// the display server, passes every key through its key filter whatever
// window has the focus; on X a key goes to the focused window only, which is
// the running application's as soon as it shows one. grabButtons() makes X
// behave like the device:
// - the keys of the device's buttons (power: F1, XF86PowerDown; cover: F2,
//   XF86PowerOff; light: XF86BrightnessAdjust) are grabbed for the whole
//   screen and handed to the launcher's own windows, so the filter sees them
//   and no application gets them;
// - every other key is reported by X's input extension (raw events, which
//   take nothing away from the focused window). A key that reaches one of the
//   launcher's windows is filtered there, as any key; one that went to
//   another program's window is handed to the filter from here. Either way
//   the filter sees it once.
// It does nothing on other platforms.
// The state is the process's: every instance speaks for the same X
// connection.
class X11HardwareKeys : public HardwareInput
{
public:
    void grabButtons() override;

    // Called by the input server for a key event it is about to hand to the
    // filter, with the event's X key code, server time and kind. Returns
    // true when the filter has already seen this very key from here (it
    // went to another window first, as far as could be told), with its
    // verdict in *blocked: the caller must not ask again. Returns false when
    // the caller asks the filter; this key is then never handed to it from
    // here.
    bool takeKey(quint32 keycode, quint64 time, bool isPress, bool* blocked) override;
};
