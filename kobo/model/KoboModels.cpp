#include "KoboModels.h"

#include <vector>

// Facts from the public source of KOReader (frontend/device/kobo/device.lua),
// Plato and FBInk (fbink_device_id.c, fbink_rota_quirks.c). Where they
// disagree the comment at the row says which reading was taken.

namespace {

struct Touch
{
    bool swapXY, mirrorX, mirrorY;
};
constexpr Touch kSwapMirrorX{true, true, false};
constexpr Touch kSwapOnly{true, false, false};
constexpr Touch kSwapMirrorY{true, false, true};

// Where the input devices are when the scan by capability finds nothing
// (KoboInput): KOReader's table before it scanned, and Plato's probe lists.
struct Input
{
    const char* keys[KoboModel::kMaxDeviceHints];
    const char* touch[KoboModel::kMaxDeviceHints];
    const char* power[KoboModel::kMaxDeviceHints];
};
constexpr Input kEvent01{{"/dev/input/event0"}, {"/dev/input/event1"}, {}};
// Boards with the BD71828 power chip send the power key on a device of its
// own, whose instance number differs between boards.
constexpr const char* kBd71828PowerKey = "/dev/input/by-path/platform-bd71828-pwrkey*-event";
constexpr Input kEvent01Bd71828{{"/dev/input/event0"}, {"/dev/input/event1"}, {kBd71828PowerKey}};
constexpr Input kByPath{{"/dev/input/by-path/platform-ntx_event0-event"}, {"/dev/input/by-path/platform-0-0010-event"}, {}};
// Elipsa 2E: the touch panel on the third i2c bus (reported as event2).
constexpr Input kCondor{{"/dev/input/by-path/platform-ntx_event0-event"}, {"/dev/input/by-path/platform-2-0010-event"}, {kBd71828PowerKey}};
// Boards that came in revisions with different chips under one id, and the
// other MediaTek boards: the buttons on gpio-keys with the BD71828, the
// touch panel on whichever i2c bus this board has.
constexpr Input kProbeAll{
    {"/dev/input/by-path/platform-gpio-keys-event", "/dev/input/by-path/platform-ntx_event0-event", "/dev/input/by-path/platform-mxckpd-event", "/dev/input/event0"},
    {"/dev/input/by-path/platform-2-0010-event", "/dev/input/by-path/platform-1-0010-event", "/dev/input/by-path/platform-0-0010-event", "/dev/input/event1"},
    {kBd71828PowerKey}};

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
constexpr int kSunxiCW = 1;  // FB_ROTATE_CW
constexpr int kSunxiCCW = 3; // FB_ROTATE_CCW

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
    bool reaglIsFull = false;
    int panelTurns = 0;
};

