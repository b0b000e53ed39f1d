// Floor for starting an application: a full-screen window with one button at
// the top whose click starts a process (argv[1], with the arguments after it).
#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString program = QString::fromLocal8Bit(argv[1]);
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QWidget w;
    QVBoxLayout layout(&w);
    QPushButton button(QStringLiteral("Application"));
    layout.addWidget(&button);
    layout.addStretch();
    QProcess process;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        if (process.state() == QProcess::NotRunning)
            process.start(program, args);
    });
    w.setGeometry(QApplication::primaryScreen()->geometry());
    w.showFullScreen();
    return app.exec();
}
