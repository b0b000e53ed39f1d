#include "SunxiScreen.h"

#include "KoboLog.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const size_t kPage = 4096;

// Early in boot the display driver answers ENODEV for a while (FBInk gives
// it about a second).
const int kDispTries = 20;
const useconds_t kDispRetryUs = 50 * 1000;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QByteArray local(const QString& path)
{
    return QFile::encodeName(path);
}

// The signal handler's way into the event loop.
int g_redrawPipe[2] = {-1, -1};

void onRedrawSignal(int)
{
    const int saved = errno;
    const char byte = 0;
    if (::write(g_redrawPipe[1], &byte, 1) < 0) {
        // Full: a redraw is pending already.
    }
    errno = saved;
}

} // namespace

SunxiScreen::SunxiScreen(const KoboModel& model, const QString& fbPath, const QString& ionPath,
                         const QString& dispPath)
    : KoboScreen(model, true, fbPath), fbPath_(fbPath), ionPath_(ionPath), dispPath_(dispPath)
{
    std::memset(&layer_, 0, sizeof layer_);
}

SunxiScreen::~SunxiScreen()
{
    if (redrawNotifier_) {
        struct sigaction dfl;
        std::memset(&dfl, 0, sizeof dfl);
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGWINCH, &dfl, nullptr);
    }
    release();
}

