/*
 * Finds out which of three touch protocols an input device speaks, reads its events on a thread of
 * its own and hands finger presses, moves and releases to Qt. open() probes the device and builds
 * a reader, whose constructor registers a Qt touch device and starts the thread. There run() reads
 * events, process() gathers them into the protocol's state, and each SYN_REPORT makes endFrame()
 * compare the fingers now down with those already reported. The finger state belongs to that
 * thread, while the screen mapping is shared with setMapping() under a mutex.
 */
#include "KoboTouchReader.h"

#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QMutexLocker>
#include <QTouchDevice>
#include <qpa/qwindowsysteminterface.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcKoboInput)

namespace {

// The kernel fills its capability bitmaps as arrays of unsigned long, so the word size must follow
// the platform. With 32-bit words, BTN_TOUCH (330) is bit 10 of word 10.
constexpr int kLongBits = int(sizeof(unsigned long) * 8);

template <int Bits>
struct BitSet
{
    unsigned long words[(Bits + kLongBits - 1) / kLongBits] = {};
    bool test(int bit) const { return bit >= 0 && bit < Bits && (words[bit / kLongBits] >> (bit % kLongBits)) & 1UL; }
};

struct Range
{
    // A range that was never read stays 0 to 0, and unit() then gives 0 instead of dividing by
    // zero.
    int min = 0, max = 0;
    qreal unit(int value) const
    {
        if (max <= min)
            return 0;
        // With a range of 0 to 1000, 250 becomes 0.25, and a reading of 1010 is held at 1.
        return qBound(0.0, qreal(value - min) / (max - min), 1.0);
    }
};

bool readRange(int fd, int axis, Range* range)
{
    input_absinfo info;
    std::memset(&info, 0, sizeof info);
    if (::ioctl(fd, EVIOCGABS(axis), &info) < 0)
        return false;
    range->min = info.minimum;
    range->max = info.maximum;
    return true;
}

// One finger as the panel reports it.
struct Contact
{
    int x = 0, y = 0;
    bool hasX = false, hasY = false;
    // -1 means an empty slot in the slot protocol, but a panel that sends no ids in the slotless
    // one.
    int trackingId = -1;
    int major = -1; // -1: not sent
    bool hasData = false;
};

// What Qt has been told about a finger.
struct Reported
{
    int qtId = 0;
    int x = 0, y = 0;
    int trackingId = -1;
};

} // namespace

// Filled in by open() before the thread starts and not changed afterwards, so the thread reads it
// without a lock.
struct KoboTouchReader::Axes
{
    enum Protocol { Slots, NoSlots, Single } protocol = NoSlots;
    Range x, y;
    int slotCount = 1;
    bool hasBtnTouch = false;
    QString name;
};

struct KoboTouchReader::State
{
    // Slots: one contact per slot, kept across frames.
    std::vector<Contact> slotContacts;
    int slot = 0;
    // No slots: the contacts of the frame being read.
    std::vector<Contact> frame;
    Contact pending;
    // Single touch.
    Contact single;
    bool singleDown = false;
    // BTN_TOUCH 0 in this frame: every finger is up.
    bool allUp = false;
    // Slots keep their contact after BTN_TOUCH 0 until a new one starts.
    std::vector<bool> slotLifted;

    // Outlives the frame: it is what endFrame() compares the next frame with, and where a slotless
    // contact finds a coordinate its frame left out.
    QMap<int, Reported> reported; // by the key of the protocol
    int nextQtId = 1;
};

