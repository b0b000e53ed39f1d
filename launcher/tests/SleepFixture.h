#pragma once

// What the sleep handling tests share besides TestSupport.h: suspend scripts
// in the root folder, what they record, pictures, and a fresh state machine,
// device and root folder for every test.

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QtTest>

#include "SuspendManager.h"
#include "TestSupport.h"

namespace sleepfx {

using namespace testsupport;

inline QString scriptPath()
{
    return rootDir() + "/suspend.sh";
}

// Where the test scripts record their starts ("start <pid>") and the
// SIGTERMs they see ("TERM").
inline QString recordPath()
{
    return rootDir() + "/record.txt";
}

// <root>/suspend.sh with body after the shell line and the line that records
// the start; executable unless told otherwise.
inline bool writeSuspendScript(const QByteArray& body, bool executable = true)
{
    const QByteArray script = "REC='" + QFile::encodeName(recordPath())
                              + "'\n"
                                "echo \"start $$\" >> \"$REC\"\n"
                              + body;
    return !writeScript(rootDir(), "suspend.sh", script, executable).isEmpty();
}

// A script that runs until SIGTERM, which it records before it ends.
inline bool writeTerminableScript(const QByteArray& beforeLoop = QByteArray())
{
    return writeSuspendScript("trap 'echo TERM >> \"$REC\"; exit 0' TERM\n" + beforeLoop
                              + "while :; do sleep 0.02; done\n");
}

// The recorded lines with the pid of each start dropped: "start", "TERM".
inline QStringList records()
{
    QStringList out;
    for (const QByteArray& line : readFile(recordPath()).split('\n')) {
        if (line.startsWith("start"))
            out << "start";
        else if (!line.isEmpty())
            out << QString::fromLatin1(line);
    }
    return out;
}

inline QList<qint64> recordedPids()
{
    QList<qint64> pids;
    for (const QByteArray& line : readFile(recordPath()).split('\n'))
        if (line.startsWith("start "))
            pids << line.mid(6).toLongLong();
    return pids;
}

// True when the process is gone and reaped (no zombie left behind).
inline bool processGone(qint64 pid)
{
    return !QFileInfo::exists(QString("/proc/%1").arg(pid));
}

// A solid picture file, for telling pictures apart by colour.
inline bool writeImage(const QString& path, QColor color, QSize size = QSize(4, 4))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image.save(path);
}

// The log lines of sleep handling, without those of other parts.
inline QStringList sleepLines(const LogMark& tail)
{
    return tail.messages({"Power button", "Sleep cover", "Light button", "Change state:", "Screensaver image",
                          "suspend.sh", "Suspending...", "Resumed."});
}

// Counts the hide events a widget gets.
class HideCounter : public QObject
{
public:
    int hides = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide)
            ++hides;
        return false;
    }
};

// A fresh state machine, device, settings and root folder contents.
inline void resetAll()
{
    SuspendManager::cleanup();
    resetSettings();
    for (const char* name : {"sleep", "w"})
        QDir(rootDir() + "/" + name).removeRecursively();
    for (const char* name : {"suspend.sh", "record.txt", "current_cover.txt", "stop"})
        QFile::remove(rootDir() + "/" + name);
}

} // namespace sleepfx
