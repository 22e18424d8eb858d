/*
 * Lists a company's members and pending invitations and runs the actions on them: invite, edit,
 * remove, send a recovery e-mail, cancel an invitation. read fetches both lists together and
 * returns a closure that stores them; redraw then throws the cards away and fillContent builds new
 * ones from the stored state, so a change of state shows only after a redraw. The actions are
 * coroutines that open a dialog, work on copies and shared services, and test a guard after each
 * wait before they use the page again. The toolbar is rebuilt separately, since it depends on
 * whether the gate shows the body.
 */
#include "pages/team/team_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/permissions/member_role.h"
#include "pages/team/admin_member_profile_dialog.h"
#include "pages/team/invite_company_member_dialog.h"
#include "pages/team/member_permission_dialog.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "screen/section_registry.h"
#include "services/company/company_invitation_service.h"
#include "services/log.h"
#include "services/permissions/member_access_check.h"
#include "services/permissions/member_permission_service.h"
#include "services/permissions/member_vault_devices.h"
#include "services/vault/vault_member_devices.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/mobile_section_menu.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/team/team_dialog_frame.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

// Lines are both joined and split on this text, so the builders of a line and setDataLedText have
// to agree on it exactly.
const QString kMemberDetailSeparator = QStringLiteral(" • ");

Text *teamHeading(const QString &text)
{
    auto *label = new Text(text, textStyleOf(16, QFont::Bold));
    label->setObjectName(QStringLiteral("teamHeading"));
    return label;
}

// A line that may begin with stored data (an e-mail) and the page's labels after it: the data is
// shown as stored, only the labels are translated.
void setDataLedText(Text *text, const QString &data, const QString &line)
{
    // Each of our parts ("Owner", "Tecnico operativo", …) is translated on its own; the data stays.
    const QString lead = data + kMemberDetailSeparator;
    // The data is cut off before the split, so a separator inside it survives. With data X and the
    // line "X • Owner • Tecnico operativo", the two labels are translated and "X • " is put back
    // in front. When the line does not start with the data, as when detailLine leaves the e-mail
    // out, every part is treated as a label.
    const bool led = !data.isEmpty() && line.startsWith(lead);
    QStringList parts = (led ? line.mid(lead.size()) : line).split(kMemberDetailSeparator);
    for (QString &part : parts)
        part = translateUiLiteral(part);
    text->setPlainText((led ? lead : QString()) + parts.join(kMemberDetailSeparator));
}

QToolButton *teamIconButton(const QIcon &icon, const QString &tooltip, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    // The tooltip doubles as the accessible name, because the button shows an icon and no text
    // that a screen reader could use.
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// An unset error means the read worked, so an empty list then really means no members.
struct MembersRead
{
    QList<CompanyMember> members;
    std::optional<QString> error;
};

// A flag is enough here: the reason goes to the log and is not passed on to the page.
struct InvitationsRead
{
    QList<CompanyInvitation> invitations;
    bool failed = false;
};

// Each read keeps its own failure, so the page can wait for both whatever happens to one.
QCoro::Task<MembersRead> readMembers(std::shared_ptr<MemberPermissionService> service, QString companyId)
{
    // The service and the id are parameters by value, so they live in the coroutine frame and stay
    // valid while the call is suspended. The same holds for readInvitations.
    MembersRead read;
    try {
        read.members = co_await service->getCompanyMembers(companyId);
    } catch (const std::exception &failure) {
        read.error = errorText(failure);
    }
    co_return read;
}

QCoro::Task<InvitationsRead> readInvitations(std::shared_ptr<CompanyInvitationService> service, QString companyId)
{
    InvitationsRead read;
    try {
        read.invitations = co_await service->getPendingInvitations(companyId);
    } catch (const std::exception &error) {
        // The page shows a fixed notice; why is only here.
        qCWarning(lcTeam).noquote() << "pending invitations not read:" << logText(error);
        read.failed = true;
    }
    co_return read;
}

// The vault devices go first, one after the other, then the membership; the first failure
// stops the sequence and leaves the member in the company.
QCoro::Task<> revokeAndRemove(std::shared_ptr<MemberVaultDevices> vault,
                              std::shared_ptr<MemberPermissionService> permissions, QString companyId, QString userId)
{
    const QList<VaultDeviceRecord> devices = co_await vault->getUserDevices(companyId, userId);
    for (const VaultDeviceRecord &device : devices) {
        // Devices never approved or already revoked are passed over. If an earlier attempt stopped
        // halfway, a new one reads the list afresh and goes on with the devices not yet marked as
        // revoked.
        if (!device.approved() || device.revoked())
            continue;
        const VaultDeviceRecord revoked = device;
        co_await vault->revokeAuthorizedDevice(companyId, revoked);
    }
    // Reached only when every revocation above succeeded, because an exception from any of them
    // leaves the function first.
    co_await permissions->removeMember(companyId, userId);
}

// A free function that takes the client as an argument: the base is initialised before m_client,
// so the member cannot be read yet.
LoadingPage::Setup teamSetup(BackendClient &client)
{
    LoadingPage::Setup setup;
    setup.capability = QStringLiteral("can_manage_users");
    setup.statusCheck = accessStatusOver(client);
    setup.failureWithKind = true;
    return setup;
}

} // namespace

