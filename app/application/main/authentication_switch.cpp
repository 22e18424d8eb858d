#include "main/authentication_switch.h"

#include "main/authenticated_home.h"
#include "main/password_recovery_flag.h"
#include "pages/signin/login_page.h"
#include "pages/signin/password_recovery_page.h"
#include "pages/signin/recovery_link_page.h"
#include "screen/discard_later.h"
#include "theme/morvane_theme.h"

#include <QVBoxLayout>

AuthenticationSwitch::AuthenticationSwitch(BackendConfiguration configuration, QWidget *parent)
    : QWidget(parent)
    , m_configuration(std::move(configuration))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("AuthenticationSwitch"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void AuthenticationSwitch::update(std::optional<AuthChangeEvent> latestEvent, const std::optional<Session> &session)
{
    const bool recovery = latestEvent == AuthChangeEvent::passwordRecovery || PasswordRecoveryFlag::isSet();
    Screen screen = Screen::Login;
    QString userId;
    if (recovery)
        screen = session ? Screen::PasswordRecovery : Screen::RecoveryLink;
    else if (session)
        screen = Screen::Home;
    if (session)
        userId = session->user.id;
    if (screen == m_screen && (screen != Screen::Home || userId == m_userId))
        return;

    // The sign-out that brought us here may still be running inside a button of the old page.
    discardLater(m_current.data());
    // Built in place: a page moved in once built would have every child styled again for its
    // new parent (the application's style sheet makes any move do that).
    QWidget *next = nullptr;
    switch (screen) {
    case Screen::PasswordRecovery:
        next = new PasswordRecoveryPage(this);
        break;
    case Screen::RecoveryLink:
        next = new RecoveryLinkPage(this);
        break;
    case Screen::Home:
        next = new AuthenticatedHome(nullptr, this);
        break;
    case Screen::Login:
    case Screen::None:
        next = new LoginPage(m_configuration, this);
        break;
    }
    m_screen = screen;
    m_userId = userId;
    m_current = next;
    m_layout->addWidget(next);
    next->show();
    // A new sign-in page styles itself dark before its children exist; styling it again here
    // would polish every child a second time at start-up.
}

void AuthenticationSwitch::reapplyTheme()
{
    if (m_screen != Screen::Login || !m_current)
        return;
    MorvaneTheme::dark().applyTo(m_current);
}
