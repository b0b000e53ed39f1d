#include <QBrush>
#include <QFile>
#include <QFileInfo>
#include <climits>

#include "Application.h"
#include "Config.h"
#include "DeviceRoot.h"
#include "DeviceSetup.h"
#include "FileUtils.h"
#include "InputServer.h"
#include "Log.h"
#include "MyKeyboardFilter.h"
#include "SleepTimeout.h"
#include "SuspendCallback.h"
#include "SuspendManager.h"
#include "TerminationSignals.h"
#include "Widget.h"

namespace {

// The device's platform plugin lives in plugins/platforms beside the
// program. Qt is told through the variable (unless the caller set it) so
// that the applications started from here find it as well; the desktop
// platforms are still found where Qt keeps them.
void usePluginsBesideProgram()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM_PLUGIN_PATH"))
        return;
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    const QString dir = QFileInfo(program.canonicalFilePath()).absolutePath() + QStringLiteral("/plugins/platforms");
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QFile::encodeName(dir));
}

} // namespace

int main(int argc, char** argv)
{
    usePluginsBesideProgram();
    DeviceSetup::beforeApplication();
    Application app(argc, argv);
    QCoreApplication::setApplicationName("launcher");
    if (!app.init())
        return 1;
    DeviceSetup::afterApplication();

    // A termination signal ends the program as "exit" does: the main
    // window closes, so the front light state is stored and a running
    // application ended, and the exit code is 0.
    TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &TerminationSignals::received, [] {
        if (g_pMainWindow)
            g_pMainWindow->close();
    });

    SuspendCallback suspendCallback;
    SuspendManager::instanse()->setCallBack(&suspendCallback);

    apply_sleep_timeout();

    // Never deleted: the input server uses it until the process ends. The
    // static pointer keeps it reachable, so the leak checker agrees.
    static MyKeyboardFilter* const keyFilter = new MyKeyboardFilter();
    InputServer::addKeyboardFilter(keyFilter);
    InputServer::setBackground(QBrush(Qt::white, Qt::SolidPattern));

    g_pMainWindow = new Widget(nullptr);
    // A power-off ends the sleep machinery first: no suspend.sh may start
    // again under the last screen.
    QObject::connect(g_pMainWindow, SIGNAL(poweringOffStarted()), &suspendCallback, SLOT(shutDown()));

    // Its one line, as the file holds it with its line feed; a few hundred
    // bytes at most, whatever else stands in its place.
    QString version = QString::fromUtf8(first_line_from_file(DeviceRoot::path("/mnt/onboard/.kobo/version"), 512));
    g_pLog->write(1, 0, "Kobo version: %s", version.toLatin1().constData());

    int result = app.exec();

    delete g_pMainWindow;
    g_pMainWindow = nullptr;
    SuspendManager::cleanup();
    return result;
}