// The services are built from *m_client, so m_client has to be declared before them in the class;
// members are initialised in the order of their declaration, not of this list.
TeamPage::TeamPage(Company company, QWidget *parent, BackendClient *client, std::shared_ptr<MemberVaultDevices> vault)
    : LoadingPage(std::move(company), teamSetup(client ? *client : BackendClient::instance()), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_permissions(std::make_shared<MemberPermissionService>(*m_client))
    , m_invitationService(std::make_shared<CompanyInvitationService>(*m_client))
    , m_vault(vault ? std::move(vault) : std::make_shared<VaultMemberDevices>(*m_client))
{
    m_scope.keep(m_permissions);
    m_scope.keep(m_invitationService);
    setObjectName(QStringLiteral("TeamPage"));
    start();
    // The page's own actions belong to the body: a member the gate turns away gets none.
    connect(gate(), &MemberFeatureGate::statusChanged, this, &TeamPage::updateToolbar);
    // A status change during start() happens before the connection above is made, so the toolbar
    // is brought up to date once by hand.
    updateToolbar();
}

QWidget *TeamPage::buildTopBar(QWidget *parent)
{
    auto *title = new Text(QStringLiteral("Tecnici e utenti"), textStyleOf(20, QFont::DemiBold),
                           Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("teamTitle"));
    QWidget *topBar = sectionTopBar(title, parent);
    // The actions widget is made inside sectionTopBar and found here by its type. The pointer does
    // not own it, and updateToolbar copes with a null one.
    m_toolbar = topBar->findChild<UnifiedSectionActions *>();
    return topBar;
}

TeamPage::~TeamPage() = default;

QList<CompanyMember> TeamPage::sorted(QList<CompanyMember> members, bool ascending)
{
    // Keys first: displayName builds a text each time.
    QList<std::pair<QString, CompanyMember>> keyed;
    keyed.reserve(members.size());
    // Elements of a braced list are evaluated from left to right, so the key is taken before the
    // member is moved away.
    for (CompanyMember &member : members)
        keyed.append({member.displayName().toLower(), std::move(member)});
    // The stable sort keeps members with equal keys in their incoming order. Descending order
    // turns the comparison round instead of reversing the result, so such members do not swap
    // places when the direction changes. Keys are in lower case, which makes "ROSSI" and "Rossi"
    // equal.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto &a, const auto &b) {
        // Character codes, no collation.
        const int order = QString::compare(a.first, b.first, Qt::CaseSensitive);
        return ascending ? order < 0 : order > 0;
    });
    QList<CompanyMember> result;
    result.reserve(keyed.size());
    for (auto &entry : keyed)
        result.append(std::move(entry.second));
    return result;
}

QStringList TeamPage::printLines(const QList<CompanyMember> &members)
{
    QStringList lines;
    lines.reserve(members.size());
    for (const CompanyMember &member : members)
        lines.append(member.displayName() + kMemberDetailSeparator + member.role());
    return lines;
}

