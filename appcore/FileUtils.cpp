#include "FileUtils.h"
#include "Platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString str_from_file(const QString& path)
{
    // Only regular files: opening a FIFO or a device here could block.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString get_book_cover_path()
{
    const QString root = Platform::get()->rootDir();
    const QString text = str_from_file(root + QLatin1String("/current_cover.txt"));
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (line.isEmpty())
        return QString();
    return QDir(root).filePath(line);
}
