#include "pages/team/admin_member_profile_dialog.h"

#include "services/permissions/member_permission_service.h"
#include "screen/in_window_dialog.h"
#include "widgets/team/team_dialog_frame.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int kMemberProfileContentWidth = 560;

// Both calls on every save, the flag's audit entry included, also without a change. The service
// is shared, so a dismissed dialog may go while this runs.
QCoro::Task<> saveProfile(std::shared_ptr<MemberPermissionService> service, QString companyId, QString userId,
                          QString firstName, QString lastName, bool isTechnician)
{
    co_await service->updateMemberProfile(companyId, userId, firstName, lastName);
    co_await service->updateMemberTechnicianFlag(companyId, userId, isTechnician);
}

} // namespace

AdminMemberProfileDialog::AdminMemberProfileDialog(CompanyMember member, QWidget *parent)
    : MemberDialog(std::move(member), QStringLiteral("adminMemberProfileDialog"),
                   QStringLiteral("Profilo Amministratore principale"), kMemberProfileContentWidth,
                   QStringLiteral("Salva"), parent)
{
    QVBoxLayout *body = m_frame->body();

    auto *note =
        new Text(QStringLiteral("I diritti amministrativi restano sempre al livello massimo."), textStyleOf(13));
    note->setWordWrap(true);
    body->addWidget(note);
    m_firstNameController =
        m_frame->addTextField(body, QStringLiteral("Nome"), QStringLiteral("firstName"), team_icons::kPerson);
    m_lastNameController =
        m_frame->addTextField(body, QStringLiteral("Cognome"), QStringLiteral("lastName"), team_icons::kBadge);
    m_firstNameController->setText(m_member.firstName().value_or(QString()));
    m_lastNameController->setText(m_member.lastName().value_or(QString()));
    body->addSpacing(4);
    body->addWidget(TeamDialogFrame::switchRow(
        QStringLiteral("technicianSwitch"), QStringLiteral("Tecnico operativo"),
        QStringLiteral(
            "Se attivo, questo Amministratore compare anche nell’elenco dei tecnici assegnabili agli interventi."),
        TeamDialogFrame::accentIcon(this, team_icons::kEngineer), &m_isTechnician));
    m_isTechnician->setChecked(m_member.isTechnician());
    body->addStretch();
}

AdminMemberProfileDialog::~AdminMemberProfileDialog() = default;

QCoro::Task<bool> AdminMemberProfileDialog::open(CompanyMember member, QWidget *parent)
{
    auto *dialog = new AdminMemberProfileDialog(std::move(member), parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> AdminMemberProfileDialog::save()
{
    const std::function<QCoro::Task<>()> request =
        [service = m_service, companyId = m_member.companyId(), userId = m_member.userId(),
         firstName = m_firstNameController->text(), lastName = m_lastNameController->text(),
         isTechnician = m_isTechnician->isChecked()] {
            return saveProfile(service, companyId, userId, firstName, lastName, isTechnician);
        };
    const QString failurePrefix = QStringLiteral("Errore salvataggio profilo: ");
    co_await m_frame->submit(request, failurePrefix);
}
