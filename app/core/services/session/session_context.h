#pragma once

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/permissions/member_access_status.h"
#include "models/permissions/member_permission.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class CompanyService;
class MemberPermissionService;

// Who is signed in, in which company, with which role and rights: the one answer every
// page and widget reads instead of asking the backend itself. The root view owns the
// process-wide one and reloads it at every sign-in or company change; reads that must be
// fresh (the feature gate's periodic check) refresh it rather than bypass it.
class SessionContext final : public QObject
{
    Q_OBJECT

public:
    // Over `client`; empty until the first reload.
    explicit SessionContext(BackendClient &client, QObject *parent = nullptr);
    // A fixed answer, for a page opened for a known company (a push notice, a test).
    SessionContext(std::optional<Company> company, std::optional<MemberPermission> permission,
                   QObject *parent = nullptr);
    ~SessionContext() override;

    // The root view's context; null while no root view exists.
    static SessionContext *current();
    static void setCurrent(SessionContext *context);

    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<Company> &company() const { return m_company; }
    const std::optional<MemberPermission> &permission() const { return m_permission; }
    // The role in the current company; empty without one.
    QString role() const;
    // Owner or administrator of the current company.
    bool isAdministrator() const;
    bool isLoading() const { return m_loading; }
    // The right named by a feature key or a module column ("can_view_customers"); false
    // without a permission.
    bool grants(const QString &capability) const;

    // Reads user, company and permission afresh. Without a session or a company the
    // context empties; a failure keeps what an earlier load found and reaches the caller.
    QCoro::Task<> reload();
    // Reads the current company afresh (the membership may have changed since the last
    // reload); the context takes the answer. Failures reach the caller.
    QCoro::Task<std::optional<Company>> refreshCompany();
    // The backend's answer on `capability` for the freshly read current company; never throws.
    QCoro::Task<MemberAccessStatus> accessStatus(QString capability);
    void clear();

    // Ends this device's session on the process-wide client; the user stays signed in elsewhere.
    static QCoro::Task<> signOutThisDevice();

signals:
    // User, company, permission or the loading flag changed.
    void changed();

private:
    void setLoading(bool loading);

    QPointer<BackendClient> m_client;
    // Shared with running reads: a read may outlive the context that started it.
    std::shared_ptr<CompanyService> m_companies;
    std::shared_ptr<MemberPermissionService> m_permissions;
    std::optional<QString> m_userId;
    std::optional<Company> m_company;
    std::optional<MemberPermission> m_permission;
    bool m_loading = false;
    quint64 m_generation = 0;
};
