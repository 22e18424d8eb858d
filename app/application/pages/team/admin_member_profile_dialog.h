#pragma once

#include "models/company/company_member.h"

#include <QDialog>

#include <QCoroTask>

#include <memory>

class MemberPermissionService;
class QCheckBox;
class QLineEdit;
class TeamDialogFrame;

// The owner's profile: names and whether the owner is also listed among the assignable
// technicians. The owner's rights are never edited.
class AdminMemberProfileDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit AdminMemberProfileDialog(CompanyMember member, QWidget *parent = nullptr);
    ~AdminMemberProfileDialog() override;

    static QCoro::Task<bool> open(CompanyMember member, QWidget *parent); // true when saved

    bool isSaving() const;
    // The names first, then the technician flag, on every save; true closes the dialog.
    QCoro::Task<> save();

private:
    CompanyMember m_member;
    // Shared with a running save, which may outlive a dismissed dialog.
    std::shared_ptr<MemberPermissionService> m_service;
    TeamDialogFrame *m_frame = nullptr;
    QLineEdit *m_firstNameController = nullptr;
    QLineEdit *m_lastNameController = nullptr;
    QCheckBox *m_isTechnician = nullptr;
};
