// Placeholder until the main window lands: full screen, closes on Escape.
#include "Widget.h"

#include <QKeyEvent>

Widget* g_pMainWindow = nullptr;

Widget::Widget(QWidget* parent) : QWidget(parent), pipeThread(QString()), notifyEnabled(false)
{
    setupUi(this);
    showFullScreen();
}

Widget::~Widget() = default;

void Widget::notifySuspend() {}
void Widget::notifyResume() {}

void Widget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}

void Widget::pipeMsg(QString) {}
void Widget::button() {}
void Widget::execute() {}
void Widget::battery() {}
void Widget::onSuspendRequest() {}
void Widget::onFrontLightDlg() {}
void Widget::deferredInit() {}
void Widget::finished(int, QProcess::ExitStatus) {}
void Widget::onReadyReadStandardError() {}
void Widget::onReadyReadStandardOutput() {}
void Widget::on_btnSettings_clicked() {}
void Widget::on_btnExit_clicked() { close(); }
void Widget::on_btnNext_clicked() {}
void Widget::loadCatalogue() {}
void Widget::launch(const QString&) {}
