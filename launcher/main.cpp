#include <QBrush>
#include <QFile>
#include <climits>

#include "Application.h"
#include "Config.h"
#include "FileUtils.h"
#include "InputServer.h"
#include "Log.h"
#include "MyKeyboardFilter.h"
#include "SleepTimeout.h"
#include "SuspendCallback.h"
#include "SuspendManager.h"
#include "Widget.h"

int main(int argc, char** argv)
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName("launcher");
    if (!app.init())
        return 1;

    SuspendCallback suspendCallback;
    SuspendManager::instanse()->setCallBack(&suspendCallback);

    apply_sleep_timeout();

    // Never deleted: the input server uses it until the process ends. The
    // static pointer keeps it reachable, so the leak checker agrees.
    static MyKeyboardFilter* const keyFilter = new MyKeyboardFilter();
    InputServer::addKeyboardFilter(keyFilter);
    InputServer::setBackground(QBrush(Qt::white, Qt::SolidPattern));

    g_pMainWindow = new Widget(nullptr);

    QString version = str_from_file("/mnt/onboard/.kobo/version");
    g_pLog->write(1, 0, "Kobo version: %s", version.toLatin1().constData());

    int result = app.exec();

    delete g_pMainWindow;
    SuspendManager::cleanup();
    return result;
}
