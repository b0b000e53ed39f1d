#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QWidget>

#include "BatteryMonitor.h"
#include "GroupTerminator.h"
#include "PipeThread.h"
#include "PowerOffScreen.h"
#include "ScriptProcess.h"
#include "ui_launcher.h" // also declares Ui::Launcher

class QCloseEvent;
class QKeyEvent;
class StatusLine;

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
    bool isEnding() const { return ending || poweringOff; }

    const BatteryMonitor& batteryMonitor() const { return monitor; }
    // Null when "status_line" is 0.
    StatusLine* statusLineWidget() const { return statusLine; }
    // At the start of a sleep: no polls until the wake-up has read the
    // battery (the device is off meanwhile, but for its scripts).
    void stopBatteryPoll() { batteryTimer.stop(); }
    // At a wake-up, before anything is shown: a fresh reading (two when
    // the first is low), so that a battery that ran down during the sleep
    // powers the device off instead of bringing the list back. Bounded:
    // a read that stalls is not waited for long. The poll goes on after it.
    void readBatteryAtWake();
    // Ends a running application as the launcher's own end does, stores the
    // front light state, leaves the reason on the screen, runs
    // <root>/poweroff.sh (waiting up to 30 s for it) and closes the window,
    // which ends the program. Nothing else starts meanwhile.
    void powerOff(PowerOffScreen::Reason reason);

signals:
    // The power-off has begun: no sleep may start or go on from here.
    void poweringOffStarted();

public:
    // Ends the running application and everything it started, as at the
    // launcher's own end: SIGTERM to its process group, the grace period
    // (kApplicationGraceMs) to save and go, then SIGKILL to whatever is
    // left; what earlier applications left behind is finished off as well.
    // Blocks the calling thread for the grace period at most (plus a moment
    // for the killed to go). The list comes back through finished(), as at
    // any end of an application. Does nothing when nothing runs.
    void endApplication();

    // The grace period of endApplication() and of what an application
    // leaves behind when it ends by itself; tests shorten it.
    static const int kApplicationGraceMs = 2000;
    void setApplicationGracePeriod(int ms) { terminator.setGracePeriod(ms); }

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
    void onProcessError(QProcess::ProcessError error);
    void onReadyReadStandardError();
    void onReadyReadStandardOutput();
    void on_btnSettings_clicked();
    void on_btnExit_clicked();
    void on_btnNext_clicked();
    void onBatteryCritical(int level);

private:
    void runPowerOffScript();
    void loadCatalogue();
    void launch(const QString& name);
    void applyOrientation();
    void takeInputBack();

    // The application leads a process group of its own, so that it can be
    // ended with everything it started.
    ScriptProcess process;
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
    // The process group of the application started last; it outlives the
    // application's own end when the application leaves programs running.
    qint64 applicationGroup;
    GroupTerminator terminator;
    // The running application let go of the input devices ("c-") and has
    // not taken them back ("c+") yet.
    bool inputLent;
    // endApplication() is at work: the end it causes is no fault to report.
    bool endingApplication;
    BatteryMonitor monitor;
    bool poweringOff;
    // The front light state went to the settings on the way to power-off;
    // storing it again at the end would store the light switched off.
    bool lightStored;
    PowerOffScreen* powerOffScreen;
    // On the list page, unless "status_line" is 0; owned by the page.
    StatusLine* statusLine;
};

extern Widget* g_pMainWindow;
