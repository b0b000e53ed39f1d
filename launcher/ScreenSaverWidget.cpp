// Placeholder until sleep handling lands.
#include "ScreenSaverWidget.h"

ScreenSaverWidget::ScreenSaverWidget(QWidget* parent) : QWidget(parent), suspended(false)
{
    setVisible(false);
}
ScreenSaverWidget::~ScreenSaverWidget() = default;
void ScreenSaverWidget::setImage(const QString&) {}
void ScreenSaverWidget::onSuspend() {}
void ScreenSaverWidget::onResume() {}
void ScreenSaverWidget::paintEvent(QPaintEvent*) {}
void ScreenSaverWidget::onProcessFinished(int) {}
void ScreenSaverWidget::onReadyReadStandardError() {}
void ScreenSaverWidget::onReadyReadStandardOutput() {}
