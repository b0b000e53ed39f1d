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
// Stores the level and the on/off state, then switches the light off.
void front_light_store();
