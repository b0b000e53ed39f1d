#pragma once

#include "AppCoreGlobal.h"
#include <QtGlobal>

// What a device adds to the input server, handed in where the program is
// put together (InputServer::setHardwareInput()). These defaults do
// nothing: keys reach the focused window only, and closed input is only
// held back from the widgets.
class APPCORE_EXPORT HardwareInput
{
public:
    virtual ~HardwareInput();

    // A key filter was added: the program is the device's display server,
    // and the device's buttons must reach the filter whatever has the focus.
    virtual void grabButtons();
    // Called for a key event about to go to the filters, with its native
    // key code, time and kind. True when the filters have already seen this
    // very key by another way, with their verdict in *blocked: the caller
    // must not ask again.
    virtual bool takeKey(quint32 keycode, quint64 time, bool isPress, bool* blocked);
    // The platform reads these devices itself: false lets go of them, so
    // that an application may grab them; true opens them again.
    virtual void setKeyboardOpen(bool open);
    virtual void setPointerOpen(bool open);
};