// Builds the second line of a member's card. A removed technician whose e-mail differs from the
// display name gives the e-mail, the role, "Tecnico operativo" and "Rimosso", in that order.
QString TeamPage::detailLine(const CompanyMember &member)
{
    QStringList parts;
    const QString email = member.email().value_or(QString());
    // An e-mail that already serves as the display name is left out, so the card does not show it
    // twice. Blank ones are skipped too, but any other is added untrimmed, because setDataLedText
    // looks for exactly the stored text at the start of the line.
    if (!email.trimmed().isEmpty() && email != member.displayName())
        parts.append(email);
    parts.append(roleLabel(member.role()));
    if (member.isTechnician())
        parts.append(QStringLiteral("Tecnico operativo"));
    if (!member.active())
        parts.append(QStringLiteral("Rimosso"));
    return parts.join(kMemberDetailSeparator);
}

QCoro::Task<LoadingPage::Apply> TeamPage::read(std::optional<MemberPermission>)
{
    // Local copies, so nothing is read from the page once the coroutine has been suspended.
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    const std::shared_ptr<CompanyInvitationService> invitationService = m_invitationService;
    const QString companyId = company().id();
    // Both reads are under way before either is awaited.
    QCoro::Task<MembersRead> membersTask = readMembers(permissions, companyId);
    QCoro::Task<InvitationsRead> invitationsTask = readInvitations(invitationService, companyId);
    MembersRead members = co_await std::move(membersTask);
    InvitationsRead invitations = co_await std::move(invitationsTask);
    // Without members the page has nothing to show, so this failure ends the whole read, while
    // failed invitations only lead to a notice. It is thrown after both waits, so neither read is
    // left unfinished behind it.
    if (members.error)
        throw ShownFailure(*members.error);
    // mutable lets the lists be moved into the page instead of copied, so the closure is good for
    // one run only.
    co_return [this, members = std::move(members.members), invitations = std::move(invitations)]() mutable {
        m_members = std::move(members);
        m_invitations = std::move(invitations.invitations);
        // After a failed read the list of invitations is empty, so the earlier ones disappear and
        // the notice takes their place. The next read that succeeds clears it.
        if (invitations.failed)
            m_invitationWarning =
                QStringLiteral("Inviti non disponibili. Puoi comunque gestire i permessi degli utenti già "
                               "presenti.");
        else
            m_invitationWarning.reset();
    };
}

void TeamPage::refresh()
{
    updateToolbar();
    redraw();
}

QCoro::Task<> TeamPage::inviteMember()
{
    // The guard must be taken before the first wait. After each co_await it tells whether the page
    // still exists, and no member may be used before it has been tested. The other actions follow
    // the same pattern.
    const auto self = m_scope.self(this);
    const Company invited = company();
    const QString message = co_await InviteCompanyMemberDialog::open(invited, this);
    // An empty message means there is nothing to report, so neither the reload nor the notice
    // follows.
    if (!self || message.isEmpty())
        co_return;
    // Reloading first means the list is up to date by the time the message appears.
    co_await load();
    if (!self)
        co_return;
    showSnackBar(message);
}

// The member comes by value: the card that started the action can be deleted by a redraw while the
// dialog is open, and the coroutine still needs the data.
QCoro::Task<> TeamPage::editMember(CompanyMember member)
{
    const auto self = m_scope.self(this);
    bool saved = false;
    // The owner gets the profile dialog and everybody else the permission dialog. Both report
    // whether something was saved, and only then is the list read again.
    if (member.isOwner())
        saved = co_await AdminMemberProfileDialog::open(member, this);
    else
        saved = co_await MemberPermissionDialog::open(member, this);
    if (!self || !saved)
        co_return;
    co_await load();
}

QCoro::Task<> TeamPage::removeMember(CompanyMember member)
{
    const auto self = m_scope.self(this);
    // The owner's card has no remove button, and the rule is kept here as well for calls that come
    // another way.
    if (member.isOwner()) {
        showSnackBar(QStringLiteral("Il proprietario non può essere rimosso."));
        co_return;
    }
    const QString name = member.displayName();
    ConfirmQuestion question;
    question.objectName = QStringLiteral("teamConfirmDialog");
    question.title = QStringLiteral("Rimuovi dall’azienda");
    question.text =
        QStringLiteral("Vuoi rimuovere ") + name + QStringLiteral(" da ") + company().name()
        + QStringLiteral("?\n\nPerderà l’accesso all’azienda. Gli eventuali dispositivi Vault autorizzati verranno "
                         "revocati e la Company Vault Key verrà ruotata.");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Rimuovi");
    question.actionIcon = QIcon(iconPixmap(QStringLiteral("person_remove"), palette().color(QPalette::ButtonText), 18));
    const bool confirmed = co_await askToConfirm(this, std::move(question));
    if (!self || !confirmed)
        co_return;
    // Everything the removal needs is copied before the wait, so revokeAndRemove can run on
    // without the page.
    const std::shared_ptr<MemberVaultDevices> vault = m_vault;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    const QString companyId = company().id();
    const QString userId = member.userId();
    std::optional<QString> failure;
    try {
        co_await revokeAndRemove(vault, permissions, companyId, userId);
    } catch (const std::exception &error) {
        // The handler only keeps the text. The page may be gone by now, so showing it has to wait
        // until the guard has been tested.
        failure = errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        showSnackBar(QStringLiteral("Errore rimozione utente: "), *failure);
        co_return;
    }
    // The card still shows the member as active until this reload brings the new state.
    co_await load();
    if (!self)
        co_return;
    showSnackBar(QString(), name + QStringLiteral(" rimosso dall’azienda."));
}

