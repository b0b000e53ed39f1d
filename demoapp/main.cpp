// quillworks-demo: what an application can do with the launcher. Read
// LauncherLink.h for the protocol and DemoWindow.cpp for its use.

#include <QApplication>
#include <QScreen>
#include <QTranslator>

#include <csignal>
#include <cstring>

#include "DemoWindow.h"

int main(int argc, char** argv)
{
    // A launcher that goes away between our open() and write() must not kill us.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication app(argc, argv);
    QApplication::setApplicationName("quillworks-demo");

    bool askForNotices = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-notices") == 0)
            askForNotices = false;
    }

    // The launcher tells us the user's language ("en", "de", ...) and log
    // level (0 Off, 1 Normal, 2 Debug).
    const QString language = QString::fromLatin1(qgetenv("QUILLWORKS_LNG"));
    bool ok = false;
    int logLevel = qEnvironmentVariableIntValue("QUILLWORKS_LOG", &ok);
    if (!ok)
        logLevel = 1;

    QTranslator translator;
    if (!language.isEmpty() && translator.load(":/i18n/quillworks-demo_" + language))
        app.installTranslator(&translator);

    // The launcher's own look: a 14-point font on the e-reader's screen.
    QFont font = app.font();
    font.setPointSize(14);
    app.setFont(font);

    DemoWindow window(askForNotices, logLevel, language);
    // On the device the screen is ours. On the simulated device (an X
    // server without a window manager) nobody would act on the full-screen
    // request, so the size is set too.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window.setGeometry(screen->geometry());
    window.showFullScreen();
    return app.exec();
}
