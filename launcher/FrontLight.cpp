#include "FrontLight.h"

#include <climits>

#include "Config.h"
#include "Log.h"
#include "Platform.h"

namespace {

// The light's state before the sleep switched it off; -1 while awake.
int g_onBeforeSleep = -1;

} // namespace

int front_light_get_level()
{
    return Platform::get()->getFrontlightLevel();
}

void front_light_set_level(int level)
{
    // No bounds here: the device decides what an out-of-range level means.
    Platform::get()->setFrontlightLevel(level);
    g_pLog->write(2, 0, "front_light_set_level( %d )", level);
}

bool front_light_is_on()
{
    return Platform::get()->isFrontlightOn();
}

void front_light_set_on(bool on)
{
    Platform::get()->setFrontlightOn(on);
    g_pLog->write(2, 0, "front_light_set_on( %d )", on ? 1 : 0);
}

void front_light_restore()
{
    // A new run: no sleep holds the light off.
    g_onBeforeSleep = -1;
    // Level first, so that switching on shows the stored level at once.
    int level = g_pConfig->readInt("frontlight_level", 0, INT_MIN, INT_MAX);
    front_light_set_level(level);
    bool on = g_pConfig->readInt("frontlight_on", 0, INT_MIN, INT_MAX) != 0;
    front_light_set_on(on);
}

void front_light_store()
{
    // Ending while asleep ("exit" or a signal then) must not store the
    // sleep's switch-off as the user's choice.
    const bool on = g_onBeforeSleep >= 0 ? g_onBeforeSleep != 0 : front_light_is_on();
    g_pConfig->writeInt("frontlight_level", front_light_get_level());
    g_pConfig->writeInt("frontlight_on", on ? 1 : 0);
    front_light_set_on(false);
}

bool front_light_suspend()
{
    const bool on = front_light_is_on();
    g_onBeforeSleep = on ? 1 : 0;
    front_light_set_on(false);
    return on;
}

void front_light_resume(bool on)
{
    g_onBeforeSleep = -1;
    front_light_set_on(on);
}
