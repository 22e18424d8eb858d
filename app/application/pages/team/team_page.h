#pragma once

#include "models/company/company.h"
#include "models/company/company_invitation.h"
#include "models/company/company_member.h"
#include "screen/loading_page.h"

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
class MemberPermissionService;
class MemberVaultDevices;
class FloatingActionButton;
class QPushButton;
class QVBoxLayout;
class UnifiedSectionActions;

// Where owners and administrators manage the people of the company: active and removed
// members, pending invitations, invitation, rights and profile dialogs, password-recovery
// e-mails and removal, behind the "can_manage_users" gate.
class TeamPage final : public LoadingPage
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

    QCoro::Task<> inviteMember();
    QCoro::Task<> editMember(CompanyMember member);
    QCoro::Task<> removeMember(CompanyMember member);
    QCoro::Task<> sendPasswordRecovery(CompanyMember member);
    QCoro::Task<> cancelInvitation(CompanyInvitation invitation);
    void openEmailSettings();

    void setViewRows(int rows);
    void setAscending(bool ascending);
    void setShowRemoved(bool shown);

    const std::optional<QString> &invitationWarning() const { return m_invitationWarning; }
    const QList<CompanyMember> &members() const { return m_members; }
    const QList<CompanyInvitation> &invitations() const { return m_invitations; }
    bool isSending(const QString &userId) const { return m_sending.contains(userId); }
    bool isAscending() const { return m_ascending; }
    bool showsRemoved() const { return m_showRemoved; }
    int viewRows() const { return m_viewRows; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QWidget *buildTopBar(QWidget *parent) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // Loading and failure show inside the member list.
    void refresh() override;

private:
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

    BackendClient *m_client;
    // Shared with running requests, so a request outlives a page closed under it.
    std::shared_ptr<MemberPermissionService> m_permissions;
    std::shared_ptr<CompanyInvitationService> m_invitationService;
    std::shared_ptr<MemberVaultDevices> m_vault;

    QList<CompanyMember> m_members;
    QList<CompanyInvitation> m_invitations;
    std::optional<QString> m_invitationWarning;
    QSet<QString> m_sending;
    bool m_showRemoved = false;
    bool m_ascending = true;
    int m_viewRows = 2;

    UnifiedSectionActions *m_toolbar = nullptr;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_content;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<FloatingActionButton> m_inviteButton;
};
