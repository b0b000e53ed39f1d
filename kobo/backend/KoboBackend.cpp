#include "KoboBackend.h"
#include "AppCoreLog.h"
#include "DeviceRoot.h"
#include "KoboDeviceIo.h"
#include "KoboIdentity.h"
#include "KoboModels.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <unistd.h>

namespace {

// The ntx_io request that sets the front light, 0..100.
constexpr unsigned long kNtxSetLight = 241;

const char* const kBatteryProbe[] = {"battery", "bd71827_bat", "mc13892_bat"};
// Warmth files of the mixer models, for boards that come in revisions.
const char* const kMixerProbe[] = {"/sys/class/backlight/lm3630a_led/color", "/sys/class/leds/aw99703-bl_FL1/color",
                                   "/sys/class/backlight/tlc5947_bl/color"};

QByteArray local(const QString& s)
{
    return QFile::encodeName(s);
}

} // namespace

KoboBackend::KoboBackend(const KoboModel& model, KoboDeviceIo* io)
    : model_(model), io_(io ? io : new KoboDeviceIo), orientation_(0), level_(model.lightMin), on_(false),
      lastBattery_(100), batteryFailing_(false)
{
    // Start from what the screen shows, so the first read is true.
    const int fd = ::open(local(DeviceRoot::path("/dev/fb0")).constData(), O_RDONLY | O_CLOEXEC);
    const int value = readRotation(fd);
    if (fd >= 0)
        ::close(fd);
    // An unknown model's screen is taken as it is: orientation 0. On the
    // Allwinner models fb0's value means nothing; the plugin starts upright.
    if (value >= 0 && value <= 3 && model_.id != 0 && model_.refresh != RefreshDriver::Sunxi)
        orientation_ = model_.rotationMap[value];
}

KoboBackend::~KoboBackend()
{
    delete io_;
}

KoboBackend* KoboBackend::create()
{
    const KoboIdentity id = KoboIdentity::read();
    const KoboModel* model = KoboModels::find(id.codeName, id.id);
    if (model) {
        appcore_log(1, "Kobo model: %s (%s, %d), firmware %s", model->marketName, model->codeName, model->id,
                    id.firmware.isEmpty() ? "unknown" : local(id.firmware).constData());
        return new KoboBackend(*model);
    }
    appcore_log(1,
                "Unknown Kobo model: code name \"%s\", id %d, version line \"%s\"; no front light, battery "
                "probed, rotation checked by reading back",
                local(id.codeName).constData(), id.id, local(id.rawLine).constData());
    return new KoboBackend(KoboModels::fallback());
}

const char* KoboBackend::backendName() const
{
    return "kobo";
}

void KoboBackend::logOnce(const QString& key, const char* format, const QString& arg) const
{
    if (reported_.contains(key))
        return;
    reported_.insert(key);
    appcore_log(1, format, local(arg).constData());
}

bool KoboBackend::readValue(const QString& path, int* value) const
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // sysfs values are short; a long file is not one of them.
    bool ok = false;
    const int v = f.read(64).trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

