#pragma once

#include "pages/team/member_dialog.h"

#include <QCoroTask>

class QCheckBox;

// The owner's profile: names and whether the owner is also listed among the assignable
// technicians. The owner's rights are never edited.
class AdminMemberProfileDialog final : public MemberDialog
{
    Q_OBJECT

public:
    explicit AdminMemberProfileDialog(CompanyMember member, QWidget *parent = nullptr);
    ~AdminMemberProfileDialog() override;

    static QCoro::Task<bool> open(CompanyMember member, QWidget *parent); // true when saved

    // The names first, then the technician flag, on every save; true closes the dialog.
    QCoro::Task<> save() override;

private:
    QCheckBox *m_isTechnician = nullptr;
};
