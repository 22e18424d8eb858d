#include "theme/app_theme_scope.h"

#include "utils/app_exception.h"

namespace {
AppThemeController *g_current = nullptr;
}

AppThemeScope::AppThemeScope(AppThemeController *controller) : m_previous(g_current)
{
    g_current = controller;
}

AppThemeScope::~AppThemeScope()
{
    g_current = m_previous;
}

AppThemeController &AppThemeScope::of(const QObject *)
{
    if (!g_current)
        throw StateException(QStringLiteral("Nessun tema impostato."));
    return *g_current;
}

AppThemeController *AppThemeScope::current()
{
    return g_current;
}
