#pragma once

// The only way the launcher touches the front light.
int front_light_get_level();
// Hands the level to the device unchanged, then logs it.
void front_light_set_level(int level);
bool front_light_is_on();
// Switches the light, then logs it (also when nothing changes).
void front_light_set_on(bool on);
// Applies the stored "frontlight_level", then "frontlight_on".
void front_light_restore();
// Stores the level and the on/off state the user chose, then switches the
// light off. While a sleep has switched the light off, the state chosen is
// the one from before the sleep.
void front_light_store();
// The sleep's switch-off: returns whether the light was on, and switches it
// off. Until front_light_resume(), that state stays the user's choice.
bool front_light_suspend();
// The end of the sleep: switches the light to on (what
// front_light_suspend() returned, as a rule).
void front_light_resume(bool on);
