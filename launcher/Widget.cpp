#include "Widget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTextStream>
#include <climits>

#include "Config.h"
#include "FifoWriter.h"
#include "FileUtils.h"
#include "FrontLight.h"
#include "FrontlightDlg.h"
#include "InputServer.h"
#include "KoboFunctions.h"
#include "LanguageDescriptor.h"
#include "LanguageDlg.h"
#include "Log.h"
#include "Platform.h"
#include "ProcessOutput.h"
#include "ScriptProcess.h"
#include "ScreenManager.h"
#include "SettingsDialog.h"
#include "StatusLine.h"
#include "SuspendManager.h"

Widget* g_pMainWindow = nullptr;

namespace {

// Each "fld" runs its dialog in a nested event loop; a flood of them must not
// nest without end and exhaust the stack.
const int kMaxFrontLightDlgDepth = 4;

// An application that has ended (or was killed) is reaped at once; the
// wait is bounded all the same.
const int kReapWaitMs = 500;

// Longer names are shown cut: laying out a label of megabytes takes seconds,
// and no screen shows more than this anyway.
const int kMaxLabelLength = 256;
const char kNameProperty[] = "catalogueName";

// The first reading is waited for before the list is drawn, so that the
// list does not come up on an empty battery; a read that stalls is not.
const int kFirstReadWaitMs = 1000;
const int kWakeReadWaitMs = 2000;
const int kPowerOffScreenWaitMs = 5000;
const int kPowerOffScriptWaitMs = 30000;

// On the e-ink platform a running application owns the picture: the launcher
// then draws only the windows it raises over it. Other platforms lack the
// function.
void setForeignScreen(bool on)
{
    KoboFunctions::setForeignScreen(on);
    if (!on)
        KoboFunctions::setForeignOwner(0);
}

// The switch, and the e-ink platform that reads it: it draws in this
// process but links nothing of ours, so it is told.
void setFullUpdatesOff()
{
    ScreenManager::instanse()->setDisableFullUpdate(true);
    KoboFunctions::setFullUpdatesOff(true);
}

// A relative program is found in the root folder, wherever that lies (spaces
// in its path included): the root goes in front of the program only, after
// the command line has been split, and the arguments stay as written.
QString programPath(const QString& program)
{
    if (program.startsWith(QLatin1Char('/')))
        return program;
    return Platform::get()->rootDir() + QDir::separator() + program;
}

// The command line as the log shows it: a relative one with the root folder
// in front.
QString commandForLog(const QString& command)
{
    const QStringList words = QProcess::splitCommand(command);
    if (!words.isEmpty() && words.first().startsWith(QLatin1Char('/')))
        return command;
    return Platform::get()->rootDir() + QDir::separator() + command;
}

} // namespace