QCoro::Task<> TeamPage::sendPasswordRecovery(CompanyMember member)
{
    const QString userId = member.userId();
    // One e-mail at a time for each member. The set is keyed by user id, so sending to one member
    // does not block the others.
    if (m_sending.contains(userId))
        co_return;
    const auto self = m_scope.self(this);
    const QString email = member.email().value_or(QString());
    ConfirmQuestion question;
    question.objectName = QStringLiteral("teamConfirmDialog");
    question.title = QStringLiteral("Invia recupero password");
    question.text = QStringLiteral("Inviare a ") + (email.isEmpty() ? member.displayName() : email)
                    + QStringLiteral(" il link per scegliere una nuova password?");
    question.cancelLabel = QStringLiteral("Annulla");
    question.actionLabel = QStringLiteral("Invia email");
    const bool confirmed = co_await askToConfirm(this, std::move(question));
    // Tested again because the wait for the answer leaves time for another call for the same
    // member to get past the first test and start sending.
    if (!self || !confirmed || m_sending.contains(userId))
        co_return;
    // Marked before the redraw, since buildMemberCard reads the set to decide between the icon and
    // the disabled button with a spinner.
    m_sending.insert(userId);
    redraw();
    const std::shared_ptr<CompanyInvitationService> service = m_invitationService;
    const QString companyId = company().id();
    // Success and failure both continue below, so the mark set above is taken off in either case.
    bool sent = true;
    try {
        co_await service->sendPasswordRecovery(companyId, userId);
    } catch (const std::exception &error) {
        // The user gets one fixed text whatever went wrong.
        qCWarning(lcTeam).noquote() << "member's recovery e-mail not sent:" << logText(error);
        sent = false;
    }
    // A page that is gone took its m_sending set with it, so there is no mark left to remove.
    if (!self)
        co_return;
    showSnackBar(sent ? QStringLiteral("Email di recupero inviata. L’utente potrà scegliere la nuova password dal link "
                                       "ricevuto.")
                      : QStringLiteral("Invio non riuscito. Verifica la connessione e riprova più tardi."));
    // Has to come before the redraw; otherwise the new card would still be built with its button
    // disabled.
    m_sending.remove(userId);
    redraw();
}

