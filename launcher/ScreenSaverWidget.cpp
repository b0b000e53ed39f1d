#include "ScreenSaverWidget.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QTransform>

#include "Config.h"
#include "Log.h"
#include "Platform.h"

ScreenSaverWidget::ScreenSaverWidget(QWidget* parent)
    : QWidget(parent), suspended(false), graceWait(200), terminateWait(30000)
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
    // being taken apart; QProcess would kill it anyway, with a warning.
    process.disconnect(this);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(30000);
    }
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

    const int orientation = Platform::get()->getOrientation();
    QImageReader reader(path);

    // The picture is stretched over the screen anyway, so decode a large file
    // straight to the screen size: a huge wallpaper must not exhaust memory.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize stored = reader.size();
    if (screen && stored.isValid()) {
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
    suspended = true;
    restartTimer.stop();

    const QString path = Platform::get()->rootDir() + QDir::separator() + QStringLiteral("suspend.sh");
    if (process.state() != QProcess::NotRunning) {
        // A script that outlived the stop at the last wake-up: there is only
        // one, and its end will start it again while we sleep.
        loadPendingImage();
        g_pLog->write(2, 0, "suspend.sh: still running, not started again");
    } else {
        process.start(path, QStringList(), QIODevice::ReadWrite);
        // Decoded while the script starts, not before: the device goes to
        // sleep sooner, and the log lines keep their order.
        loadPendingImage();
        if (process.waitForStarted(30000)) {
            g_pLog->write(2, 0, "suspend.sh: started");
        } else {
            g_pLog->write(2, 0, "suspend.sh: is not started");
            g_pLog->write(2, 0, "suspend.sh: %s", process.errorString().toLatin1().constData());
        }
    }

    // A hide still pending from the last wake-up must not uncover the sleep.
    hideTimer.stop();
    showFullScreen();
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
            process.waitForFinished(terminateWait);
        }
    }

    restartTimer.stop();
    hideTimer.start();
}

void ScreenSaverWidget::paintEvent(QPaintEvent*)
{
    loadPendingImage();
    if (image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QRectF(0, 0, width(), height()), image, QRectF(image.rect()));
}

void ScreenSaverWidget::onProcessFinished(int)
{
    g_pLog->write(2, 0, "suspend.sh: finished");
    if (suspended) {
        hideTimer.stop();
        restartTimer.start();
    }
}

void ScreenSaverWidget::onReadyReadStandardError()
{
    QByteArray chunk = process.readAllStandardError();
    if (chunk.isEmpty())
        return;
    chunk.replace('\n', ' ');
    g_pLog->write(2, 0, "suspend.sh >> %s", chunk.constData());
}

void ScreenSaverWidget::onReadyReadStandardOutput()
{
    QByteArray chunk = process.readAllStandardOutput();
    if (chunk.isEmpty())
        return;
    chunk.replace('\n', ' ');
    g_pLog->write(2, 0, "suspend.sh >> %s", chunk.constData());
}
