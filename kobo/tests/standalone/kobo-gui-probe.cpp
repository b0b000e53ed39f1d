// A plain Qt Gui program that knows nothing of the launcher: a white window
// with a black square in its middle. Its standard input asks for the
// plugin's functions: "full" a forced full refresh, "nofull" full updates
// off; each is answered with the word and 1 when the platform took the
// call, 0 otherwise. End of input ends it.

#include "KoboFunctions.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

class ProbeWindow : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        const int side = qMin(width(), height()) / 2;
        p.fillRect(QRect((width() - side) / 2, (height() - side) / 2, side, side), Qt::black);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    ProbeWindow window;
    window.showFullScreen();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        pending.append(buffer, int(n));
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            bool taken = false;
            if (line == "full")
                taken = KoboFunctions::fullRefresh();
            else if (line == "nofull")
                taken = KoboFunctions::setFullUpdatesOff(true);
            else
                continue;
            std::printf("%s %d\n", line.constData(), taken ? 1 : 0);
            std::fflush(stdout);
        }
    });
    return app.exec();
}
