#pragma once

#include "KoboModel.h"
#include "Platform.h"

#include <QSet>
#include <QString>

class KoboDeviceIo;

// The real Kobo behind Platform: front light, battery and screen rotation
// as the model table describes the device. Everything it touches is a path
// under DeviceRoot. It degrades instead of failing: a file that cannot be
// read or written, or an ioctl that fails, gives a log line (once per file
// and kind of fault) and a safe answer; it never writes a file the model
// does not name and never creates one.
class KoboBackend : public Platform
{
public:
    // io: the device calls, owned; nullptr for the real ones.
    explicit KoboBackend(const KoboModel& model, KoboDeviceIo* io = nullptr);
    ~KoboBackend() override;

    // Reads who the device is, picks its row (the fallback, with a log
    // line naming what was found, when there is none) and logs the model.
    static KoboBackend* create();

    const KoboModel& model() const { return model_; }

    const char* backendName() const override;

    // The orientation read from the framebuffer at start, then the last
    // one the framebuffer confirmed.
    int getOrientation() const override;
    // Turns fb0 to the model's value for this orientation and checks it in
    // /sys/class/graphics/fb0/rotate (the var info when that file is
    // missing). Kernels that remap the value are stepped through the other
    // values until the read-back matches; when none does, the orientation
    // that was read back is kept and logged. The plugin is told after every
    // turn. Allwinner (sunxi) boards, whose fb0 does not rotate, hand the
    // orientation to the plugin, which lays the picture out itself (the
    // orientation starts upright there). Values outside 0 to 3, and
    // unknown models (no map to trust), are ignored.
    void setOrientation(int orientation) override;

    // The model's range; 0 and 0 without a light.
    int getFrontlightMinLevel() const override;
    int getFrontlightMaxLevel() const override;
    int getFrontlightLevel() const override;
    // Clamped to the range; written to the device only while the light is
    // on. Without a light nothing is written.
    void setFrontlightLevel(int level) override;
    bool isFrontlightOn() const override;
    // Off writes 0 to the device and keeps the level for the next on.
    void setFrontlightOn(bool on) override;

    // capacity of the battery folder (the model's, else the first of
    // battery, bd71827_bat, mc13892_bat that has one), clamped to 0..100.
    // A read that fails gives the last good value (100 before the first).
    int getBatteryLevel() const override;
    // True while a charger is plugged in: status reads anything but
    // "Discharging" or "Unknown". False when it cannot be read.
    bool isCharging() const override;

private:
    Q_DISABLE_COPY(KoboBackend)
    void applyFrontlight(int value);
    bool writeValue(const QString& path, int value);
    bool readValue(const QString& path, int* value) const;
    QString batteryFile(const char* name) const;
    QString mixerFile() const;
    int readRotation(int fbFd) const;
    void logOnce(const QString& key, const char* format, const QString& arg) const;

    KoboModel model_;
    KoboDeviceIo* io_;
    int orientation_;
    int level_;
    bool on_;
    mutable int lastBattery_;
    mutable bool batteryFailing_;
    mutable QSet<QString> reported_;
};
