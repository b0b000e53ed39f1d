#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One run of the real launcher on the offscreen platform, on a root folder
// of its own in a temporary folder. Whatever the launcher leaves running when
// it is killed comes to the test process and is ended with the run.
class LauncherRun
{
public:
    // The root folder is the temporary folder itself, or a subfolder of it
    // (to give its path a space, say).
    explicit LauncherRun(const QString& subfolder = QString());
    ~LauncherRun();

    QString root() const { return root_; }
    QString path(const QString& relative) const { return root_ + '/' + relative; }
    QString commandPipe() const { return path("launcher.in"); }

    bool write(const QString& relative, const QByteArray& content, bool executable = false);
    bool makeFifo(const QString& relative);
    QByteArray read(const QString& relative) const;

    void start(const QProcessEnvironment& extra = QProcessEnvironment());
    qint64 pid() const { return launcher_.processId(); }
    // What the launcher wrote to stdout and stderr so far (its log lines
    // included, also when the log file cannot be written).
    QByteArray output();
    int count(const QByteArray& text) { return output().count(text); }
    // Exit code, or -1 for a crash or no end within the time.
    int waitForExit();

    // launcherctl with this run's pipes; its exit code.
    int ctl(const QStringList& args);
    // launcherctl with this root folder; its exit code.
    int ctlRoot(const QStringList& args);

    static const int kWait = 30000; // generous: the sanitizer build is slow

private:
    int runCtl(const QProcessEnvironment& env, const QStringList& args);

    QTemporaryDir tmp_;
    QString root_;
    QProcess launcher_;
    QByteArray output_;
};
