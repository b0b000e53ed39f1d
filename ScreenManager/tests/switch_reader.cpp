// A module loaded at run time, as the reader of the switch is in the
// launcher's process: it reaches the switch through its own calls.

#include "ScreenManager.h"

extern "C" __attribute__((visibility("default"))) ScreenManager* reader_instance()
{
    return ScreenManager::instanse();
}

extern "C" __attribute__((visibility("default"))) bool reader_disable_full_update()
{
    return ScreenManager::instanse()->getDisableFullUpdate();
}
