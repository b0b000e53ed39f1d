#pragma once

#include "InputServer.h"

// Turns the device's buttons into power state events and a light toggle;
// every other key counts as user activity.
class MyKeyboardFilter : public InputServer::KeyboardFilter
{
public:
    ~MyKeyboardFilter() override;
    bool filter(int unicode, int keycode, int modifiers, bool isPress, bool autoRepeat) override;
};
