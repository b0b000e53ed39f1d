#pragma once

#include <QObject>
#include <QStringList>
#include <QVector>

#include "SuspendManager.h"

class ScreenSaverWidget;

// The launcher's reaction to the power state machine: the suspend and resume
// sequences, the sleep image and the re-suspend while the cover is closed.
class SuspendCallback : public QObject, public SuspendManagerCallback
{
    Q_OBJECT
public:
    SuspendCallback();
    ~SuspendCallback() override;

    // Runs the suspend or the resume sequence. A transition that arrives
    // while a sequence runs (the re-suspend of a wake-up with the cover
    // closed) runs right after it, inside this call.
    void onStateChanged(const SuspendManager::Transition& t) override;

    // Next picture of the shuffled pool, cycling; empty when the pool is empty.
    QString nextWallpaper();
    // Picture for this suspend by the "wallpaper" mode; empty for none.
    QString sleepImagePath();

    const QStringList& wallpaperPool() const { return wallpapers; }
    ScreenSaverWidget* screenSaverWidget() const { return screenSaver; }

public slots:
    // The program is ending (its main window, the last one that counts, has
    // closed): a sleep script is killed, the sleep screen hidden, and no
    // state change runs a sequence any more.
    void shutDown();

private slots:
    // suspend.sh says the wake alarm woke the device: "poweroff_after"
    // hours asleep are over.
    void onAlarmWake();

private:
    void buildWallpaperPool();
    void suspend(const SuspendManager::Transition& t);
    void resume();
    void handle(const SuspendManager::Transition& t);

    ScreenSaverWidget* screenSaver;
    QStringList wallpapers;
    int wallpaperIndex;
    bool frontlightWasOn;
    bool sleepCoverClosed;
    // Transitions waiting for the sequence in progress to end.
    QVector<SuspendManager::Transition> pending;
    bool busy;
    bool ending;
};