Widget::Widget(QWidget* parent)
    : QWidget(parent), pipeThread(QFile::decodeName(qgetenv("QUILLWORKS_FIFO1"))),
      fifo2Path(QFile::decodeName(qgetenv("QUILLWORKS_FIFO2"))), notifyEnabled(false), frontLightDlgDepth(0),
      ending(false), applicationGroup(0), terminator(kApplicationGraceMs), inputLent(false), endingApplication(false),
      poweringOff(false), lightStored(false), powerOffScreen(nullptr), statusLine(nullptr)
{
    // Before the form, so that every child, the catalogue buttons too, inherits it.
    QFont f = font();
    f.setPointSize(14);
    setFont(f);

    setupUi(this);
    // The form's style sheet keeps Qt from handing the window's font down to
    // the pages, which uic builds without a parent; give it to them directly.
    for (QWidget* child : findChildren<QWidget*>())
        child->setFont(f);

    executeTimer.setInterval(0);
    executeTimer.setSingleShot(true);
    // Nothing is ever written to an application: a pipe that stays open
    // would leave a program that reads its input waiting for good.
    process.setStandardInputFile(QProcess::nullDevice());

    loadCatalogue();

    batteryTimer.setInterval(1000);
    batteryTimer.start();
    // Queued: a power-off never runs inside a reading's bookkeeping.
    connect(&monitor, SIGNAL(critical(int)), this, SLOT(onBatteryCritical(int)), Qt::QueuedConnection);
    // One reading before the list is drawn (two are needed to power off).
    monitor.readNow(kFirstReadWaitMs);
    if (g_pConfig->readInt("status_line", 1, 0, 1) != 0) {
        statusLine = new StatusLine(btnNext, btnExit, page);
        statusLine->setBattery(monitor.level(), monitor.charging());
        statusLine->showNow();
        connect(&monitor, SIGNAL(changed(int, bool)), statusLine, SLOT(setBattery(int, bool)));
    }

    connect(&executeTimer, SIGNAL(timeout()), this, SLOT(execute()));
    connect(&batteryTimer, SIGNAL(timeout()), this, SLOT(battery()));
    connect(&process, SIGNAL(finished(int, QProcess::ExitStatus)), this, SLOT(finished(int, QProcess::ExitStatus)));
    connect(&process, SIGNAL(readyReadStandardError()), this, SLOT(onReadyReadStandardError()));
    connect(&process, SIGNAL(readyReadStandardOutput()), this, SLOT(onReadyReadStandardOutput()));
    connect(&process, SIGNAL(errorOccurred(QProcess::ProcessError)), this,
            SLOT(onProcessError(QProcess::ProcessError)));
    connect(&pipeThread, SIGNAL(sigPipeMsg(QString)), this, SLOT(pipeMsg(QString)));

    showFullScreen();
    front_light_restore();
    applyOrientation();

    QTimer::singleShot(0, this, SLOT(deferredInit()));
}

Widget::~Widget()
{
    if (!lightStored)
        front_light_store();
    // A running application ends with the window, and so does whatever an
    // earlier one left behind. Its last signals must not reach a window
    // that is half taken down, so cut them off first.
    process.disconnect(this);
    endApplication();
    // The panel keeps its picture: the screen was frozen when it was shown.
    delete powerOffScreen;
}

void Widget::endApplication()
{
    if (process.state() != QProcess::NotRunning) {
        g_pLog->write(2, 0, "Ending the application: %s", QFile::encodeName(process.program()).constData());
        endingApplication = true;
        terminator.end(applicationGroup);
    }
    terminator.finish();
    // The program is reaped only now: that closes the pipes of its output,
    // and a program it started that still writes there (a shell reports the
    // signal that ended its child) would die of SIGPIPE in the middle of
    // saving. One that could not lead a group of its own was not reached
    // through it.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(kReapWaitMs)) {
        process.kill();
        process.waitForFinished(kReapWaitMs);
    }
    endingApplication = false;
}

