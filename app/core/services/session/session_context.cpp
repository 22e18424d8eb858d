#include "services/session/session_context.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "services/company/company_service.h"
#include "services/log.h"
#include "services/permissions/member_access_check.h"
#include "services/permissions/member_permission_service.h"

namespace {

QPointer<SessionContext> s_current;

} // namespace

SessionContext::SessionContext(BackendClient &client, QObject *parent)
    : QObject(parent)
    , m_client(&client)
    , m_companies(std::make_shared<CompanyService>(client))
    , m_permissions(std::make_shared<MemberPermissionService>(client))
{
}

SessionContext::SessionContext(std::optional<Company> company, std::optional<MemberPermission> permission,
                               QObject *parent)
    : QObject(parent)
    , m_company(std::move(company))
    , m_permission(std::move(permission))
{
}

SessionContext::~SessionContext() = default;

SessionContext *SessionContext::current()
{
    if (s_current)
        return s_current;
    // Without a root view (a page shown on its own) one context over the process-wide
    // client serves; it lives as long as that client.
    static QPointer<SessionContext> fallback;
    if (!fallback && BackendClient::isInitialized())
        fallback = new SessionContext(BackendClient::instance(), &BackendClient::instance());
    return fallback;
}

void SessionContext::setCurrent(SessionContext *context)
{
    s_current = context;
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

void SessionContext::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

void SessionContext::clear()
{
    ++m_generation;
    const bool wasEmpty = !m_userId && !m_company && !m_permission && !m_loading;
    m_userId.reset();
    m_company.reset();
    m_permission.reset();
    m_loading = false;
    if (!wasEmpty)
        emit changed();
}

QCoro::Task<> SessionContext::reload()
{
    const QPointer<SessionContext> self(this);
    if (!m_client)
        co_return;
    const std::optional<User> user = m_client->currentUser();
    if (!user) {
        clear();
        co_return;
    }
    const quint64 generation = ++m_generation;
    const std::shared_ptr<CompanyService> companies = m_companies;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    setLoading(true);
    try {
        std::optional<Company> company = co_await companies->getCurrentCompany();
        if (!self || generation != m_generation)
            co_return;
        std::optional<MemberPermission> permission;
        if (company) {
            const QString companyId = company->id();
            const QString role = company->role();
            permission = co_await permissions->getCurrentPermission(companyId, role);
            if (!self || generation != m_generation)
                co_return;
        }
        m_userId = user->id;
        m_company = std::move(company);
        m_permission = std::move(permission);
        m_loading = false;
        emit changed();
    } catch (...) {
        if (self && generation == m_generation)
            setLoading(false);
        throw;
    }
}

QCoro::Task<std::optional<Company>> SessionContext::refreshCompany()
{
    const QPointer<SessionContext> self(this);
    if (!m_client)
        co_return m_company;
    const std::shared_ptr<CompanyService> companies = m_companies;
    std::optional<Company> company = co_await companies->getCurrentCompany();
    if (self && company != m_company) {
        // Another company, role or name: the rights read before may no longer hold.
        try {
            co_await reload();
        } catch (const std::exception &error) {
            // The fresh company is still the answer; the rights follow at the next reload.
            qCWarning(lcSession).noquote() << "rights not reloaded after a company change:" << logText(error);
        }
    }
    co_return company;
}

QCoro::Task<MemberAccessStatus> SessionContext::accessStatus(QString capability)
{
    const QPointer<BackendClient> client = m_client;
    std::optional<Company> company;
    try {
        company = co_await refreshCompany();
    } catch (const std::exception &error) {
        qCWarning(lcSession).noquote() << "current company not read for an access check:" << logText(error);
        co_return MemberAccessStatus::unavailable;
    }
    if (!company || !client)
        co_return MemberAccessStatus::unavailable;
    const QString companyId = company->id();
    co_return co_await ::accessStatus(*client, companyId, capability);
}

QCoro::Task<> SessionContext::signOutThisDevice()
{
    co_await BackendClient::instance().signOut(SignOutScope::local);
}
