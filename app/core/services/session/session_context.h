#pragma once

#include "backend_client/auth_options.h"
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/permissions/member_access_status.h"
#include "models/permissions/member_permission.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CompanyService;
class MemberPermissionService;
class PlatformAccessService;

// Who is signed in, in which company, with which role and rights, and how far the session has
// come: the one answer every page, widget and background service reads instead of asking the
// backend itself. A context over a client follows that client's sign-ins on its own: a new
// sign-in is resolved once (operator check, pending invitations, company, permission), a token
// refresh changes nothing, a sign-out empties it. The device gate tells it when this session's
// device is approved for the company; only then is the session a `Member`.
//
//     SignedOut ─sign-in→ Resolving ─→ Operator | Contact | AwaitingDevice ─device approved→ Member
//
// A company change (an accepted invitation, a membership ended) found by `reload` or
// `refreshCompany` goes back to AwaitingDevice for the new company.
class SessionContext final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        SignedOut,
        Resolving,      // the sign-in's company and rights are being read
        AwaitingDevice, // a member of a company whose device gate has not approved this session yet
        Member,         // a member on an approved device: background services run
        Contact,        // signed in without a company (a customer's contact)
        Operator,       // a platform operator
    };
    Q_ENUM(State)

    // Asked once per sign-in before the company is read; true when an invitation was accepted.
    using InvitationPrompt = std::function<QCoro::Task<bool>()>;

    // Follows `client`'s sign-ins; resolves at once when a session is already there.
    explicit SessionContext(BackendClient &client, QObject *parent = nullptr);
    // A fixed answer, for a page opened for a known company (a push notice, a test): a Member
    // with a company, a Contact without.
    SessionContext(std::optional<Company> company, std::optional<MemberPermission> permission,
                   QObject *parent = nullptr);
    ~SessionContext() override;

    // The root view's context; without one, a context over the process-wide client.
    static SessionContext *current();
    static void setCurrent(SessionContext *context);

    State state() const { return m_state; }
    // The signed-in user, known from the start of the resolution.
    const std::optional<QString> &userId() const { return m_userId; }
    // The signed-in user's account (e-mail, profile data) as the client holds it now; a fixed
    // context stands for the process-wide client's sign-in.
    std::optional<User> user() const;
    const std::optional<Company> &company() const { return m_company; }
    const std::optional<MemberPermission> &permission() const { return m_permission; }
    // The role in the current company; empty without one.
    QString role() const;
    // Owner or administrator of the current company.
    bool isAdministrator() const;
    // A resolution or reload is running.
    bool isLoading() const { return m_loading; }
    // The last resolution failed (the context stays Resolving until a reload succeeds).
    bool hasFailed() const { return m_failure != nullptr; }
    // The right named by a feature key or a module column ("can_view_customers"); false
    // without a permission.
    bool grants(const QString &capability) const;

    void setInvitationPrompt(InvitationPrompt prompt) { m_invitationPrompt = std::move(prompt); }

    // Ends when the running resolution or reload has ended; throws the failure of the last
    // resolution. At once when nothing runs.
    QCoro::Task<> ready();
    // Reads company and permission afresh, for the same sign-in (a retry, a changed membership).
    // A failure keeps what an earlier load found and reaches the caller.
    QCoro::Task<> reload();
    // Reads the current company and the member's permission afresh (the feature gate's check):
    // another company, role or name, or changed rights are taken at once. Failures of the
    // company's read reach the caller.
    QCoro::Task<std::optional<Company>> refreshCompany();
    // The backend's answer on `capability` for the freshly read current company; never throws.
    QCoro::Task<MemberAccessStatus> accessStatus(QString capability);
    // The signed-in member's permission in `companyId`: the held one for this context's
    // company, read from the backend for any other. Failures reach the caller.
    QCoro::Task<MemberPermission> permissionFor(QString companyId, QString role);
    // The current context's `permissionFor` when it follows `client` (null: the process-wide
    // one); a read over `client` otherwise.
    static QCoro::Task<MemberPermission> currentPermission(QString companyId, QString role,
                                                           BackendClient *client = nullptr);

    // The device gate's answer for this session's device in `companyId`.
    void setDeviceApproved(const QString &companyId, bool approved);
    bool isDeviceApproved() const;

    // Ends this device's session on the process-wide client; the user stays signed in elsewhere.
    static QCoro::Task<> signOutThisDevice();

signals:
    // The state moved; company and permission are already those of the new state.
    void stateChanged(SessionContext::State state);
    // User, company, permission, the loading flag or the user's own data changed.
    void changed();
    // A resolution or reload ended, with or without success.
    void loadEnded();

private:
    void onAuthStateChanged(AuthChangeEvent event, const std::optional<Session> &session);
    void begin(const Session &session);
    void signOut();
    QCoro::Task<> resolve(quint64 generation);
    void commit(std::optional<Company> company, std::optional<MemberPermission> permission);
    void setState(State state);
    void setLoading(bool loading);
    State settledStateFor(const std::optional<Company> &company) const;

    QPointer<BackendClient> m_client;
    // Shared with running reads: a read may outlive the context that started it.
    std::shared_ptr<CompanyService> m_companies;
    std::shared_ptr<MemberPermissionService> m_permissions;
    std::shared_ptr<PlatformAccessService> m_platformAccess;
    InvitationPrompt m_invitationPrompt;
    State m_state = State::SignedOut;
    QString m_sessionKey; // user and sign-in: what a token refresh keeps
    std::optional<QString> m_userId;
    std::optional<Company> m_company;
    std::optional<MemberPermission> m_permission;
    std::optional<QString> m_approvedCompanyId;
    std::exception_ptr m_failure;
    bool m_invitationsAsked = false;
    bool m_loading = false;
    quint64 m_generation = 0;
};
