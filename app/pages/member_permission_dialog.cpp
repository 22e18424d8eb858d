/*
 * Edits one member's names and module rights. open() shows the dialog and waits for its answer,
 * true only when it was accepted; the action button starts save(), which writes the names, then
 * the rights, and accepts the dialog when both succeed. A failed write leaves the dialog open with
 * a message. Since the dialog may disappear during a write, save() works on values it copied
 * beforehand and checks that the dialog still exists before touching it again.
 */
#include "pages/member_permission_dialog.h"

#include "backend_client/backend_client.h"
#include "models/member_role.h"
#include "services/member_permission_service.h"
#include "utils/app_exception.h"
#include "widgets/call_from_event_loop.h"
#include "widgets/in_window_dialog.h"
#include "widgets/permission_module_tile.h"
#include "widgets/team_dialog_frame.h"
#include "widgets/text.h"
#include "widgets/text_style_of.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr int kContentWidth = 720;

} // namespace

MemberPermissionDialog::MemberPermissionDialog(CompanyMember member, QWidget *parent)
    : QDialog(parent),
      m_member(std::move(member)),
      m_service(std::make_shared<MemberPermissionService>(BackendClient::instance()))
{
    setObjectName(QStringLiteral("memberPermissionDialog"));
    m_frame = new TeamDialogFrame(this, QStringLiteral("Permessi • ") + roleLabel(m_member.role()), kContentWidth,
                                  {QStringLiteral("Salva permessi"), QStringLiteral("Salvataggio..."), team_icons::kSave});
    QVBoxLayout *body = m_frame->body();

    auto *names = new QHBoxLayout;
    names->setSpacing(12);
    auto *firstColumn = new QVBoxLayout;
    auto *lastColumn = new QVBoxLayout;
    m_firstNameController = m_frame->addTextField(firstColumn, QStringLiteral("Nome"), QStringLiteral("firstName"));
    m_lastNameController = m_frame->addTextField(lastColumn, QStringLiteral("Cognome"), QStringLiteral("lastName"));
    // A name that is not set shows as an empty field; save() passes on the text of both fields as
    // it stands, empty included.
    m_firstNameController->setText(m_member.firstName().value_or(QString()));
    m_lastNameController->setText(m_member.lastName().value_or(QString()));
    names->addLayout(firstColumn, 1);
    names->addLayout(lastColumn, 1);
    body->addLayout(names);

    auto *hint = new Text(QStringLiteral("Per ogni modulo puoi consentire la sola visualizzazione o anche la modifica."),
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

    connect(m_frame->actionButton(), &QPushButton::clicked, this,
            [this] { callFromEventLoop(this, &MemberPermissionDialog::save); });
}

MemberPermissionDialog::~MemberPermissionDialog() = default;

// The dialog is parented to the window around `parent`, so it does not go away with that widget
// alone; a null `parent` leaves it without one.
QCoro::Task<bool> MemberPermissionDialog::open(CompanyMember member, QWidget *parent)
{
    auto *dialog = new MemberPermissionDialog(std::move(member), parent ? parent->window() : nullptr);
    const int answer = co_await showInWindowDialog(dialog);
    co_return answer == QDialog::Accepted;
}

QCoro::Task<> MemberPermissionDialog::save()
{
    // A second press during a running save is dropped, so two saves of this dialog do not overlap.
    if (m_saving)
        co_return;
    const QPointer<MemberPermissionDialog> self(this);
    m_saving = true;
    m_frame->setBusy(true);
    // All that the writes need is read before the first wait, and the shared pointer in the frame
    // keeps the service alive if the dialog is deleted meanwhile.
    const std::shared_ptr<MemberPermissionService> service = m_service;
    const QString companyId = m_member.companyId();
    const QString userId = m_member.userId();
    const MemberPermission permission = m_rights->rights().toPermission(companyId, userId);
    const QString firstName = m_firstNameController->text();
    const QString lastName = m_lastNameController->text();
    try {
        // Names before rights: names stored before a failing rights write stay stored.
        co_await service->updateMemberProfile(companyId, userId, firstName, lastName);
        co_await service->savePermission(permission);
        // A dialog that was dismissed but not yet deleted still exists, yet has given its answer;
        // the visibility check keeps it from being accepted afterwards.
        if (self && self->isVisible())
            accept();
    } catch (const std::exception &error) {
        // A dismissed dialog drops the outcome, its message included.
        if (self && self->isVisible())
            m_frame->showMessage(QStringLiteral("Errore salvataggio permessi: ") + errorText(error));
    }
    if (!self)
        co_return;
    // Success and failure both end here, so a failed save can be tried again.
    m_saving = false;
    m_frame->setBusy(false);
}
