// A plain Qt Gui program that knows nothing of the launcher: a white window
// with a black square in its middle. Its standard input asks for the
// plugin's functions: "full" a forced full refresh, "nofull" full updates
// off; each is answered with the word and 1 when the platform took the
// call, 0 otherwise. It also draws changes of its own, answered with the
// word and 1: "mark N" a black square of about N device pixels near the
// top left corner, "grey N" a grey one there, "band" a light grey band over
// the top third. "draw N" paints the middle square in a new grey N times in
// a row, as one action that Qt paints in N steps; "burst" paints it three
// times, letting the queued events through after each. Both answer with the
// word once the events their painting queued have been handled, without
// running a timer or waiting. "font" answers with the family Qt takes for
// the program's default font. End of input ends it.

#include "KoboFunctions.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QVector>
#include <cstdio>
#include <unistd.h>

class ProbeWindow : public QRasterWindow
{
public:
    // Adds a change; false for a word it does not know.
    bool draw(const QByteArray& what)
    {
        const QList<QByteArray> words = what.split(' ');
        // Device pixels to whole logical ones: the plugin scales by the
        // panel's density.
        const qreal ratio = devicePixelRatio();
        const int at = qRound(40 / ratio);
        const int side = words.size() > 1 ? qMax(1, int(words.at(1).toInt() / ratio)) : 0;
        QRect area;
        QColor colour;
        if (words.first() == "mark" && side > 0) {
            area = QRect(at, at, side, side);
            colour = Qt::black;
        } else if (words.first() == "grey" && side > 0) {
            area = QRect(at, at, side, side);
            colour = QColor(0x80, 0x80, 0x80);
        } else if (words.first() == "band") {
            area = QRect(0, 0, width(), height() / 3);
            colour = QColor(0xc0, 0xc0, 0xc0);
        } else {
            return false;
        }
        changes_.append({area, colour});
        update(area);
        return true;
    }

    // Paints the square in the next grey and hands the frame to the screen
    // at once, as Qt does when its update request comes.
    void paintNextGrey()
    {
        ++greys_;
        update();
        QEvent request(QEvent::UpdateRequest);
        event(&request);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        const int side = qMin(width(), height()) / 2;
        const int grey = (greys_ * 40) % 200; // 0 (black) at first, never white
        p.fillRect(QRect((width() - side) / 2, (height() - side) / 2, side, side), QColor(grey, grey, grey));
        for (const auto& change : qAsConst(changes_))
            p.fillRect(change.first, change.second);
    }

private:
    int greys_ = 0;
    QVector<QPair<QRect, QColor>> changes_;
};

// Delivers the events queued now and those they queue in turn: posted
// events only, no timers.
void handleQueuedEvents()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::sendPostedEvents();
}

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
            if (line.startsWith("draw ")) {
                const int steps = line.mid(5).toInt();
                for (int i = 0; i < steps; ++i)
                    window.paintNextGrey();
                handleQueuedEvents();
                std::printf("%s\n", line.constData());
                std::fflush(stdout);
                continue;
            }
            if (line == "burst") {
                for (int i = 0; i < 3; ++i) {
                    window.paintNextGrey();
                    handleQueuedEvents();
                }
                std::printf("burst\n");
                std::fflush(stdout);
                continue;
            }
            if (line == "font") {
                std::printf("font %s\n", QFontInfo(QGuiApplication::font()).family().toUtf8().constData());
                std::fflush(stdout);
                continue;
            }
            bool taken = false;
            if (line == "full")
                taken = KoboFunctions::fullRefresh();
            else if (line == "nofull")
                taken = KoboFunctions::setFullUpdatesOff(true);
            else if (!(taken = window.draw(line)))
                continue;
            std::printf("%s %d\n", line.constData(), taken ? 1 : 0);
            std::fflush(stdout);
        }
    });
    return app.exec();
}
