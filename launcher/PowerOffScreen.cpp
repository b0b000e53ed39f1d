#include "PowerOffScreen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QWindow>

#include "KoboFunctions.h"

PowerOffScreen::PowerOffScreen(Reason reason, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), message(text(reason)), painted(false)
{
    setObjectName(QStringLiteral("PowerOffScreen"));
    setWindowTitle(message);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // Only the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
}

QString PowerOffScreen::text(Reason reason)
{
    switch (reason) {
    case rsAsleepTooLong: return tr("Powered off");
    case rsBatteryEmpty: break;
    }
    return tr("Battery empty, please charge");
}

void PowerOffScreen::showAndWait(int timeoutMs)
{
    // The launcher's own picture again, if an application had the panel:
    // this window covers everything.
    KoboFunctions::setForeignScreen(false);
    showFullScreen();
    raise();
    activateWindow();
    QElapsedTimer timer;
    timer.start();
    while (!painted && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The paint's flush to the screen.
    QCoreApplication::processEvents();
    // On e-ink: on the panel now, with a flash that leaves no ghost of the
    // list; then nothing the program draws on its way out reaches the panel.
    KoboFunctions::fullRefresh();
    KoboFunctions::setForeignScreen(true);
}

void PowerOffScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QFont f = font();
    // About a twentieth of the screen's height: readable across a room.
    f.setPixelSize(qMax(12, height() / 20));
    f.setBold(true);
    painter.setFont(f);
    painter.setPen(Qt::black);
    painter.drawText(rect().adjusted(width() / 20, 0, -width() / 20, 0), Qt::AlignCenter | Qt::TextWordWrap, message);
    painted = true;
}
