#include "FrontlightDlg.h"
#include "ui_frontlightdlg.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

#include "FrontLight.h"
#include "Platform.h"

FrontlightDlg::FrontlightDlg(QWidget* parent)
    : QDialog(parent), initialised(false), pressX(0), pressValue(0), ui(new Ui_FrontlightDlg)
{
    ui->setupUi(this);

    Platform* platform = Platform::get();
    ui->pbFrontlightLevel->setMinimum(platform->getFrontlightMinLevel());
    ui->pbFrontlightLevel->setMaximum(platform->getFrontlightMaxLevel());
    ui->pbFrontlightLevel->setValue(front_light_get_level());

    // Controls scale with the screen: a twentieth of its height.
    QScreen* primary = QGuiApplication::primaryScreen();
    const int h = primary ? primary->geometry().height() / 20 : 32;
    ui->pbFrontlightLevel->setMaximumHeight(h);
    ui->btnFrontlightDec->setIconSize(QSize(h, h));
    ui->btnFrontlightInc->setIconSize(QSize(h, h));

    ui->chkFrontlightOn->setChecked(front_light_is_on());

    // The window below shows through around the panel. Where the platform
    // cannot blend top-level windows (a frame buffer, X without a
    // compositor) the translucent area would come out black, so what the
    // screen shows now is kept and painted there instead.
    setAttribute(Qt::WA_TranslucentBackground);
    if (primary)
        underneath = primary->grabWindow(0);

    ui->widget->installEventFilter(this);
    ui->pbFrontlightLevel->installEventFilter(this);

    // Shown here, before the caller's exec(): a window that is already
    // visible when exec() runs would not become modal, so it is made modal now.
    setWindowModality(Qt::ApplicationModal);
    showFullScreen();
    // Above an application's window too: without a window manager nothing
    // else puts a new window on top on every platform.
    raise();
    activateWindow();

    initialised = true;
}

FrontlightDlg::~FrontlightDlg()
{
    delete ui;
}

bool FrontlightDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return false;

    // Touches on the panel's background (and those the bar leaves unhandled)
    // must not reach the dialog, whose release handler closes it.
    if (watched == ui->widget)
        return true;

    if (watched == ui->pbFrontlightLevel) {
        QProgressBar* bar = ui->pbFrontlightLevel;
        const QMouseEvent* me = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress) {
            pressX = me->pos().x();
            pressValue = bar->value();
        } else if (type == QEvent::MouseMove) {
            const int width = bar->width();
            if (width <= 0)
                return false;
            const qint64 dx = qint64(me->pos().x()) - pressX;
            const qint64 span = qint64(bar->maximum()) - bar->minimum() + 1;
            // The level moves in proportion to the finger: the whole bar is the whole range.
            const float q = float(double(span) * double(dx) / double(width));
            const double r = std::trunc(q > 0 ? double(q) + 0.5 : double(q) - 0.5);
            setLevel(double(pressValue) + r);
        }
        return false;
    }
    return false;
}

void FrontlightDlg::paintEvent(QPaintEvent* event)
{
    if (!underneath.isNull()) {
        QPainter painter(this);
        const QScreen* shownOn = screen();
        painter.drawPixmap(mapFromGlobal(shownOn ? shownOn->geometry().topLeft() : QPoint()), underneath);
    }
    QDialog::paintEvent(event);
}

void FrontlightDlg::mouseReleaseEvent(QMouseEvent*)
{
    accept();
}

void FrontlightDlg::keyReleaseEvent(QKeyEvent*)
{
    accept();
}

void FrontlightDlg::on_chkFrontlightOn_toggled(bool checked)
{
    if (initialised)
        front_light_set_on(checked);
}

void FrontlightDlg::on_pbFrontlightLevel_valueChanged(int value)
{
    if (initialised)
        front_light_set_level(value);
}

void FrontlightDlg::on_btnFrontlightInc_clicked()
{
    setLevel(double(ui->pbFrontlightLevel->value()) + 1);
}

void FrontlightDlg::on_btnFrontlightDec_clicked()
{
    setLevel(double(ui->pbFrontlightLevel->value()) - 1);
}

void FrontlightDlg::setLevel(double value)
{
    // A value past either end is ignored, never clamped: a drag beyond the
    // end leaves the last accepted level. QProgressBar does the same except
    // for a 0..0 range, so the rule is kept here for every range.
    QProgressBar* bar = ui->pbFrontlightLevel;
    if (value < bar->minimum() || value > bar->maximum())
        return;
    bar->setValue(int(value));
}