// clang-format off
// The last columns, where present, are reaglIsFull and panelTurns (KoboModel).
constexpr Row kRows[] = {
    // The Touch's single-touch panel: KOReader now gives it the usual swap +
    // mirror X (it used to probe at first start); not checked on a device.
    // The touch protocol of each panel (slots, no slots, lift by
    // ABS_MT_TOUCH_MAJOR 0 or by BTN_TOUCH 0) is told by what the device
    // sends, so the table does not name it.
    {"trilogy", 310, "Kobo Touch A/B", 3, kV1, true, kSwapMirrorX, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 167},
    {"trilogy", 320, "Kobo Touch C", 4, kV1, true, kSwapMirrorX, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 167},
    {"pixie", 340, "Kobo Mini", 4, kV1, true, kSwapMirrorX, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 200},
    {"kraken", 330, "Kobo Glo", 4, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotGlo, 758, 1024, 212},
    {"dragon", 350, "Kobo Aura HD", 4, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotAuraHD, 1080, 1440, 265},
    {"phoenix", 360, "Kobo Aura", 5, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 758, 1024, 212},
    {"dahlia", 370, "Kobo Aura H2O", 5, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotAuraHD, 1080, 1430, 265},
    {"alyssum", 371, "Kobo Glo HD", 6, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 1072, 1448, 300},
    {"pika", 372, "Kobo Touch 2.0", 6, kV1, true, kSwapMirrorX, kEvent01, kNoLight, kMc13892, kRotDefault, 600, 800, 167},
    {"star", 375, "Kobo Aura Edition 2", 6, kV1, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 758, 1024, 212},
    // Aura ONE: one LM3630A folder per colour.
    {"daylight", 373, "Kobo Aura ONE", 6, kV1, true, kSwapMirrorX, kEvent01,
     leds("/sys/class/backlight/lm3630a_led1b", "/sys/class/backlight/lm3630a_led1a", "/sys/class/backlight/lm3630a_ledb"),
     kMc13892, kRotDefault, 1404, 1872, 300},
    {"daylight", 381, "Kobo Aura ONE Limited Edition", 6, kV1, true, kSwapMirrorX, kEvent01,
     leds("/sys/class/backlight/lm3630a_led1b", "/sys/class/backlight/lm3630a_led1a", "/sys/class/backlight/lm3630a_ledb"),
     kMc13892, kRotDefault, 1404, 1872, 300},
    // Aura H2O Edition 2. Sources disagree on the colour folders of the
    // first revision; both agree the white LED is lm3630a_ledb, and only
    // the white folder is ever written.
    {"snow", 374, "Kobo Aura H2O Edition 2", 6, kV1, true, kSwapOnly, kEvent01,
     leds("/sys/class/backlight/lm3630a_ledb", "/sys/class/backlight/lm3630a_led", "/sys/class/backlight/lm3630a_leda"),
     kMc13892, kRotH2O2, 1080, 1440, 265},
    {"snow", 378, "Kobo Aura H2O Edition 2 (rev. 2)", 7, kV2, true, kSwapMirrorX, kEvent01,
     leds("/sys/class/backlight/lm3630a_ledb", "/sys/class/backlight/lm3630a_leda", nullptr),
     kMc13892, kRotH2O2, 1080, 1440, 265},
    {"star", 379, "Kobo Aura Edition 2 (rev. 2)", 7, kV2, true, kSwapMirrorX, kEvent01, kNtxIo, kMc13892, kRotDefault, 758, 1024, 212},
    // Nia: a revision with the BD71828 chip exists, so the battery is probed.
    {"luna", 382, "Kobo Nia", 7, kV2, false, kSwapMirrorX, kProbeAll, kNtxIo, kProbe, kRotDefault, 758, 1024, 212},
    {"nova", 376, "Kobo Clara HD", 7, kV2, true, kSwapMirrorX, kEvent01, mixer(kLm3630aMixer, true), kMc13892, kRotDefault, 1072, 1448, 300},
    {"storm", 384, "Kobo Libra H2O", 7, kV2, false, kSwapMirrorX, kEvent01, mixer(kLm3630aMixer, true), kMc13892, kRotIdentity, 1264, 1680, 300},
    {"frost", 377, "Kobo Forma", 7, kV2, true, kSwapMirrorX, kEvent01, mixer(kTlc5947Mixer, true), kMc13892, kRotGlo, 1440, 1920, 300},
    {"frost", 380, "Kobo Forma 32GB", 7, kV2, true, kSwapMirrorX, kEvent01, mixer(kTlc5947Mixer, true), kMc13892, kRotGlo, 1440, 1920, 300},
    // Elipsa and Sage: the fb0 rotate value means nothing (the identity map
    // is only for reading it back); the panel sits a quarter turn from the
    // upright picture, counter-clockwise on the Elipsa ("fat bezel side
    // up"), clockwise on the Sage (FBInk fbink_device_id.c, KOReader
    // device.lua boot_rota agree).
    // Elipsa: a white light only. It has no mixer file; KOReader drives it
    // through ntx_io, which is what this row does.
    {"europa", 387, "Kobo Elipsa", 8, kSunxi, true, kSwapMirrorX, kByPath, kNtxIo, kBattery, kRotIdentity, 1404, 1872, 227, false, kSunxiCCW},
    // Sage: the one mixer that is not inverted (KOReader and Plato agree).
    {"cadmus", 383, "Kobo Sage", 8, kSunxi, true, kSwapMirrorX, kProbeAll, mixer(kAw99703Mixer, false), kBattery, kRotIdentity, 1440, 1920, 300, false, kSunxiCW},
    // Libra 2: two hardware revisions under one id with different chips,
    // so the mixer file and the battery folder are probed.
    {"io", 388, "Kobo Libra 2", 9, kV2, false, kSwapOnly, kProbeAll, mixer(nullptr, true), kProbe, kRotAuraHD, 1264, 1680, 300},
    {"goldfinch", 386, "Kobo Clara 2E", 10, kV2, false, kSwapMirrorX, kEvent01Bd71828, mixer(kAw99703Mixer, true), kBattery, kRotGlo, 1072, 1448, 300},
    // The first MediaTek board sends REAGL partial, as the i.MX ones do
    // (KOReader and FBInk); the later ones want it full. Plato sends it
    // partial everywhere.
    {"condor", 389, "Kobo Elipsa 2E", 11, kHwtcon, true, kSwapMirrorY, kCondor, mixer(kAw99703Mixer, true), kBd71827, kRotAuraHD, 1404, 1872, 227},
    {"monza", 390, "Kobo Libra Colour", 13, kHwtcon, true, kSwapMirrorY, kProbeAll, mixer(kLm3630aMixer, true), kBd71827, kRotAuraHD, 1264, 1680, 300, true},
    {"spaBW", 391, "Kobo Clara BW", 12, kHwtcon, true, kSwapMirrorX, kProbeAll, mixer(kLm3630aMixer, true), kBd71827, kRotGlo, 1072, 1448, 300, true},
    {"spaBWTPV", 395, "Kobo Clara BW (rev. 2)", 12, kHwtcon, true, kSwapMirrorX, kProbeAll, mixer(kLm3630aMixer, true), kBd71827, kRotGlo, 1072, 1448, 300, true},
    {"spaColour", 393, "Kobo Clara Colour", 12, kHwtcon, true, kSwapMirrorX, kProbeAll, mixer(kLm3630aMixer, true), kBd71827, kRotGlo, 1072, 1448, 300, true},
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
                     r.reaglIsFull,
                     r.touch.swapXY,
                     r.touch.mirrorX,
                     r.touch.mirrorY,
                     {r.input.keys[0], r.input.keys[1], r.input.keys[2], r.input.keys[3], r.input.keys[4]},
                     {r.input.touch[0], r.input.touch[1], r.input.touch[2], r.input.touch[3], r.input.touch[4]},
                     {r.input.power[0], r.input.power[1], r.input.power[2], r.input.power[3], r.input.power[4]},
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
                     r.dpi,
                     r.panelTurns};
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
    static const KoboModel model = toModel(Row{"unknown", 0, "unknown Kobo", 0, kV2, false, kSwapMirrorX, kProbeAll,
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
