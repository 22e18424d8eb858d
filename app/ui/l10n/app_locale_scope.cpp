#include "l10n/app_locale_scope.h"

#include "utils/app_exception.h"

namespace {
AppLocaleController *g_current = nullptr;
}

AppLocaleScope::AppLocaleScope(AppLocaleController *controller) : m_previous(g_current)
{
    g_current = controller;
}

AppLocaleScope::~AppLocaleScope()
{
    g_current = m_previous;
}

AppLocaleController &AppLocaleScope::of(const QObject *)
{
    if (!g_current)
        throw StateException(QStringLiteral("Nessuna lingua impostata."));
    return *g_current;
}

AppLocaleController *AppLocaleScope::current()
{
    return g_current;
}