void Widget::loadCatalogue()
{
    QFile file;
    QPushButton* first = nullptr;
    QPushButton* last = nullptr;

    // A missing or unreadable catalogue simply gives an empty list; so does
    // a FIFO in its place, which would otherwise block the start.
    if (open_regular_file(file, Platform::get()->rootDir() + QDir::separator() + "applications.ini")) {
        QTextStream in(&file);
        QString line;
        while (in.readLineInto(&line)) {
            const QStringList parts = line.split(QLatin1Char('='), Qt::KeepEmptyParts, Qt::CaseSensitive);
            if (parts.size() < 2)
                continue;
            const QString name = parts.at(0).trimmed();
            const QString cmd = parts.at(1).trimmed();

            // Made as the window's child, whose font it takes (the window's
            // style sheet keeps the list from handing its own down); the
            // layout then moves it into the list.
            QPushButton* btn;
            if (name.size() > kMaxLabelLength) {
                btn = new QPushButton(name.left(kMaxLabelLength) + QChar(0x2026), this);
                btn->setProperty(kNameProperty, name);
            } else {
                btn = new QPushButton(name, this);
            }
            if (!first)
                first = btn;
            last = btn;

            // Kept as written: a relative program is resolved at its start.
            applications.insert(name, cmd);

            verticalLayout_3->addWidget(btn);
            connect(btn, &QPushButton::clicked, this, &Widget::button);

            // The line's text costs more than the rest of the entry: only
            // when it is written.
            if (g_pLog->writes(2))
                g_pLog->write(2, 0, "Added: %s -> %s", name.toUtf8().constData(),
                              QFile::encodeName(commandForLog(cmd)).constData());
        }
    }

    if (first) {
        setTabOrder(last, btnSettings);
        setTabOrder(btnSettings, btnExit);
        first->setFocus(Qt::OtherFocusReason);
    }

    verticalLayout_3->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void Widget::applyOrientation()
{
    // Quarter turns: a stored value outside 0..3 (a hand-edited file) falls
    // back to the default rather than reaching the screen.
    int orientation = g_pConfig->readInt("orientation", 0, INT_MIN, INT_MAX);
    if (orientation < 0 || orientation > 3)
        orientation = 0;
    Platform::get()->setOrientation(orientation);
}

void Widget::notifySuspend()
{
    if (process.state() == QProcess::Running && notifyEnabled)
        writeFifoCommand(fifo2Path, "suspend");
}

void Widget::notifyResume()
{
    if (process.state() == QProcess::Running && notifyEnabled)
        writeFifoCommand(fifo2Path, "resume");
}

void Widget::keyReleaseEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Home:
    case Qt::Key_Back: close(); break;
    default: break;
    }
}

void Widget::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (ending)
        return;
    ending = true;
    // Commands already queued behind "exit" (or behind a signal) must not
    // bring up a sleep, a dialog or an application on the way out.
    disconnect(&pipeThread, SIGNAL(sigPipeMsg(QString)), this, SLOT(pipeMsg(QString)));
    // The reader lets go of the pipe and its folder watch on its own thread
    // while the shutdown goes on here, instead of at the window's deletion.
    pipeThread.stop();
    executeTimer.stop();
    command = QString();
    // Qt ends the loop through a queued event once no window is left; a
    // window shown in between would keep the program alive for good.
    if (g_pMainWindow == this)
        QCoreApplication::quit();
}

void Widget::pipeMsg(QString msg)
{
    if (ending || poweringOff) {
        g_pLog->write(2, 0, "Pipe command ignored, the launcher is ending: %s", msg.toUtf8().constData());
        return;
    }
    if (msg == QLatin1String("exit"))
        close();
    else if (msg == QLatin1String("suspend"))
        onSuspendRequest();
    else if (msg == QLatin1String("dfu"))
        setFullUpdatesOff();
    else if (msg == QLatin1String("fld"))
        onFrontLightDlg();
    else if (msg == QLatin1String("flt"))
        front_light_set_on(!front_light_is_on());
    else if (msg == QLatin1String("fl+"))
        front_light_set_level(front_light_get_level() + 1);
    else if (msg == QLatin1String("fl-"))
        front_light_set_level(front_light_get_level() - 1);
    else if (msg == QLatin1String("c-")) {
        InputServer::closeMouse();
        InputServer::closeKeyboard();
        // Lent to the running application until it gives them back or ends.
        inputLent = process.state() != QProcess::NotRunning;
    } else if (msg == QLatin1String("c+")) {
        inputLent = false;
        takeInputBack();
    } else if (msg == QLatin1String("n+"))
        notifyEnabled = true;
}

void Widget::takeInputBack()
{
    InputServer::openMouse();
    InputServer::openKeyboard();
    update();
}

void Widget::button()
{
    // One application at a time; a start already queued counts as well.
    if (process.state() != QProcess::NotRunning || !command.isNull())
        return;
    QPushButton* btn = qobject_cast<QPushButton*>(sender());
    if (!btn)
        return;
    const QVariant name = btn->property(kNameProperty);
    launch(name.isValid() ? name.toString() : btn->text());
}

