/*
 * Registers the font files of one folder with Qt and remembers their family names in families_.
 * The default font and the fallback list are both drawn from that list, so they depend on
 * populateFontDatabase having run.
 */
#include "KoboFontDatabase.h"

#include "KoboLog.h"

#include <QDir>
#include <QFile>
#include <QFont>

void KoboFontDatabase::populateFontDatabase()
{
    const QString folder = fontDir();
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.ttf"), QStringLiteral("*.ttc"), QStringLiteral("*.otf"),
                                    QStringLiteral("*.pfa"), QStringLiteral("*.pfb")},
                                   QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        // Several files, such as a regular and a bold, can report the same family; it is kept
        // once, at its first place in file name order.
        for (const QString& family : addTTFile(QByteArray(), QFile::encodeName(file.absoluteFilePath()))) {
            if (!families_.contains(family))
                families_.append(family);
        }
    }
    if (families_.isEmpty())
        KoboLog::write("Fonts: none in %s", QFile::encodeName(folder).constData());
}

QString KoboFontDatabase::defaultFamily() const
{
    for (const QString& family : families_) {
        if (family.contains(QLatin1String("Sans")) && !family.contains(QLatin1String("Mono")))
            return family;
    }
    // Without a proportional sans family, the first one found serves.
    return families_.isEmpty() ? QString() : families_.first();
}

QFont KoboFontDatabase::defaultFont() const
{
    const QString family = defaultFamily();
    // An empty folder leaves the choice to Qt's own default.
    return family.isEmpty() ? QFreeTypeFontDatabase::defaultFont() : QFont(family);
}

QStringList KoboFontDatabase::fallbacksForFamily(const QString& family, QFont::Style, QFont::StyleHint,
                                                 QChar::Script) const
{
    QStringList out;
    const QString first = defaultFamily();
    // The requested family is left out whatever its case: with Mono, Serif and Sans loaded,
    // "serif" gets Sans, then Mono.
    if (!first.isEmpty() && first.compare(family, Qt::CaseInsensitive) != 0)
        out.append(first);
    for (const QString& f : families_) {
        if (f != first && f.compare(family, Qt::CaseInsensitive) != 0)
            out.append(f);
    }
    return out;
}
