#pragma once

#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QWidget>

// The window over the screen while the device sleeps, and the keeper of the
// suspend script <root>/suspend.sh.
class ScreenSaverWidget : public QWidget
{
    Q_OBJECT
public:
    explicit ScreenSaverWidget(QWidget* parent = nullptr);
    ~ScreenSaverWidget() override;

    // Loads the picture for the next showing, rotated by the orientation and
    // never larger than the screen. An empty path clears the picture; a file
    // that does not load leaves the previous picture in place.
    void setImage(const QString& path);
    const QImage& currentImage() const { return image; }

    // How long onResume() waits for a running script: graceMs for it to end,
    // then, after SIGTERM, terminateMs more (200 and 30000 by default).
    void setStopWaits(int graceMs, int terminateMs);
    // True while a start of the script is scheduled after its end.
    bool restartPending() const { return restartTimer.isActive(); }
    // Milliseconds from onResume() to the hide: "ss_hide", 0 to 2000.
    int hideDelay() const { return hideTimer.interval(); }

public slots:
    // Starts <root>/suspend.sh (waiting up to 30 s for the start) and shows
    // the window full screen. A script still running from an earlier sleep
    // is left as it is and not started twice.
    void onSuspend();
    // Stops a running script (see setStopWaits) and hides the window after
    // the "ss_hide" delay. A script that outlives the waits is left running.
    void onResume();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onProcessFinished(int);
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();

private:
    QImage image;
    QProcess process;
    QTimer restartTimer;
    QTimer hideTimer;
    bool suspended;
    int graceWait;
    int terminateWait;
};
