#pragma once

#include "models/company/company_member.h"

#include <QDialog>

#include <QCoroTask>

#include <memory>

class MemberPermissionService;
class PermissionRightsPanel;
class QLineEdit;
class TeamDialogFrame;

// Edits an existing member's names and rights in the company; the role is shown, never changed.
class MemberPermissionDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit MemberPermissionDialog(CompanyMember member, QWidget *parent = nullptr);
    ~MemberPermissionDialog() override;

    static QCoro::Task<bool> open(CompanyMember member, QWidget *parent); // true when saved

    bool isSaving() const;
    // The names first, then the whole permission row; true closes the dialog.
    QCoro::Task<> save();

private:
    CompanyMember m_member;
    // Shared with a running save, which may outlive a dismissed dialog.
    std::shared_ptr<MemberPermissionService> m_service;
    TeamDialogFrame *m_frame = nullptr;
    QLineEdit *m_firstNameController = nullptr;
    QLineEdit *m_lastNameController = nullptr;
    PermissionRightsPanel *m_rights = nullptr;
};
