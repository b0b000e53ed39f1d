#pragma once

#include "EinkDriver.h"
#include "FramebufferWriter.h"
#include "KoboModel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QtFbSupport/private/qfbscreen_p.h>

class QWindow;

// The e-ink framebuffer as a Qt screen. Qt's compositor (QFbScreen) paints
// the windows into an image; doRedraw() copies the changed pixels into the
// framebuffer and asks the controller to refresh them, as RefreshPolicy
// says.
class KoboScreen : public QFbScreen
{
    Q_OBJECT
public:
    // devicePath: the framebuffer, already under the device root.
    KoboScreen(const KoboModel& model, bool modelKnown, const QString& devicePath);
    ~KoboScreen() override;

    // Opens and maps the framebuffer. False, with errorString(), when it
    // cannot be opened or mapped, reports a depth or size this screen does
    // not handle, or belongs to a controller without a driver here; nothing
    // has been drawn then.
    bool initialize() override;
    QString errorString() const { return error_; }

    // Reads the framebuffer's layout again (after a rotation, or another
    // process's change of depth) and follows it: a new size resizes the
    // screen, a new depth or memory is mapped again. False when it can no
    // longer be used: nothing is drawn then (logged once) until a later
    // re-read succeeds. Drawing over an application and the end of one read
    // it again by themselves.
    bool reload();
    // Orientation in quarter turns from portrait, by the model's map.
    virtual int rotation() const;

    // While on, another process owns the picture: only windows shown after
    // this call are drawn, and what they covered is put back when they go.
    // Off redraws everything.
    virtual void setForeign(bool on);
    bool isForeign() const { return foreign_; }
    // Who draws the foreign picture, asked to draw it again where this
    // screen cannot put it back (KoboFunctions::setForeignOwner).
    void setForeignOwner(qint64 processGroup) { foreignOwner_ = processGroup; }

    // Off: no flashing full update, whatever changes (RefreshPolicy's
    // disableFull).
    void setFullUpdatesOff(bool off) { fullUpdatesOff_ = off; }
    // Writes what is pending and refreshes the whole screen as one change:
    // a flashing full update unless full updates are off.
    void refreshAll();

    void setDirty(const QRect& rect) override;

    // What the panel shows now (another process's picture too): the
    // launcher's dialogs keep it as their background.
    QPixmap grabWindow(WId window, int x, int y, int width, int height) const override;

signals:
    // The size or the rotation changed at a re-read: touch turns with it.
    void orientationChanged();

protected:
    QRegion doRedraw() override;
    bool event(QEvent* event) override;

    // What a successful readInfo() changed.
    struct Change
    {
        bool layout = false;   // depth, line length, memory, offset: redraw all
        bool geometry = false; // size
        bool rotation = false;
    };
    // Another way to the panel (SunxiScreen) replaces these: reading the
    // geometry and mapping the pixels, and the refresh ioctls.
    // readInfo() reads the variable and fixed info and maps the framebuffer
    // when its memory or layout changed, the new mapping made before the old
    // one goes. On failure (with why) the old mapping is let go too: it no
    // longer matches the framebuffer, and map_ is null.
    virtual bool readInfo(QString* why, Change* change);
    virtual bool sendRefresh(const QRect& region, uint32_t waveform, bool full, uint32_t marker);
    virtual bool waitRefresh(uint32_t marker);
    // Whether the foreign picture is in the pixels this screen maps, so that
    // what its windows cover can be saved and put back.
    virtual bool holdsForeignPicture() const { return true; }
    // The common end of initialize(), once the pixels are mapped.
    void finishInitialize(const char* device);
    void unmap();

private:
    bool isBlackAndWhite(const QRect& rect) const;
    // SIGWINCH to the foreign picture's owner.
    void askOwnerToRedraw();
    uchar* firstPixel() const;
    // Writes rect of the composed image; the part that really changed.
    QRect writeRect(const QRect& rect);
    // Puts saved framebuffer bytes back; the part that really changed.
    QRect restoreRect(const QRect& rect);
    void saveRect(const QRect& rect);
    QRegion overlayRegion() const;
    bool windowsPainted() const;
    // Composes and refreshes what is pending now.
    void redrawNow();
    void refresh(const QRect& changed);
    void waitFor(uint32_t marker);
    bool probeDriver();

protected:
    const KoboModel& model_;
    const bool modelKnown_;
    QString path_;
    QString error_;
    EinkDriver driver_;
    FramebufferWriter writer_;
    int fd_ = -1;
    uchar* map_ = nullptr;
    size_t mapLength_ = 0;
    unsigned long mapStart_ = 0; // the kernel's smem_start of the mapping
    size_t offset_ = 0;          // of the first visible pixel
    int rotate_ = 0;             // the kernel's value
    // Of the mapping: what the fixed and variable info said.
    QByteArray layoutKey_;
    bool stopped_ = false; // the framebuffer cannot be drawn on; logged

private:
    uint32_t marker_ = 0;
    uint32_t unwaited_ = 0; // last marker sent and not waited for
    bool waitsOff_ = false;
    int missedWaits_ = 0;
    QList<int> triedDrivers_;

    QElapsedTimer lastRefresh_;
    QTimer mergeTimer_; // until the merge time after the last refresh is over
    bool redrawPosted_ = false;
    qint64 frameAt_ = 0; // first change since the last refresh, for the debug lines
    qint64 composedAt_ = 0;
    bool foreign_ = false;
    qint64 foreignOwner_ = 0;
    bool fullUpdatesOff_ = false;
    QList<QPointer<QWindow>> ownWindows_; // the windows hidden while foreign
    QRegion saved_; // what our windows cover of the foreign picture (its pixels in savedPixels_ where held)
    QByteArray savedPixels_;
};
