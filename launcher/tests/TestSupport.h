#pragma once

// Helpers every launcher test program may use: files and scripts in the root
// folder the program runs on, fresh settings, and the log since a mark.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "Config.h"
#include "Log.h"
#include "Platform.h"
#include "SimulatedPlatform.h"

namespace testsupport {

inline QString rootDir()
{
    return Platform::get()->rootDir();
}

// Writes bytes to path, making its folder first; false on any failure.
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

// Writes dir/name, a shell script with body after the shell line, executable
// unless told otherwise; returns its path, empty on failure.
inline QString writeScript(const QString& dir, const QString& name, const QByteArray& body, bool executable = true)
{
    const QString path = dir + "/" + name;
    if (!writeFile(path, "#!/bin/sh\n" + body))
        return QString();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        perms |= QFile::ExeOwner;
    return QFile::setPermissions(path, perms) ? path : QString();
}

// Fresh settings, with a language chosen so that no language dialog comes up
// and without autorun; the simulated device back at its start.
inline void resetSettings()
{
    QFile::remove(g_pConfig->fileName());
    g_pConfig->writeInt("lang", 0);
    g_pLog->level = 2;
    SimulatedPlatform::reset();
}

// Marks the end of the log so that a test reads only what came after.
class LogMark
{
public:
    LogMark() : size_(QFileInfo(g_pLog->fileName()).size()) {}

    // The log text written since the mark (also across one rotation).
    QByteArray text() const
    {
        const QByteArray current = readFile(g_pLog->fileName());
        if (current.size() >= size_)
            return current.mid(int(size_));
        return readFile(g_pLog->fileName() + ".1").mid(int(size_)) + current;
    }

    // The lines since the mark that contain needle, each from needle on.
    QList<QByteArray> lines(const QByteArray& needle) const
    {
        QList<QByteArray> found;
        for (const QByteArray& line : text().split('\n')) {
            const int at = line.indexOf(needle);
            if (at >= 0)
                found << line.mid(at);
        }
        return found;
    }

    // The lines since the mark without their time stamps.
    QStringList messages() const
    {
        static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
        QStringList out;
        for (const QByteArray& line : text().split('\n'))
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

} // namespace testsupport
