/*
 * Answers evdev ioctls for registered paths by defining ioctl() itself, so that calls bound to it
 * arrive here first. Each call resolves its descriptor to a path through /proc/self/fd and looks
 * that up among one panel and a list of key devices. A match is answered from its description;
 * anything else goes on to the next ioctl() in link order. Tests register devices through the
 * static methods, while a preloaded process gets its panel from the environment when the first
 * ioctl() arrives. One mutex guards the registered devices.
 */
#include "FakeTouchPanel.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <linux/input.h>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// One faked device. An empty path in g_panel means that no panel is registered. The axis maxima
// and the protocol count only while keys is false, the codes only while it is true.
struct Panel
{
    QByteArray path;
    int maxX = 0;
    int maxY = 0;
    FakeTouchPanel::Protocol protocol = FakeTouchPanel::SlotsB;
    // A key device instead of a panel when set.
    bool keys = false;
    QByteArray name = "fake touch panel";
    QVector<int> codes;
};

std::mutex g_mutex;
Panel g_panel;
QVector<Panel> g_keyDevices;

// Preloaded into another program, the panel comes from the environment:
// QUILLWORKS_FAKE_TOUCH=<path>:<max x>:<max y>[:a], "a" for a panel without
// slots.
void readEnvironment()
{
    // Runs with g_mutex held by isPanel(). With fewer than three parts, as when the variable is
    // unset, the panel stays empty. Colons separate the parts, so the path can hold none.
    const QByteArray value = qgetenv("QUILLWORKS_FAKE_TOUCH");
    const QList<QByteArray> parts = value.split(':');
    if (parts.size() < 3)
        return;
    g_panel.path = parts.at(0);
    g_panel.maxX = parts.at(1).toInt();
    g_panel.maxY = parts.at(2).toInt();
    g_panel.protocol = parts.size() > 3 && parts.at(3) == "a" ? FakeTouchPanel::PlainA : FakeTouchPanel::SlotsB;
}

bool isPanel(int fd, Panel* panel)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Guarded by the mutex. The environment is read at most once, and only if no panel was
    // installed by then, so remove() does not bring its panel back.
    static bool environmentRead = false;
    if (!environmentRead) {
        environmentRead = true;
        if (g_panel.path.isEmpty())
            readEnvironment();
    }
    if (g_panel.path.isEmpty() && g_keyDevices.isEmpty())
        return false;
    char link[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(self.constData(), link, sizeof(link) - 1);
    if (n <= 0)
        return false;
    link[n] = '\0';
    // The link holds the resolved absolute path, so a device registered through a symbolic link or
    // a relative path would not match.
    if (!g_panel.path.isEmpty() && g_panel.path == link) {
        *panel = g_panel;
        return true;
    }
    for (const Panel& keys : g_keyDevices) {
        if (keys.path == link) {
            *panel = keys;
            return true;
        }
    }
    return false;
}

// Bits beyond the caller's buffer are dropped. BTN_TOUCH, 330, is bit 2 of byte 41, so it shows
// only in a buffer of at least 42 bytes.
void setBit(unsigned char* bits, size_t size, int bit)
{
    if (size_t(bit / 8) < size)
        bits[bit / 8] |= (1u << (bit % 8));
}

