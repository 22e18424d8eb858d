/*
 * Lets a page choose among texts it carries itself: shownLanguage() gives the code and
 * pickLanguage() the matching text.
 */
#include "l10n/shown_language.h"

#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"

QString shownLanguage(const QObject *caller)
{
    // Tested first because of() throws when there is no current controller.
    return AppLocaleScope::current() ? AppLocaleScope::of(caller).languageCode() : QStringLiteral("it");
}

QString pickLanguage(const QString &languageCode, const QString &it, const QString &en, const QString &fr,
                     const QString &de, const QString &other)
{
    if (languageCode == u"it")
        return it;
    if (languageCode == u"en")
        return en;
    if (languageCode == u"fr")
        return fr;
    if (languageCode == u"de")
        return de;
    return other;
}
