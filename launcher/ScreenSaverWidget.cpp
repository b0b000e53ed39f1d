#include "ScreenSaverWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QTransform>

#include <QProcessEnvironment>

#include <cerrno>
#include <climits>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Config.h"
#include "Log.h"
#include "Platform.h"
#include "ProcessOutput.h"

namespace {

// After SIGKILL a process ends at once unless the kernel holds it (a
// device that does not answer); the wait is bounded all the same.
const int kKillWaitMs = 5000;

// Opens path for reading only when it is a regular file, without ever
// blocking: a FIFO or a device in its place is not opened as a file. The
// check is made on the opened descriptor, so a file swapped after a look
// at its name changes nothing. False, with the reason, otherwise.
bool openRegularFile(const QString& path, QFile* file, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("not a regular file");
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file->errorString();
        return false;
    }
    return true;
}

// Seconds since boot, the time asleep included (CLOCK_MONOTONIC stops
// while the device sleeps).
qint64 bootSeconds()
{
    struct timespec ts;
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return 0;
    return qint64(ts.tv_sec);
}

} // namespace

ScreenSaverWidget::ScreenSaverWidget(QWidget* parent)
    : QWidget(parent), suspended(false), graceWait(200), terminateWait(30000), stopped(false), asleepSince(0)
{
    connect(&restartTimer, SIGNAL(timeout()), this, SLOT(onSuspend()));
    connect(&hideTimer, SIGNAL(timeout()), this, SLOT(hide()));
    // The two-argument signal: the one-argument overload is deprecated in Qt 5.
    connect(&process, SIGNAL(finished(int, QProcess::ExitStatus)), this, SLOT(onProcessFinished(int)));
    connect(&process, SIGNAL(readyReadStandardError()), this, SLOT(onReadyReadStandardError()));
    connect(&process, SIGNAL(readyReadStandardOutput()), this, SLOT(onReadyReadStandardOutput()));

    restartTimer.setInterval(1000);
    restartTimer.setSingleShot(true);

    hideTimer.setInterval(g_pConfig->readInt("ss_hide", 0, 0, 2000));
    hideTimer.setSingleShot(true);

    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    // Without a picture ("Blank screen") the sleeping device shows white
    // paper, not the style's grey.
    QPalette blank = palette();
    blank.setColor(QPalette::Window, Qt::white);
    setPalette(blank);
    setAutoFillBackground(true);
    // The main window alone decides when the program ends: closed while the
    // device sleeps ("exit" on the pipe), the program must not linger on
    // behind this window.
    setAttribute(Qt::WA_QuitOnClose, false);
    setVisible(false);
}

ScreenSaverWidget::~ScreenSaverWidget()
{
    // A script still running must not report back into a window that is
    // being taken apart, nor outlive the program with what it started.
    process.disconnect(this);
    process.killGroup(kKillWaitMs);
}

void ScreenSaverWidget::shutDown()
{
    stopped = true;
    suspended = false;
    restartTimer.stop();
    hideTimer.stop();
    if (process.state() != QProcess::NotRunning) {
        g_pLog->write(2, 0, "suspend.sh: killed, the launcher is ending");
        process.killGroup(kKillWaitMs);
    }
    previousActive = nullptr;
    hide();
}

void ScreenSaverWidget::setStopWaits(int graceMs, int terminateMs)
{
    graceWait = graceMs;
    terminateWait = terminateMs;
}

void ScreenSaverWidget::setImage(const QString& path)
{
    // A picture still waiting is decided first: a file that does not load
    // falls back on it.
    loadPendingImage();

    if (path.isEmpty()) {
        // Blank mode or nothing to show: a blank screen, not the picture of
        // an earlier sleep.
        image = QImage();
        update();
        return;
    }

    g_pLog->write(2, 0, "Screensaver image: %s", QFile::encodeName(path).constData());
    pendingImage = path;
    // A window already on screen (a new sleep right after a wake-up) must
    // show the new picture too.
    update();
}

const QImage& ScreenSaverWidget::currentImage() const
{
    loadPendingImage();
    return image;
}

void ScreenSaverWidget::loadPendingImage() const
{
    if (pendingImage.isNull())
        return;
    const QString path = pendingImage;
    pendingImage = QString();

    // Opened only as a regular file: a FIFO put in the pool would block
    // the sleep for good.
    QFile file;
    QString why;
    if (!openRegularFile(path, &file, &why)) {
        g_pLog->write(2, 0, "Screensaver image not loaded: %s", why.toLatin1().constData());
        return;
    }

    const int orientation = Platform::get()->getOrientation();
    QImageReader reader(&file);

    // The size from the file's header, before anything is decoded: some
    // decoders (PNG) decode at full size before they scale, so a huge
    // picture is refused rather than allowed to exhaust memory.
    const QSize stored = reader.size();
    if (!stored.isValid()) {
        g_pLog->write(2, 0, "Screensaver image not loaded: %s",
                      reader.canRead() ? "size unknown" : reader.errorString().toLatin1().constData());
        return;
    }
    if (qint64(stored.width()) * stored.height() * 4 > kMaxDecodeBytes) {
        g_pLog->write(2, 0, "Screensaver image not loaded: %d x %d pixels is too large (%s)", stored.width(),
                      stored.height(), QFile::encodeName(path).constData());
        return;
    }

    // The picture is stretched over the screen anyway, so decode a large file
    // straight to the screen size (JPEG decodes at a reduced scale).
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QSize target = screen->size();
        if (orientation % 2 != 0)
            target.transpose();
        if (!target.isEmpty() && (stored.width() > target.width() || stored.height() > target.height()))
            reader.setScaledSize(target);
    }

    QImage loaded = reader.read();
    if (loaded.isNull()) {
        g_pLog->write(2, 0, "Screensaver image not loaded: %s", reader.errorString().toLatin1().constData());
        return;
    }

    if (orientation != 0)
        loaded = loaded.transformed(QTransform().rotate(orientation * 90), Qt::FastTransformation);
    image = loaded;
}

