#pragma once

#include "DisplayCtlGlobal.h"

class ScreenManagerCallback;

// Process-wide switch that turns full display updates off. Whoever draws
// in this process reads it; the launcher only sets it.
class DISPLAYCTL_EXPORT ScreenManager
{
public:
    // The one instance; created on first use.
    static ScreenManager* instanse();
    // Deletes the instance, if any; the next instanse() makes a fresh one.
    static void cleanup();

    bool getDisableFullUpdate() const { return disableFullUpdate; }
    void setDisableFullUpdate(bool val) { disableFullUpdate = val; }

private:
    ScreenManager();

    static ScreenManager* pManager;
    ScreenManagerCallback* pCallback_;
    bool disableFullUpdate;
};
