#pragma once

#include "main/morvane_app.h"
#include "screen/task_scope.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class AppLocaleController;
class AppLocaleScope;
class AppThemeController;
class AppThemeScope;
class BackendConfiguration;
class QVBoxLayout;

// What the entry point hands the runtime at once: a progress page while the
// start-up steps run, then the root view, or a plain Italian error screen
// when a step failed. It owns the language and theme controllers and their
// scopes for the life of the process.
class MorvaneRootView final : public QWidget
{
    Q_OBJECT

public:
    explicit MorvaneRootView(QWidget *parent = nullptr);
    ~MorvaneRootView() override;

    // The start-up steps in their fixed order; never throws, a failure shows the error screen.
    QCoro::Task<> start();

    MorvaneApp *app() const { return m_app; }
    bool failed() const { return m_failed; }

    static inline const QString failureTitle = QStringLiteral("Impossibile avviare Morvane.");

signals:
    void started(); // the root view is shown
    void failedToStart(const QString &detail);

private:
    void showApp(const BackendConfiguration &configuration, std::unique_ptr<AppLocaleController> locale,
                 std::unique_ptr<AppThemeController> theme);
    void showFailure(const QString &detail);
    void setContent(QWidget *content);

    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    // Controllers first: the scopes that point at them go before them.
    std::unique_ptr<AppThemeController> m_themeController;
    std::unique_ptr<AppLocaleController> m_localeController;
    std::unique_ptr<AppThemeScope> m_themeScope;
    std::unique_ptr<AppLocaleScope> m_localeScope;
    QPointer<MorvaneApp> m_app;
    bool m_failed = false;

private:
    TaskScope m_scope; // last: ends the running work first
};
