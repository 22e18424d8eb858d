/*
 * Keeps the current controller in one process-wide pointer that scopes save and restore without
 * owning it, so they must end in reverse order of creation.
 */
#include "theme/app_theme_scope.h"

#include "utils/app_exception.h"

namespace {
AppThemeController *g_currentTheme = nullptr;
}

AppThemeScope::AppThemeScope(AppThemeController *controller)
    : m_previous(g_currentTheme)
{
    g_currentTheme = controller;
}

AppThemeScope::~AppThemeScope()
{
    g_currentTheme = m_previous;
}

AppThemeController &AppThemeScope::of(const QObject *)
{
    // Also true inside a scope built with a null controller.
    if (!g_currentTheme)
        throw StateException(QStringLiteral("Nessun tema impostato."));
    return *g_currentTheme;
}

AppThemeController *AppThemeScope::current()
{
    return g_currentTheme;
}
