#pragma once

#include "models/company/company_member.h"
#include "widgets/team/team_dialog_frame.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <memory>

class MemberPermissionService;
class QLineEdit;

// What the dialogs that edit one member of the company share: the member, the service a save
// writes through, the team frame whose action button saves, and the two name fields.
class MemberDialog : public QDialog
{
    Q_OBJECT

public:
    ~MemberDialog() override;

    bool isSaving() const;
    // Writes what the dialog shows; true closes the dialog.
    virtual QCoro::Task<> save() = 0;

protected:
    MemberDialog(CompanyMember member, const QString &objectName, const QString &title, int contentWidth,
                 const QString &actionLabel, QWidget *parent);

    CompanyMember m_member;
    // Shared with a running save, which may outlive a dismissed dialog.
    std::shared_ptr<MemberPermissionService> m_service;
    TeamDialogFrame *m_frame = nullptr;
    QLineEdit *m_firstNameController = nullptr;
    QLineEdit *m_lastNameController = nullptr;
};
