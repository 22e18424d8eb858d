#pragma once

#include "backend_client/auth_options.h"
#include "backend_client/session.h"
#include "models/configuration/backend_configuration.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

// Decides between the sign-in page, the recovery pages and the signed-in home
// from the latest authentication event and the current session. The same
// screen is kept while the decision does not change, so the signed-in home
// lives as long as its session.
class AuthenticationSwitch final : public QWidget
{
    Q_OBJECT

public:
    explicit AuthenticationSwitch(BackendConfiguration configuration, QWidget *parent = nullptr);

    void update(std::optional<AuthChangeEvent> latestEvent, const std::optional<Session> &session);
    // The sign-in page keeps the dark theme whatever the setting; called after the app's theme changed.
    void reapplyTheme();

    QWidget *current() const { return m_current; }

private:
    enum class Screen
    {
        None,
        Login,
        RecoveryLink,
        PasswordRecovery,
        Home
    };

    BackendConfiguration m_configuration;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_current;
    Screen m_screen = Screen::None;
    QString m_userId;
};
