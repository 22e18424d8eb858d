#include "pages/team/member_permission_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "models/permissions/member_role.h"
#include "services/permissions/member_permission_service.h"
#include "screen/in_window_dialog.h"
#include "widgets/team/permission_module_tile.h"
#include "widgets/team/team_dialog_frame.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int kMemberPermissionContentWidth = 720;

// Names before rights: names stored before a failing rights write stay stored. The service is
// shared, so a dismissed dialog may go while this runs.
QCoro::Task<> saveMember(std::shared_ptr<MemberPermissionService> service, QString companyId, QString userId,
                         QString firstName, QString lastName, MemberPermission permission)
{
    co_await service->updateMemberProfile(companyId, userId, firstName, lastName);
    co_await service->savePermission(permission);
}

} // namespace

MemberPermissionDialog::MemberPermissionDialog(CompanyMember member, QWidget *parent)
    : MemberDialog(member, QStringLiteral("memberPermissionDialog"),
                   translateUiLiteral(QStringLiteral("Permessi")) + QStringLiteral(" • ") +
                       translateUiLiteral(roleLabel(member.role())),
                   kMemberPermissionContentWidth, QStringLiteral("Salva permessi"), parent)
{
    QVBoxLayout *body = m_frame->body();

    auto *names = new QHBoxLayout;
    names->setSpacing(12);
    auto *firstColumn = new QVBoxLayout;
    auto *lastColumn = new QVBoxLayout;
    m_firstNameController = m_frame->addTextField(firstColumn, QStringLiteral("Nome"), QStringLiteral("firstName"));
    m_lastNameController = m_frame->addTextField(lastColumn, QStringLiteral("Cognome"), QStringLiteral("lastName"));
    m_firstNameController->setText(m_member.firstName().value_or(QString()));
    m_lastNameController->setText(m_member.lastName().value_or(QString()));
    names->addLayout(firstColumn, 1);
    names->addLayout(lastColumn, 1);
    body->addLayout(names);

    auto *hint =
        new Text(QStringLiteral("Per ogni modulo puoi consentire la sola visualizzazione o anche la modifica."),
                 textStyleOf(13));
    hint->setWordWrap(true);
    body->addWidget(hint);
    // Every switch stays operative whatever the member's role: no administrator locks here.
    m_rights = new PermissionRightsPanel(PermissionRights::from(m_member.permission()),
                                         {QStringLiteral("Autorizzazione specifica alla validazione e chiusura."),
                                          QStringLiteral("Può modificare la parte economica prima della chiusura."),
                                          QStringLiteral("Può modificare i permessi degli altri membri."), true},
                                         this);
    body->addWidget(m_rights);
    body->addStretch();
}

MemberPermissionDialog::~MemberPermissionDialog() = default;

QCoro::Task<bool> MemberPermissionDialog::open(CompanyMember member, QWidget *parent)
{
    auto *dialog = new MemberPermissionDialog(std::move(member), parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> MemberPermissionDialog::save()
{
    const QString companyId = m_member.companyId();
    const QString userId = m_member.userId();
    // The names as typed (the service trims them) and the rights shown now.
    const std::function<QCoro::Task<>()> request =
        [service = m_service, companyId, userId, firstName = m_firstNameController->text(),
         lastName = m_lastNameController->text(), permission = m_rights->rights().toPermission(companyId, userId)] {
            return saveMember(service, companyId, userId, firstName, lastName, permission);
        };
    const QString failurePrefix = QStringLiteral("Errore salvataggio permessi: ");
    co_await m_frame->submit(request, failurePrefix);
}
