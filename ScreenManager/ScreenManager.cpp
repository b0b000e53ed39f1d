#include "ScreenManager.h"

ScreenManager* ScreenManager::pManager = nullptr;

ScreenManager::ScreenManager() : pCallback_(nullptr), disableFullUpdate(false)
{
    (void)pCallback_; // reserved for a display driver; nothing sets it yet
}

ScreenManager* ScreenManager::instanse()
{
    if (!pManager)
        pManager = new ScreenManager();
    return pManager;
}

void ScreenManager::cleanup()
{
    delete pManager;
    pManager = nullptr;
}