void ScreenSaverWidget::onSuspend()
{
    if (stopped)
        return;
    // A new sleep, not the script's restart within one.
    if (!suspended)
        asleepSince = bootSeconds();
    suspended = true;
    restartTimer.stop();

    // What is left of "poweroff_after" hours asleep, for the script to arm
    // the wake alarm with; no variable when the device never powers off.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const qint64 hours = g_pConfig->readInt("poweroff_after", 72, 0, INT_MAX);
    env.remove(QStringLiteral("QUILLWORKS_POWEROFF_IN"));
    if (hours > 0) {
        // At least a minute: a sleep whose time is up (the script kept
        // failing) still wakes by the alarm and powers off.
        const qint64 left = qMax<qint64>(60, hours * 3600 - (bootSeconds() - asleepSince));
        env.insert(QStringLiteral("QUILLWORKS_POWEROFF_IN"), QString::number(left));
    }
    process.setProcessEnvironment(env);

    const QString path = Platform::get()->rootDir() + QDir::separator() + QStringLiteral("suspend.sh");
    if (process.state() != QProcess::NotRunning) {
        // A script that outlived the stop at the last wake-up: there is only
        // one, and its end will start it again while we sleep.
        loadPendingImage();
        g_pLog->write(2, 0, "suspend.sh: still running, not started again");
    } else {
        // In a process group of its own, so that a script stuck at the
        // wake-up can be ended with everything it started.
        process.start(path, QStringList(), QIODevice::ReadWrite);
        const bool started = process.waitForStarted(30000);
        // Decoded once the script runs, not before nor while it starts: the
        // decode would hold up the script's start (most Kobos have one core).
        // Its log lines come first all the same.
        loadPendingImage();
        if (started) {
            g_pLog->write(2, 0, "suspend.sh: started");
        } else {
            g_pLog->write(2, 0, "suspend.sh: is not started");
            g_pLog->write(2, 0, "suspend.sh: %s", process.errorString().toLatin1().constData());
        }
    }

    // A hide still pending from the last wake-up must not uncover the sleep.
    hideTimer.stop();
    QWidget* active = QApplication::activeWindow();
    if (active && active != this)
        previousActive = active;
    showFullScreen();
    // Shown again, a window keeps its old place in the stacking order, and
    // no window system here honours the stays-on-top hint: windows opened
    // since the last sleep (a dialog, an application) would cover it. Keys
    // go to the sleep screen, not to a dialog below it.
    raise();
    activateWindow();
}

void ScreenSaverWidget::onResume()
{
    // First, so that an end of the script seen during the waits below does
    // not schedule a new start.
    suspended = false;

    if (process.state() == QProcess::Running) {
        if (!process.waitForFinished(graceWait)) {
            g_pLog->write(2, 0, "suspend.sh: terminating...");
            process.terminate();
            if (!process.waitForFinished(terminateWait)) {
                // A script left running could put the device to sleep at any
                // moment, and would freeze every later wake-up the same way.
                g_pLog->write(2, 0, "suspend.sh: killing...");
                process.killGroup(kKillWaitMs);
            }
        }
    }

    restartTimer.stop();
    hideTimer.start();
}

void ScreenSaverWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Keys go back to the launcher's window that had them before the sleep.
    if (previousActive && previousActive->isVisible())
        previousActive->activateWindow();
    previousActive = nullptr;
}

void ScreenSaverWidget::paintEvent(QPaintEvent*)
{
    loadPendingImage();
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(0, 0, width(), height()), image, QRectF(image.rect()));
}

void ScreenSaverWidget::onProcessFinished(int status)
{
    g_pLog->write(2, 0, "suspend.sh: finished");
    if (suspended && status == kAlarmWakeStatus && process.exitStatus() == QProcess::NormalExit) {
        g_pLog->write(2, 0, "suspend.sh: woken by the wake alarm");
        emit alarmWake();
        return;
    }
    if (suspended) {
        hideTimer.stop();
        restartTimer.start();
    }
}

void ScreenSaverWidget::onReadyReadStandardError()
{
    log_process_output("suspend.sh", process.readAllStandardError());
}

void ScreenSaverWidget::onReadyReadStandardOutput()
{
    log_process_output("suspend.sh", process.readAllStandardOutput());
}
