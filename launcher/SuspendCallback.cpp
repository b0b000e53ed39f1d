#include "SuspendCallback.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <QtGlobal>
#include <climits>

#include "Config.h"
#include "FileUtils.h"
#include "FrontLight.h"
#include "Log.h"
#include "Platform.h"
#include "ScreenSaverWidget.h"
#include "Widget.h"

SuspendCallback::SuspendCallback()
    : QObject(nullptr), SuspendManagerCallback(), screenSaver(nullptr), wallpaperIndex(0), frontlightWasOn(false),
      sleepCoverClosed(false), busy(false), ending(false)
{
    screenSaver = new ScreenSaverWidget(nullptr);
    // Queued: the power-off does not run inside the script's end.
    connect(screenSaver, SIGNAL(alarmWake()), this, SLOT(onAlarmWake()), Qt::QueuedConnection);
    buildWallpaperPool();
    // The main window is the only window that ends the program when it
    // closes; from then on commands and keys still queued must not start a
    // sleep, which would show a window and keep the program alive.
    if (QGuiApplication* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, SIGNAL(lastWindowClosed()), this, SLOT(shutDown()));
}

namespace {

// The level the launcher knows: its battery monitor's last reading. The
// battery is read on the monitor's thread only.
int batteryLevel()
{
    return g_pMainWindow ? g_pMainWindow->batteryMonitor().level() : Platform::get()->getBatteryLevel();
}

} // namespace

void SuspendCallback::onAlarmWake()
{
    if (ending || !g_pMainWindow || g_pMainWindow->isEnding())
        return;
    g_pLog->write(2, 0, "Woken by the wake alarm after %d h asleep, powering off",
                  g_pConfig->readInt("poweroff_after", 72, 0, INT_MAX));
    g_pMainWindow->powerOff(PowerOffScreen::rsAsleepTooLong);
}

void SuspendCallback::shutDown()
{
    ending = true;
    pending.clear();
    screenSaver->shutDown();
}

SuspendCallback::~SuspendCallback()
{
    delete screenSaver;
}

void SuspendCallback::onStateChanged(const SuspendManager::Transition& t)
{
    if (ending || (g_pMainWindow && g_pMainWindow->isEnding())) {
        g_pLog->write(2, 0, "Change state ignored, the launcher is ending: %s -> %s -> %s",
                      SuspendManager::get_state_name(t.oldState), SuspendManager::get_event_name(t.event),
                      SuspendManager::get_state_name(t.newState));
        return;
    }
    if (busy) {
        // Only the re-suspend of a wake-up with the cover closed gets here in
        // normal use. Running it after the sequence in progress keeps every
        // sequence whole, whatever calls event() from inside one.
        pending.append(t);
        return;
    }

    busy = true;
    handle(t);
    while (!pending.isEmpty() && !ending)
        handle(pending.takeFirst());
    pending.clear();
    busy = false;
}

void SuspendCallback::handle(const SuspendManager::Transition& t)
{
    g_pLog->write(2, 0, "Change state: %s -> %s -> %s", SuspendManager::get_state_name(t.oldState),
                  SuspendManager::get_event_name(t.event), SuspendManager::get_state_name(t.newState));

    if (t.event == SuspendManager::evSleepCoverPressed)
        sleepCoverClosed = true;
    else if (t.event == SuspendManager::evSleepCoverReleased)
        sleepCoverClosed = false;

    if (t.newState == SuspendManager::ssSuspended)
        suspend(t);
    else if (t.newState == SuspendManager::ssActive)
        resume();
}

void SuspendCallback::suspend(const SuspendManager::Transition& t)
{
    if (g_pMainWindow)
        g_pMainWindow->stopBatteryPoll();
    frontlightWasOn = front_light_suspend();

    if (g_pMainWindow)
        g_pMainWindow->notifySuspend();

    screenSaver->setImage(sleepImagePath());
    screenSaver->onSuspend();

    g_pLog->write(2, 0, "Suspending...reason: %s, battery: %d", SuspendManager::get_event_name(t.event),
                  batteryLevel());
}

void SuspendCallback::resume()
{
    // The battery first: one that ran down during the sleep powers the
    // device off, with the sleep screen still up, instead of showing the list.
    if (g_pMainWindow) {
        g_pMainWindow->readBatteryAtWake();
        if (g_pMainWindow->isEnding())
            return;
    }

    screenSaver->onResume();

    if (g_pMainWindow)
        g_pMainWindow->notifyResume();

    SuspendManager::instanse()->activity();
    front_light_resume(frontlightWasOn);

    g_pLog->write(2, 0, "Resumed. battery: %d", batteryLevel());

    // Woken by the power button while the cover is still closed: back to sleep.
    if (sleepCoverClosed) {
        g_pLog->write(2, 0, "Sleep cover button pressed");
        SuspendManager::instanse()->event(SuspendManager::evSleepCoverPressed);
    }
}

void SuspendCallback::buildWallpaperPool()
{
    // Seeded with whole seconds: two starts within one second shuffle alike.
    const uint seed = uint(QDateTime::currentSecsSinceEpoch());

    const QString sleepDir = Platform::get()->rootDir() + QDir::separator() + QStringLiteral("sleep");

    QStringList dirs;
    QFile list;
    if (open_regular_file(list, sleepDir + QDir::separator() + QStringLiteral("wpp.txt"),
                          QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&list);
        while (!in.atEnd()) {
            // Taken as written: a trailing blank is part of the path.
            const QString line = in.readLine();
            if (!line.isEmpty() && QFileInfo(line).isDir())
                dirs.append(line);
        }
    }
    if (dirs.isEmpty())
        dirs.append(sleepDir);

    for (const QString& dir : qAsConst(dirs)) {
        // "*.png" and "*.jpg", matched by hand: a QDir name filter becomes a
        // regular expression, and compiling one costs the start-up time and
        // memory of the whole regular expression engine.
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)
                || name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
                wallpapers.append(entry.absoluteFilePath());
        }
        g_pLog->write(2, 0, "Wallpaper directory: %s", QFile::encodeName(dir).constData());
    }
    g_pLog->write(2, 0, "Wallpapers count: %d", int(wallpapers.size()));

    // Each index swaps with any index of the whole list (not Fisher-Yates);
    // the order only has to differ from one start to the next.
    // qsrand/qrand are deprecated in Qt 5.15, but they draw the numbers that
    // give the pool its defined order (QRandomGenerator draws others), so
    // the deprecation warning is silenced here and nowhere else.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(seed);
    const int n = wallpapers.size();
    for (int i = 0; i < n; ++i) {
        const int j = qrand() % n;
        if (j != i)
            wallpapers.swapItemsAt(i, j);
    }
    QT_WARNING_POP
}

QString SuspendCallback::nextWallpaper()
{
    if (wallpapers.isEmpty())
        return QString();
    const QString path = wallpapers.at(wallpaperIndex % wallpapers.size());
    // Wraps to 0 instead of overflowing; the walk through the list goes on.
    wallpaperIndex = wallpaperIndex == INT_MAX ? 0 : wallpaperIndex + 1;
    return path;
}

QString SuspendCallback::sleepImagePath()
{
    const int mode = g_pConfig->readInt("wallpaper", 1, INT_MIN, INT_MAX);
    if (mode == 1)
        return nextWallpaper();
    if (mode == 2) {
        const QString cover = get_book_cover_path();
        if (!cover.isEmpty() && QFileInfo(cover).isFile())
            return cover;
        return nextWallpaper();
    }
    return QString();
}
