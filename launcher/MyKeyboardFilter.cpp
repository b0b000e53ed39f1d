#include "MyKeyboardFilter.h"

#include <climits>

#include "Config.h"
#include "FrontLight.h"
#include "Log.h"
#include "SuspendManager.h"

namespace {

// Key codes of the device's buttons; an attached keyboard's F1 and F2 act
// as the power button and the sleep cover.
constexpr int keyPower = 0x01000030; // Qt::Key_F1
constexpr int keyPowerAlt = 0x0100010B;
constexpr int keySleepCover = 0x01000031; // Qt::Key_F2
constexpr int keySleepCoverAlt = 0x010000B7;
constexpr int keyLight = 0x010000C2;

} // namespace

MyKeyboardFilter::~MyKeyboardFilter() = default;

bool MyKeyboardFilter::filter(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat)
{
    Q_UNUSED(unicode)
    Q_UNUSED(modifiers)

    switch (keycode) {
    case keyPower:
    case keyPowerAlt:
        // Only the release counts, so holding the button changes nothing.
        if (isPress || autoRepeat)
            return true;
        g_pLog->write(2, 0, "Power button");
        SuspendManager::instanse()->event(SuspendManager::evPowerBtn);
        return true;

    case keySleepCover:
    case keySleepCoverAlt:
        if (autoRepeat)
            return true;
        // Read at every event, so a change in the settings applies at once.
        if (g_pConfig->readInt("sleepcover", 1, INT_MIN, INT_MAX) == 0)
            return true;
        if (isPress) {
            g_pLog->write(2, 0, "Sleep cover button pressed");
            SuspendManager::instanse()->event(SuspendManager::evSleepCoverPressed);
        } else {
            g_pLog->write(2, 0, "Sleep cover button released");
            SuspendManager::instanse()->event(SuspendManager::evSleepCoverReleased);
        }
        return true;

    case keyLight:
        if (!isPress && !autoRepeat) {
            g_pLog->write(2, 0, "Light button");
            front_light_set_on(!front_light_is_on());
        }
        SuspendManager::instanse()->activity();
        return true;

    default: SuspendManager::instanse()->activity(); return false;
    }
}
