/*
 * Loads Qt's own catalogue for a language, such as qtbase_de; the caller owns the translator and
 * has to install it.
 */
#include "l10n/toolkit_translations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

std::unique_ptr<QTranslator> toolkitTranslator(const QString &languageCode)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(languageCode), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}
