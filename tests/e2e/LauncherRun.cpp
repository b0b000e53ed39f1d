/*
 * Starts the launcher without a screen on a temporary root folder, gathers what it prints and runs
 * launcherctl against it. A test first puts its files in place with write() and makeFifo(), then
 * calls start(), which does not wait for the launcher to be ready. After that it can poll count()
 * and collect the exit code with waitForExit().
 */
#include "LauncherRun.h"

#include "OrphanReaper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

LauncherRun::LauncherRun(const QString& subfolder)
    : root_(subfolder.isEmpty() ? tmp_.path() : tmp_.path() + '/' + subfolder)
{
    QDir().mkpath(root_);
    OrphanReaper::adopt();
}

LauncherRun::~LauncherRun()
{
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.kill();
        launcher_.waitForFinished(kWait);
    }
    OrphanReaper::endAll();
}

bool LauncherRun::write(const QString& relative, const QByteArray& content, bool executable)
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    QFile f(path(relative));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return !executable || f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

bool LauncherRun::makeFifo(const QString& relative)
{
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    return ::mkfifo(QFile::encodeName(path(relative)).constData(), 0600) == 0;
}

QByteArray LauncherRun::read(const QString& relative) const
{
    QFile f(path(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void LauncherRun::start(const QProcessEnvironment& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inserted before the fixed values, so extra cannot change the platform, the root folder or
    // the pipes.
    env.insert(extra);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUILLWORKS_ROOT", root_);
    env.insert("QUILLWORKS_FIFO1", commandPipe());
    env.insert("QUILLWORKS_FIFO2", path("launcher.out"));
    launcher_.setProcessEnvironment(env);
    launcher_.setProcessChannelMode(QProcess::MergedChannels);
    launcher_.start(LAUNCHER_PATH, QStringList());
}

QByteArray LauncherRun::output()
{
    // readAll() returns only what is new since the last call, so the parts are joined here and
    // count() searches the whole output.
    output_ += launcher_.readAll();
    return output_;
}

int LauncherRun::waitForExit()
{
    if (!launcher_.waitForFinished(kWait))
        return -1;
    output();
    return launcher_.exitStatus() == QProcess::NormalExit ? launcher_.exitCode() : -1;
}

int LauncherRun::ctl(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUILLWORKS_FIFO1", commandPipe());
    env.insert("QUILLWORKS_FIFO2", path("launcher.out"));
    return runCtl(env, args);
}

int LauncherRun::ctlRoot(const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the root folder is set; the two pipe variables stay as the test process has them.
    env.insert("QUILLWORKS_ROOT", root_);
    return runCtl(env, args);
}

int LauncherRun::runCtl(const QProcessEnvironment& env, const QStringList& args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(LAUNCHERCTL_PATH, args);
    if (!p.waitForFinished(kWait))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
