/*
 * Passes each call straight to the kernel or the platform plugin's functions and returns the
 * answer unchanged, so after a failed ioctl errno is still there for the caller to log.
 */
#include "KoboDeviceIo.h"

#include "KoboFunctions.h"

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
    return KoboFunctions::screenChanged();
}

bool KoboDeviceIo::setScreenOrientation(int orientation)
{
    return KoboFunctions::setScreenOrientation(orientation);
}
