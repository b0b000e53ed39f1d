#pragma once

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ScriptProcess.h"

// The window over the screen while the device sleeps, and the keeper of the
// suspend script <root>/suspend.sh.
class ScreenSaverWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenSaverWidget(QWidget* parent = nullptr);
    ~ScreenSaverWidget() override;

    // Takes the picture for the next showing, rotated by the orientation and
    // never larger than the screen. An empty path clears the picture. A file
    // that does not load leaves the previous picture in place, with a log
    // line; so does one that is not a regular file (a FIFO is never opened)
    // and one whose full decode would take more than kMaxDecodeBytes. The
    // file is decoded once the script has been started, or when the picture
    // is first needed.
    void setImage(const QString& path);
    // Counted at 4 bytes a pixel: up to about 8.4 million pixels (a 4K
    // picture, 3840 x 2160, or 2896 x 2896) are accepted. Decoders scale
    // some formats (PNG) only after a full decode, so the full size is what
    // must fit beside a running application on a device of 256 MB.
    static const qint64 kMaxDecodeBytes = 32LL * 1024 * 1024;
    const QImage& currentImage() const;

    // How long onResume() waits for a running script: graceMs for it to end,
    // then, after SIGTERM, terminateMs more (200 and 30000 by default).
    // A script still running after that is killed with its process group.
    void setStopWaits(int graceMs, int terminateMs);
    // The program is ending: the script (with its process group) is killed,
    // the window hidden, and nothing starts or shows again.
    void shutDown();
    // True while a start of the script is scheduled after its end.
    bool restartPending() const { return restartTimer.isActive(); }
    // Milliseconds from onResume() to the hide: "ss_hide", 0 to 2000.
    int hideDelay() const { return hideTimer.interval(); }

    // suspend.sh ends with this status when the real-time clock's wake
    // alarm, not a key or the cover, woke the device.
    static const int kAlarmWakeStatus = 88;

signals:
    // suspend.sh ended with kAlarmWakeStatus while the device sleeps.
    void alarmWake();

public slots:
    // Starts <root>/suspend.sh in a process group of its own (waiting up to
    // 30 s for the start) and shows the window full screen, raised above
    // every other window and active. A script still running is not started
    // twice. Does nothing after shutDown().
    void onSuspend();
    // Stops a running script (see setStopWaits) and hides the window after
    // the "ss_hide" delay; the window that was active before gets the
    // activation back.
    void onResume();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void onProcessFinished(int);
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();

private:
    // Decodes the picture given to setImage(), if one waits. Const, so that
    // currentImage() can see the picture that will be shown.
    void loadPendingImage() const;

    mutable QImage image;
    mutable QString pendingImage;
    ScriptProcess process;
    QTimer restartTimer;
    QTimer hideTimer;
    bool suspended;
    int graceWait;
    int terminateWait;
    bool stopped;
    // CLOCK_BOOTTIME (which runs on while the device sleeps) when this
    // sleep began, in seconds.
    qint64 asleepSince;
    // The launcher's window that was active when the sleep began.
    QPointer<QWidget> previousActive;
};
