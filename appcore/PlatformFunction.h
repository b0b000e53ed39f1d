#pragma once

#include "AppCoreGlobal.h"

// A function of any signature, as the platform plugin hands it out; cast it
// to the signature its name stands for before calling it.
using PlatformFunction = void (*)();

// The function the platform plugin offers under name (the Kobo plugin's
// "kobo_..." functions), or nullptr: on platforms without it, and while no
// GUI application exists.
APPCORE_EXPORT PlatformFunction platform_function(const char* name);
