// Floor for the power button: a full-screen window whose F1 release starts a
// process (argv[1]).
#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QWidget>

namespace {

class Window : public QWidget
{
public:
    explicit Window(const QString& program) : program(program) {}

protected:
    void keyReleaseEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_F1 && !event->isAutoRepeat() && process.state() == QProcess::NotRunning)
            process.start(program, QStringList());
    }

private:
    QString program;
    QProcess process;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    Window w(QString::fromLocal8Bit(argv[1]));
    w.setGeometry(QApplication::primaryScreen()->geometry());
    w.showFullScreen();
    return app.exec();
}
