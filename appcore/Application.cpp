#include "Application.h"
#include "Config.h"
#include "InputServerPrivate.h"
#include "LanguageDescriptor.h"
#include "Log.h"
#include "Platform.h"

#include <QFileInfo>
#include <QScreen>
#include <QWidget>

#include <climits>
#include <csignal>
#include <cstdio>

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // A log line to a stderr pipe whose reader died must not kill the
    // launcher. QProcess ignores SIGPIPE the same way at its first start and
    // gives children the default back.
    std::signal(SIGPIPE, SIG_IGN);
    // The program ends when its last window closes.
    setQuitOnLastWindowClosed(true);
}

Application::~Application()
{
    InputServerState::instance().destroyBackground();
    apply_language(0);
    delete g_pLog;
    g_pLog = nullptr;
    delete g_pConfig;
    g_pConfig = nullptr;
}

bool Application::init()
{
    const QString root = Platform::rootDir();
    const QFileInfo info(root);
    if (!info.exists() || !info.isDir()) {
        std::fprintf(stderr, "%s: root directory %s %s\n", qPrintable(applicationName()), qPrintable(root),
                     info.exists() ? "is not a directory" : "does not exist");
        return false;
    }

    const QString base = root + QLatin1Char('/') + applicationName();
    delete g_pConfig;
    g_pConfig = new Config(base + QLatin1String(".ini"));

    const int level = g_pConfig->readInt("log_level", 1, 0, 2);
    delete g_pLog;
    g_pLog = new Log(base + QLatin1String(".log"));
    g_pLog->level = level;
    g_pLog->auxLevel = level;
    // The platform's lines from before the log.
    Log::flushQtMessages();

    // Chooses the device now, so its log lines come first.
    Platform::get()->backendName();

    register_languages();
    const int lang = g_pConfig->readInt("lang", 0, INT_MIN, INT_MAX);
    if (lang >= 0 && lang < Factory<LanguageDescriptor>::instance()->items.size())
        apply_language(lang);
    return true;
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // On an X server without a window manager (Xvfb, Xephyr: the simulated
    // device) nobody honours a full-screen request. As the device's display
    // server we give such a window the whole screen ourselves.
    if (event->type() == QEvent::WindowStateChange && receiver->isWidgetType()) {
        QWidget* w = static_cast<QWidget*>(receiver);
        if (w->isWindow() && (w->windowState() & Qt::WindowFullScreen)
            && QGuiApplication::platformName() == QLatin1String("xcb") && w->screen())
            w->setGeometry(w->screen()->geometry());
    }
    // Other threads send their events through here too; only input, which
    // lives on the GUI thread, touches the server's state.
    if (!InputServerState::concerns(event->type()))
        return QApplication::notify(receiver, event);
    InputServerState& server = InputServerState::instance();
    if (server.blocks(event)) {
        server.delivered(event);
        return true;
    }
    const bool result = QApplication::notify(receiver, event);
    server.delivered(event);
    return result;
}
