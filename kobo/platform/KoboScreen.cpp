#include "KoboScreen.h"

#include "KoboLog.h"
#include "KoboWindow.h"
#include "RefreshPolicy.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QPixmap>
#include <QVector>
#include <QWindow>
#include <QtFbSupport/private/qfbbackingstore_p.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

// Debug lines with the times a frame was handed to the screen, composed
// with the other windows and its refresh asked for (the benchmark's e-ink
// latencies).
Q_LOGGING_CATEGORY(lcKoboRefresh, "kobo.refresh", QtInfoMsg)

namespace {

// Where the model does not know its density: the densest Kobo panel, so that
// touch targets come out too large rather than too small.
const int kUnknownDpi = 300;

// A controller that misses this many completion waits in a row is not asked
// again: each miss costs the kernel's whole time-out.
const int kMaxMissedWaits = 3;

// Qt paints a change in several steps (a window, then its neighbours, a
// focus frame); a refresh of each would flash the panel several times. The
// first change after a quiet spell is refreshed as soon as everything the
// program had already queued is painted; changes that follow within this
// time of that refresh share one refresh at its end.
const int kMergeMs = 40;

// Behind every other posted event, widgets' repaints included.
const int kBehindEverything = std::numeric_limits<int>::min();

QEvent::Type redrawEventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// The clock of the "kobo.refresh" lines: the same as the fake framebuffer's
// log and the benchmark's.
qint64 monotonicUs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The first and the last byte where two lines that differ somewhere differ,
// eight bytes at a time: a line keeps most of its pixels (the margins and
// the uncovered edge), and a call per pixel cost more than the copy.
int firstDifference(const uchar* a, const uchar* b, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    while (a[i] == b[i])
        ++i;
    return i;
}

int lastDifference(const uchar* a, const uchar* b, int size)
{
    int end = size;
    for (; end >= 8; end -= 8) {
        quint64 x, y;
        std::memcpy(&x, a + end - 8, 8);
        std::memcpy(&y, b + end - 8, 8);
        if (x != y)
            break;
    }
    int i = end - 1;
    while (a[i] == b[i])
        --i;
    return i;
}

} // namespace

KoboScreen::KoboScreen(const KoboModel& model, bool modelKnown, const QString& devicePath)
    : model_(model), modelKnown_(modelKnown), path_(devicePath), driver_(model.refresh)
{
    mergeTimer_.setSingleShot(true);
    // The end of a merge: what changed meanwhile goes out as one refresh.
    connect(&mergeTimer_, &QTimer::timeout, this, [this] {
        if (mUpdatePending)
            redrawNow();
    });
}

KoboScreen::~KoboScreen()
{
    unmap();
    if (fd_ >= 0)
        ::close(fd_);
}

bool KoboScreen::initialize()
{
    if (!driver_.isSupported()) {
        error_ = QStringLiteral("the e-ink controller of %1 (%2) is not supported yet")
                     .arg(QString::fromUtf8(model_.marketName), QString::fromLatin1(EinkDriver::name(model_.refresh)));
        return false;
    }
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = QStringLiteral("cannot open the framebuffer %1: %2").arg(path_, errnoText());
        return false;
    }
    QString why;
    Change change;
    if (!readInfo(&why, &change)) {
        error_ = QStringLiteral("cannot use the framebuffer %1: %2").arg(path_, why);
        return false;
    }
    finishInitialize(QFile::encodeName(path_).constData());
    return true;
}

void KoboScreen::finishInitialize(const char* device)
{
    mDepth = 32;
    mFormat = QImage::Format_RGB32;
    const int dpi = model_.dpi > 0 ? model_.dpi : kUnknownDpi;
    mPhysicalSize = QSizeF(mGeometry.width() * 25.4 / dpi, mGeometry.height() * 25.4 / dpi);
    initializeCompositor();

    KoboLog::write("Screen: %s, %d x %d, %d bpp, %s refresh, %d dpi%s", device,
                   mGeometry.width(), mGeometry.height(), writer_.bytesPerPixel() * 8, EinkDriver::name(model_.refresh),
                   dpi, model_.dpi > 0 ? "" : " (assumed)");
    if (!model_.waitIsReliable)
        KoboLog::write("Screen: the refresh completion wait is not used on %s (it times out there)", model_.marketName);
}

