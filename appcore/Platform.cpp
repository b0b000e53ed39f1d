#include "Platform.h"
#include "PlatformBackend.h"
#include "AppCoreLog.h"
#include "DeviceRoot.h"
#include "KoboBackend.h"
#include "SimulatedBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

PlatformBackend::~PlatformBackend() = default;

namespace {

Platform* pPlatform = nullptr;

// QUILLWORKS_DEVICE ("kobo" or "simulated") decides when set; otherwise a
// Kobo is recognised by its version file under the device root.
PlatformBackend* createBackend()
{
    const QString versionFile = DeviceRoot::path("/mnt/onboard/.kobo/version");
    const QString asked = qEnvironmentVariable("QUILLWORKS_DEVICE");
    bool kobo = false;
    QString why;
    if (asked == QLatin1String("kobo") || asked == QLatin1String("simulated")) {
        kobo = asked == QLatin1String("kobo");
        why = QStringLiteral("QUILLWORKS_DEVICE=") + asked;
    } else {
        if (!asked.isEmpty())
            appcore_log(1, "QUILLWORKS_DEVICE=%s is neither kobo nor simulated; ignored", qPrintable(asked));
        kobo = QFile::exists(versionFile);
        why = (kobo ? QStringLiteral("found ") : QStringLiteral("no ")) + versionFile;
    }
    appcore_log(1, "Device backend: %s (%s)", kobo ? "kobo" : "simulated", QFile::encodeName(why).constData());
    if (kobo)
        return KoboBackend::create();
    return new SimulatedBackend;
}

} // namespace

Platform* Platform::get()
{
    if (!pPlatform)
        pPlatform = new Platform;
    return pPlatform;
}

Platform::Platform() : pBackend_(nullptr)
{
}

Platform::~Platform()
{
    delete pBackend_;
    if (pPlatform == this)
        pPlatform = nullptr;
}

QString Platform::rootDir() const
{
    QString root = qEnvironmentVariable("QUILLWORKS_ROOT");
    if (root.isEmpty())
        root = QCoreApplication::applicationDirPath();
    // Absolute, so children that change directory still find it.
    root = QDir::cleanPath(QDir(root).absolutePath());
    // cleanPath keeps the separator of "/" alone; elsewhere none is left.
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

int Platform::getOrientation() const
{
    return backend()->orientation();
}

void Platform::setOrientation(int orientation)
{
    backend()->setOrientation(orientation);
}

int Platform::getFrontlightMinLevel() const
{
    return backend()->frontlightMinLevel();
}

int Platform::getFrontlightMaxLevel() const
{
    return backend()->frontlightMaxLevel();
}

int Platform::getFrontlightLevel() const
{
    return backend()->frontlightLevel();
}

void Platform::setFrontlightLevel(int level)
{
    backend()->setFrontlightLevel(level);
}

bool Platform::isFrontlightOn() const
{
    return backend()->isFrontlightOn();
}

void Platform::setFrontlightOn(bool on)
{
    backend()->setFrontlightOn(on);
}

int Platform::getBatteryLevel() const
{
    return backend()->batteryLevel();
}

PlatformBackend* Platform::backend() const
{
    // Chosen at first use rather than in get(): rootDir() is needed to open
    // the log, and the choice belongs in the log.
    if (!pBackend_)
        pBackend_ = createBackend();
    return pBackend_;
}

const char* Platform::backendName() const
{
    return backend()->name();
}