QCoro::Task<> TeamPage::cancelInvitation(CompanyInvitation invitation)
{
    const auto self = m_scope.self(this);
    ConfirmQuestion question;
    question.objectName = QStringLiteral("teamConfirmDialog");
    question.title = QStringLiteral("Annulla invito");
    question.text = QStringLiteral("Vuoi annullare l’invito inviato a ") + invitation.email() + QStringLiteral("?");
    // The way out is labelled "Indietro" because the action itself is called "Annulla invito"; two
    // buttons starting with "Annulla" would be hard to tell apart.
    question.cancelLabel = QStringLiteral("Indietro");
    question.actionLabel = QStringLiteral("Annulla invito");
    const bool confirmed = co_await askToConfirm(this, std::move(question));
    if (!self || !confirmed)
        co_return;
    const std::shared_ptr<CompanyInvitationService> service = m_invitationService;
    // Only the id is needed from here on, and the local copy stays valid through the wait.
    const QString invitationId = invitation.id();
    std::optional<QString> failure;
    try {
        co_await service->cancelInvitation(invitationId);
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (!self)
        co_return;
    // The list is left as it is after a failure, so the invitation's card stays and the user can
    // try again.
    if (failure) {
        showSnackBar(QStringLiteral("Errore annullamento invito: "), *failure);
        co_return;
    }
    co_await load();
    if (!self)
        co_return;
    showSnackBar(QStringLiteral("Invito annullato."));
}

void TeamPage::openEmailSettings()
{
    // Without a navigator above the page the call does nothing.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(SectionRegistry::instance().create(QStringLiteral("notification_settings"), company()));
}

void TeamPage::setViewRows(int rows)
{
    // Keeps the value between 1 and 3, so 0 becomes 1 and 7 becomes 3. buildMemberCard relies on
    // this when it gives the detail m_viewRows - 1 lines.
    m_viewRows = qBound(1, rows, 3);
    updateToolbar();
    redraw();
}

void TeamPage::setAscending(bool ascending)
{
    m_ascending = ascending;
    // The sort entry's label depends on the direction, so the menu has to be rebuilt along with
    // the cards.
    updateToolbar();
    redraw();
}

// Nothing in the toolbar depends on this flag, so redrawing the cards is enough.
void TeamPage::setShowRemoved(bool shown)
{
    m_showRemoved = shown;
    redraw();
}

bool TeamPage::canSendRecovery() const
{
    return company().isAdministrator();
}

// The interface text and the data, such as a failure's message, are passed separately so that the
// data is not taken for part of the literal. Without a message host the notice is dropped.
void TeamPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(translateUiPrefix(literal, data), std::chrono::milliseconds(4000));
}

// Builds the whole menu anew on each call. Labels, print lines and the number of rows are copied
// into it as values, so every change to one of them has to be followed by a call to this method.
void TeamPage::updateToolbar()
{
    // There is no toolbar before buildTopBar has run.
    if (!m_toolbar)
        return;
    // Until the gate shows the body, only the way home is offered.
    if (!gate() || !gate()->isBodyShown()) {
        m_toolbar->setActions({SectionAction::homeButton()});
        return;
    }
    const QColor iconColor = palette().color(QPalette::ButtonText);
    MobileSectionMenu menu;
    menu.companyName = company().name();
    menu.documentTitle = QStringLiteral("Tecnici e utenti");
    // A snapshot of the members as they are now, removed ones included; refresh calls this method
    // after a read so that printing follows the new list.
    menu.lines = printLines(m_members);
    menu.showPrint = true;
    menu.showLanguage = false;
    // The toolbar gets its own home button at the end of this method, so the menu does not repeat
    // it.
    menu.showHome = false;
    menu.viewRows = m_viewRows;
    menu.onViewChanged = [this](int rows) { setViewRows(rows); };
    // The label names the order a click will bring, not the current one: while the list is
    // ascending it reads "Ordina Z-A".
    menu.actions.append(
        MobileSectionMenuAction{m_ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
                                SectionIcon::Sort,
                                {},
                                [this] { setAscending(!m_ascending); },
                                true});
    // A coroutine lambda reads its captures from the lambda object, and this menu can be replaced
    // while the action is still running. `this` is used only before the first suspension, so
    // nothing is read from the lambda after that.
    menu.actions.append(MobileSectionMenuAction{QStringLiteral("Invita utente"), SectionIcon::Custom,
                                                QIcon(iconPixmap(QStringLiteral("person_add"), iconColor, 20)),
                                                [this]() -> QCoro::Task<> { co_await inviteMember(); }, true});
    menu.actions.append(MobileSectionMenuAction{QStringLiteral("Impostazioni email"), SectionIcon::Custom,
                                                QIcon(iconPixmap(QStringLiteral("forward_to_inbox"), iconColor, 20)),
                                                [this] { openEmailSettings(); }, true});
    menu.actions.append(MobileSectionMenuAction{QStringLiteral("Aggiorna"),
                                                SectionIcon::Refresh,
                                                {},
                                                [this]() -> QCoro::Task<> { co_await load(); },
                                                true});
    m_toolbar->setActions({SectionAction::homeButton(), menu});
}