void Widget::launch(const QString& name)
{
    if (ending || poweringOff)
        return;
    QMap<QString, QString>::const_iterator it = applications.constFind(name);
    if (it == applications.constEnd())
        return;
    command = it.value();
    executeTimer.start();
    // The empty page gets painted before the start blocks the event loop.
    stackedWidget->setCurrentIndex(1);
}

void Widget::execute()
{
    // QProcess cannot start twice: a start that meets a running application
    // is dropped, and that application keeps the empty page.
    if (process.state() != QProcess::NotRunning || ending || poweringOff) {
        command = QString();
        return;
    }

    g_pLog->write(2, 0, "Executing: %s", QFile::encodeName(commandForLog(command)).constData());

    const QVector<LanguageDescriptor>& languages = Factory<LanguageDescriptor>::instance()->items;
    int index = g_pConfig->readInt("lang", 0, INT_MIN, INT_MAX);
    if (index < 0 || index >= languages.size())
        index = 0;
    // English is always the first language; an empty list still gets a code.
    const QString code = languages.isEmpty() ? QStringLiteral("en") : languages.at(index).code;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLWORKS_LNG"), code);
    env.insert(QStringLiteral("QUILLWORKS_LOG"), QString::number(g_pLog->level));
    process.setProcessEnvironment(env);
    setForeignScreen(true);

    QStringList args = QProcess::splitCommand(command);
    const QString program = programPath(args.isEmpty() ? QString() : args.takeFirst());
    // Read only: its standard input is the null device.
    process.start(program, args, QIODevice::ReadOnly);
    applicationGroup = process.processId();
    // Where the screen cannot put back what the launcher drew over the
    // application, it asks this group to draw its picture again.
    KoboFunctions::setForeignOwner(applicationGroup);

    // Each application asks for notices itself; its "n+" can only be read
    // once the event loop runs again, after this.
    notifyEnabled = false;

    if (!process.waitForStarted(30000)) {
        setForeignScreen(false);
        stackedWidget->setCurrentIndex(0);
    }

    command = QString();
}

void Widget::battery()
{
    // On the reader's thread; the reading comes back to the monitor.
    monitor.poll();
}

void Widget::readBatteryAtWake()
{
    // One low reading could be a bad one: a second decides.
    if (monitor.readNow(kWakeReadWaitMs) && monitor.lowReadings() == 1)
        monitor.readNow(kWakeReadWaitMs);
    if (monitor.isCritical())
        onBatteryCritical(monitor.level());
    if (!ending && !poweringOff)
        batteryTimer.start();
}

void Widget::onBatteryCritical(int level)
{
    if (ending || poweringOff)
        return;
    g_pLog->write(2, 0, "Battery critical: %d %%, powering off", level);
    powerOff(PowerOffScreen::rsBatteryEmpty);
}

void Widget::powerOff(PowerOffScreen::Reason reason)
{
    if (ending || poweringOff)
        return;
    poweringOff = true;
    // Nothing new may start on the way: no command, no application.
    disconnect(&pipeThread, SIGNAL(sigPipeMsg(QString)), this, SLOT(pipeMsg(QString)));
    executeTimer.stop();
    command = QString();
    batteryTimer.stop();
    emit poweringOffStarted();

    endApplication();
    // Every other setting was written when it changed.
    front_light_store();
    lightStored = true;

    g_pLog->write(2, 0, "Power-off screen: %s", PowerOffScreen::text(reason).toUtf8().constData());
    powerOffScreen = new PowerOffScreen(reason);
    powerOffScreen->showAndWait(kPowerOffScreenWaitMs);

    runPowerOffScript();
    poweringOff = false;
    close();
}

