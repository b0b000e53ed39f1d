#pragma once

#include <QString>
#include <QWidget>

// The last picture before the launcher powers the device off, left on the
// e-ink panel once the device is off: why, in large black letters on white.
class PowerOffScreen : public QWidget
{
    Q_OBJECT
public:
    enum Reason {
        rsBatteryEmpty, // the battery is critical
        rsAsleepTooLong // "poweroff_after" hours asleep have passed
    };

    explicit PowerOffScreen(Reason reason, QWidget* parent = nullptr);

    // The translated text shown for the reason.
    static QString text(Reason reason);

    // Shows the window full screen above every other and waits (up to
    // timeoutMs) until it has been painted and, on e-ink, put on the panel
    // with a flash. From then on the panel keeps this picture, whatever the
    // program's other windows do.
    void showAndWait(int timeoutMs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString message;
    bool painted;
};