QWidget *TeamPage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    body->setObjectName(QStringLiteral("teamBody"));
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("teamContent"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(16, 12, 16, 88); // the floating button never hides the last card
    m_contentLayout->setSpacing(8);
    scroll->setWidget(m_content);
    layout->addWidget(scroll);

    // The button is a child of the body but not part of its layout, so it floats over the list. It
    // is created after the scroll area has become a child of the body, which puts it on top of it.
    m_inviteButton = new FloatingActionButton(QStringLiteral("person_add"), QStringLiteral("Invita utente"), body);
    m_inviteButton->setObjectName(QStringLiteral("teamInviteButton"));
    // The task is dropped and runs on by itself; inviteMember guards its own use of the page.
    connect(m_inviteButton, &QPushButton::clicked, this, [this] { inviteMember(); });
    body->installEventFilter(this);
    m_body = body;
    // The gate builds the body once it allows; the toolbar follows on its status signal.
    redraw();
    return body;
}

bool TeamPage::eventFilter(QObject *watched, QEvent *event)
{
    // No layout positions the button, so it is placed by hand whenever the body changes size and
    // also when it is first shown.
    if (watched == m_body && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeInviteButton();
    return LoadingPage::eventFilter(watched, event);
}

void TeamPage::placeInviteButton()
{
    if (m_body && m_inviteButton)
        m_inviteButton->place(true);
}

void TeamPage::redraw()
{
    // Before the body is built there is nothing to draw into. The state is kept in the members,
    // and buildBody calls this method itself once the layout exists.
    if (!m_content)
        return;
    // takeAt hands the item over to the caller, who must delete it. The item does not own its
    // widget, so the two are disposed of separately; spacings and stretches have no widget at all.
    while (QLayoutItem *item = m_contentLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide(); // gone from find in page and print at once, not only once deleted
            // Deletion is put off because a redraw can start from a click on one of these very
            // widgets, as with the toggle for removed users, and the sender must outlive its own
            // signal.
            widget->deleteLater();
        }
        delete item;
    }
    fillContent();
    // Shown at once rather than on the next turn of the event loop, so what the page holds
    // and what find in page and print see never differ.
    for (int i = 0; i < m_contentLayout->count(); ++i) {
        if (QWidget *widget = m_contentLayout->itemAt(i)->widget())
            widget->show();
    }
}

