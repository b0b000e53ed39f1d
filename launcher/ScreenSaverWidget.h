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

    // Takes the picture for the next showing, rotated by the orientation and
    // never larger than the screen. An empty path clears the picture; a file
    // that does not load leaves the previous picture in place. The file is
    // decoded once the script has been started, or when the picture is first
    // needed.
    void setImage(const QString& path);
    const QImage& currentImage() const;

    // How long onResume() waits for a running script: graceMs for it to end,
    // then, after SIGTERM, terminateMs more (200 and 30000 by default).
    void setStopWaits(int graceMs, int terminateMs);
    // True while a start of the script is scheduled after its end.
    bool restartPending() const { return restartTimer.isActive(); }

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
    // Decodes the picture given to setImage(), if one waits. Const, so that
    // currentImage() can see the picture that will be shown.
    void loadPendingImage() const;

    mutable QImage image;
    mutable QString pendingImage;
    QProcess process;
    QTimer restartTimer;
    QTimer hideTimer;
    bool suspended;
    int graceWait;
    int terminateWait;
};
