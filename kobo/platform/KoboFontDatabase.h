#pragma once

#include <QStringList>
#include <QtFontDatabaseSupport/private/qfreetypefontdatabase_p.h>

// The font files of one folder ($QT_QPA_FONTDIR), read with FreeType alone:
// no fontconfig set-up to parse and no font cache to build, which on the
// device would be rebuilt after every boot. The plugin uses it when the
// folder is named, fontconfig otherwise.
class KoboFontDatabase : public QFreeTypeFontDatabase
{
public:
    // The folder's font files, as Qt's own FreeType database takes them.
    void populateFontDatabase() override;
    // A sans-serif family of the folder: Qt's own default (Helvetica) is
    // rarely there.
    QFont defaultFont() const override;
    // The folder's other families, the default first: characters a font
    // lacks are looked for there.
    QStringList fallbacksForFamily(const QString& family, QFont::Style style, QFont::StyleHint styleHint,
                                   QChar::Script script) const override;

private:
    QString defaultFamily() const;

    QStringList families_;
};
