#pragma once

#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "screen/latest_request.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <memory>

class CompanyInvitationService;
class MemberPermissionService;
class PermissionRightsPanel;
class QComboBox;
class QLineEdit;
class TeamDialogFrame;
class Text;

// Invites a person into the company by e-mail with a role and initial rights. The roles on
// offer follow the signed-in member's role in the company; each role's presets are the
// backend's (`member_role_defaults`), read when it is picked.
class InviteCompanyMemberDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit InviteCompanyMemberDialog(Company company, QWidget *parent = nullptr);
    ~InviteCompanyMemberDialog() override;

    // Opens the dialog modal in parent's window; gives the invitation's result message, or an empty text when closed
    // without.
    static QCoro::Task<QString> open(Company company, QWidget *parent);

    const QString &role() const { return m_role; }
    // Picking a role, the one already chosen included, resets every right to its presets once
    // they are read; nothing is sent meanwhile.
    void chooseRole(const QString &role);
    bool isLoadingPresets() const { return m_loadingPresets; }
    // The permission an invitation would grant now.
    MemberPermission invitationPermission() const;
    bool isSending() const;
    QCoro::Task<> sendInvite();

private:
    // Reads the role's presets; only the latest pick lands.
    QCoro::Task<> applyRoleDefaults();

    Company m_company;
    QString m_role = QStringLiteral("technician");
    // Shared with a running invitation, which may outlive a dismissed dialog.
    std::shared_ptr<CompanyInvitationService> m_service;
    std::shared_ptr<MemberPermissionService> m_permissions;
    std::shared_ptr<QString> m_result;
    LatestRequest m_presets; // the role defaults of the role picked last
    bool m_loadingPresets = false;
    bool m_presetsRead = false; // the rights shown are the current role's presets, or the user's changes to them
    TeamDialogFrame *m_frame = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    QLineEdit *m_email = nullptr;
    QComboBox *m_roleBox = nullptr;
    PermissionRightsPanel *m_rights = nullptr;
    Text *m_adminNote = nullptr;
};