bool KoboScreen::readInfo(QString* why, Change* change)
{
    fb_fix_screeninfo fix;
    fb_var_screeninfo var;
    std::memset(&fix, 0, sizeof fix);
    std::memset(&var, 0, sizeof var);
    const auto fail = [this, why](const QString& reason) {
        *why = reason;
        unmap();
        return false;
    };
    if (ioctl(fd_, FBIOGET_FSCREENINFO, &fix) != 0 || ioctl(fd_, FBIOGET_VSCREENINFO, &var) != 0)
        return fail(QStringLiteral("no screen information (%1)").arg(errnoText()));
    const auto channel = [](const fb_bitfield& f) { return FramebufferWriter::Channel{int(f.offset), int(f.length)}; };
    if (var.xres == 0 || var.yres == 0 || var.xres > 16384 || var.yres > 16384)
        return fail(QStringLiteral("a size of %1 x %2").arg(var.xres).arg(var.yres));
    FramebufferWriter writer;
    QString reason;
    if (!writer.setLayout(int(var.bits_per_pixel), var.grayscale != 0, channel(var.red), channel(var.green),
                          channel(var.blue), int(var.xres), int(fix.line_length), &reason))
        return fail(reason);
    const size_t offset = size_t(var.yoffset) * fix.line_length + size_t(var.xoffset) * var.bits_per_pixel / 8;
    const size_t needed = offset + size_t(var.yres - 1) * fix.line_length + size_t(var.xres) * var.bits_per_pixel / 8;
    if (needed > fix.smem_len)
        return fail(
            QStringLiteral("%1 x %2 pixels do not fit its %3 bytes").arg(var.xres).arg(var.yres).arg(fix.smem_len));

    // Everything the mapping and the pixel layout rest on: when any of it
    // changed, the framebuffer is mapped again, as FBInk's fbink_reinit
    // does after another program changed depth or rotation.
    const unsigned long values[] = {var.bits_per_pixel, var.grayscale,    var.red.offset,  var.red.length,
                                    var.green.offset,   var.green.length, var.blue.offset, var.blue.length,
                                    var.xres,           var.yres,         var.xoffset,     var.yoffset,
                                    fix.line_length,    fix.smem_len,     fix.smem_start};
    const QByteArray key(reinterpret_cast<const char*>(values), int(sizeof values));
    change->layout = !map_ || key != layoutKey_;
    if (change->layout) {
        // The new mapping first: the old one is let go only once there is
        // another.
        void* map = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED)
            return fail(QStringLiteral("cannot map %1 bytes (%2)").arg(fix.smem_len).arg(errnoText()));
        unmap();
        map_ = static_cast<uchar*>(map);
        mapLength_ = fix.smem_len;
        layoutKey_ = key;
    }
    const QRect geometry(0, 0, int(var.xres), int(var.yres));
    change->geometry = geometry != mGeometry;
    change->rotation = int(var.rotate & 3) != rotate_;
    offset_ = offset;
    writer_ = writer;
    rotate_ = int(var.rotate & 3);
    mGeometry = geometry;
    return true;
}

void KoboScreen::unmap()
{
    if (map_)
        munmap(map_, mapLength_);
    map_ = nullptr;
    mapLength_ = 0;
    layoutKey_.clear();
}

uchar* KoboScreen::firstPixel() const
{
    return map_ + offset_;
}

bool KoboScreen::reload()
{
    QString why;
    Change change;
    if (!readInfo(&why, &change)) {
        if (!stopped_)
            KoboLog::write("Screen: cannot use the framebuffer any more: %s; nothing is drawn until it can be",
                           why.toUtf8().constData());
        stopped_ = true;
        saved_ = QRegion();
        savedPixels_.clear();
        return false;
    }
    if (stopped_) {
        stopped_ = false;
        change.layout = true;
        KoboLog::write("Screen: the framebuffer can be used again: %d x %d, %d bpp", mGeometry.width(),
                       mGeometry.height(), writer_.bytesPerPixel() * 8);
    } else if (change.layout || change.geometry || change.rotation) {
        KoboLog::write("Screen: the framebuffer changed: %d x %d, %d bpp, rotate %d", mGeometry.width(),
                       mGeometry.height(), writer_.bytesPerPixel() * 8, rotate_);
    }
    if (change.layout || change.geometry) {
        // Saved pixels belong to the old layout.
        saved_ = QRegion();
        savedPixels_.clear();
    }
    if (change.geometry) {
        const int dpi = model_.dpi > 0 ? model_.dpi : kUnknownDpi;
        setPhysicalSize(QSize(qRound(mGeometry.width() * 25.4 / dpi), qRound(mGeometry.height() * 25.4 / dpi)));
        setGeometry(mGeometry);
    }
    if (change.layout || change.geometry)
        setDirty(mGeometry);
    if (change.geometry || change.rotation)
        emit orientationChanged();
    return true;
}

