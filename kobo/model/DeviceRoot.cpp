/*
 * Builds paths below a root taken from the environment; findFirst() also resolves a pattern in the
 * last component.
 */
#include "DeviceRoot.h"

#include <QDir>
#include <QFileInfo>

QString DeviceRoot::root()
{
    QString r = qEnvironmentVariable("QUILLWORKS_DEVICE_ROOT");
    // Removes repeated slashes too: "/tmp/x//" becomes "/tmp/x", and "/" becomes empty.
    while (r.endsWith(QLatin1Char('/')))
        r.chop(1);
    return r;
}

QString DeviceRoot::path(const char* devicePath)
{
    return root() + QString::fromUtf8(devicePath);
}

QString DeviceRoot::findFirst(const char* devicePath)
{
    const QString full = path(devicePath);
    const int slash = full.lastIndexOf(QLatin1Char('/'));
    const QString name = full.mid(slash + 1);
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return QFileInfo::exists(full) ? full : QString();
    const QDir dir(slash > 0 ? full.left(slash) : QStringLiteral("/"));
    // QDir::System lets device nodes and pipes match; sorting by name makes the first match
    // predictable.
    const QStringList matches =
        dir.entryList(QStringList(name), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (matches.isEmpty())
        return QString();
    return dir.filePath(matches.first());
}