std::unique_ptr<KoboTouchReader> KoboTouchReader::open(const QString& path, QString* error)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::stat(p.constData(), &st) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    // Non-blocking, so that a read with nothing to deliver returns EAGAIN to run() instead of
    // holding the thread where the wake descriptor cannot reach it.
    const int fd = ::open(p.constData(), (S_ISFIFO(st.st_mode) ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    BitSet<EV_CNT> types;
    BitSet<KEY_CNT> keys;
    BitSet<ABS_CNT> axes;
    bool ok = ::ioctl(fd, EVIOCGBIT(0, sizeof(types.words)), types.words) >= 0 && types.test(EV_ABS)
              && ::ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(axes.words)), axes.words) >= 0;
    if (ok && types.test(EV_KEY))
        ok = ::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(keys.words)), keys.words) >= 0;
    auto a = std::make_unique<Axes>();
    // The multitouch axes are tried first, so a panel that offers both kinds is read as multitouch
    // and its ABS_X and ABS_Y are ignored.
    if (ok && axes.test(ABS_MT_POSITION_X) && axes.test(ABS_MT_POSITION_Y)) {
        ok = readRange(fd, ABS_MT_POSITION_X, &a->x) && readRange(fd, ABS_MT_POSITION_Y, &a->y);
        Range slotRange;
        if (ok && axes.test(ABS_MT_SLOT) && readRange(fd, ABS_MT_SLOT, &slotRange)) {
            a->protocol = Axes::Slots;
            // The axis gives the highest slot number, so a maximum of 9 means 10 slots. The bounds
            // keep the slot arrays between 1 and 64 entries whatever the driver reports.
            a->slotCount = qBound(1, slotRange.max + 1, 64);
        } else {
            a->protocol = Axes::NoSlots;
        }
    } else if (ok && axes.test(ABS_X) && axes.test(ABS_Y)) {
        ok = readRange(fd, ABS_X, &a->x) && readRange(fd, ABS_Y, &a->y);
        a->protocol = Axes::Single;
    } else {
        ok = false;
    }
    if (!ok) {
        *error = QStringLiteral("not a touch panel");
        ::close(fd);
        return nullptr;
    }
    // The key bitmap stays zero for a device without EV_KEY. This is then false, and a
    // single-touch panel is judged by its pressure instead.
    a->hasBtnTouch = keys.test(BTN_TOUCH);
    char name[128] = {};
    if (::ioctl(fd, EVIOCGNAME(sizeof(name) - 1), name) >= 0)
        a->name = QString::fromUtf8(name);
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return nullptr;
    }
    // From here the reader owns both descriptors and closes them in its destructor; the failure
    // paths above close the device themselves.
    return std::unique_ptr<KoboTouchReader>(new KoboTouchReader(path, fd, wakeFd, std::move(a)));
}

KoboTouchReader::KoboTouchReader(const QString& path, int fd, int wakeFd, std::unique_ptr<Axes> axes)
    : path_(path), fd_(fd), wakeFd_(wakeFd), axes_(std::move(axes)), state_(new State)
{
    state_->slotContacts.resize(size_t(axes_->slotCount));
    state_->slotLifted.resize(size_t(axes_->slotCount), false);
    device_ = new QTouchDevice;
    device_->setName(axes_->name);
    device_->setType(QTouchDevice::TouchScreen);
    device_->setCapabilities(QTouchDevice::Position | QTouchDevice::Area | QTouchDevice::NormalizedPosition);
    // Without slots the panel does not say how many fingers it follows, and slotCount is still 1,
    // so two are announced.
    device_->setMaximumTouchPoints(axes_->protocol == Axes::Single ? 1 : qMax(axes_->slotCount, 2));
    // Must come before start(), since the thread passes this device to Qt with its touch events.
    QWindowSystemInterface::registerTouchDevice(device_);
    start();
}

KoboTouchReader::~KoboTouchReader()
{
    // An eventfd takes an 8-byte count. Writing 1 makes it readable, which ends the endless poll
    // in run(). The descriptors may be closed only after wait(), when the thread no longer uses
    // them.
    const quint64 one = 1;
    const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    Q_UNUSED(n);
    wait();
    ::close(fd_);
    ::close(wakeFd_);
    // At the application's end Qt deletes the devices still registered
    // before the platform plugin goes: only one it still lists is ours.
    if (QWindowSystemInterface::isTouchDeviceRegistered(device_)) {
        QWindowSystemInterface::unregisterTouchDevice(device_);
        delete device_;
    }
}

void KoboTouchReader::setMapping(const KoboTouchTransform& transform, const QRect& screenPx)
{
    QMutexLocker lock(&mappingMutex_);
    transform_ = transform;
    screenPx_ = screenPx;
}

