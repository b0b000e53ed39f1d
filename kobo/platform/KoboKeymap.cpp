/*
 * Holds the button table and writes it out as a .qmap file: a 16-byte header, then a 12-byte
 * record for each entry. The bytes are built by shifting, so the file is the same whatever the
 * byte order of the machine that runs this.
 */
#include "KoboKeymap.h"

namespace {

// Qt::Key values spelled out, as this file is built without Qt; the key
// map test checks them against Qt's names through the real handler.
const KoboKeymap::Entry kEntries[] = {
    {116, 0x0100010B, "power button (KEY_POWER -> Qt::Key_PowerDown)"},
    {59, 0x010000B7, "sleep cover, pressed = closed (KEY_F1 -> Qt::Key_PowerOff)"},
    {35, 0x010000B7, "sleep cover of the Elipsa and later (KEY_H -> Qt::Key_PowerOff)"},
    {90, 0x010000C2, "light button (KEY_KATAKANA -> Qt::Key_BrightnessAdjust)"},
    {193, 0x01000016, "page back button, top (KEY_F23 -> Qt::Key_PageUp)"},
    {194, 0x01000017, "page forward button, bottom (KEY_F24 -> Qt::Key_PageDown)"},
    {102, 0x01000010, "home button of the Kobo Touch (KEY_HOME -> Qt::Key_Home)"},
    {158, 0x01000061, "back (KEY_BACK -> Qt::Key_Back)"},
};

// High byte first: 116 (0x0074) becomes 00 74.
void putU16(std::string& out, std::uint16_t v)
{
    out.push_back(char((v >> 8) & 0xff));
    out.push_back(char(v & 0xff));
}

void putU32(std::string& out, std::uint32_t v)
{
    putU16(out, std::uint16_t(v >> 16));
    putU16(out, std::uint16_t(v & 0xffff));
}

} // namespace

const KoboKeymap::Entry* KoboKeymap::entries(int* count)
{
    // A null count is allowed when only the table is wanted.
    if (count)
        *count = int(sizeof(kEntries) / sizeof(kEntries[0]));
    return kEntries;
}

std::uint32_t KoboKeymap::qtKey(int evdevCode)
{
    // Several codes may share a Qt key, as 59 and 35 do, but each code stands in the table once.
    for (const Entry& e : kEntries) {
        if (e.evdevCode == evdevCode)
            return e.qtKey;
    }
    return 0;
}

std::string KoboKeymap::qmapFile()
{
    constexpr std::uint32_t magic = 0x514D4150; // "QMAP"
    constexpr std::uint16_t noUnicode = 0xffff;
    std::string out;
    int count = 0;
    const Entry* list = entries(&count);
    putU32(out, magic);
    putU32(out, 1); // version
    // Must equal the number of records that follow, as the reader relies on it.
    putU32(out, std::uint32_t(count));
    putU32(out, 0); // compositions
    for (int i = 0; i < count; ++i) {
        // The power button's record is 00 74 FF FF 01 00 01 0B 00 00 00 00.
        putU16(out, list[i].evdevCode);
        putU16(out, noUnicode);
        putU32(out, list[i].qtKey);
        out.push_back(0); // modifiers: the buttons only mean themselves
        out.push_back(0); // flags
        putU16(out, 0);   // special
    }
    return out;
}