QPixmap KoboScreen::grabWindow(WId window, int x, int y, int width, int height) const
{
    // What an application shows is read in the depth and rotation it left
    // (a dialog over it keeps this picture as its background). Qt's
    // interface is const; the re-read changes only what describes the
    // framebuffer.
    if (foreign_ || !map_)
        const_cast<KoboScreen*>(this)->reload();
    QRect area = mGeometry;
    if (window) {
        QFbWindow* w = windowForId(window);
        if (!w)
            return QPixmap();
        area = w->geometry();
    }
    const QRect local(x, y, width < 0 ? area.width() - x : width, height < 0 ? area.height() - y : height);
    const QRect r = local.translated(area.topLeft()) & mGeometry;
    if (r.isEmpty() || !map_)
        return QPixmap();
    QImage image(r.size(), QImage::Format_RGB32);
    for (int y0 = 0; y0 < r.height(); ++y0) {
        const uchar* src =
            firstPixel() + size_t(r.top() + y0) * writer_.stride() + size_t(r.left()) * writer_.bytesPerPixel();
        writer_.readLine(src, r.width(), reinterpret_cast<QRgb*>(image.scanLine(y0)));
    }
    return QPixmap::fromImage(image);
}

int KoboScreen::rotation() const
{
    return model_.rotationMap[rotate_];
}

void KoboScreen::setForeign(bool on)
{
    if (on == foreign_)
        return;
    foreign_ = on;
    ownWindows_.clear();
    saved_ = QRegion();
    savedPixels_.clear();
    if (on) {
        for (QFbWindow* w : qAsConst(mWindowStack))
            ownWindows_.append(w->window());
    } else {
        // The application may have left another depth or rotation behind.
        reload();
        setDirty(mGeometry);
    }
}

QRegion KoboScreen::overlayRegion() const
{
    QRegion region;
    for (QFbWindow* w : mWindowStack) {
        if (w->window()->isVisible() && !ownWindows_.contains(w->window()))
            region += w->geometry();
    }
    return region & mGeometry;
}

bool KoboScreen::windowsPainted() const
{
    for (QFbWindow* w : mWindowStack) {
        if (!w->window()->isVisible() || !w->backingStore())
            continue;
        if (!static_cast<KoboWindow*>(w)->hasPainted())
            return false;
    }
    return true;
}

bool KoboScreen::event(QEvent* event)
{
    // The compositor's own update request. The request stays pending until
    // the redraw, so more changes do not post more requests.
    if (event->type() == QEvent::UpdateRequest) {
        // Redraw once the rest of what is queued (the action's other
        // repaints) has been handled, not a moment later.
        if (!redrawPosted_) {
            redrawPosted_ = true;
            QCoreApplication::postEvent(this, new QEvent(redrawEventType()), kBehindEverything);
        }
        return true;
    }
    if (event->type() == redrawEventType()) {
        redrawPosted_ = false;
        if (!mUpdatePending)
            return true;
        // Within the merge time of the last refresh: at its end, with
        // whatever else changes until then.
        const qint64 left = lastRefresh_.isValid() ? kMergeMs - lastRefresh_.elapsed() : 0;
        if (left > 0) {
            if (!mergeTimer_.isActive())
                mergeTimer_.start(int(left));
        } else {
            redrawNow();
        }
        return true;
    }
    return QFbScreen::event(event);
}

void KoboScreen::setDirty(const QRect& rect)
{
    if (frameAt_ == 0 && lcKoboRefresh().isDebugEnabled())
        frameAt_ = monotonicUs();
    QFbScreen::setDirty(rect);
}

