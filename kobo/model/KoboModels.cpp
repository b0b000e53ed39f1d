#include "KoboModels.h"

#include <vector>

// Facts from the public source of KOReader (frontend/device/kobo/device.lua),
// Plato and FBInk (fbink_device_id.c, fbink_rota_quirks.c). Where they
// disagree the comment at the row says which reading was taken.

namespace {

struct Touch
{
    bool swapXY, mirrorX, mirrorY, single, snow;
};
constexpr Touch kSwapMirrorX{true, true, false, false, false};
constexpr Touch kSwapOnly{true, false, false, false, false};
constexpr Touch kSwapMirrorY{true, false, true, false, false};

struct Input
{
    const char* keys;
    const char* touch;
    const char* power;
    bool coverIsKeyH;
};
constexpr Input kEvent01{"/dev/input/event0", "/dev/input/event1", nullptr, false};
// Boards with the BD71828 power chip send the power key on its own device.
constexpr Input kEvent01Bd71828{"/dev/input/event0", "/dev/input/event1",
                                "/dev/input/by-path/platform-bd71828-pwrkey*-event", false};
constexpr Input kByPath{"/dev/input/by-path/platform-ntx_event0-event", "/dev/input/by-path/platform-0-0010-event",
                        nullptr, false};
constexpr Input kByPathCoverH{"/dev/input/by-path/platform-ntx_event0-event",
                              "/dev/input/by-path/platform-0-0010-event", nullptr, true};

struct Light
{
    FrontlightKind kind;
    const char* path;
    const char* path2;
    const char* path3;
    int min, max, warmthMax;
    bool inverted;
};
constexpr Light kNoLight{FrontlightKind::None, nullptr, nullptr, nullptr, 0, 0, 0, false};
constexpr Light kNtxIo{FrontlightKind::NtxIo, "/dev/ntx_io", nullptr, nullptr, 0, 100, 0, false};
constexpr const char* kWhiteLevel = "/sys/class/backlight/mxc_msp430.0/brightness";
constexpr Light mixer(const char* warmthFile, bool inverted)
{
    return Light{FrontlightKind::WhiteMixer, kWhiteLevel, warmthFile, nullptr, 0, 100, 10, inverted};
}
// The LM3630A's brightness register runs 0..255.
constexpr Light leds(const char* white, const char* red, const char* green)
{
    return Light{FrontlightKind::LedFolders, white, red, green, 0, 255, 0, false};
}
constexpr const char* kLm3630aMixer = "/sys/class/backlight/lm3630a_led/color";
constexpr const char* kTlc5947Mixer = "/sys/class/backlight/tlc5947_bl/color";
constexpr const char* kAw99703Mixer = "/sys/class/leds/aw99703-bl_FL1/color";

constexpr const char* kMc13892 = "mc13892_bat";
constexpr const char* kBattery = "battery";
constexpr const char* kBd71827 = "bd71827_bat";
constexpr const char* kProbe = nullptr;

struct Rotation
{
    int map[4];
};
constexpr Rotation kRotDefault{{1, 2, 3, 0}};
constexpr Rotation kRotGlo{{3, 2, 1, 0}};    // Glo, Forma, Clara 2E/BW/Colour
constexpr Rotation kRotAuraHD{{1, 0, 3, 2}}; // Aura HD, H2O, Libra 2, Elipsa 2E, Libra Colour
constexpr Rotation kRotH2O2{{3, 0, 1, 2}};
constexpr Rotation kRotIdentity{{0, 1, 2, 3}}; // Libra H2O, sunxi

constexpr RefreshDriver kV1 = RefreshDriver::MxcfbV1;
constexpr RefreshDriver kV2 = RefreshDriver::MxcfbV2;
constexpr RefreshDriver kHwtcon = RefreshDriver::Hwtcon;
constexpr RefreshDriver kSunxi = RefreshDriver::Sunxi;

struct Row
{
    const char* code;
    int id;
    const char* name;
    int mark;
    RefreshDriver refresh;
    bool waitIsReliable;
    Touch touch;
    Input input;
    Light light;
    const char* battery;
    Rotation rotation;
    int width, height, dpi;
};

// clang-format off
constexpr Row kRows[] = {
    // The Touch's single-touch panel: KOReader now gives it the usual swap +
    // mirror X (it used to probe at first start); not checked on a device.
    {"trilogy", 310, "Kobo Touch A/B", 3, kV1, true, {true, true, false, true, false}, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 167},
    {"trilogy", 320, "Kobo Touch C", 4, kV1, true, {true, true, false, true, false}, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 167},
    {"pixie", 340, "Kobo Mini", 4, kV1, true, kSwapMirrorX, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 200},
    {"kraken", 330, "Kobo Glo", 4, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotGlo, 758, 1024, 212},
    {"dragon", 350, "Kobo Aura HD", 4, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotAuraHD, 1080, 1440, 265},
    {"phoenix", 360, "Kobo Aura", 5, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 758, 1024, 212},
    {"dahlia", 370, "Kobo Aura H2O", 5, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotAuraHD, 1080, 1430, 265},
    {"alyssum", 371, "Kobo Glo HD", 6, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 1072, 1448, 300},
    {"pika", 372, "Kobo Touch 2.0", 6, kV1, true, kSwapMirrorX, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 167},
    {"star", 375, "Kobo Aura Edition 2", 6, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 758, 1024, 212},
    // Aura ONE: a "snow" touch panel, one LM3630A folder per colour.
    {"daylight", 373, "Kobo Aura ONE", 6, kV1, true, {true, true, false, false, true}, kEvent01,
     leds("/sys/class/backlight/lm3630a_led1b", "/sys/class/backlight/lm3630a_led1a", "/sys/class/backlight/lm3630a_ledb"),
     kMc13892, kRotDefault, 1404, 1872, 300},
    {"daylight", 381, "Kobo Aura ONE Limited Edition", 6, kV1, true, {true, true, false, false, true}, kEvent01,
     leds("/sys/class/backlight/lm3630a_led1b", "/sys/class/backlight/lm3630a_led1a", "/sys/class/backlight/lm3630a_ledb"),
     kMc13892, kRotDefault, 1404, 1872, 300},
    // Aura H2O Edition 2. Sources disagree on the colour folders of the
    // first revision; both agree the white LED is lm3630a_ledb, and only
    // the white folder is ever written.
    {"snow", 374, "Kobo Aura H2O Edition 2", 6, kV1, true, {true, false, false, false, true}, kEvent01,
     leds("/sys/class/backlight/lm3630a_ledb", "/sys/class/backlight/lm3630a_led", "/sys/class/backlight/lm3630a_leda"),
     kMc13892, kRotH2O2, 1080, 1440, 265},
    {"snow", 378, "Kobo Aura H2O Edition 2 (rev. 2)", 7, kV2, true, kSwapMirrorX, kEvent01,
     leds("/sys/class/backlight/lm3630a_ledb", "/sys/class/backlight/lm3630a_leda", nullptr),
     kMc13892, kRotH2O2, 1080, 1440, 265},
    {"star", 379, "Kobo Aura Edition 2 (rev. 2)", 7, kV2, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 758, 1024, 212},
    // Nia: a revision with the BD71828 chip exists, so the battery is probed.
    {"luna", 382, "Kobo Nia", 7, kV2, false, kSwapMirrorX, kEvent01, kNtxIo, kProbe, kRotDefault, 758, 1024, 212},
    {"nova", 376, "Kobo Clara HD", 7, kV2, true, kSwapMirrorX, kEvent01, mixer(kLm3630aMixer, true), kMc13892, kRotDefault, 1072, 1448, 300},
    {"storm", 384, "Kobo Libra H2O", 7, kV2, false, kSwapMirrorX, kEvent01, mixer(kLm3630aMixer, true), kMc13892, kRotIdentity, 1264, 1680, 300},
    {"frost", 377, "Kobo Forma", 7, kV2, true, kSwapMirrorX, kEvent01, mixer(kTlc5947Mixer, true), kMc13892, kRotGlo, 1440, 1920, 300},
    {"frost", 380, "Kobo Forma 32GB", 7, kV2, true, kSwapMirrorX, kEvent01, mixer(kTlc5947Mixer, true), kMc13892, kRotGlo, 1440, 1920, 300},
    // Elipsa: a white light only. It has no mixer file; KOReader drives it
    // through ntx_io, which is what this row does.
    {"europa", 387, "Kobo Elipsa", 8, kSunxi, true, kSwapMirrorX, kByPathCoverH, kNtxIo, kBattery, kRotIdentity, 1404, 1872, 227},
    // Sage: the one mixer that is not inverted (KOReader and Plato agree).
    {"cadmus", 383, "Kobo Sage", 8, kSunxi, true, kSwapMirrorX, kByPath, mixer(kAw99703Mixer, false), kBattery, kRotIdentity, 1440, 1920, 300},
    // Libra 2: two hardware revisions under one id with different chips,
    // so the mixer file and the battery folder are probed.
    {"io", 388, "Kobo Libra 2", 9, kV2, false, kSwapOnly, kEvent01, mixer(nullptr, true), kProbe, kRotAuraHD, 1264, 1680, 300},
    {"goldfinch", 386, "Kobo Clara 2E", 10, kV2, false, kSwapMirrorX, kEvent01Bd71828, mixer(kAw99703Mixer, true), kBattery, kRotGlo, 1072, 1448, 300},
    {"condor", 389, "Kobo Elipsa 2E", 11, kHwtcon, true, kSwapMirrorY, kEvent01Bd71828, mixer(kAw99703Mixer, true), kBd71827, kRotAuraHD, 1404, 1872, 227},
    {"monza", 390, "Kobo Libra Colour", 13, kHwtcon, true, kSwapMirrorY, kEvent01Bd71828, mixer(kLm3630aMixer, true), kBd71827, kRotAuraHD, 1264, 1680, 300},
    {"spaBW", 391, "Kobo Clara BW", 12, kHwtcon, true, kSwapMirrorX, kEvent01Bd71828, mixer(kLm3630aMixer, true), kBd71827, kRotGlo, 1072, 1448, 300},
    {"spaBW", 395, "Kobo Clara BW", 12, kHwtcon, true, kSwapMirrorX, kEvent01Bd71828, mixer(kLm3630aMixer, true), kBd71827, kRotGlo, 1072, 1448, 300},
    {"spaColour", 393, "Kobo Clara Colour", 12, kHwtcon, true, kSwapMirrorX, kEvent01Bd71828, mixer(kLm3630aMixer, true), kBd71827, kRotGlo, 1072, 1448, 300},
};
// clang-format on

constexpr KoboModel toModel(const Row& r)
{
    return KoboModel{r.code,
                     r.id,
                     r.name,
                     r.mark,
                     r.refresh,
                     r.waitIsReliable,
                     r.touch.swapXY,
                     r.touch.mirrorX,
                     r.touch.mirrorY,
                     r.touch.single,
                     r.touch.snow,
                     r.input.keys,
                     r.input.touch,
                     r.input.power,
                     r.input.coverIsKeyH,
                     r.light.kind,
                     r.light.path,
                     r.light.path2,
                     r.light.path3,
                     r.light.min,
                     r.light.max,
                     r.light.warmthMax,
                     r.light.inverted,
                     r.battery,
                     {r.rotation.map[0], r.rotation.map[1], r.rotation.map[2], r.rotation.map[3]},
                     r.width,
                     r.height,
                     r.dpi};
}

const std::vector<KoboModel>& models()
{
    static const std::vector<KoboModel> table = [] {
        std::vector<KoboModel> v;
        for (const Row& r : kRows)
            v.push_back(toModel(r));
        return v;
    }();
    return table;
}

} // namespace

const KoboModel* KoboModels::find(const QString& codeName, int id)
{
    const std::vector<KoboModel>& table = models();
    if (id > 0) {
        for (const KoboModel& m : table) {
            if (m.id != id)
                continue;
            // A code name that contradicts the id means the device is not
            // what either says alone.
            if (!codeName.isEmpty() && codeName != QLatin1String(m.codeName))
                return nullptr;
            return &m;
        }
        return nullptr;
    }
    if (codeName.isEmpty())
        return nullptr;
    const KoboModel* found = nullptr;
    for (const KoboModel& m : table) {
        if (codeName != QLatin1String(m.codeName))
            continue;
        if (found)
            return nullptr; // revisions share it: the id would decide
        found = &m;
    }
    return found;
}

const KoboModel& KoboModels::fallback()
{
    static const KoboModel model = toModel(Row{"unknown", 0, "unknown Kobo", 0, kV2, false, kSwapMirrorX, kEvent01,
                                               kNoLight, kProbe, kRotIdentity, 0, 0, 0});
    return model;
}

const KoboModel* KoboModels::all(int* count)
{
    const std::vector<KoboModel>& table = models();
    if (count)
        *count = int(table.size());
    return table.data();
}