void Widget::runPowerOffScript()
{
    // Started as suspend.sh is: directly, in a process group of its own,
    // its output in the log.
    const QString path = Platform::get()->rootDir() + QDir::separator() + QStringLiteral("poweroff.sh");
    ScriptProcess script;
    script.start(path, QStringList(), QIODevice::ReadOnly);
    if (!script.waitForStarted(kPowerOffScriptWaitMs)) {
        g_pLog->write(2, 0, "poweroff.sh: is not started");
        g_pLog->write(2, 0, "poweroff.sh: %s", script.errorString().toLatin1().constData());
        return;
    }
    g_pLog->write(2, 0, "poweroff.sh: started");
    if (!script.waitForFinished(kPowerOffScriptWaitMs))
        g_pLog->write(2, 0, "poweroff.sh: still running after %d ms; the launcher ends", kPowerOffScriptWaitMs);
    log_process_output("poweroff.sh", script.readAllStandardOutput());
    log_process_output("poweroff.sh", script.readAllStandardError());
    if (script.state() == QProcess::NotRunning)
        g_pLog->write(2, 0, "poweroff.sh: finished with status %d", script.exitCode());
}

void Widget::onSuspendRequest()
{
    SuspendManager::instanse()->event(SuspendManager::evFifo);
}

void Widget::onFrontLightDlg()
{
    if (frontLightDlgDepth >= kMaxFrontLightDlgDepth) {
        g_pLog->write(2, 0, "fld: dropped, %d front light dialogs are open already", frontLightDlgDepth);
        return;
    }
    ++frontLightDlgDepth;
    FrontlightDlg dlg(this);
    dlg.exec();
    --frontLightDlgDepth;
}

void Widget::deferredInit()
{
    if (ending)
        return;
    int lang = g_pConfig->readInt("lang", -1, INT_MIN, INT_MAX);
    if (lang < 0 || lang >= Factory<LanguageDescriptor>::instance()->items.size()) {
        LanguageDlg dlg(this);
        dlg.exec();
    }

    // The language dialog runs an event loop: the program may have begun
    // to end meanwhile.
    if (ending)
        return;
    QString name = g_pConfig->readQString("autorun", QStringLiteral("Off"));
    if (name != QLatin1String("Off"))
        launch(name);
}

void Widget::finished(int, QProcess::ExitStatus)
{
    // Whatever it left running is ended as well: it would hold the screen
    // and the input devices, unseen.
    if (!endingApplication && GroupTerminator::groupRuns(applicationGroup)) {
        g_pLog->write(2, 0, "The application left programs running: ending them");
        terminator.end(applicationGroup);
    }
    // An application that let go of the input and ended without "c+"
    // (it crashed, or forgot) would leave the device deaf to its buttons.
    if (inputLent) {
        inputLent = false;
        takeInputBack();
        g_pLog->write(2, 0, "Input taken back: the application that let go of it has ended");
    }
    setForeignScreen(false);
    // The application may have turned the screen.
    applyOrientation();
    stackedWidget->setCurrentIndex(0);
}

void Widget::onProcessError(QProcess::ProcessError error)
{
    // Its end through endApplication() shows as a crash to Qt.
    if (error == QProcess::Crashed && endingApplication)
        return;
    const QByteArray program = QFile::encodeName(process.program());
    const QByteArray reason = process.errorString().toLocal8Bit();
    if (error == QProcess::FailedToStart)
        g_pLog->write(2, 0, "Cannot start %s: %s", program.constData(), reason.constData());
    else
        g_pLog->write(2, 0, "Application %s: %s", program.constData(), reason.constData());
}

void Widget::onReadyReadStandardError()
{
    log_process_output("process", process.readAllStandardError());
}

void Widget::onReadyReadStandardOutput()
{
    log_process_output("process", process.readAllStandardOutput());
}

void Widget::on_btnSettings_clicked()
{
    SettingsDialog dlg(this, applications);
    dlg.exec();
}

void Widget::on_btnExit_clicked()
{
    close();
}

void Widget::on_btnNext_clicked()
{
    QScrollBar* bar = scrollArea->verticalScrollBar();
    if (bar->value() == bar->maximum())
        bar->setValue(0);
    else
        bar->setValue(bar->value() + bar->pageStep());
}
