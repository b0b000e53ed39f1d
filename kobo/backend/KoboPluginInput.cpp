/*
 * Hands both switches straight on to KoboFunctions and keeps no state.
 */
#include "KoboPluginInput.h"

#include "KoboFunctions.h"

void KoboPluginInput::setKeyboardOpen(bool open)
{
    KoboFunctions::setKeyboardOpen(open);
}

void KoboPluginInput::setPointerOpen(bool open)
{
    KoboFunctions::setTouchOpen(open);
}
