#pragma once

#include "KoboTouchTransform.h"

#include <QMutex>
#include <QRect>
#include <QThread>

#include <memory>

class QTouchDevice;
struct input_event;

// Reads a Kobo touch panel and hands its touches to Qt, on a thread of its
// own (touch is read while the GUI thread waits for the e-ink controller).
//
// Qt's evdev touch handler runs every panel through mtdev, which keeps a
// contact for as long as the panel names it: the panels that lift a finger
// by sending it once more with ABS_MT_TOUCH_MAJOR 0 (the Aura, Nia, Glo HD
// and their kin) would never release. So the three ways Kobo panels end a
// touch are read here, whichever the panel turns out to use:
//   - slots (ABS_MT_SLOT): tracking id -1;
//   - no slots: a contact no longer in the frame, a contact with
//     ABS_MT_TOUCH_MAJOR 0, or a frame with BTN_TOUCH 0 (the "snow" panels
//     never send tracking id -1);
//   - single touch (ABS_X/ABS_Y): BTN_TOUCH 0, or ABS_PRESSURE 0 without
//     BTN_TOUCH.
// In every protocol BTN_TOUCH 0 ends every contact.
class KoboTouchReader : public QThread
{
public:
    // Opens the panel at path (read only; a FIFO standing in for it is
    // opened for writing too, so that a writer leaving is not an end of
    // file). Null, with the reason in *error, when it cannot be opened or
    // is no evdev touch device.
    static std::unique_ptr<KoboTouchReader> open(const QString& path, QString* error);
    ~KoboTouchReader() override;

    // Raw panel (each axis 0..1) -> screen, and the screen in device
    // pixels; takes effect from the next frame.
    void setMapping(const KoboTouchTransform& transform, const QRect& screenPx);

    QString path() const { return path_; }

protected:
    void run() override;

private:
    struct Axes;
    struct State;
    KoboTouchReader(const QString& path, int fd, int wakeFd, std::unique_ptr<Axes> axes);
    void process(const input_event& ev);
    void endFrame();

    QString path_;
    int fd_ = -1;
    int wakeFd_ = -1; // an eventfd: written to end the thread
    std::unique_ptr<Axes> axes_;
    std::unique_ptr<State> state_; // the reader thread's alone
    QTouchDevice* device_ = nullptr;

    QMutex mappingMutex_;
    KoboTouchTransform transform_;
    QRect screenPx_;
};