void SunxiScreen::listenForRedraw()
{
    struct sigaction old;
    if (sigaction(SIGWINCH, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
        return;
    if (g_redrawPipe[0] < 0 && ::pipe2(g_redrawPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onRedrawSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(SIGWINCH, &sa, nullptr) != 0)
        return;
    redrawNotifier_ = new QSocketNotifier(g_redrawPipe[0], QSocketNotifier::Read, this);
    connect(redrawNotifier_, &QSocketNotifier::activated, this, &SunxiScreen::redrawAsked);
}

void SunxiScreen::redrawAsked()
{
    char bytes[64];
    while (::read(g_redrawPipe[0], bytes, sizeof bytes) > 0) {
    }
    // Over another program's picture ours is not on the panel.
    if (isForeign())
        return;
    KoboLog::write("Screen: asked to draw the whole picture again");
    turned_ = true;
    refreshAll();
}

void SunxiScreen::release()
{
    unmap();
    if (bufferFd_ >= 0)
        ::close(bufferFd_);
    bufferFd_ = -1;
    if (handle_ > 0) {
        ion_handle_data h = {handle_};
        ioctl(ionFd_, ION_IOC_FREE, &h);
    }
    handle_ = 0;
    if (ionFd_ >= 0)
        ::close(ionFd_);
    ionFd_ = -1;
}

bool SunxiScreen::initialize()
{
    QString why;
    if (!readPanelSize(&why)) {
        error_ = QStringLiteral("cannot use the framebuffer %1: %2").arg(fbPath_, why);
        return false;
    }
    if (!allocate(&why)) {
        error_ = QStringLiteral("cannot get a screen buffer from %1: %2").arg(ionPath_, why);
        release();
        return false;
    }
    if (!openDisplay(&why)) {
        error_ = QStringLiteral("cannot open the display engine %1: %2").arg(dispPath_, why);
        release();
        return false;
    }
    Change change;
    if (!readInfo(&why, &change)) {
        error_ = why;
        release();
        return false;
    }
    finishInitialize(local(dispPath_).constData());
    listenForRedraw();
    KoboLog::write("Screen: %zu bytes of ION buffer, the panel a quarter turn %s", mapLength_,
                   model_.panelTurns == 3 ? "counter-clockwise" : model_.panelTurns == 1 ? "clockwise" : "or none");
    return true;
}

bool SunxiScreen::readPanelSize(QString* why)
{
    const int fd = ::open(local(fbPath_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = errnoText();
        return false;
    }
    fb_var_screeninfo var;
    std::memset(&var, 0, sizeof var);
    const int rc = ioctl(fd, FBIOGET_VSCREENINFO, &var);
    const int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        *why = QStringLiteral("no screen information (%1)").arg(errnoText());
        return false;
    }
    if (var.xres == 0 || var.yres == 0 || var.xres > 16384 || var.yres > 16384) {
        *why = QStringLiteral("a size of %1 x %2").arg(var.xres).arg(var.yres);
        return false;
    }
    // Its rotate value means nothing here; upright is the narrow side up
    // (both peers take the smaller side as the portrait width).
    portrait_ = QSize(int(qMin(var.xres, var.yres)), int(qMax(var.xres, var.yres)));
    return true;
}

bool SunxiScreen::allocate(QString* why)
{
    ionFd_ = ::open(local(ionPath_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (ionFd_ < 0) {
        *why = errnoText();
        return false;
    }
    // One unpadded grey frame: the same size in any orientation.
    const size_t frame = size_t(portrait_.width()) * size_t(portrait_.height());
    const size_t length = (frame + kPage - 1) / kPage * kPage;
    ion_allocation_data alloc;
    std::memset(&alloc, 0, sizeof alloc);
    alloc.len = length;
    alloc.align = kPage;
    alloc.heap_id_mask = ION_HEAP_MASK_CARVEOUT;
    if (ioctl(ionFd_, ION_IOC_ALLOC, &alloc) != 0) {
        *why = QStringLiteral("ION_IOC_ALLOC of %1 bytes: %2").arg(length).arg(errnoText());
        return false;
    }
    handle_ = alloc.handle;
    ion_fd_data share = {handle_, -1};
    if (ioctl(ionFd_, ION_IOC_MAP, &share) != 0) {
        *why = QStringLiteral("ION_IOC_MAP: %1").arg(errnoText());
        return false;
    }
    bufferFd_ = share.fd;
    void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, bufferFd_, 0);
    if (map == MAP_FAILED) {
        *why = QStringLiteral("cannot map %1 bytes (%2)").arg(length).arg(errnoText());
        return false;
    }
    map_ = static_cast<uchar*>(map);
    mapLength_ = length;
    offset_ = 0;
    // White, not whatever the carveout held: the first refresh shows it all.
    std::memset(map_, 0xff, mapLength_);
    return true;
}

bool SunxiScreen::openDisplay(QString* why)
{
    for (int attempt = 1;; ++attempt) {
        fd_ = ::open(local(dispPath_).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0)
            return true;
        if (errno != ENODEV || attempt == kDispTries)
            break;
        usleep(kDispRetryUs);
    }
    *why = errnoText();
    return false;
}

bool SunxiScreen::readInfo(QString* why, Change* change)
{
    if (laidOut_ && rotate_ == orientation_)
        return true;
    const bool odd = orientation_ & 1;
    const int width = odd ? portrait_.height() : portrait_.width();
    const int height = odd ? portrait_.width() : portrait_.height();
    FramebufferWriter writer;
    if (!writer.setLayout(8, true, {}, {}, {}, width, width, why))
        return false;
    writer_ = writer;
    const QRect geometry(0, 0, width, height);
    // The buffer was whitened for the new layout: everything is drawn again.
    change->layout = true;
    change->geometry = geometry != mGeometry;
    change->rotation = laidOut_ && rotate_ != orientation_;
    laidOut_ = true;
    rotate_ = orientation_;
    mGeometry = geometry;
    // The display engine turns the layer counter-clockwise by this angle
    // onto the panel: FBInk's kobo_sunxi_fb_fixup and KOReader's
    // _computeG2DAngle, ((panel - orientation) & 3) * 90.
    angle_ = uint32_t((model_.panelTurns - orientation_) & 3) * 90u;

    // The layer as both peers describe it: one grey buffer by its dma-buf
    // fd, no alpha of its own, shown whole (crop in 32.32 fixed point);
    // channel 0, layer 1 (Nickel has layer 0).
    std::memset(&layer_, 0, sizeof layer_);
    disp_layer_info2& info = layer_.info;
    info.mode = DISP_LAYER_MODE_BUFFER;
    info.zorder = 0;
    info.alpha_mode = 1;
    info.alpha_value = 0xff;
    info.screen_win = {0, 0, uint32_t(width), uint32_t(height)};
    info.fb.fd = 0;
    info.fb.y8_fd = bufferFd_;
    info.fb.size[0] = {uint32_t(width), uint32_t(height)};
    info.fb.format = DISP_FORMAT_8BIT_GRAY;
    info.fb.color_space = DISP_GBR_F;
    info.fb.pre_multiply = 1;
    info.fb.crop.width = int64_t(width) << 32;
    info.fb.crop.height = int64_t(height) << 32;
    info.fb.eotf = DISP_EOTF_GAMMA22;
    layer_.enable = 1;
    layer_.channel = 0;
    layer_.layer_id = 1;
    return true;
}

bool SunxiScreen::setOrientation(int quarterTurns)
{
    quarterTurns &= 3;
    if (quarterTurns == orientation_)
        return true;
    const int before = orientation_;
    orientation_ = quarterTurns;
    // What is in the buffer belongs to the old layout: white, and the
    // whole screen on the next refresh.
    std::memset(map_, 0xff, mapLength_);
    turned_ = true;
    if (!reload()) {
        orientation_ = before;
        return false;
    }
    KoboLog::write("Screen: orientation %d, %d x %d, turned %u degrees onto the panel", orientation_,
                   mGeometry.width(), mGeometry.height(), angle_);
    return true;
}

void SunxiScreen::setForeign(bool on)
{
    if (!on && isForeign())
        turned_ = true;
    KoboScreen::setForeign(on);
}

bool SunxiScreen::sendRefresh(const QRect& region, uint32_t waveform, bool full, uint32_t marker)
{
    QRect r = region;
    unsigned long mode = waveform;
    // After a new layout (and at start) the panel still shows another
    // picture: all of it, and past the kernel's comparison with the last
    // frame (KOReader's _just_rotated). Not over another process's picture.
    if (turned_ && !isForeign()) {
        r = mGeometry;
        mode |= EINK_NO_MERGE;
        turned_ = false;
    }
    if (full)
        mode |= EINK_NO_MERGE; // a flash must flash, changed or not
    else
        mode |= EINK_PARTIAL_MODE;
    if (waveform == EINK_GLR16_MODE)
        mode |= EINK_REGAL_MODE;

    area_info area = {uint32_t(r.left()), uint32_t(r.top()), uint32_t(r.right()), uint32_t(r.bottom())};
    uint32_t frame = 0;
    uint32_t angle = angle_;
    disp_eink_update2 update = {&area, 1, mode, &layer_, &frame, &angle, 0};
    if (ioctl(fd_, DISP_EINK_UPDATE2, &update) < 0)
        return false;
    lastMarker_ = marker;
    lastFrame_ = frame;
    return true;
}

bool SunxiScreen::waitRefresh(uint32_t marker)
{
    // The kernel numbers its frames itself; only the last one is known.
    if (marker != lastMarker_)
        return true;
    disp_eink_wait wait;
    std::memset(&wait, 0, sizeof wait);
    wait.frame_id = lastFrame_;
    return ioctl(fd_, DISP_EINK_WAIT_FRAME_SYNC_COMPLETE, &wait) >= 0;
}