void KoboTouchReader::run()
{
    input_event events[64];
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the touch data, so that a steady stream of events cannot delay the end
        // of the thread.
        if (fds[1].revents)
            break;
        const ssize_t n = ::read(fd_, events, sizeof events);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            qCWarning(lcKoboInput, "The touch device %s went away (%s): touch is not read", qPrintable(path_),
                      n < 0 ? std::strerror(errno) : "end of file");
            break;
        }
        for (size_t i = 0; i < size_t(n) / sizeof(input_event); ++i)
            process(events[i]);
    }
}

void KoboTouchReader::process(const input_event& ev)
{
    State& s = *state_;
    const Axes& a = *axes_;
    if (ev.type == EV_KEY && ev.code == BTN_TOUCH) {
        // Holds for the current frame only, and a BTN_TOUCH 1 later in the same frame takes it
        // back.
        s.allUp = ev.value == 0;
        if (a.protocol == Axes::Single)
            s.singleDown = ev.value != 0;
        return;
    }
    if (ev.type == EV_SYN && ev.code == SYN_REPORT) {
        endFrame();
        return;
    }
    if (a.protocol == Axes::Single) {
        if (ev.type != EV_ABS)
            return;
        if (ev.code == ABS_X)
            s.single.x = ev.value;
        else if (ev.code == ABS_Y)
            s.single.y = ev.value;
        else if (ev.code == ABS_PRESSURE && !a.hasBtnTouch)
            s.singleDown = ev.value > 0;
        return;
    }
    if (a.protocol == Axes::Slots) {
        if (ev.type != EV_ABS)
            return;
        if (ev.code == ABS_MT_SLOT) {
            // The slot stays selected across frames, because the kernel names it only when it
            // changes. The bound keeps the index inside the slot arrays.
            s.slot = qBound(0, ev.value, a.slotCount - 1);
            return;
        }
        Contact& c = s.slotContacts[size_t(s.slot)];
        switch (ev.code) {
        case ABS_MT_TRACKING_ID:
            c.trackingId = ev.value;
            // Forgets the previous finger's size: a 0 left from it would make endFrame() take the
            // new finger for a lifted one.
            c.major = -1;
            s.slotLifted[size_t(s.slot)] = false;
            break;
        case ABS_MT_POSITION_X: c.x = ev.value; break;
        case ABS_MT_POSITION_Y: c.y = ev.value; break;
        case ABS_MT_TOUCH_MAJOR: c.major = ev.value; break;
        default: break;
        }
        return;
    }
    // No slots: each contact of the frame starts with its tracking id or
    // ends with SYN_MT_REPORT.
    if (ev.type == EV_SYN && ev.code == SYN_MT_REPORT) {
        // A SYN_MT_REPORT with nothing before it adds no contact, so a frame holding only that
        // means no finger is down.
        if (s.pending.hasData)
            s.frame.push_back(s.pending);
        s.pending = Contact();
        return;
    }
    if (ev.type != EV_ABS)
        return;
    switch (ev.code) {
    case ABS_MT_TRACKING_ID:
        if (s.pending.hasData)
            s.frame.push_back(s.pending);
        s.pending = Contact();
        s.pending.trackingId = ev.value;
        s.pending.hasData = true;
        break;
    case ABS_MT_POSITION_X:
        s.pending.x = ev.value;
        s.pending.hasX = s.pending.hasData = true;
        break;
    case ABS_MT_POSITION_Y:
        s.pending.y = ev.value;
        s.pending.hasY = s.pending.hasData = true;
        break;
    case ABS_MT_TOUCH_MAJOR:
        s.pending.major = ev.value;
        s.pending.hasData = true;
        break;
    default: break;
    }
}

