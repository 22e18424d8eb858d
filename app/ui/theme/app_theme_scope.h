#pragma once

class AppThemeController;
class QObject;

// Makes one AppThemeController the process-wide current one for as long as the
// scope lives (the root view holds it). Scopes nest: destroying one restores
// the controller that was current before it.
class AppThemeScope final
{
public:
    explicit AppThemeScope(AppThemeController *controller);
    ~AppThemeScope();
    AppThemeScope(const AppThemeScope &) = delete;
    AppThemeScope &operator=(const AppThemeScope &) = delete;

    // The current controller; a caller that draws from it connects to its
    // `changed` signal. Throws StateException when no scope exists.
    static AppThemeController &of(const QObject *caller = nullptr);
    static AppThemeController *current();

private:
    AppThemeController *m_previous;
};
