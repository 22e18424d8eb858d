#include "pages/team/received_invitations_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/permissions/member_role.h"
#include "screen/in_window_dialog.h"
#include "services/company/company_invitation_service.h"
#include "services/log.h"
#include "utils/app_exception.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

ReceivedInvitationsDialog::ReceivedInvitationsDialog(QList<ReceivedInvitation> invitations, QWidget *parent)
    : QDialog(parent)
    , m_service(std::make_shared<CompanyInvitationService>(BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("ReceivedInvitationsDialog"));
    setWindowTitle(translateUiLiteral(QStringLiteral("Inviti ricevuti")));
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->addWidget(new Text(QStringLiteral("Inviti ricevuti"), textStyleOf(18, QFont::DemiBold)));
    auto *intro = new Text(QStringLiteral("Sei stato invitato a far parte di queste aziende. Accettando ne diventi membro."));
    intro->setWordWrap(true);
    layout->addWidget(intro);
    for (const ReceivedInvitation &invitation : invitations) {
        Row row;
        row.id = invitation.id();
        auto *line = new QWidget;
        line->setObjectName(QStringLiteral("invitation-") + invitation.id());
        auto *lineLayout = new QHBoxLayout(line);
        lineLayout->setContentsMargins(0, 0, 0, 0);
        auto *labels = new QVBoxLayout;
        labels->addWidget(Text::plain(invitation.companyName(), textStyleOf(15, QFont::DemiBold)));
        auto *role = new Text;
        // The role's name is one of our own texts, so it is translated before it joins the prefix.
        role->setText(QStringLiteral("Ruolo: "), translateUiLiteral(roleLabel(invitation.role())));
        labels->addWidget(role);
        row.outcome = new Text;
        row.outcome->setObjectName(QStringLiteral("invitationOutcome"));
        row.outcome->hide();
        labels->addWidget(row.outcome);
        lineLayout->addLayout(labels, 1);
        row.buttons = new QWidget;
        auto *buttons = new QHBoxLayout(row.buttons);
        buttons->setContentsMargins(0, 0, 0, 0);
        auto *refuse = new QPushButton(translateUiLiteral(QStringLiteral("Rifiuta")));
        refuse->setObjectName(QStringLiteral("refuseButton"));
        auto *accept = new QPushButton(translateUiLiteral(QStringLiteral("Accetta")));
        accept->setObjectName(QStringLiteral("acceptButton"));
        accept->setProperty("morvaneRole", QStringLiteral("primary"));
        // Enter accepts the first invitation: refusing is never what a key press does by itself.
        refuse->setAutoDefault(false);
        if (m_rows.isEmpty()) {
            accept->setDefault(true);
            setFocusProxy(accept);
        }
        row.accept = accept;
        buttons->addWidget(refuse);
        buttons->addWidget(accept);
        lineLayout->addWidget(row.buttons);
        const QString id = invitation.id();
        connect(refuse, &QPushButton::clicked, this, [this, id] { answer(id, false); });
        connect(accept, &QPushButton::clicked, this, [this, id] { answer(id, true); });
        layout->addWidget(line);
        m_rows.append(row);
    }
    m_error = new Text;
    m_error->setObjectName(QStringLiteral("invitationError"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    auto *later = new QPushButton(translateUiLiteral(QStringLiteral("Più tardi")));
    later->setObjectName(QStringLiteral("laterButton"));
    later->setFlat(true);
    later->setAutoDefault(false);
    connect(later, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(later, 0, Qt::AlignRight);
}

ReceivedInvitationsDialog::~ReceivedInvitationsDialog() = default;

QCoro::Task<> ReceivedInvitationsDialog::answer(QString invitationId, bool accept)
{
    if (m_busy)
        co_return;
    const auto self = m_scope.self(this);
    // Shared: the answer may outlive a dialog closed meanwhile.
    const std::shared_ptr<CompanyInvitationService> service = m_service;
    m_busy = true;
    m_error->hide();
    std::optional<QString> failure;
    try {
        if (accept)
            co_await service->acceptInvitation(invitationId);
        else
            co_await service->refuseInvitation(invitationId);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    m_busy = false;
    if (failure) {
        m_error->setText(QStringLiteral("Risposta non inviata: "), *failure);
        m_error->show();
        co_return;
    }
    m_acceptedAny = m_acceptedAny || accept;
    bool allAnswered = true;
    for (Row &row : m_rows) {
        if (row.id == invitationId) {
            row.answered = true;
            row.buttons->hide();
            row.outcome->setText(accept ? QStringLiteral("Invito accettato.") : QStringLiteral("Invito rifiutato."));
            row.outcome->show();
        }
        allAnswered = allAnswered && row.answered;
    }
    if (allAnswered) {
        QDialog::accept();
        co_return;
    }
    // The next invitation waiting is the one Enter accepts.
    for (const Row &row : std::as_const(m_rows)) {
        if (!row.answered) {
            row.accept->setDefault(true);
            setFocusProxy(row.accept);
            row.accept->setFocus();
            break;
        }
    }
}

QCoro::Task<bool> ReceivedInvitationsDialog::askAfterSignIn(QWidget *parent)
{
    CompanyInvitationService service(BackendClient::instance());
    QList<ReceivedInvitation> invitations;
    try {
        invitations = co_await service.getReceivedInvitations();
    } catch (const std::exception &error) {
        qCWarning(lcTeam).noquote() << "received invitations not read:" << logText(error);
        co_return false;
    }
    if (invitations.isEmpty() || !parent)
        co_return false;
    auto *dialog = new ReceivedInvitationsDialog(invitations, parent);
    const QPointer<ReceivedInvitationsDialog> watched(dialog);
    bool accepted = false;
    // The flag is read when the dialog finishes, before it is deleted.
    QObject::connect(dialog, &QDialog::finished, dialog, [&accepted, watched] {
        if (watched)
            accepted = watched->acceptedAny();
    });
    co_await showInWindowDialog(dialog);
    co_return accepted;
}
