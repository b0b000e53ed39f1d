/*
 * Judges each event node by the event types, key codes and axes its driver reports. scan() lists
 * the nodes in number order and passes each to probe(), which opens it only to ask, closes it, and
 * then turns the bits into the flags of a Device. No state is kept between calls.
 */
#include "KoboInputScan.h"

#include "DeviceRoot.h"
#include "KoboKeymap.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kLongBits = int(sizeof(unsigned long) * 8);

template <int Bits>
struct BitSet
{
    unsigned long words[(Bits + kLongBits - 1) / kLongBits] = {};
    // On a 64-bit build code 116 is bit 52 of word 1, on a 32-bit one bit 20 of word 3.
    bool test(int bit) const { return bit >= 0 && bit < Bits && (words[bit / kLongBits] >> (bit % kLongBits)) & 1UL; }
};

} // namespace

bool KoboInputScan::probe(const QString& path, Device* device)
{
    // O_NONBLOCK keeps a FIFO without a writer from blocking the open; the first ioctl then fails
    // on it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    BitSet<EV_CNT> types;
    BitSet<KEY_CNT> keys;
    BitSet<ABS_CNT> axes;
    char name[128] = {};
    bool ok = ::ioctl(fd, EVIOCGBIT(0, sizeof(types.words)), types.words) >= 0;
    if (ok && types.test(EV_KEY))
        ok = ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys.words)), keys.words) >= 0;
    if (ok && types.test(EV_ABS))
        ok = ::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(axes.words)), axes.words) >= 0;
    // A missing name is no failure. The last byte is held back so the text stays terminated.
    if (ok && ::ioctl(fd, EVIOCGNAME(sizeof(name) - 1), name) < 0)
        name[0] = '\0';
    ::close(fd);
    if (!ok)
        return false;

    *device = Device();
    device->path = path;
    device->name = QString::fromUtf8(name);

    // ESC, the digits and Q to D, as udev tells a keyboard.
    bool keyboard = true;
    for (int code = KEY_ESC; code <= KEY_D && keyboard; ++code)
        keyboard = keys.test(code);
    // A full keyboard keeps both key flags false, but its touch axes are still judged below.
    if (!keyboard) {
        int count = 0;
        const KoboKeymap::Entry* entries = KoboKeymap::entries(&count);
        for (int i = 0; i < count; ++i)
            device->keys = device->keys || keys.test(entries[i].evdevCode);
        device->powerKey = keys.test(KEY_POWER);
    }

    const bool multiTouch = axes.test(ABS_MT_POSITION_X) && axes.test(ABS_MT_POSITION_Y);
    const bool singleTouch = axes.test(ABS_X) && axes.test(ABS_Y) && keys.test(BTN_TOUCH);
    const bool accelerometer = axes.test(ABS_Z) && !types.test(EV_KEY);
    device->touch = types.test(EV_ABS) && (multiTouch || singleTouch) && !accelerometer;
    return true;
}

QVector<KoboInputScan::Device> KoboInputScan::scan()
{
    const QDir dir(DeviceRoot::path("/dev/input"));
    // Device nodes are no regular files, so QDir lists them only with QDir::System.
    QStringList names = dir.entryList(QStringList(QStringLiteral("event*")), QDir::System | QDir::Files);
    // "event" and a number: by the number.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Skips the five letters of "event"; a rest that is no number counts as 0.
        const int na = a.midRef(5).toInt(), nb = b.midRef(5).toInt();
        return na != nb ? na < nb : a < b;
    });
    QVector<Device> found;
    for (const QString& name : qAsConst(names)) {
        Device device;
        if (probe(dir.filePath(name), &device))
            found << device;
    }
    return found;
}
