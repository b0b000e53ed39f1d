#pragma once

// What the sleep handling tests share: the root folder of the test program,
// suspend scripts written into it, the log since a mark, and a fresh state
// machine and device for every test.

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

#include "Config.h"
#include "Log.h"
#include "Platform.h"
#include "SimulatedPlatform.h"
#include "SuspendManager.h"

namespace sleepfx {

inline QString rootDir()
{
    return Platform::get()->rootDir();
}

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

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// <root>/suspend.sh with body after the shell line and the line that records
// the start; executable unless told otherwise.
inline bool writeSuspendScript(const QByteArray& body, bool executable = true)
{
    const QByteArray script = "#!/bin/sh\nREC='" + QFile::encodeName(recordPath()) + "'\n"
                              "echo \"start $$\" >> \"$REC\"\n" + body;
    if (!writeFile(scriptPath(), script))
        return false;
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        perms |= QFile::ExeOwner;
    return QFile::setPermissions(scriptPath(), perms);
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

// Marks the end of the log; messages() gives what came after, without the
// time stamps.
class LogTail
{
public:
    LogTail() : size_(QFileInfo(g_pLog->fileName()).size()) {}

    QStringList messages() const
    {
        QByteArray text = readFile(g_pLog->fileName());
        if (text.size() >= size_)
            text = text.mid(int(size_));
        else // rotated once since the mark
            text = readFile(g_pLog->fileName() + ".1").mid(int(size_)) + text;
        static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
        QStringList out;
        for (const QByteArray& line : text.split('\n'))
            if (!line.isEmpty())
                out << QString::fromLatin1(line).remove(stamp);
        return out;
    }

    // Only the messages that start with one of the prefixes.
    QStringList messages(const QStringList& prefixes) const
    {
        QStringList out;
        for (const QString& m : messages())
            for (const QString& p : prefixes)
                if (m.startsWith(p)) {
                    out << m;
                    break;
                }
        return out;
    }

    bool contains(const QString& message) const { return messages().contains(message); }

private:
    qint64 size_;
};

// The log lines of sleep handling, without those of other parts.
inline QStringList sleepLines(const LogTail& tail)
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
    QFile::remove(g_pConfig->fileName());
    g_pConfig->writeInt("lang", 0);
    g_pLog->level = 2;
    SimulatedPlatform::reset();
    for (const char* name : {"sleep", "w"})
        QDir(rootDir() + "/" + name).removeRecursively();
    for (const char* name : {"suspend.sh", "record.txt", "current_cover.txt", "stop"})
        QFile::remove(rootDir() + "/" + name);
}

} // namespace sleepfx
