#pragma once

#include "pages/team/member_dialog.h"

#include <QCoroTask>

class PermissionRightsPanel;

// Edits an existing member's names and rights in the company; the role is shown, never changed.
class MemberPermissionDialog final : public MemberDialog
{
    Q_OBJECT

public:
    explicit MemberPermissionDialog(CompanyMember member, QWidget *parent = nullptr);
    ~MemberPermissionDialog() override;

    static QCoro::Task<bool> open(CompanyMember member, QWidget *parent); // true when saved

    // The names first, then the whole permission row; true closes the dialog.
    QCoro::Task<> save() override;

private:
    PermissionRightsPanel *m_rights = nullptr;
};
