#include "pages/team/invite_company_member_dialog.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "services/company/company_invitation_service.h"
#include "services/permissions/member_permission_service.h"
#include "utils/app_exception.h"
#include "screen/call_from_event_loop.h"
#include "screen/in_window_dialog.h"
#include "widgets/team/permission_module_tile.h"
#include "widgets/team/team_dialog_frame.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int kInviteContentWidth = 760;
const QString kPendingUser = QStringLiteral("pending-invitation");

// The service and the result holder are shared, so a dismissed dialog may go while this runs.
QCoro::Task<> invite(std::shared_ptr<CompanyInvitationService> service, std::shared_ptr<QString> result,
                     QString companyId, QString email, QString firstName, QString lastName, MemberPermission permission,
                     QString role)
{
    *result = co_await service->inviteUser(companyId, email, firstName, lastName, permission, role);
}

} // namespace

InviteCompanyMemberDialog::InviteCompanyMemberDialog(Company company, QWidget *parent)
    : QDialog(parent)
    , m_company(std::move(company))
    , m_service(std::make_shared<CompanyInvitationService>(BackendClient::instance()))
    , m_permissions(std::make_shared<MemberPermissionService>(BackendClient::instance()))
    , m_result(std::make_shared<QString>())
{
    setObjectName(QStringLiteral("inviteCompanyMemberDialog"));
    m_frame = new TeamDialogFrame(this, QStringLiteral("Invita utente"), kInviteContentWidth,
                                  {QStringLiteral("Invia invito"), QStringLiteral("Invio..."), team_icons::kSend});
    QVBoxLayout *body = m_frame->body();

    auto *names = new QHBoxLayout;
    names->setSpacing(12);
    auto *firstColumn = new QVBoxLayout;
    auto *lastColumn = new QVBoxLayout;
    m_firstName =
        m_frame->addTextField(firstColumn, QStringLiteral("Nome *"), QStringLiteral("firstName"), team_icons::kPerson);
    m_lastName = m_frame->addTextField(lastColumn, QStringLiteral("Cognome *"), QStringLiteral("lastName"));
    names->addLayout(firstColumn, 1);
    names->addLayout(lastColumn, 1);
    body->addLayout(names);
    m_email = m_frame->addTextField(body, QStringLiteral("Email *"), QStringLiteral("email"), team_icons::kMail);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    auto *roleLabel = new Text(QStringLiteral("Ruolo"));
    roleLabel->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    body->addWidget(roleLabel);
    m_roleBox = new QComboBox;
    m_roleBox->setObjectName(QStringLiteral("role"));
    // Only the owner may name administrators; the backend refuses it to anyone else as well.
    if (m_company.isOwner())
        m_roleBox->addItem(translateUiLiteral(QStringLiteral("Amministratore")), QStringLiteral("admin"));
    m_roleBox->addItem(translateUiLiteral(QStringLiteral("Tecnico")), QStringLiteral("technician"));
    m_roleBox->addItem(translateUiLiteral(QStringLiteral("Amministrazione")), QStringLiteral("office"));
    m_roleBox->setCurrentIndex(m_roleBox->findData(m_role));
    connect(m_roleBox, &QComboBox::activated, this,
            [this](int index) { chooseRole(m_roleBox->itemData(index).toString()); });
    body->addWidget(m_roleBox);

    body->addSpacing(6);
    body->addWidget(new Text(QStringLiteral("Permessi iniziali"), textStyleOf(15, QFont::Bold)));
    m_rights = new PermissionRightsPanel(
        PermissionRights::from(MemberPermission::none(m_company.id(), kPendingUser)),
        {QStringLiteral("Può approvare i costi e chiudere direttamente un intervento."),
         QStringLiteral("Può modificare diritto di chiamata, materiali, tariffa oraria e IVA."),
         QStringLiteral("Può modificare permessi e invitare altri membri."), false},
        this);
    body->addWidget(m_rights);
    m_adminNote = new Text(QStringLiteral("Gli amministratori hanno sempre tutti i permessi."), textStyleOf(13));
    m_adminNote->setObjectName(QStringLiteral("adminNote"));
    m_adminNote->setWordWrap(true);
    body->addWidget(m_adminNote);
    body->addStretch();

    connect(m_frame->actionButton(), &QPushButton::clicked, this,
            [this] { callFromEventLoop(this, &InviteCompanyMemberDialog::sendInvite); });
    applyRoleDefaults();
    m_firstName->setFocus();
}

