/*
 * Gives the hooks neutral bodies; takeKey returns false and leaves its output untouched.
 */
#include "HardwareInput.h"

HardwareInput::~HardwareInput() = default;

void HardwareInput::grabButtons()
{
}

bool HardwareInput::takeKey(quint32, quint64, bool, bool*)
{
    return false;
}

void HardwareInput::setKeyboardOpen(bool)
{
}

void HardwareInput::setPointerOpen(bool)
{
}
