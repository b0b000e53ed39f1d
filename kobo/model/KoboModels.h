#pragma once

#include "KoboModel.h"

#include <QString>

// The table of known Kobo models (one row per model and hardware revision).
class KoboModels
{
public:
    // The row for this device, or nullptr when it is not known. The id
    // decides; the code name, when given, must agree with it. Without a
    // usable id (0) a code name that names one row only is enough; one
    // shared by revisions (snow 374/378) is not, and gives nullptr.
    static const KoboModel* find(const QString& codeName, int id);

    // What an unknown device is treated as: no front light (nothing is
    // ever written), battery folder probed, every usual place of the input devices and
    // touch transform, an identity rotation map (which the backend does
    // not act on: it leaves the screen's rotation alone), the mxcfb v2
    // driver with the completion wait distrusted, and no size or dpi (the
    // framebuffer says). Its id is 0, which no real model has.
    static const KoboModel& fallback();

    // Every row, for tests and listings.
    static const KoboModel* all(int* count);
};
