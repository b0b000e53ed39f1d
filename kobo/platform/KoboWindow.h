#pragma once

#include <QtFbSupport/private/qfbwindow_p.h>

// Qt's framebuffer window that remembers its first paint: until then the
// screen does not put it on the panel.
class KoboWindow : public QFbWindow
{
public:
    explicit KoboWindow(QWindow* window) : QFbWindow(window) {}

    bool hasPainted() const { return painted_; }
    void repaint(const QRegion& region) override
    {
        painted_ = true;
        QFbWindow::repaint(region);
    }

private:
    bool painted_ = false;
};
