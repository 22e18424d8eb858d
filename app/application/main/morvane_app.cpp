#include "main/morvane_app.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/app_locale_controller.h"
#include "l10n/toolkit_translations.h"
#include "main/authentication_switch.h"
#include "main/password_recovery_flag.h"
#include "models/company/company.h"
#include "pages/communications/chat_session_service.h"
#include "pages/devices/app_device_access_gate.h"
#include "pages/shell/persistent_navigation_shell.h"
#include "pages/shell/web_session_guard.h"
#include "pages/shell/windows_update_gate.h"
#include "pages/signin/mobile_passkey_offer.h"
#include "pages/signin/registration_page.h"
#include "pages/team/received_invitations_dialog.h"
#include "platform/app_links.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/log.h"
#include "services/notifications/push_session_service.h"
#include "services/safe/safe_session.h"
#include "services/session/auth_service.h"
#include "services/session/presence_session_service.h"
#include "services/session/session_context.h"
#include "services/session/session_services.h"
#include "services/vault/vault_cache_session_service.h"
#include "theme/app_theme_controller.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/log.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <exception>

namespace {

// The same user is still signed in on the session's client.
bool stillSignedIn(const QPointer<SessionContext> &session, const QString &userId)
{
    if (!session)
        return false;
    const std::optional<User> user = session->user();
    return user && user->id == userId;
}

// Not during a password recovery: its session only sets the new password.
QCoro::Task<bool> askInvitations(QPointer<QWidget> parent)
{
    if (!parent || PasswordRecoveryFlag::isSet())
        co_return false;
    auto asking = ReceivedInvitationsDialog::askAfterSignIn(parent);
    co_return co_await std::move(asking);
}

} // namespace

