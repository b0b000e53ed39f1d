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

    // Loads the picture for the next showing, rotated by the orientation. An
    // empty path clears the picture.
    void setImage(const QString& path);
    const QImage& currentImage() const { return image; }

public slots:
    void onSuspend();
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
};
