/*
 * Swaps a global pointer on construction and puts the previous one back on destruction, so scopes
 * must end in reverse order; the controller is not owned and must outlive its scope.
 */
#include "l10n/app_locale_scope.h"

#include "utils/app_exception.h"

namespace {
AppLocaleController *g_currentLocale = nullptr;
}

AppLocaleScope::AppLocaleScope(AppLocaleController *controller)
    : m_previous(g_currentLocale)
{
    g_currentLocale = controller;
}

AppLocaleScope::~AppLocaleScope()
{
    g_currentLocale = m_previous;
}

AppLocaleController &AppLocaleScope::of(const QObject *)
{
    if (!g_currentLocale)
        throw StateException(QStringLiteral("Nessuna lingua impostata."));
    return *g_currentLocale;
}

AppLocaleController *AppLocaleScope::current()
{
    return g_currentLocale;
}
