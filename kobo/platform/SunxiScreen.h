#pragma once

#include "KoboScreen.h"
#include "SunxiIoctls.h"

class QSocketNotifier;

// The e-ink screen of the Allwinner Kobos (Sage, Elipsa). fb0 gives only the
// panel's size; the pixels live in an ION buffer of our own, 8-bit grey,
// laid out as the program sees the screen (landscape when turned). Each
// refresh hands that buffer to the display engine as its layer, with the
// angle that turns it onto the panel; the kernel's fb0 rotation plays no
// part. KoboScreen's conversion and refresh policy run unchanged on top.
class SunxiScreen : public KoboScreen
{
    Q_OBJECT
public:
    // Paths already under the device root.
    SunxiScreen(const KoboModel& model, const QString& fbPath, const QString& ionPath, const QString& dispPath);
    ~SunxiScreen() override;

    // Reads the size, allocates and maps the buffer, opens the display
    // engine. False, with errorString(), when any step fails.
    bool initialize() override;

    // Quarter turns clockwise from upright (fbdev's counting, as touch
    // takes it).
    int rotation() const override { return orientation_; }
    // Lays the picture out for the orientation and redraws it all; false,
    // logged, when the screen can no longer be used.
    bool setOrientation(int quarterTurns);
    // The panel shows another process's picture, which is in its buffer,
    // not ours: while on, refreshes cover only what we draw; when it ends,
    // the next one covers the whole screen.
    void setForeign(bool on) override;

protected:
    // Lays the buffer out for the orientation. fb0 is not read again: an
    // application's depth or rotation there does not touch this buffer, so
    // only a new orientation of our own changes anything.
    bool readInfo(QString* why, Change* change) override;
    bool sendRefresh(const QRect& region, uint32_t waveform, bool full, uint32_t marker) override;
    bool waitRefresh(uint32_t marker) override;
    // The launcher cannot read another program's buffer.
    bool holdsForeignPicture() const override { return false; }

private:
    bool readPanelSize(QString* why);
    bool allocate(QString* why);
    bool openDisplay(QString* why);
    void release();
    // SIGWINCH: whoever drew over this picture cannot put it back, so the
    // whole picture is refreshed again. Only when the signal is unclaimed.
    void listenForRedraw();
    void redrawAsked();

    QString fbPath_, ionPath_, dispPath_;
    QSize portrait_;
    int orientation_ = 0;
    uint32_t angle_ = 0; // degrees the display engine turns the layer
    bool turned_ = true; // the next refresh covers the whole screen
    bool laidOut_ = false;

    int ionFd_ = -1;
    int32_t handle_ = 0;
    int bufferFd_ = -1;
    disp_layer_config2 layer_;

    uint32_t lastMarker_ = 0;
    uint32_t lastFrame_ = 0;
    QSocketNotifier* redrawNotifier_ = nullptr;
};
