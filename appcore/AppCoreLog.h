#pragma once

#include "AppCoreGlobal.h"

#include <cstdarg>

// Logs through g_pLog when there is one, else to stderr, so the library's
// own lines are not lost before Application::init() (or in tests).
APPCORE_EXPORT void appcore_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
