#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "PipeThread.h"
#include "ui_launcher.h" // also declares Ui::Launcher

class QCloseEvent;
class QKeyEvent;

// The launcher's one main window: the list of applications, the runner of
// the chosen one and the end of the command pipe.
class Widget : public QWidget, private Ui::Launcher
{
    Q_OBJECT
public:
    explicit Widget(QWidget* parent = nullptr);
    ~Widget() override;

    // Tell the running application, if it asked for notices ("n+").
    void notifySuspend();
    void notifyResume();

    // True once the window has been closed: the program is ending, and the
    // window starts no application, dialog or command any more.
    bool isEnding() const { return ending; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    // Every way out (exit button, close keys, "exit", a termination signal)
    // ends here. For the program's main window it also ends the event loop
    // at once, whatever other window is still shown.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void pipeMsg(QString msg);
    void button();
    void execute();
    void battery();
    void onSuspendRequest();
    void onFrontLightDlg();
    void deferredInit();
    void finished(int, QProcess::ExitStatus);
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();
    void on_btnSettings_clicked();
    void on_btnExit_clicked();
    void on_btnNext_clicked();

private:
    void loadCatalogue();
    void launch(const QString& name);
    void applyOrientation();

    QProcess process;
    QString command;
    QTimer executeTimer;
    QTimer batteryTimer;
    QMap<QString, QString> applications;
    PipeThread pipeThread;
    QString fifo2Path;
    bool notifyEnabled;
    // Front light dialogs open through "fld", one nested in the other.
    int frontLightDlgDepth;
    bool ending;
};

extern Widget* g_pMainWindow;
