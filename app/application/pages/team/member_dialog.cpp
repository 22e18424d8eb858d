#include "pages/team/member_dialog.h"

#include "backend_client/backend_client.h"
#include "services/permissions/member_permission_service.h"
#include "screen/call_from_event_loop.h"

#include <QPushButton>

MemberDialog::MemberDialog(CompanyMember member, const QString &objectName, const QString &title, int contentWidth,
                           const QString &actionLabel, QWidget *parent)
    : QDialog(parent)
    , m_member(std::move(member))
    , m_service(std::make_shared<MemberPermissionService>(BackendClient::instance()))
{
    setObjectName(objectName);
    m_frame = new TeamDialogFrame(this, title, contentWidth, {actionLabel, QStringLiteral("Salvataggio..."), team_icons::kSave});
    connect(m_frame->actionButton(), &QPushButton::clicked, this, [this] { callFromEventLoop(this, &MemberDialog::save); });
}

MemberDialog::~MemberDialog() = default;

bool MemberDialog::isSaving() const
{
    return m_frame->isBusy();
}
