/*
 * Keeps the one device object of the process and supplies the neutral answers of a device without
 * hardware. The first get() runs the maker if one was handed in, and falls back to a plain
 * Platform when there is none or it returns null. Later calls return the same pointer until that
 * object is destroyed.
 */
#include "Platform.h"

#include <QCoreApplication>
#include <QDir>

namespace {

Platform* pPlatform = nullptr;
Platform::Maker platformMaker = nullptr;

} // namespace

Platform* Platform::get()
{
    if (!pPlatform) {
        pPlatform = platformMaker ? platformMaker() : nullptr;
        if (!pPlatform)
            pPlatform = new Platform;
    }
    return pPlatform;
}

void Platform::setMaker(Maker maker)
{
    // Has no effect on an object that already exists, so it has to run before the first get().
    platformMaker = maker;
}

Platform::Platform() = default;

Platform::~Platform()
{
    // Destroying some other Platform must not clear the shared pointer.
    if (pPlatform == this)
        pPlatform = nullptr;
}

QString Platform::rootDir()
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

const char* Platform::backendName() const
{
    return "none";
}

int Platform::getOrientation() const
{
    return 0;
}

void Platform::setOrientation(int)
{
}

int Platform::getFrontlightMinLevel() const
{
    return 0;
}

int Platform::getFrontlightMaxLevel() const
{
    return 0;
}

int Platform::getFrontlightLevel() const
{
    return 0;
}

void Platform::setFrontlightLevel(int)
{
}

bool Platform::isFrontlightOn() const
{
    return false;
}

void Platform::setFrontlightOn(bool)
{
}

int Platform::getBatteryLevel() const
{
    return 100;
}

bool Platform::isCharging() const
{
    return false;
}
