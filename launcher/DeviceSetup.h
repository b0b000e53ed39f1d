#pragma once

class HardwareInput;
class Platform;

// Where the program is put together: which device the support library
// works with. The support library knows the interfaces only (Platform,
// HardwareInput); the simulated device and the Kobo are chosen here.
class DeviceSetup
{
public:
    // Before the application object: the kobo platform plugin's log lines
    // (categories "kobo", "kobo.*") go into the launcher's log, and the
    // device is made by makePlatform() at its first use.
    static void beforeApplication();
    // After the application object, when the platform is known: the
    // device's part of the input server (the kobo plugin's input devices,
    // or the device's buttons on an X server).
    static void afterApplication();

    // QUILLWORKS_DEVICE ("kobo" or "simulated") decides when set; otherwise
    // a Kobo is recognised by its version file under the device root. The
    // choice is logged.
    static Platform* makePlatform();
    // The input part for the platform plugin in use; lives until the
    // process ends.
    static HardwareInput* hardwareInput();
};
