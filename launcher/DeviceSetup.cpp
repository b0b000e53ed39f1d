/*
 * Picks the device backend and the source of button input at startup, by two separate tests. The
 * backend follows the environment variable or the version file and is made later, through the
 * registered maker; the input follows the name of the Qt platform plugin. So a simulated device
 * can still run with the kobo plugin's input.
 */
#include "DeviceSetup.h"

#include "AppCoreLog.h"
#include "DeviceRoot.h"
#include "InputServer.h"
#include "KoboBackend.h"
#include "KoboPluginInput.h"
#include "Log.h"
#include "Platform.h"
#include "SimulatedPlatform.h"
#include "X11HardwareKeys.h"

#include <QFile>
#include <QGuiApplication>

void DeviceSetup::beforeApplication()
{
    Log::forwardQtCategory("kobo");
    Platform::setMaker(&DeviceSetup::makePlatform);
}

void DeviceSetup::afterApplication()
{
    InputServer::setHardwareInput(hardwareInput());
}

Platform* DeviceSetup::makePlatform()
{
    const QString versionFile = DeviceRoot::path("/mnt/onboard/.kobo/version");
    const QString asked = qEnvironmentVariable("QUILLWORKS_DEVICE");
    bool kobo = false;
    QString why;
    // The match is exact: "Kobo" is logged as ignored and the version file decides.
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
    return new SimulatedPlatform;
}

HardwareInput* DeviceSetup::hardwareInput()
{
    // The kobo plugin reads the input devices itself; elsewhere the
    // device's buttons come from X (nothing on other platforms).
    if (QGuiApplication::platformName() == QLatin1String("kobo")) {
        // Built when this branch is first taken, so the input not in use is never constructed.
        static KoboPluginInput koboInput;
        return &koboInput;
    }
    static X11HardwareKeys x11Keys;
    return &x11Keys;
}