bool KoboBackend::writeValue(const QString& path, int value)
{
    // ExistingOnly: a missing sysfs file means the model row is wrong for
    // this board; creating a plain file in its place would hide that.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::ExistingOnly)) {
        logOnce(QStringLiteral("write ") + path, "Kobo: cannot write %s",
                path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    const QByteArray text = QByteArray::number(value);
    if (f.write(text) != text.size() || !f.flush()) {
        logOnce(QStringLiteral("write ") + path, "Kobo: cannot write %s",
                path + QStringLiteral(": ") + f.errorString());
        return false;
    }
    return true;
}

// ---- rotation ----

int KoboBackend::getOrientation() const
{
    return orientation_;
}

int KoboBackend::readRotation(int fbFd) const
{
    int value = -1;
    if (readValue(DeviceRoot::path("/sys/class/graphics/fb0/rotate"), &value) && value >= 0 && value <= 3)
        return value;
    fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    if (fbFd >= 0 && io_->fbGetVar(fbFd, &var) == 0 && var.rotate <= 3)
        return int(var.rotate);
    return -1;
}

void KoboBackend::setOrientation(int orientation)
{
    if (orientation < 0 || orientation > 3)
        return;
    // Without a known map a "portrait" value could turn the screen sideways;
    // the system's rotation is the safer one to keep.
    if (model_.id == 0) {
        logOnce(QStringLiteral("unknown rotate"), "Kobo: no rotation map for %s; orientation left as it is",
                QString::fromLatin1(model_.marketName));
        return;
    }
    // The Allwinner models turn the picture in the program: the plugin
    // lays it out and has the display driver turn it onto the panel.
    if (model_.refresh == RefreshDriver::Sunxi) {
        if (io_->setScreenOrientation(orientation)) {
            orientation_ = orientation;
            appcore_log(2, "Kobo: orientation %d (laid out by the plugin)", orientation);
            return;
        }
        logOnce(QStringLiteral("sunxi rotate"),
                "Kobo: %s turns the picture in its display driver, not in fb0, and the kobo plugin "
                "does not offer it here; orientation left as it is",
                QString::fromLatin1(model_.marketName));
        return;
    }
    const int wanted = model_.deviceRotation(orientation);
    const QString fbPath = DeviceRoot::path("/dev/fb0");
    const int fd = ::open(local(fbPath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        logOnce(QStringLiteral("open fb0"), "Kobo: cannot open %s", fbPath + QStringLiteral(": ") + strerror(errno));
        return;
    }
    // Some kernels remap the value they are given (and in a way that can
    // depend on the current one): write each candidate until the kernel
    // reports the wanted value. Four tries cover any fixed remapping.
    bool turned = false;
    int read = -1;
    for (int attempt = 0; attempt < 4 && read != wanted; ++attempt) {
        fb_var_screeninfo var;
        std::memset(&var, 0, sizeof var);
        if (io_->fbGetVar(fd, &var) != 0) {
            appcore_log(1, "Kobo: FBIOGET_VSCREENINFO failed: %s", strerror(errno));
            break;
        }
        var.rotate = uint32_t((wanted + attempt) % 4);
        if (io_->fbPutVar(fd, &var) != 0) {
            appcore_log(1, "Kobo: FBIOPUT_VSCREENINFO rotate %u failed: %s", var.rotate, strerror(errno));
            break;
        }
        turned = true;
        read = readRotation(fd);
    }
    ::close(fd);
    if (read >= 0 && read <= 3)
        orientation_ = model_.rotationMap[read];
    if (read != wanted)
        appcore_log(1, "Kobo: orientation %d (fb0 rotate %d) not confirmed, fb0 reads %d", orientation, wanted, read);
    else
        appcore_log(2, "Kobo: orientation %d (fb0 rotate %d)", orientation, wanted);
    if (turned)
        io_->screenChanged();
}

// ---- front light ----

int KoboBackend::getFrontlightMinLevel() const
{
    return model_.light == FrontlightKind::None ? 0 : model_.lightMin;
}

int KoboBackend::getFrontlightMaxLevel() const
{
    return model_.light == FrontlightKind::None ? 0 : model_.lightMax;
}

int KoboBackend::getFrontlightLevel() const
{
    return level_;
}

void KoboBackend::setFrontlightLevel(int level)
{
    level_ = qBound(getFrontlightMinLevel(), level, getFrontlightMaxLevel());
    if (on_)
        applyFrontlight(level_);
}

bool KoboBackend::isFrontlightOn() const
{
    return on_;
}

void KoboBackend::setFrontlightOn(bool on)
{
    on_ = on;
    applyFrontlight(on ? level_ : 0);
}

QString KoboBackend::mixerFile() const
{
    if (model_.lightPath2)
        return DeviceRoot::path(model_.lightPath2);
    for (const char* candidate : kMixerProbe) {
        const QString path = DeviceRoot::path(candidate);
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

void KoboBackend::applyFrontlight(int value)
{
    switch (model_.light) {
    case FrontlightKind::None: return;
    case FrontlightKind::NtxIo: {
        const QString path = DeviceRoot::path(model_.lightPath);
        const int fd = ::open(local(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            logOnce(QStringLiteral("open ntx"), "Kobo: cannot open %s", path + QStringLiteral(": ") + strerror(errno));
            return;
        }
        if (io_->ntxIoctl(fd, kNtxSetLight, unsigned(value)) != 0)
            logOnce(QStringLiteral("ioctl ntx"), "Kobo: front light ioctl failed on %s",
                    path + QStringLiteral(": ") + strerror(errno));
        ::close(fd);
        return;
    }
    case FrontlightKind::LedFolders: {
        // Only the white LED: the colour LEDs' folders are disputed for
        // some boards, and the launcher has no warmth to show with them.
        const QString folder = DeviceRoot::path(model_.lightPath);
        writeValue(folder + QStringLiteral("/bl_power"), value > 0 ? 31 : 0);
        writeValue(folder + QStringLiteral("/brightness"), value);
        return;
    }
    case FrontlightKind::WhiteMixer: {
        // Neutral white, as the other kinds give: warmth 0 whenever the
        // light comes on, so a warm tint left by the stock reader does not
        // stay without a way to change it.
        if (value > 0) {
            const QString mixer = mixerFile();
            if (mixer.isEmpty())
                logOnce(QStringLiteral("no mixer"), "Kobo: no warmth file found for %s; warmth left as it is",
                        QString::fromLatin1(model_.marketName));
            else
                writeValue(mixer, model_.warmthInverted ? model_.warmthMax : 0);
        }
        writeValue(DeviceRoot::path(model_.lightPath), value);
        return;
    }
    }
}

// ---- battery ----

QString KoboBackend::batteryFile(const char* name) const
{
    const QString base = QStringLiteral("/sys/class/power_supply/");
    if (model_.batteryFolder)
        return DeviceRoot::path(local(base + model_.batteryFolder + '/' + name).constData());
    for (const char* folder : kBatteryProbe) {
        const QString path = DeviceRoot::path(local(base + folder + '/' + name).constData());
        if (QFile::exists(path))
            return path;
    }
    return QString();
}

int KoboBackend::getBatteryLevel() const
{
    const QString path = batteryFile("capacity");
    int value = 0;
    if (!path.isEmpty() && readValue(path, &value)) {
        lastBattery_ = qBound(0, value, 100);
        batteryFailing_ = false;
        return lastBattery_;
    }
    // Logged when reading starts to fail, not at every poll.
    if (!batteryFailing_)
        appcore_log(1, "Kobo: cannot read the battery level (%s); keeping %d",
                    path.isEmpty() ? "no battery folder found" : local(path).constData(), lastBattery_);
    batteryFailing_ = true;
    return lastBattery_;
}

bool KoboBackend::isCharging() const
{
    const QString path = batteryFile("status");
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        logOnce(QStringLiteral("status"), "Kobo: cannot read the charging state (%s)",
                path.isEmpty() ? QStringLiteral("no battery folder found") : path);
        return false;
    }
    const QByteArray status = f.read(64).trimmed();
    // "Charging", "Full" and "Not charging" all mean a charger is in.
    return !status.isEmpty() && status != "Discharging" && status != "Unknown";
}
