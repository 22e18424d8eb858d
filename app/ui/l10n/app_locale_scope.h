#pragma once

class AppLocaleController;
class QObject;

// Makes one AppLocaleController the process-wide current one for as long as
// the scope lives (the root view holds it; a test may hold its own). Scopes
// nest: destroying one restores the controller that was current before it.
class AppLocaleScope final
{
public:
    explicit AppLocaleScope(AppLocaleController *controller);
    ~AppLocaleScope();
    AppLocaleScope(const AppLocaleScope &) = delete;
    AppLocaleScope &operator=(const AppLocaleScope &) = delete;

    // The current controller. `caller` is the asking widget: it is told of
    // every change through QEvent::LanguageChange. Throws StateException when
    // no scope exists.
    static AppLocaleController &of(const QObject *caller = nullptr);
    // The current controller or nullptr.
    static AppLocaleController *current();

private:
    AppLocaleController *m_previous;
};
