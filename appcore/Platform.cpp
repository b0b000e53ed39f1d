#include "Platform.h"
#include "PlatformBackend.h"
#include "SimulatedBackend.h"

#include <QCoreApplication>
#include <QDir>

PlatformBackend::~PlatformBackend() = default;

namespace {

Platform* pPlatform = nullptr;

// The place to pick a device backend once there is more than one.
PlatformBackend* createBackend()
{
    return new SimulatedBackend;
}

} // namespace

Platform* Platform::get()
{
    if (!pPlatform)
        pPlatform = new Platform;
    return pPlatform;
}

Platform::Platform() : pBackend_(createBackend())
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
    return pBackend_->orientation();
}

void Platform::setOrientation(int orientation)
{
    pBackend_->setOrientation(orientation);
}

int Platform::getFrontlightMinLevel() const
{
    return pBackend_->frontlightMinLevel();
}

int Platform::getFrontlightMaxLevel() const
{
    return pBackend_->frontlightMaxLevel();
}

int Platform::getFrontlightLevel() const
{
    return pBackend_->frontlightLevel();
}

void Platform::setFrontlightLevel(int level)
{
    pBackend_->setFrontlightLevel(level);
}

bool Platform::isFrontlightOn() const
{
    return pBackend_->isFrontlightOn();
}

void Platform::setFrontlightOn(bool on)
{
    pBackend_->setFrontlightOn(on);
}

int Platform::getBatteryLevel() const
{
    return pBackend_->batteryLevel();
}

const char* Platform::backendName() const
{
    return pBackend_->name();
}
