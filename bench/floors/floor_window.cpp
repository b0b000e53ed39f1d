// Floor for start-up and idle memory: one full-screen window, painted once.
// Without arguments it quits right after its first paint; with --stay it
// stays up, idle.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstring>

namespace {

class Window : public QWidget
{
public:
    explicit Window(bool stay) : stay(stay) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Queued, so that the painted frame is flushed before the quit.
        if (!stay)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    bool stay;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Window w(argc > 1 && std::strcmp(argv[1], "--stay") == 0);
    w.showFullScreen();
    return app.exec();
}