MorvaneApp::MorvaneApp(BackendConfiguration configuration, AppLocaleController &localeController,
                       AppThemeController &themeController, QWidget *parent)
    : QWidget(parent)
    , m_configuration(std::move(configuration))
    , m_localeController(localeController)
    , m_themeController(themeController)
    , m_client(&BackendClient::instance())
    , m_guard(new WebSessionGuard)
    , m_navigator(new Navigator)
    , m_switch(new AuthenticationSwitch(m_configuration))
    , m_messageHost(nullptr)
{
    setObjectName(QStringLiteral("MorvaneApp"));
    setWindowTitle(QStringLiteral("Morvane"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_guard);
    m_navigator->setObjectName(QStringLiteral("rootNavigator"));
    m_navigator->setFirstPage(new WindowsUpdateGate(m_switch));
    m_guard->setChild(m_navigator);
    m_messageHost = new MessageHost(this);
    Navigator::setRoot(m_navigator);
    MessageHost::setRoot(m_messageHost);
    m_session = new SessionContext(*m_client, this);
    SessionContext::setCurrent(m_session);
    // Invitations waiting for this account are asked once per sign-in, before its company is read:
    // an accepted one is the company the application opens.
    m_session->setInvitationPrompt([self = QPointer<QWidget>(this)] { return askInvitations(self); });
    m_services = new SessionServices(*m_session, this);
    m_services->add(std::make_unique<PresenceSessionService>());
    m_services->add(std::make_unique<PushSessionService>());
    m_services->add(std::make_unique<ChatSessionService>());
    m_services->add(std::make_unique<VaultCacheSessionService>());
    m_services->add(std::make_unique<SafeSession>());

    CommunicationsPushService &push = CommunicationsPushService::instance();
    connect(&push, &CommunicationsPushService::opened, this, [this] { openPushCompany(); });
    QTimer::singleShot(0, this, [this] { openPushCompany(); });
    connect(&push, &CommunicationsPushService::notices, this, &MorvaneApp::showLatestNotice);
    connect(m_client, &BackendClient::authStateChanged, this,
            [this](AuthChangeEvent event, const std::optional<Session> &) { onAuthStateChanged(event); });
    try {
        AppLinks &links = Platform::appLinks();
        links.setLinkHandler([self = QPointer<MorvaneApp>(this)](const QUrl &link) {
            if (self)
                self->openAuthLink(link);
        });
        if (const std::optional<QUrl> initial = links.initialLink())
            QTimer::singleShot(0, this, [this, link = *initial] { openAuthLink(link); });
    } catch (const StateException &error) {
        // No link handling on this platform: a recovery link can still be pasted.
        qCInfo(lcPlatform).noquote() << "no app link handling:" << logText(error);
    }

    connect(&m_themeController, &AppThemeController::changed, this, &MorvaneApp::applyTheme);
    connect(&m_localeController, &AppLocaleController::changed, this, &MorvaneApp::applyLanguage);
    applyTheme();
    applyLanguage();
    m_switch->update(m_latestEvent, m_client->currentSession());
    rebuildChrome();
}

MorvaneApp::~MorvaneApp()
{
    if (m_qtTranslator)
        QCoreApplication::removeTranslator(m_qtTranslator.get());
}

void MorvaneApp::onAuthStateChanged(AuthChangeEvent event)
{
    m_latestEvent = event;
    switch (event) {
    case AuthChangeEvent::passwordRecovery:
        PasswordRecoveryFlag::set(true);
        break;
    case AuthChangeEvent::signedIn:
        openPushCompany();
        break;
    case AuthChangeEvent::signedOut: {
        PasswordRecoveryFlag::set(false);
        if (m_messageHost)
            m_messageHost->removeAll();
        const QPointer<Navigator> navigator(m_navigator);
        QTimer::singleShot(0, this, [navigator] {
            if (navigator)
                navigator->popToFirst();
        });
        break;
    }
    default:
        break;
    }
    // The chrome first: moving the navigator re-polishes its pages, and the
    // sign-in page sets its dark palette when it is put in place.
    rebuildChrome();
    const std::optional<Session> session = m_client ? m_client->currentSession() : std::nullopt;
    m_switch->update(m_latestEvent, session);
}

void MorvaneApp::showLatestNotice()
{
    if (!m_client || !m_client->currentSession() || !m_messageHost)
        return;
    m_messageHost->removeAll();
    m_messageHost->showSnackBar(CommunicationsPushService::instance().lastNotice());
}

void MorvaneApp::rebuildChrome()
{
    const std::optional<Session> session = m_client ? m_client->currentSession() : std::nullopt;
    const bool wanted = session && !PasswordRecoveryFlag::isSet();
    const QString userId = wanted ? session->user.id : QString();
    if (wanted == !m_gate.isNull() && userId == m_chromeUserId)
        return;

    // The navigator moves between the chrome and the bare guard; its pages stay.
    if (m_shell)
        m_shell->takeChild(this);
    else
        m_guard->takeChild(this);
    m_guard->setChild(nullptr);
    // The old chrome goes once the event that ended its session has returned.
    m_gate = nullptr;
    m_shell = nullptr;
    m_chromeUserId = userId;
    if (!wanted) {
        m_guard->setChild(m_navigator);
        return;
    }
    auto *shell = new PersistentNavigationShell(m_navigator, nullptr, m_session);
    auto *offer = new MobilePasskeyOffer(userId, m_configuration.url(), shell);
    auto *gate = new AppDeviceAccessGate(userId, {}, offer, nullptr, m_session);
    m_shell = shell;
    m_gate = gate;
    m_guard->setChild(gate);
}

void MorvaneApp::applyTheme()
{
    MorvaneTheme::forMode(m_themeController.mode()).applyToApplication();
    m_switch->reapplyTheme();
}

void MorvaneApp::applyLanguage()
{
    // The toolkit's own texts (standard buttons, context menus) follow the language too.
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (std::unique_ptr<QTranslator> translator = toolkitTranslator(m_localeController.languageCode())) {
        QCoreApplication::installTranslator(translator.get());
        m_qtTranslator = std::move(translator);
    }
}

QCoro::Task<> MorvaneApp::openPushCompany()
{
    const auto self = m_scope.self(this);
    const QPointer<SessionContext> session = m_session;
    if (!m_client || !session)
        co_return;
    const std::optional<User> user = session->user();
    if (!user)
        co_return;
    const QString userId = user->id;
    const std::optional<PushNotice> notice = CommunicationsPushService::instance().takePendingNotification();
    if (!notice)
        co_return;
    try {
        const QString companyId = notice->value(QStringLiteral("companyId"));
        // The session's company, once the sign-in has read it.
        auto waiting = session->ready();
        co_await std::move(waiting);
        if (!self || !session || session->userId() != userId || !stillSignedIn(session, userId))
            co_return;
        const std::optional<Company> company = session->company();
        if (!company || company->id() != companyId)
            co_return;
        QTimer::singleShot(0, self, [self, session, userId, company = *company, notice = *notice] {
            if (!self || !stillSignedIn(session, userId))
                return;
            if (QWidget *page = SectionRegistry::instance().createForNotice(notice, company))
                self->m_navigator->push(page);
        });
    } catch (const std::exception &error) {
        // A notice that cannot be opened is dropped for the user; it stays consumed.
        qCWarning(lcPush).noquote() << "push notice not opened:" << logText(error);
    }
}

QCoro::Task<> MorvaneApp::openInvitationLink()
{
    const auto self = m_scope.self(this);
    const QPointer<SessionContext> session = m_session;
    if (!m_client || !session)
        co_return;
    if (!m_client->currentSession()) {
        // Not signed in: the invited person creates an account of their own (an account that
        // exists signs in instead, with the page's back arrow); the invitation waits for it.
        auto *top = qobject_cast<RegistrationPage *>(m_navigator->currentPage());
        if (!top || top->purpose() != RegistrationPage::Purpose::Invitation) {
            m_navigator->popToFirst();
            m_navigator->push(new RegistrationPage(RegistrationPage::Purpose::Invitation));
        }
        co_return;
    }
    // Signed in: the sign-in's own question may still be on screen; otherwise it is asked now, and
    // an accepted invitation is the company the application opens.
    if (session->isLoading() || findChild<ReceivedInvitationsDialog *>())
        co_return;
    const QString userId = session->userId().value_or(QString());
    auto asking = askInvitations(this);
    const bool accepted = co_await std::move(asking);
    if (!self || !session || !accepted || session->userId() != userId)
        co_return;
    try {
        auto reloading = session->reload();
        co_await std::move(reloading);
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << "company not read after an accepted invitation:" << logText(error);
    }
}

QCoro::Task<> MorvaneApp::openAuthLink(QUrl link)
{
    if (m_client && AuthService::invitationId(link)) {
        auto opening = openInvitationLink();
        co_await std::move(opening);
        co_return;
    }
    if (!m_client || !AuthService::recoveryTokenHash(link))
        co_return;
    const auto self = m_scope.self(this);
    try {
        AuthService auth(*m_client);
        auto opening = auth.openRecoveryLink(link);
        co_await std::move(opening);
    } catch (const std::exception &error) {
        // The user reads one fixed text or the recovery page; the link itself never reaches the log.
        qCInfo(lcSession).noquote() << "recovery link not accepted:" << logText(error);
        if (!self || !m_client)
            co_return;
        if (m_client->currentSession()) {
            m_messageHost->showSnackBar(
                QStringLiteral("Il collegamento non è valido o è scaduto. Richiedi una nuova email di recupero."));
            co_return;
        }
        PasswordRecoveryFlag::set(true);
        rebuildChrome();
        m_switch->update(m_latestEvent, std::nullopt);
    }
}