void KoboScreen::redrawNow()
{
    mUpdatePending = false;
    doRedraw();
}

QRegion KoboScreen::doRedraw()
{
    // A window shown but not yet painted would put an empty picture on the
    // panel, refreshed again a moment later: wait for its first paint.
    if (!windowsPainted())
        return QRegion();
    // Over an application the framebuffer is as the application left it,
    // perhaps in another depth or rotation: read it again before drawing.
    // One that could not be used is tried again here; until then nothing is
    // drawn.
    if (foreign_ || !map_) {
        const QRect before = mGeometry;
        if (!reload() || !map_)
            return QRegion();
        // A new size: the windows are laid out again and drawn after that.
        if (mGeometry != before)
            return QRegion();
    }

    const QRegion touched = QFbScreen::doRedraw();
    if (frameAt_ != 0)
        composedAt_ = monotonicUs();
    QRect changed;
    if (!foreign_) {
        for (const QRect& r : touched)
            changed |= writeRect(r);
    } else {
        const QRegion overlay = overlayRegion();
        const QRegion added = overlay - saved_;
        const QRegion gone = saved_ - overlay;
        if (holdsForeignPicture()) {
            // Keep what the application shows under a window before
            // covering it; put back what a window no longer covers.
            for (const QRect& r : added)
                saveRect(r);
            for (const QRect& r : gone)
                changed |= restoreRect(r);
        } else if (!gone.isEmpty() && overlay.isEmpty()) {
            // Once none of ours is left: its whole picture would cover them.
            askOwnerToRedraw();
        }
        saved_ = overlay;
        for (const QRect& r : touched& overlay)
            changed |= writeRect(r);
    }
    refresh(changed);
    frameAt_ = 0;
    return touched;
}

QRect KoboScreen::writeRect(const QRect& rect)
{
    const QRect r = rect & mGeometry;
    if (r.isEmpty())
        return QRect();
    const int bpp = writer_.bytesPerPixel();
    const int lineBytes = r.width() * bpp;
    QByteArray line(lineBytes, Qt::Uninitialized);
    uchar* scratch = reinterpret_cast<uchar*>(line.data());
    int top = -1, bottom = -1, left = r.right() + 1, right = r.left() - 1;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(mScreenImage.constScanLine(y)) + r.left();
        writer_.writeLine(src, r.width(), scratch);
        uchar* dst = firstPixel() + size_t(y) * writer_.stride() + size_t(r.left()) * bpp;
        if (std::memcmp(dst, scratch, size_t(lineBytes)) == 0)
            continue;
        const int first = firstDifference(dst, scratch, lineBytes) / bpp;
        const int last = lastDifference(dst, scratch, lineBytes) / bpp;
        std::memcpy(dst, scratch, size_t(lineBytes));
        if (top < 0)
            top = y;
        bottom = y;
        left = qMin(left, r.left() + first);
        right = qMax(right, r.left() + last);
    }
    return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void KoboScreen::saveRect(const QRect& rect)
{
    if (savedPixels_.size() != int(mapLength_))
        savedPixels_ = QByteArray(int(mapLength_), '\0');
    const int bpp = writer_.bytesPerPixel();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const size_t at = offset_ + size_t(y) * writer_.stride() + size_t(rect.left()) * bpp;
        std::memcpy(savedPixels_.data() + at, map_ + at, size_t(rect.width()) * bpp);
    }
}

QRect KoboScreen::restoreRect(const QRect& rect)
{
    const int bpp = writer_.bytesPerPixel();
    QRect changed;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const size_t at = offset_ + size_t(y) * writer_.stride() + size_t(rect.left()) * bpp;
        const size_t n = size_t(rect.width()) * bpp;
        if (std::memcmp(map_ + at, savedPixels_.constData() + at, n) == 0)
            continue;
        std::memcpy(map_ + at, savedPixels_.constData() + at, n);
        changed |= QRect(rect.left(), y, rect.width(), 1);
    }
    return changed;
}

void KoboScreen::askOwnerToRedraw()
{
    if (foreignOwner_ <= 0) {
        KoboLog::write("Screen: what the windows covered cannot be put back, and no application is known to redraw it");
        return;
    }
    if (::kill(-pid_t(foreignOwner_), SIGWINCH) != 0) {
        KoboLog::write("Screen: cannot ask the application to draw its picture again: %s", std::strerror(errno));
        return;
    }
    KoboLog::write("Screen: asked the application to draw its picture again");
}

