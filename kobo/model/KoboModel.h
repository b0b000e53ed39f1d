#pragma once

// One Kobo model as data: everything the device backend and the platform
// plugin need to know about it. The rows live in KoboModels.cpp; nothing
// else in the program hard-codes a model.

// How the e-ink controller is asked to refresh.
enum class RefreshDriver {
    MxcfbV1, // NTX i.MX50/6SL, Mark 3 to 6
    MxcfbV2, // i.MX6SLL/ULL, Mark 7, 9, 10
    Hwtcon,  // MediaTek, Mark 11 to 13
    Sunxi    // Allwinner, Mark 8: /dev/disp, not through fb0
};

enum class FrontlightKind {
    None,       // no light, or none we may drive: nothing is ever written
    NtxIo,      // ioctl(open("/dev/ntx_io"), 241, level)
    LedFolders, // a backlight folder per colour: bl_power 31/0 and brightness
    WhiteMixer  // white level file plus a warmth "mixer" file
};

struct KoboModel
{
    const char* codeName;   // as $PRODUCT spells it
    int id;                 // last three characters of the version file
    const char* marketName; // for the log
    int mark;               // hardware generation
    RefreshDriver refresh;
    // False where the completion wait is known to time out: sleep instead.
    bool waitIsReliable;
    // The controller takes REAGL as a full update, which does not flash:
    // MediaTek but the Elipsa 2E (KOReader framebuffer_mxcfb.lua, FBInk
    // refresh_kobo_mtk). Elsewhere REAGL goes out as a partial update.
    bool reaglIsFull;

    // Raw touch coordinates -> portrait screen: swap first, then mirror.
    bool touchSwapXY, touchMirrorX, touchMirrorY;

    // Where the input devices usually are, for when they cannot be found by
    // what they send (see KoboInput): candidates in order of preference,
    // nullptr after the last. The last component may hold a glob pattern
    // ("pwrkey*-event"), as the instance number differs between boards.
    static constexpr int kMaxDeviceHints = 5;
    const char* keyDevices[kMaxDeviceHints];
    const char* touchDevices[kMaxDeviceHints];
    // A power button on a device of its own (boards with the BD71828 power
    // chip); the first entry is nullptr when the keys device has it.
    const char* powerKeyDevices[kMaxDeviceHints];

    FrontlightKind light;
    // NtxIo: the ioctl device. LedFolders: the white LED's folder.
    // WhiteMixer: the white level file. nullptr for None.
    const char* lightPath;
    // LedFolders: red and green folders, nullptr when absent. WhiteMixer:
    // lightPath2 is the warmth file; nullptr means probe the known ones.
    const char* lightPath2;
    const char* lightPath3;
    int lightMin, lightMax; // 0, 0 without a light
    int warmthMax;          // WhiteMixer only: warmth runs 0..warmthMax
    bool warmthInverted;    // write warmthMax - warmth

    // Folder under /sys/class/power_supply; nullptr means probe.
    const char* batteryFolder;

    // rotationMap[value the kernel reports in fb0/rotate] = orientation in
    // quarter turns from portrait (0 upright).
    int rotationMap[4];

    // Portrait panel size; 0 when not known (read the framebuffer).
    int widthPx, heightPx;
    int dpi; // 0 when not known

    // Allwinner: quarter turns (fbdev counting) from the upright picture to
    // the panel's own layout, which the display engine applies (FBInk's
    // ntxBootRota, KOReader's boot_rota). 0 elsewhere.
    int panelTurns;

    // The fb0/rotate value that shows the given orientation (0..3), or -1
    // for an orientation outside 0..3 or a map that lacks it.
    int deviceRotation(int orientation) const
    {
        for (int v = 0; v < 4; ++v)
            if (rotationMap[v] == orientation)
                return v;
        return -1;
    }
};