void TeamPage::fillContent()
{
    // Loading, failure and content exclude each other: the first two fill the layout and return.
    // The stretches above and below keep their single widget in the middle.
    if (isLoading()) {
        auto *progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("teamProgress"));
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(160, 4);
        m_contentLayout->addStretch();
        m_contentLayout->addWidget(progress, 0, Qt::AlignHCenter);
        m_contentLayout->addStretch();
        return;
    }
    if (error()) {
        m_contentLayout->addStretch();
        m_contentLayout->addWidget(buildErrorView());
        m_contentLayout->addStretch();
        return;
    }

    auto *companyName = Text::plain(company().name(), textStyleOf(18, QFont::Bold));
    companyName->setObjectName(QStringLiteral("teamCompanyName"));
    m_contentLayout->addWidget(companyName);
    auto *intro = new Text(QStringLiteral("Gestisci Tecnici, Amministrazione e Amministratori dell’azienda."));
    intro->setWordWrap(true);
    m_contentLayout->addWidget(intro);
    m_contentLayout->addSpacing(8);

    // The notice comes on top of the normal content, since the members were read and can still be
    // managed.
    if (m_invitationWarning)
        m_contentLayout->addWidget(buildWarningCard());
    if (!m_invitations.isEmpty()) {
        m_contentLayout->addWidget(teamHeading(QStringLiteral("Inviti in attesa")));
        for (const CompanyInvitation &invitation : std::as_const(m_invitations))
            m_contentLayout->addWidget(buildInvitationCard(invitation));
        m_contentLayout->addSpacing(8);
    }

    // The members are split before sorting, so each group is ordered on its own and removed ones
    // never mix with active ones.
    QList<CompanyMember> active;
    QList<CompanyMember> removed;
    for (const CompanyMember &member : std::as_const(m_members))
        (member.active() ? active : removed).append(member);

    m_contentLayout->addWidget(teamHeading(QStringLiteral("Utenti attivi")));
    // The heading above stays even when nobody is active, and this card fills the place that would
    // otherwise be blank.
    if (active.isEmpty()) {
        QFrame *empty = cardFrame(QStringLiteral("teamNoActive"));
        auto *emptyLayout = new QVBoxLayout(empty);
        emptyLayout->addWidget(new Text(QStringLiteral("Nessun utente attivo.")));
        m_contentLayout->addWidget(empty);
    }
    for (const CompanyMember &member : sorted(active, m_ascending))
        m_contentLayout->addWidget(buildMemberCard(member));

    // With no removed members there is no toggle, whatever m_showRemoved says; the flag keeps its
    // value for the next time there are some.
    if (!removed.isEmpty()) {
        const QString count = QString::number(removed.size());
        // Only the fixed text, opening bracket included, goes through the translation; the number
        // is added afterwards. Three removed members give "Mostra utenti rimossi (3)".
        auto *toggle = new QPushButton(translateUiLiteral(m_showRemoved ? QStringLiteral("Nascondi utenti rimossi (")
                                                                        : QStringLiteral("Mostra utenti rimossi ("))
                                       + count + QLatin1Char(')'));
        toggle->setObjectName(QStringLiteral("teamRemovedToggle"));
        toggle->setFlat(true);
        toggle->setCursor(Qt::PointingHandCursor);
        connect(toggle, &QPushButton::clicked, this, [this] { setShowRemoved(!m_showRemoved); });
        m_contentLayout->addSpacing(8);
        m_contentLayout->addWidget(toggle, 0, Qt::AlignLeft);
        if (m_showRemoved) {
            m_contentLayout->addWidget(teamHeading(QStringLiteral("Utenti rimossi")));
            auto *note = new Text(QStringLiteral("Restano nello storico ma non hanno più accesso all’azienda."));
            note->setWordWrap(true);
            m_contentLayout->addWidget(note);
            for (const CompanyMember &member : sorted(removed, m_ascending))
                m_contentLayout->addWidget(buildMemberCard(member));
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of being spread out.
    m_contentLayout->addStretch();
}

QWidget *TeamPage::buildErrorView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("teamErrorView"));
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(12);
    layout->addWidget(iconLabel(QStringLiteral("error"), QColor(0xd3, 0x2f, 0x2f), 48), 0, Qt::AlignHCenter);
    auto *text = new Text(QString(), TextStyle{}, Qt::AlignCenter);
    // The heading and the failure's own text are passed separately, which keeps the latter out of
    // the literal to translate.
    text->setText(QStringLiteral("Errore caricamento utenti:\n"), error().value_or(QString()));
    text->setObjectName(QStringLiteral("teamErrorText"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *retry = new QPushButton(translateUiLiteral(QStringLiteral("Riprova")));
    retry->setObjectName(QStringLiteral("teamErrorRetry"));
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    return view;
}

QWidget *TeamPage::buildWarningCard()
{
    QFrame *frame = cardFrame(QStringLiteral("teamInvitationWarning"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(iconLabel(QString::fromLatin1(team_icons::kMail), palette().color(QPalette::ButtonText), 24));
    auto *text = new Text(m_invitationWarning.value_or(QString()));
    text->setObjectName(QStringLiteral("teamInvitationWarningText"));
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    auto *retry = new QPushButton(translateUiLiteral(QStringLiteral("Riprova")));
    retry->setObjectName(QStringLiteral("teamInvitationRetry"));
    retry->setFlat(true);
    // There is no separate read for invitations: load reads the members again as well, and a
    // success removes this card.
    connect(retry, &QPushButton::clicked, this, [this] { load(); });
    layout->addWidget(retry);
    return frame;
}

QWidget *TeamPage::buildInvitationCard(const CompanyInvitation &invitation)
{
    QFrame *frame = cardFrame(QStringLiteral("teamInvitationCard"));
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->setSpacing(12);
    layout->addWidget(iconLabel(QString::fromLatin1(team_icons::kMail), palette().color(QPalette::ButtonText), 24));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = Text::plain(invitation.displayName(), textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Ellipsis, 1);
    name->setObjectName(QStringLiteral("invitationName"));
    texts->addWidget(name);
    auto *detail = new Text(QString(), TextStyle{}, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    // The fixed ending starts with the same separator as kMemberDetailSeparator, so the split
    // yields "In attesa di accettazione" as a label of its own. The e-mail is passed as the data
    // and stays as stored.
    setDataLedText(detail, invitation.email(),
                   invitation.email() + kMemberDetailSeparator + roleLabel(invitation.role())
                       + QStringLiteral(" • In attesa di accettazione"));
    detail->setObjectName(QStringLiteral("invitationDetail"));
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    auto *cancel = new QPushButton(sectionIcon(SectionIcon::Close, palette().color(QPalette::ButtonText)),
                                   translateUiLiteral(QStringLiteral("Annulla")));
    cancel->setObjectName(QStringLiteral("invitationCancel"));
    cancel->setFlat(true);
    // Captures a copy: the reference points into m_invitations, which the next read replaces.
    connect(cancel, &QPushButton::clicked, this, [this, invitation] { cancelInvitation(invitation); });
    layout->addWidget(cancel);
    return frame;
}

// Builds one card from the member and the current page state. Nothing updates a card afterwards,
// so a change to m_viewRows or m_sending needs a redraw.
QWidget *TeamPage::buildMemberCard(const CompanyMember &member)
{
    const QColor iconColor = palette().color(QPalette::ButtonText);
    QFrame *frame = cardFrame(QStringLiteral("teamMemberCard"));
    // Ties the card to its member by id, as two members may have the same display name.
    frame->setProperty("userId", member.userId());
    auto *layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, m_viewRows == 3 ? 12 : 8, 8, m_viewRows == 3 ? 12 : 8);
    layout->setSpacing(12);
    layout->addWidget(member.active() ? iconLabel(QString::fromLatin1(team_icons::kPerson), iconColor, 24)
                                      : iconLabel(QStringLiteral("person_off"), iconColor, 24),
                      0, m_viewRows == 3 ? Qt::AlignTop : Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = Text::plain(member.displayName(), textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter,
                             Text::Overflow::Ellipsis, 1);
    name->setObjectName(QStringLiteral("memberName"));
    texts->addWidget(name);
    // One row shows the name only, two add a detail cut to one line, and three let the detail wrap
    // onto two lines.
    if (m_viewRows >= 2) {
        auto *detail =
            new Text(QString(), TextStyle{}, Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Ellipsis, m_viewRows - 1);
        setDataLedText(detail, member.email().value_or(QString()), detailLine(member));
        detail->setObjectName(QStringLiteral("memberDetail"));
        detail->setWordWrap(m_viewRows > 2);
        texts->addWidget(detail);
    }
    layout->addLayout(texts, 1);
    // A removed member's card ends here, without any of the action buttons.
    if (!member.active())
        return frame;

    if (canSendRecovery()) {
        // The state comes from the set and not from the button, so a redraw for another reason,
        // such as a new sort order, still shows the sending in progress.
        const bool sending = m_sending.contains(member.userId());
        QToolButton *recovery =
            teamIconButton(sending ? QIcon() : QIcon(iconPixmap(QStringLiteral("lock_reset"), iconColor, 22)),
                           QStringLiteral("Invia recupero password"), QStringLiteral("memberRecoveryButton"));
        recovery->setEnabled(!sending);
        if (sending) {
            // A layout on the button itself centres the spinner where the icon would be.
            auto *spinnerLayout = new QHBoxLayout(recovery);
            spinnerLayout->setContentsMargins(0, 0, 0, 0);
            auto *spinner = new BusySpinner(18, iconColor);
            spinner->setObjectName(QStringLiteral("memberRecoverySpinner"));
            spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
        }
        // The member is captured by value, because the reference belongs to the list that
        // fillContent is walking through and is gone by the time of a click.
        connect(recovery, &QToolButton::clicked, this, [this, member] { sendPasswordRecovery(member); });
        layout->addWidget(recovery);
    }
    QToolButton *edit = teamIconButton(sectionIcon(SectionIcon::Edit, iconColor),
                                       member.isOwner() ? QStringLiteral("Profilo del proprietario")
                                                        : QStringLiteral("Modifica profilo e permessi"),
                                       QStringLiteral("memberEditButton"));
    connect(edit, &QToolButton::clicked, this, [this, member] { editMember(member); });
    layout->addWidget(edit);
    // Matches the test in removeMember, which turns the owner away as well.
    if (!member.isOwner()) {
        QToolButton *remove = teamIconButton(QIcon(iconPixmap(QStringLiteral("person_remove"), iconColor, 22)),
                                             translateUiLiteral(QStringLiteral("Rimuovi dall’azienda")),
                                             QStringLiteral("memberRemoveButton"));
        connect(remove, &QToolButton::clicked, this, [this, member] { removeMember(member); });
        layout->addWidget(remove);
    }
    return frame;
}
