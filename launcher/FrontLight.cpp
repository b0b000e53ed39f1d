#include "FrontLight.h"

#include "Platform.h"

int front_light_get_level() { return Platform::get()->getFrontlightLevel(); }
void front_light_set_level(int level) { Platform::get()->setFrontlightLevel(level); }
bool front_light_is_on() { return Platform::get()->isFrontlightOn(); }
void front_light_set_on(bool on) { Platform::get()->setFrontlightOn(on); }
void front_light_restore() {}
void front_light_store() {}
