#pragma once

#include <QString>

// Who the device says it is: the code name from Nickel's environment and
// the id and firmware from /mnt/onboard/.kobo/version (under DeviceRoot).
class KoboIdentity
{
public:
    QString codeName; // $PRODUCT, else the output of /bin/kobo_config.sh; may be empty
    int id = 0;       // last three characters of the version line; 0 when not three digits
    QString firmware; // third comma-separated field; empty when missing
    QString rawLine;  // the version file's first line (256 bytes at most), trimmed; empty when unreadable
    bool versionFileFound = false; // a regular file is there (a FIFO or a device in its place is not read)

    // Reads everything now. Never fails: what cannot be read stays empty
    // (or 0). kobo_config.sh is run only when $PRODUCT is empty, and given
    // two seconds at most.
    static KoboIdentity read();

    // The id and firmware of one version line (the rest left as it is).
    static KoboIdentity parseVersionLine(const QString& line);
};
