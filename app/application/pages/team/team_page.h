#pragma once

#include "models/company/company.h"
#include "models/company/company_invitation.h"
#include "models/company/company_member.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class BackendClient;
class CompanyInvitationService;
class MemberFeatureGate;
class MemberPermissionService;
class MemberVaultDevices;
class FloatingActionButton;
class QPushButton;
class QVBoxLayout;
class UnifiedSectionActions;

// Where owners and administrators manage the people of the company: active and removed
// members, pending invitations, invitation, rights and profile dialogs, password-recovery
// e-mails and removal, behind the "can_manage_users" gate.
class TeamPage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client, `vault` to the vault's own registry and key services.
    explicit TeamPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr,
                      std::shared_ptr<MemberVaultDevices> vault = nullptr);
    ~TeamPage() override;

    // By lower-cased display name, compared by character code; descending reverses the comparison.
    static QList<CompanyMember> sorted(QList<CompanyMember> members, bool ascending);
    // One line per member in load order: display name, " • ", raw role key.
    static QStringList printLines(const QList<CompanyMember> &members);
    // The card's second line: e-mail (when not blank and not the display name), role label,
    // "Tecnico operativo", "Rimosso", joined by " • ".
    static QString detailLine(const CompanyMember &member);

    QCoro::Task<> loadMembers();
    QCoro::Task<> inviteMember();
    QCoro::Task<> editMember(CompanyMember member);
    QCoro::Task<> removeMember(CompanyMember member);
    QCoro::Task<> sendPasswordRecovery(CompanyMember member);
    QCoro::Task<> cancelInvitation(CompanyInvitation invitation);
    void openEmailSettings();

    void setViewRows(int rows);
    void setAscending(bool ascending);
    void setShowRemoved(bool shown);

    const Company &company() const { return m_company; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &invitationWarning() const { return m_invitationWarning; }
    const QList<CompanyMember> &members() const { return m_members; }
    const QList<CompanyInvitation> &invitations() const { return m_invitations; }
    bool isSending(const QString &userId) const { return m_sending.contains(userId); }
    bool isAscending() const { return m_ascending; }
    bool showsRemoved() const { return m_showRemoved; }
    int viewRows() const { return m_viewRows; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    MemberFeatureGate *gate() const { return m_gate; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildBody(QWidget *parent);
    void updateToolbar();
    void redraw();
    void fillContent();
    void placeInviteButton();
    // The literal translated, `data` after it as it is.
    void showSnackBar(const QString &literal, const QString &data = {});
    QWidget *buildErrorView();
    QWidget *buildMemberCard(const CompanyMember &member);
    QWidget *buildInvitationCard(const CompanyInvitation &invitation);
    QWidget *buildWarningCard();
    bool canSendRecovery() const;

    Company m_company;
    BackendClient *m_client;
    // Shared with running requests, so a request outlives a page closed under it.
    std::shared_ptr<MemberPermissionService> m_permissions;
    std::shared_ptr<CompanyInvitationService> m_invitationService;
    std::shared_ptr<MemberVaultDevices> m_vault;

    QList<CompanyMember> m_members;
    QList<CompanyInvitation> m_invitations;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_invitationWarning;
    QSet<QString> m_sending;
    bool m_showRemoved = false;
    bool m_ascending = true;
    int m_viewRows = 2;
    quint64 m_loadGeneration = 0;

    UnifiedSectionActions *m_toolbar = nullptr;
    MemberFeatureGate *m_gate = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_content;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<FloatingActionButton> m_inviteButton;
};
