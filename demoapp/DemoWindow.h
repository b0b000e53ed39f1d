#pragma once

#include <QTimer>
#include <QWidget>

#include "LauncherLink.h"

class QLabel;
class QListWidget;
class QPushButton;

// The demo's one screen: what the launcher told us, and a button for every
// command an application can send.
class DemoWindow : public QWidget
{
    Q_OBJECT
public:
    // askForNotices: send "n+" at start (the usual thing to do).
    DemoWindow(bool askForNotices, int logLevel, const QString& language);

private slots:
    void onNotice(const QString& word);
    void releaseInput();
    void releaseTick();

private:
    QPushButton* addCommandButton(const QString& label, const QByteArray& word);
    bool send(const QByteArray& word);
    void say(const QString& text);

    LauncherLink link;
    int logLevel;
    QLabel* status;
    QListWidget* notices;
    QPushButton* btnRelease;
    QTimer releaseTimer;
    int releaseLeft = 0;
};
