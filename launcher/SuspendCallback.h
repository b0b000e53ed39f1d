#pragma once

#include <QObject>
#include <QStringList>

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

    void onStateChanged(const SuspendManager::Transition& t) override;

    // Next picture of the shuffled pool, cycling; empty when the pool is empty.
    QString nextWallpaper();
    // Picture for this suspend by the "wallpaper" mode; empty for none.
    QString sleepImagePath();

    const QStringList& wallpaperPool() const { return wallpapers; }
    ScreenSaverWidget* screenSaverWidget() const { return screenSaver; }

private:
    void buildWallpaperPool();
    void suspend(const SuspendManager::Transition& t);
    void resume();

    ScreenSaverWidget* screenSaver;
    QStringList wallpapers;
    int wallpaperIndex;
    bool frontlightWasOn;
    bool sleepCoverClosed;
};
