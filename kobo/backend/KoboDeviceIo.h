#pragma once

#include "AppCoreGlobal.h"

struct fb_var_screeninfo;

// The few calls of the Kobo backend that only a real device answers: the
// ioctls on /dev/ntx_io and /dev/fb0, and the platform plugin's hook. Tests
// give the backend a subclass that records them and answers as a kernel
// would; the real one is this class.
class APPCORE_EXPORT KoboDeviceIo
{
public:
    virtual ~KoboDeviceIo();

    // ioctl(fd, request, value) on /dev/ntx_io; 0 or -1 with errno set.
    virtual int ntxIoctl(int fd, unsigned long request, unsigned long value);
    // FBIOGET_VSCREENINFO / FBIOPUT_VSCREENINFO on /dev/fb0; 0 or -1 with errno.
    virtual int fbGetVar(int fd, fb_var_screeninfo* var);
    virtual int fbPutVar(int fd, fb_var_screeninfo* var);
    // Tells the platform plugin that the framebuffer turned
    // (KoboFunctions::screenChanged()). Returns false, doing nothing, on
    // another platform or without a GUI.
    virtual bool screenChanged();
    // Asks the plugin to lay the screen out for the orientation itself
    // (KoboFunctions::setScreenOrientation(), the Allwinner models). False,
    // doing nothing, where the plugin does not offer it.
    virtual bool setScreenOrientation(int orientation);
};
