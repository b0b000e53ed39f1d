#include "KoboDeviceIo.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include <linux/fb.h>
#include <sys/ioctl.h>

KoboDeviceIo::~KoboDeviceIo() = default;

int KoboDeviceIo::ntxIoctl(int fd, unsigned long request, unsigned long value)
{
    return ::ioctl(fd, request, value);
}

int KoboDeviceIo::fbGetVar(int fd, fb_var_screeninfo* var)
{
    return ::ioctl(fd, FBIOGET_VSCREENINFO, var);
}

int KoboDeviceIo::fbPutVar(int fd, fb_var_screeninfo* var)
{
    return ::ioctl(fd, FBIOPUT_VSCREENINFO, var);
}

bool KoboDeviceIo::screenChanged()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native)
        return false;
    using Hook = void (*)();
    const auto hook = reinterpret_cast<Hook>(native->nativeResourceFunctionForIntegration("kobo_screen_changed"));
    if (!hook)
        return false;
    hook();
    return true;
}
