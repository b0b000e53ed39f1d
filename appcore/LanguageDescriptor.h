#pragma once

#include "AppCoreGlobal.h"
#include "Factory.h"
#include <QString>

// One language the launcher ships: "en" first, then one per translation.
struct LanguageDescriptor
{
    QString code; // "en", "de", ...
    QString name; // shown in the language dialog, in the language itself
};

// Fills Factory<LanguageDescriptor>::instance()->items once: English, then
// every translation compiled into the program (":/i18n/<app>_<code>.qm").
APPCORE_EXPORT void register_languages();
// Installs the translator of items[index] (none for English), replacing the
// one installed before; Qt then sends every widget a LanguageChange event.
// An index out of range is ignored.
APPCORE_EXPORT void apply_language(int index);