bool KoboScreen::isBlackAndWhite(const QRect& rect) const
{
    const QRect r = rect & mGeometry;
    QVector<QRgb> line(r.width());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        writer_.readLine(firstPixel() + size_t(y) * writer_.stride() + size_t(r.left()) * writer_.bytesPerPixel(),
                         r.width(), line.data());
        for (const QRgb p : qAsConst(line)) {
            const int grey = qRed(p);
            if (qGreen(p) != grey || qBlue(p) != grey || (grey != 0 && grey != 255))
                return false;
        }
    }
    return true;
}

void KoboScreen::refresh(const QRect& changed)
{
    RefreshPanel panel;
    panel.driver = driver_.driver();
    panel.size = mGeometry.size();
    panel.waitIsReliable = model_.waitIsReliable && !waitsOff_;
    panel.reaglIsFull = model_.reaglIsFull;
    // DU draws black and white only: only such changes may have it.
    const bool blackAndWhite = !changed.isEmpty() && RefreshPolicy::isSmall(changed) && isBlackAndWhite(changed);
    const RefreshDecision d = RefreshPolicy::decide(panel, changed, blackAndWhite, fullUpdatesOff_);
    if (!d.send)
        return;
    if (d.waitBefore && unwaited_)
        waitFor(unwaited_);
    const uint32_t marker = ++marker_ ? marker_ : ++marker_; // 0 means none
    if (!sendRefresh(d.region, d.waveform, d.full, marker)) {
        if (errno == ENOTTY && !modelKnown_ && probeDriver()) {
            refresh(changed);
            return;
        }
        KoboLog::write("Screen: refresh of %d,%d %dx%d failed: %s", d.region.x(), d.region.y(), d.region.width(),
                       d.region.height(), std::strerror(errno));
        return;
    }
    unwaited_ = marker;
    lastRefresh_.start();
    if (frameAt_ != 0) {
        qCDebug(lcKoboRefresh, "refresh %u: frame at %lld us, composed at %lld us, requested at %lld us", marker,
                frameAt_, composedAt_, monotonicUs());
        frameAt_ = 0;
    }
    if (d.waitAfter)
        waitFor(marker);
}

bool KoboScreen::probeDriver()
{
    // An unknown model starts with the fallback's driver; a kernel that does
    // not know the ioctl says ENOTTY, harmlessly. Try the other generations
    // once, in the order of how many models use them.
    static const RefreshDriver order[] = {RefreshDriver::MxcfbV2, RefreshDriver::MxcfbV1, RefreshDriver::Hwtcon};
    for (RefreshDriver candidate : order) {
        if (candidate == driver_.driver() || triedDrivers_.contains(int(candidate)))
            continue;
        triedDrivers_.append(int(driver_.driver()));
        driver_ = EinkDriver(candidate);
        KoboLog::write("Screen: unknown model, trying the %s refresh", EinkDriver::name(candidate));
        return true;
    }
    return false;
}

void KoboScreen::waitFor(uint32_t marker)
{
    unwaited_ = 0;
    if (waitRefresh(marker)) {
        missedWaits_ = 0;
        return;
    }
    KoboLog::write("Screen: the controller did not confirm refresh %u (%s); going on", marker, std::strerror(errno));
    if (++missedWaits_ >= kMaxMissedWaits) {
        waitsOff_ = true;
        KoboLog::write("Screen: %d refreshes unconfirmed, no more completion waits", missedWaits_);
    }
}

bool KoboScreen::sendRefresh(const QRect& region, uint32_t waveform, bool full, uint32_t marker)
{
    return driver_.send(fd_, region, waveform, full, marker);
}

bool KoboScreen::waitRefresh(uint32_t marker)
{
    return driver_.wait(fd_, marker);
}

void KoboScreen::refreshAll()
{
    if (fd_ < 0)
        return;
    // The latest picture first, so that the flash shows it.
    if (mUpdatePending) {
        mergeTimer_.stop();
        redrawNow();
    }
    if (!map_)
        return;
    refresh(mGeometry);
}
