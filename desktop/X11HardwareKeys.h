#pragma once

// The simulated device's hardware buttons. On an X server a key goes to the
// window that has the focus, which is the running application's as soon as
// it shows one; on the device the launcher, as the display server, sees the
// power button and the sleep cover whatever has the focus. install() grabs
// F1 and F2 (the two buttons on the simulated device) for the whole screen
// and hands them to the launcher's own windows, where the key filter sees
// them as it sees every key. It does nothing on other platforms.
namespace X11HardwareKeys {
void install();
}