int answer(const Panel& panel, unsigned long request, void* arg)
{
    if (_IOC_TYPE(request) != 'E') {
        errno = ENOTTY;
        return -1;
    }
    // EVIOCGNAME, EVIOCGBIT and EVIOCGABS encode a caller's length, an event type or an axis in
    // the request, so they are recognised by number and not by comparing the whole value.
    const unsigned nr = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);
    if (request == EVIOCGVERSION) {
        *static_cast<int*>(arg) = EV_VERSION;
        return 0;
    }
    if (request == EVIOCGRAB)
        return 0;
    if (request == EVIOCGID) {
        std::memset(arg, 0, sizeof(input_id));
        return 0;
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
        // The name and its terminating zero, cut to the room given.
        const size_t n = std::min(size, size_t(panel.name.size()) + 1);
        std::memcpy(arg, panel.name.constData(), n);
        return int(n);
    }
    if (panel.keys && nr >= 0x20 && nr < 0x20 + EV_MAX) {
        auto* bits = static_cast<unsigned char*>(arg);
        std::memset(bits, 0, size);
        const unsigned type = nr - 0x20;
        if (type == 0) {
            setBit(bits, size, EV_SYN);
            setBit(bits, size, EV_KEY);
        } else if (type == EV_KEY) {
            for (int code : panel.codes)
                setBit(bits, size, code);
        }
        return int(size);
    }
    // Must come before the panel branches: a key device keeps the default protocol SlotsB and
    // would otherwise be described as a touch panel.
    if (panel.keys) { // no axes
        errno = nr >= 0x40 && nr < 0x40 + ABS_CNT ? EINVAL : ENOTTY;
        return -1;
    }
    // Handled before the general answers below, which would advertise multi-touch axes.
    if (panel.protocol == FakeTouchPanel::Single && nr >= 0x20 && nr < 0x20 + EV_MAX) {
        auto* bits = static_cast<unsigned char*>(arg);
        std::memset(bits, 0, size);
        const unsigned type = nr - 0x20;
        if (type == 0) {
            setBit(bits, size, EV_SYN);
            setBit(bits, size, EV_KEY);
            setBit(bits, size, EV_ABS);
        } else if (type == EV_KEY) {
            setBit(bits, size, BTN_TOUCH);
        } else if (type == EV_ABS) {
            setBit(bits, size, ABS_X);
            setBit(bits, size, ABS_Y);
            setBit(bits, size, ABS_PRESSURE);
        }
        return int(size);
    }
    if (panel.protocol == FakeTouchPanel::Single && nr >= 0x40 && nr < 0x40 + ABS_CNT
        && size == sizeof(input_absinfo)) {
        input_absinfo info{};
        switch (nr - 0x40) {
        case ABS_X: info.maximum = panel.maxX; break;
        case ABS_Y: info.maximum = panel.maxY; break;
        case ABS_PRESSURE: info.maximum = 255; break;
        default: break; // an axis it lacks: zeros, as the kernel answers
        }
        std::memcpy(arg, &info, sizeof(info));
        return 0;
    }
    if (nr >= 0x20 && nr < 0x20 + EV_MAX) { // EVIOCGBIT(type, size)
        auto* bits = static_cast<unsigned char*>(arg);
        std::memset(bits, 0, size);
        const unsigned type = nr - 0x20;
        if (type == 0) {
            setBit(bits, size, EV_SYN);
            setBit(bits, size, EV_KEY);
            setBit(bits, size, EV_ABS);
        } else if (type == EV_KEY) {
            setBit(bits, size, BTN_TOUCH);
        } else if (type == EV_ABS) {
            setBit(bits, size, ABS_MT_POSITION_X);
            setBit(bits, size, ABS_MT_POSITION_Y);
            setBit(bits, size, ABS_MT_TRACKING_ID);
            setBit(bits, size, ABS_MT_TOUCH_MAJOR);
            if (panel.protocol == FakeTouchPanel::SlotsB)
                setBit(bits, size, ABS_MT_SLOT);
        }
        return int(size);
    }
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT && size == sizeof(input_absinfo)) { // EVIOCGABS(axis)
        input_absinfo info{};
        switch (nr - 0x40) {
        case ABS_MT_POSITION_X: info.maximum = panel.maxX; break;
        case ABS_MT_POSITION_Y: info.maximum = panel.maxY; break;
        case ABS_MT_TRACKING_ID: info.maximum = 65535; break;
        case ABS_MT_TOUCH_MAJOR: info.maximum = 255; break;
        case ABS_MT_SLOT:
            // A maximum of 9 means ten slots, 0 to 9. A panel without slots keeps zeros, matching
            // the ABS_MT_SLOT bit left out above.
            if (panel.protocol == FakeTouchPanel::SlotsB)
                info.maximum = 9;
            break;
        default: break; // an axis it lacks: zeros, as the kernel answers
        }
        std::memcpy(arg, &info, sizeof(info));
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

} // namespace

void FakeTouchPanel::install(const QString& path, int maxX, int maxY, Protocol protocol)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_panel.path = QFile::encodeName(path);
    g_panel.maxX = maxX;
    g_panel.maxY = maxY;
    g_panel.protocol = protocol;
}

void FakeTouchPanel::installKeys(const QString& path, const QByteArray& name, const QVector<int>& codes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Panel keys;
    keys.path = QFile::encodeName(path);
    keys.keys = true;
    keys.name = name;
    keys.codes = codes;
    // A path registered twice is answered by its first entry, since isPanel() stops at the first
    // match.
    g_keyDevices.append(keys);
}

void FakeTouchPanel::remove()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_panel = Panel();
    g_keyDevices.clear();
}

// Takes the place of the C library's ioctl() in this program, for Qt's
// statically linked handler and for libmtdev alike.
extern "C" int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);

    Panel panel;
    // isPanel() copies the device under the lock and then releases it, so answer() needs none.
    if (isPanel(fd, &panel))
        return answer(panel, request, arg);

    using Real = int (*)(int, unsigned long, ...);
    // RTLD_NEXT skips this definition; a plain call to ioctl() would come back here without end.
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
