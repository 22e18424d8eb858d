#include "services/session/session_context.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "backend_client/signal_wait.h"
#include "services/company/company_service.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/platform/platform_access_service.h"
#include "services/log.h"
#include "services/permissions/member_access_check.h"
#include "services/permissions/member_permission_service.h"


namespace {

QPointer<SessionContext> s_current;
// The context over the process-wide client that serves while no root view has set its own.
QPointer<SessionContext> s_fallback;

QString sessionKeyOf(const Session &session)
{
    return session.user.id + QLatin1Char('/') + session.sessionId();
}

void logFailure(const char *what, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << what << logText(error);
    } catch (...) {
        qCWarning(lcSession).noquote() << what << "unknown failure";
    }
}

} // namespace

SessionContext::SessionContext(BackendClient &client, QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_companies(std::make_shared<CompanyService>(client))
    , m_permissions(std::make_shared<MemberPermissionService>(client))
    , m_platformAccess(std::make_shared<PlatformAccessService>(client, BackendConfigurationService()))
{
    connect(&client, &BackendClient::authStateChanged, this, &SessionContext::onAuthStateChanged);
    if (const std::optional<Session> session = client.currentSession())
        begin(*session);
}

SessionContext::SessionContext(std::optional<Company> company, std::optional<MemberPermission> permission,
                               QObject *parent)
    : QObject(parent)
    , m_state(company ? State::Member : State::Contact)
    , m_company(std::move(company))
    , m_permission(std::move(permission))
    , m_approvedCompanyId(m_company ? std::optional<QString>(m_company->id()) : std::nullopt)
{
}

SessionContext::~SessionContext() = default;

SessionContext *SessionContext::current()
{
    if (s_current)
        return s_current;
    // Without a root view (a page shown on its own) one context over the process-wide client
    // serves; it lives as long as that client.
    if (!s_fallback && BackendClient::isInitialized())
        s_fallback = new SessionContext(BackendClient::instance(), &BackendClient::instance());
    return s_fallback;
}

void SessionContext::setCurrent(SessionContext *context)
{
    s_current = context;
    // Two contexts would each read the company at every sign-in.
    if (context && s_fallback && s_fallback != context)
        delete s_fallback.data();
}

std::optional<User> SessionContext::user() const
{
    if (m_client)
        return m_client->currentUser();
    if (BackendClient::isInitialized())
        return BackendClient::instance().currentUser();
    return std::nullopt;
}

QString SessionContext::role() const
{
    return m_company ? m_company->role() : QString();
}

bool SessionContext::isAdministrator() const
{
    return m_company && m_company->isAdministrator();
}

bool SessionContext::grants(const QString &capability) const
{
    return m_permission && m_permission->grants(capability);
}

bool SessionContext::isDeviceApproved() const
{
    return m_company && m_approvedCompanyId == m_company->id();
}

void SessionContext::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void SessionContext::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

SessionContext::State SessionContext::settledStateFor(const std::optional<Company> &company) const
{
    if (m_state == State::Operator)
        return State::Operator;
    if (!company)
        return State::Contact;
    return m_approvedCompanyId == company->id() ? State::Member : State::AwaitingDevice;
}

void SessionContext::onAuthStateChanged(AuthChangeEvent event, const std::optional<Session> &session)
{
    if (!session) {
        signOut();
        return;
    }
    if (sessionKeyOf(*session) == m_sessionKey) {
        // A refreshed token or the user's own data of the same sign-in: nothing to read again.
        if (event == AuthChangeEvent::userUpdated)
            emit changed();
        return;
    }
    begin(*session);
}

void SessionContext::signOut()
{
    if (m_state == State::SignedOut && m_sessionKey.isEmpty())
        return;
    ++m_generation;
    m_sessionKey.clear();
    m_userId.reset();
    m_company.reset();
    m_permission.reset();
    m_approvedCompanyId.reset();
    m_failure = nullptr;
    const bool wasLoading = std::exchange(m_loading, false);
    setState(State::SignedOut);
    emit changed();
    if (wasLoading)
        emit loadEnded();
}

void SessionContext::begin(const Session &session)
{
    const quint64 generation = ++m_generation;
    m_sessionKey = sessionKeyOf(session);
    m_userId = session.user.id;
    m_company.reset();
    m_permission.reset();
    m_approvedCompanyId.reset();
    m_failure = nullptr;
    m_invitationsAsked = false;
    m_loading = true;
    // Another account's services stop before anything of the new one is read.
    if (m_state == State::Resolving)
        setState(State::SignedOut);
    setState(State::Resolving);
    emit changed();
    resolve(generation);
}

QCoro::Task<> SessionContext::resolve(quint64 generation)
{
    const QPointer<SessionContext> self(this);
    const std::shared_ptr<PlatformAccessService> platformAccess = m_platformAccess;
    const std::shared_ptr<CompanyService> companies = m_companies;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    const auto overtaken = [&self, generation] { return !self || generation != self->m_generation; };
    try {
        auto asking = platformAccess->isDeveloper();
        const bool operatorAccount = co_await std::move(asking);
        if (overtaken())
            co_return;
        if (operatorAccount) {
            m_loading = false;
            setState(State::Operator);
            emit changed();
            emit loadEnded();
            co_return;
        }
        // Asked once per sign-in, not again at a retry.
        const InvitationPrompt prompt = m_invitationsAsked ? InvitationPrompt() : m_invitationPrompt;
        m_invitationsAsked = true;
        if (prompt) {
            // Before the company is read: an accepted invitation is the company that opens.
            try {
                auto prompting = prompt();
                co_await std::move(prompting);
            } catch (const std::exception &error) {
                qCWarning(lcSession).noquote() << "pending invitations not asked:" << logText(error);
            }
            if (overtaken())
                co_return;
        }
        auto finding = companies->getCurrentCompany();
        std::optional<Company> company = co_await std::move(finding);
        if (overtaken())
            co_return;
        std::optional<MemberPermission> permission;
        if (company) {
            const QString companyId = company->id();
            const QString role = company->role();
            auto reading = permissions->getCurrentPermission(companyId, role);
            permission = co_await std::move(reading);
            if (overtaken())
                co_return;
        }
        m_loading = false;
        commit(std::move(company), std::move(permission));
        emit loadEnded();
    } catch (...) {
        if (overtaken())
            co_return;
        m_failure = std::current_exception();
        logFailure("session not resolved:", m_failure);
        m_loading = false;
        emit changed();
        emit loadEnded();
    }
}

void SessionContext::commit(std::optional<Company> company, std::optional<MemberPermission> permission)
{
    const std::optional<QString> before = m_company ? std::optional<QString>(m_company->id()) : std::nullopt;
    const std::optional<QString> after = company ? std::optional<QString>(company->id()) : std::nullopt;
    if (before != after)
        m_approvedCompanyId.reset(); // the device is approved company by company
    m_company = std::move(company);
    m_permission = std::move(permission);
    m_failure = nullptr;
    setState(settledStateFor(m_company));
    emit changed();
}

QCoro::Task<> SessionContext::ready()
{
    const QPointer<SessionContext> self(this);
    while (m_loading) {
        // Ends too when a window closes mid-load; the wait wakes queued, so another load may
        // have begun meanwhile.
        auto ending = signalOrEnd(this, &SessionContext::loadEnded);
        co_await std::move(ending);
        if (!self)
            co_return;
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
}

QCoro::Task<> SessionContext::reload()
{
    const QPointer<SessionContext> self(this);
    if (!m_client || m_sessionKey.isEmpty() || m_state == State::Operator)
        co_return;
    if (m_state == State::Resolving && m_loading) {
        // The sign-in's own resolution is still running (perhaps asking about invitations).
        auto waiting = ready();
        co_await std::move(waiting);
        co_return;
    }
    const quint64 generation = ++m_generation;
    if (m_state == State::Resolving) {
        // The sign-in's own resolution failed or runs: read it all again.
        m_failure = nullptr;
        setLoading(true);
        auto resolving = resolve(generation);
        co_await std::move(resolving);
        if (self && generation == m_generation && m_failure)
            std::rethrow_exception(m_failure);
        co_return;
    }
    const std::shared_ptr<CompanyService> companies = m_companies;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    setLoading(true);
    try {
        auto finding = companies->getCurrentCompany();
        std::optional<Company> company = co_await std::move(finding);
        if (!self || generation != m_generation)
            co_return;
        std::optional<MemberPermission> permission;
        if (company) {
            const QString companyId = company->id();
            const QString role = company->role();
            auto reading = permissions->getCurrentPermission(companyId, role);
            permission = co_await std::move(reading);
            if (!self || generation != m_generation)
                co_return;
        }
        m_loading = false;
        commit(std::move(company), std::move(permission));
        emit loadEnded();
    } catch (...) {
        if (self && generation == m_generation) {
            setLoading(false);
            emit loadEnded();
        }
        throw;
    }
}

QCoro::Task<std::optional<Company>> SessionContext::refreshCompany()
{
    const QPointer<SessionContext> self(this);
    bool fresh = false; // read by a load that ended just now
    if (m_client && m_loading) {
        try {
            auto waiting = ready();
            co_await std::move(waiting);
            fresh = true;
        } catch (const std::exception &) {
            // Failed: read again below.
        }
    }
    if (self && m_client && m_state == State::Resolving && !m_loading) {
        // A failed sign-in: read it all again; a failure reaches the caller.
        auto reloading = reload();
        co_await std::move(reloading);
        fresh = true;
    }
    if (!self || !m_client || fresh || m_state == State::Resolving || m_sessionKey.isEmpty()) {
        std::optional<Company> held = self ? m_company : std::nullopt;
        co_return held;
    }
    const quint64 generation = m_generation;
    const std::shared_ptr<CompanyService> companies = m_companies;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    auto finding = companies->getCurrentCompany();
    std::optional<Company> company = co_await std::move(finding);
    std::optional<MemberPermission> permission;
    if (company && self && generation == m_generation) {
        const QString companyId = company->id();
        const QString role = company->role();
        try {
            auto reading = permissions->getCurrentPermission(companyId, role);
            permission = co_await std::move(reading);
        } catch (const std::exception &error) {
            // The fresh company is still the answer; the rights follow at the next refresh.
            qCWarning(lcSession).noquote() << "rights not read again:" << logText(error);
            co_return company;
        }
    }
    // Another company, role or name, or changed rights: every page reading them follows. An
    // operator's session holds no company.
    if (self && generation == m_generation && !m_loading && m_state != State::Operator
        && (company != m_company || permission != m_permission))
        commit(company, permission);
    co_return company;
}

QCoro::Task<MemberAccessStatus> SessionContext::accessStatus(QString capability)
{
    const QPointer<BackendClient> client = m_client;
    std::optional<Company> company;
    try {
        auto refreshing = refreshCompany();
        company = co_await std::move(refreshing);
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << "current company not read for an access check:" << logText(error);
        co_return MemberAccessStatus::unavailable;
    }
    if (!company || !client)
        co_return MemberAccessStatus::unavailable;
    const QString companyId = company->id();
    auto asking = ::accessStatus(*client, companyId, capability);
    co_return co_await std::move(asking);
}

QCoro::Task<MemberPermission> SessionContext::permissionFor(QString companyId, QString role)
{
    const QPointer<SessionContext> self(this);
    if (m_loading) {
        try {
            auto waiting = ready();
            co_await std::move(waiting);
        } catch (const std::exception &) {
            // Read on its own below.
        }
        if (!self) {
            MemberPermissionService reader(BackendClient::instance());
            auto reading = reader.getCurrentPermission(companyId, role);
            co_return co_await std::move(reading);
        }
    }
    const std::optional<User> user = m_client ? m_client->currentUser() : std::nullopt;
    const bool sameUser = !m_client || (user && m_userId == user->id);
    if (sameUser && m_permission && m_company && m_company->id() == companyId && m_company->role() == role) {
        MemberPermission held = *m_permission;
        co_return held;
    }
    const std::shared_ptr<MemberPermissionService> permissions =
        m_permissions ? m_permissions : std::make_shared<MemberPermissionService>(BackendClient::instance());
    auto reading = permissions->getCurrentPermission(companyId, role);
    co_return co_await std::move(reading);
}

QCoro::Task<MemberPermission> SessionContext::currentPermission(QString companyId, QString role,
                                                                BackendClient *client)
{
    BackendClient &over = client ? *client : BackendClient::instance();
    SessionContext *context = current();
    if (context && context->m_client == &over) {
        auto reading = context->permissionFor(companyId, role);
        co_return co_await std::move(reading);
    }
    MemberPermissionService reader(over);
    auto reading = reader.getCurrentPermission(companyId, role);
    co_return co_await std::move(reading);
}

void SessionContext::setDeviceApproved(const QString &companyId, bool approved)
{
    if (!m_company || m_company->id() != companyId)
        return; // an answer for a company this session has left
    m_approvedCompanyId = approved ? std::optional<QString>(companyId) : std::nullopt;
    if (m_state == State::AwaitingDevice && approved)
        setState(State::Member);
    else if (m_state == State::Member && !approved)
        setState(State::AwaitingDevice);
}

QCoro::Task<> SessionContext::signOutThisDevice()
{
    co_await BackendClient::instance().signOut(SignOutScope::local);
}