InviteCompanyMemberDialog::~InviteCompanyMemberDialog() = default;

QCoro::Task<QString> InviteCompanyMemberDialog::open(Company company, QWidget *parent)
{
    auto *dialog = new InviteCompanyMemberDialog(std::move(company), parent ? parent->window() : nullptr);
    const std::shared_ptr<QString> result = dialog->m_result;
    const int answer = co_await showInWindowDialog(dialog);
    QString text = answer == QDialog::Accepted ? *result : QString();
    co_return text;
}

void InviteCompanyMemberDialog::chooseRole(const QString &role)
{
    m_role = role;
    m_roleBox->setCurrentIndex(m_roleBox->findData(role));
    applyRoleDefaults();
}

QCoro::Task<> InviteCompanyMemberDialog::applyRoleDefaults()
{
    const LatestRequest::Ticket ticket = m_presets.start(this);
    const QString role = m_role;
    const bool administrator = role == QLatin1String("admin");
    m_loadingPresets = true;
    m_presetsRead = false;
    m_frame->actionButton()->setEnabled(false);
    m_adminNote->setVisible(administrator);
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    try {
        auto reading = permissions->roleDefaults(m_company.id(), role, kPendingUser);
        const MemberPermission presets = co_await std::move(reading);
        if (!ticket.isLatest())
            co_return;
        // The presets carry no feature entries, so every feature takes its role default.
        m_rights->setRights(PermissionRights::from(presets));
        m_rights->setAdministratorLocks(administrator);
        m_presetsRead = true;
    } catch (const std::exception &error) {
        if (!ticket.isLatest())
            co_return;
        // Nothing may be sent with rights that are not the role's: picking the role again reads them.
        m_frame->showMessage(QStringLiteral("Errore: "), errorText(error));
    }
    m_loadingPresets = false;
    m_frame->actionButton()->setEnabled(m_presetsRead && !m_frame->isBusy());
}

bool InviteCompanyMemberDialog::isSending() const
{
    return m_frame->isBusy();
}

MemberPermission InviteCompanyMemberDialog::invitationPermission() const
{
    return m_rights->rights().toPermission(m_company.id(), kPendingUser);
}

QCoro::Task<> InviteCompanyMemberDialog::sendInvite()
{
    if (m_frame->isBusy() || !m_presetsRead)
        co_return;
    const QString firstName = m_firstName->text().trimmed();
    const QString lastName = m_lastName->text().trimmed();
    const QString email = m_email->text().trimmed().toLower();
    if (firstName.isEmpty() || lastName.isEmpty()) {
        m_frame->showMessage(QStringLiteral("Inserisci nome e cognome."));
        co_return;
    }
    static const QRegularExpression pattern(QStringLiteral("^\\S+@\\S+\\.\\S+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.match(email).hasMatch()) {
        m_frame->showMessage(QStringLiteral("Inserisci un indirizzo email valido."));
        co_return;
    }

    // The rights sent are those shown now; the switches stay operative while the request runs.
    const std::function<QCoro::Task<>()> request = [service = m_service, result = m_result, companyId = m_company.id(),
                                                    email, firstName, lastName, permission = invitationPermission(),
                                                    role = m_role] {
        return invite(service, result, companyId, email, firstName, lastName, permission, role);
    };
    const QString failurePrefix = QStringLiteral("Errore invito utente: ");
    co_await m_frame->submit(request, failurePrefix);
}
