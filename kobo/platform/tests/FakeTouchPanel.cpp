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

struct Panel
{
    QByteArray path;
    int maxX = 0;
    int maxY = 0;
    FakeTouchPanel::Protocol protocol = FakeTouchPanel::SlotsB;
};

std::mutex g_mutex;
Panel g_panel;

bool isPanel(int fd, Panel* panel)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_panel.path.isEmpty())
        return false;
    char link[PATH_MAX];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(self.constData(), link, sizeof(link) - 1);
    if (n <= 0)
        return false;
    link[n] = '\0';
    if (g_panel.path != link)
        return false;
    *panel = g_panel;
    return true;
}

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
        const char name[] = "fake touch panel";
        const size_t n = std::min(size, sizeof(name));
        std::memcpy(arg, name, n);
        return int(n);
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
        case ABS_MT_SLOT:
            if (panel.protocol != FakeTouchPanel::SlotsB) {
                errno = EINVAL;
                return -1;
            }
            info.maximum = 9;
            break;
        default: errno = EINVAL; return -1;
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

void FakeTouchPanel::remove()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_panel = Panel();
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
    if (isPanel(fd, &panel))
        return answer(panel, request, arg);

    using Real = int (*)(int, unsigned long, ...);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, arg);
}
