/*
 * Holds the light/dark choice in memory and mirrors it in the preferences under one key. Both
 * load() and setMode() update m_mode before they emit changed(), so a listener that asks for
 * mode() gets the new value. What setMode() writes is what load() reads back.
 */
#include "theme/app_theme_controller.h"

#include "backend_client/log.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "utils/log.h"

#include <exception>
#include <optional>

AppThemeController::AppThemeController(ThemeMode mode, QObject *parent) : QObject(parent), m_mode(mode) {}

QCoro::Task<> AppThemeController::load()
{
    std::optional<QString> stored;
    try {
        stored = Platform::preferences().getString(preferenceKey);
    } catch (const std::exception &error) {
        qCWarning(lcPlatform).noquote() << "theme choice not read, the dark theme stands in:" << logText(error);
        stored.reset();
    }
    m_mode = stored == QStringLiteral("light") ? ThemeMode::Light : ThemeMode::Dark;
    // Sent even when the mode read equals the one already held, unlike in setMode().
    emit changed();
    co_return;
}

QCoro::Task<> AppThemeController::setMode(ThemeMode mode)
{
    if ((mode != ThemeMode::Light && mode != ThemeMode::Dark) || mode == m_mode)
        co_return;
    m_mode = mode;
    std::exception_ptr failure;
    try {
        Platform::preferences().setString(preferenceKey, mode == ThemeMode::Light ? QStringLiteral("light")
                                                                                  : QStringLiteral("dark"));
    } catch (...) {
        failure = std::current_exception();
    }
    emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> AppThemeController::toggle()
{
    // A failed write in setMode() is rethrown here, with the mode already switched.
    co_await setMode(m_mode == ThemeMode::Dark ? ThemeMode::Light : ThemeMode::Dark);
}
