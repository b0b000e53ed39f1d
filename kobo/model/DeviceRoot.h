#pragma once

#include <QString>

// The one place where a device path gets the test root put in front:
// QUILLWORKS_DEVICE_ROOT (default empty) lets tests run the real code on a
// fake device tree in any folder.
class DeviceRoot
{
public:
    // QUILLWORKS_DEVICE_ROOT + devicePath; devicePath unchanged when the
    // variable is empty. The variable is read at every call.
    static QString path(const char* devicePath);

    // The root itself without a trailing separator; empty for the real device.
    static QString root();

    // devicePath under the root, whose last component may hold glob
    // characters ('*', '?'): the first match in name order, or an empty
    // string when nothing matches. Without glob characters: the path when
    // it exists, else empty.
    static QString findFirst(const char* devicePath);
};