void KoboTouchReader::endFrame()
{
    State& s = *state_;
    const Axes& a = *axes_;

    // The fingers down now, by key: the slot, the tracking id, or the
    // place in the frame for a panel that sends no id.
    QMap<int, Contact> down;
    if (a.protocol == Axes::Single) {
        if (s.singleDown && !s.allUp)
            down.insert(0, s.single);
    } else if (a.protocol == Axes::Slots) {
        for (int i = 0; i < a.slotCount; ++i) {
            if (s.allUp)
                s.slotLifted[size_t(i)] = true;
            const Contact& c = s.slotContacts[size_t(i)];
            if (c.trackingId >= 0 && c.major != 0 && !s.slotLifted[size_t(i)])
                down.insert(i, c);
        }
    } else {
        // The last contact may have had no SYN_MT_REPORT after it, so it is added here before the
        // frame is evaluated.
        if (s.pending.hasData)
            s.frame.push_back(s.pending);
        s.pending = Contact();
        if (!s.allUp) {
            int index = 0;
            for (Contact c : s.frame) {
                // Contacts without an id get keys from 65536 up, apart from ids of up to 65535:
                // the third in a frame gets 65538. The index also counts lifted contacts, so those
                // after them keep their keys.
                const int key = c.trackingId >= 0 ? c.trackingId : 0x10000 + index;
                ++index;
                if (c.major == 0)
                    continue; // lifted
                const auto before = s.reported.constFind(key);
                if (before != s.reported.constEnd()) {
                    if (!c.hasX)
                        c.x = before->x;
                    if (!c.hasY)
                        c.y = before->y;
                } else if (!c.hasX || !c.hasY) {
                    continue; // nowhere yet
                }
                down.insert(key, c);
            }
        }
        s.frame.clear();
    }
    s.allUp = false;

    // Copied so that the lock is held briefly and the whole frame uses one mapping.
    KoboTouchTransform transform;
    QRect screen;
    {
        QMutexLocker lock(&mappingMutex_);
        transform = transform_;
        screen = screenPx_;
    }
    QList<QWindowSystemInterface::TouchPoint> points;
    bool changed = false;
    const auto point = [&](int qtId, int x, int y, Qt::TouchPointState state) {
        QWindowSystemInterface::TouchPoint tp;
        tp.id = qtId;
        tp.state = state;
        tp.normalPosition = transform.map(QPointF(a.x.unit(x), a.y.unit(y)));
        // The factor is the size less one, so 1.0 falls on the last pixel: 1071 for a width of
        // 1072 starting at 0.
        const QPointF at(screen.left() + tp.normalPosition.x() * (screen.width() - 1),
                         screen.top() + tp.normalPosition.y() * (screen.height() - 1));
        tp.area = QRectF(0, 0, 8, 8);
        tp.area.moveCenter(at);
        tp.pressure = state == Qt::TouchPointReleased ? 0 : 1;
        tp.rawPositions.append(QPointF(x, y));
        points.append(tp);
        changed = changed || state != Qt::TouchPointStationary;
    };
    // Releases come before presses. When slot 0 goes from tracking id 5 to 6, the old finger is
    // released and erased here, and the loop below finds the key free and presses the new finger
    // under a new Qt id, in the same event.
    for (auto it = s.reported.begin(); it != s.reported.end();) {
        const auto now = down.constFind(it.key());
        // A slot whose tracking id changed holds a new finger.
        const bool same = now != down.constEnd() && now->trackingId == it->trackingId;
        if (!same) {
            point(it->qtId, it->x, it->y, Qt::TouchPointReleased);
            it = s.reported.erase(it);
            continue;
        }
        const bool moved = now->x != it->x || now->y != it->y;
        it->x = now->x;
        it->y = now->y;
        // Resting fingers are listed too, since Qt expects each touch event to carry all the
        // points still down.
        point(it->qtId, it->x, it->y, moved ? Qt::TouchPointMoved : Qt::TouchPointStationary);
        ++it;
    }
    for (auto it = down.constBegin(); it != down.constEnd(); ++it) {
        if (s.reported.contains(it.key()))
            continue;
        Reported r;
        r.qtId = s.nextQtId++;
        r.x = it->x;
        r.y = it->y;
        r.trackingId = it->trackingId;
        s.reported.insert(it.key(), r);
        point(r.qtId, r.x, r.y, Qt::TouchPointPressed);
    }
    // A frame in which every finger rests sends nothing. The null window leaves it to Qt to find
    // the window under the point.
    if (changed && screen.isValid())
        QWindowSystemInterface::handleTouchEvent(nullptr, device_, points);
}
