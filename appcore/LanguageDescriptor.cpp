/*
 * Builds the list of languages from the compiled-in translations and switches the application
 * between them. register_languages fills the shared list, and its order fixes the indexes that
 * apply_language takes, so it has to run first. Index 0 is English, which needs no translator.
 */
#include "LanguageDescriptor.h"
#include "AppCoreLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

namespace {

// The translator now installed, owned here; null while English is in use.
QTranslator* pTranslator = nullptr;

QString translationPath(const QString& code)
{
    return QStringLiteral(":/i18n/%1_%2.qm").arg(QCoreApplication::applicationName(), code);
}

} // namespace

void register_languages()
{
    QVector<LanguageDescriptor>& items = Factory<LanguageDescriptor>::instance()->items;
    if (!items.isEmpty())
        return;
    items.append({QStringLiteral("en"), QStringLiteral("English")});

    const QString prefix = QCoreApplication::applicationName() + QLatin1Char('_');
    // Matched by hand, not with a name filter: QDir turns a filter into a
    // regular expression, and compiling one costs the start-up time and
    // memory of the whole regular expression engine.
    const QStringList files = QDir(QStringLiteral(":/i18n/")).entryList(QDir::Files, QDir::Name);
    QStringList codes;
    for (const QString& file : files) {
        if (!file.startsWith(prefix, Qt::CaseInsensitive) || !file.endsWith(QLatin1String(".qm"), Qt::CaseInsensitive))
            continue;
        // The 3 is the length of ".qm". With the application name "app", "app_de.qm" has 9
        // characters and the prefix 4, so 2 characters are taken: "de".
        const QString code = file.mid(prefix.size(), file.size() - prefix.size() - 3);
        if (!code.isEmpty() && code != QLatin1String("en"))
            codes.append(code);
    }
    codes.sort();
    for (const QString& code : qAsConst(codes)) {
        // A code without a native language name is listed by the code itself.
        QString name = QLocale(code).nativeLanguageName();
        if (name.isEmpty())
            name = code;
        else
            name[0] = name.at(0).toUpper();
        items.append({code, name});
    }
}

void apply_language(int index)
{
    const QVector<LanguageDescriptor>& items = Factory<LanguageDescriptor>::instance()->items;
    if (index < 0 || index >= items.size())
        return;

    QTranslator* next = nullptr;
    if (index > 0) {
        next = new QTranslator;
        // Loaded before the old translator is touched, so a failed load leaves the current
        // language in place.
        if (!next->load(translationPath(items.at(index).code))) {
            appcore_log(2, "apply_language: cannot load %s", qPrintable(translationPath(items.at(index).code)));
            delete next;
            return;
        }
    }
    if (pTranslator) {
        QCoreApplication::removeTranslator(pTranslator);
        delete pTranslator;
        pTranslator = nullptr;
    }
    if (next) {
        QCoreApplication::installTranslator(next);
        pTranslator = next;
    }
}
