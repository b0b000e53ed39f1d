#pragma once

#include <cstdint>
#include <string>

// The Kobo's buttons as Qt keys, in the .qmap form Qt's evdev keyboard
// handler loads. A keymap file replaces Qt's whole built-in map (a US PC
// keyboard, under which the power button and the sleep cover arrive swapped
// and the light key is lost), so only the codes listed here produce keys.
//
// Plain C++ without Qt: the build runs it on the build machine to write the
// map file, also when the program itself is built for the e-reader.
class KoboKeymap
{
public:
    struct Entry
    {
        std::uint16_t evdevCode; // KEY_* of <linux/input-event-codes.h>
        std::uint32_t qtKey;     // Qt::Key value
        const char* what;
    };

    // The map; count receives the number of entries.
    static const Entry* entries(int* count);

    // The Qt key for an evdev code, 0 when the code is not mapped.
    static std::uint32_t qtKey(int evdevCode);

    // The bytes of the .qmap file (big-endian, version 1, no compositions).
    static std::string qmapFile();
};
