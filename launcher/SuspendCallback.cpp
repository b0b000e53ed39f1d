// Placeholder until sleep handling lands.
#include "SuspendCallback.h"

#include "ScreenSaverWidget.h"

SuspendCallback::SuspendCallback()
    : screenSaver(new ScreenSaverWidget(nullptr)), wallpaperIndex(0), frontlightWasOn(false),
      sleepCoverClosed(false)
{
}
SuspendCallback::~SuspendCallback() { delete screenSaver; }
void SuspendCallback::onStateChanged(const SuspendManager::Transition&) {}
QString SuspendCallback::nextWallpaper() { return QString(); }
QString SuspendCallback::sleepImagePath() { return QString(); }
void SuspendCallback::buildWallpaperPool() {}
void SuspendCallback::suspend(const SuspendManager::Transition&) {}
void SuspendCallback::resume() {}
