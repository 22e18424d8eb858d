/*
 * Reads a company's material requests and draws each as a card that opens on demand, with buttons
 * that act on that one request. A read swaps the request list in first and then hands the ids to
 * the list model, and cards are built from that list by index. Which cards are open and which have
 * an action in flight is kept in two sets of ids outside the cards, so a change there is followed
 * by a rebind of the list and the state outlasts a reload. Work that waits on the service or a
 * dialog is done in coroutines, which check that the page still exists before touching it again.
 */
#include "pages/materials/material_requests_page.h"

#include "backend_client/backend_client.h"
#include "models/materials/material_request_text.h"
#include "pages/materials/material_request_dialog.h"
#include "pages/notifications/notification_settings_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/section/section_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

constexpr std::chrono::seconds kRequestsSnackBarTime{4};

// Parses the stored ISO time and shows it in the viewer's zone: "2024-05-01T22:30:00Z" becomes
// "2024-05-02 00:30" at UTC+2.
QString createdText(const MaterialRequest &row)
{
    const QString &stored = row.createdAt;
    const QDateTime created = QDateTime::fromString(stored, Qt::ISODateWithMs);
    // Text that does not parse is still shown, cut to its first 16 characters, which for an
    // ISO-like value ends after the minutes: "2024-05-01 10:20:30 x" gives "2024-05-01 10:20".
    if (!created.isValid())
        return stored.left(16);
    return created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QPushButton *cardButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Static because its result is an argument of the base constructor, at a point where no member of
// this class has been built yet.
ListPage::Setup MaterialRequestsPage::setupFor()
{
    Setup setup;
    setup.title = QStringLiteral("Richiesta materiale");
    setup.capability = QStringLiteral("materials.view");
    setup.emptyText =
        QStringLiteral("Nessuna richiesta materiale. Usa “Nuova richiesta” per inviarne una alla segreteria.");
    setup.freeRows = true;
    setup.actionIcon = QStringLiteral("add");
    setup.actionLabel = QStringLiteral("Nuova richiesta");
    Names &names = setup.names;
    names.body = QStringLiteral("materialRequestsBody");
    names.progress = QStringLiteral("materialRequestsProgress");
    names.errorText = QStringLiteral("materialRequestsError");
    names.actionButton = QStringLiteral("newMaterialRequest");
    names.list.list = QStringLiteral("materialRequestsList");
    names.list.empty = QStringLiteral("materialRequestsMessage");
    return setup;
}

MaterialRequestsPage::MaterialRequestsPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(), parent)
    , m_service(std::make_shared<MaterialRequestService>(client ? *client : BackendClient::instance()))
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("MaterialRequestsPage"));
    // Read once, at construction. With no signed-in user the id stays empty, and canEdit treats an
    // empty id as matching nobody.
    if (const std::optional<User> user = context.user())
        m_userId = user->id;
    // The default opener captures nothing, so it does not depend on the page while it runs. It
    // finishes only when the dialog's run does, which is what newRequest waits for before it
    // reloads.
    m_openDialog = [](Company company, std::optional<MaterialRequest> row, QWidget *parent) -> QCoro::Task<> {
        auto *dialog = new MaterialRequestDialog(std::move(company), std::move(row), FormDialog::windowOf(parent));
        auto running = FormDialog::run(dialog, parent);
        co_await std::move(running);
    };
    // Comes last so that the service, the user id and the opener are in place before anything it
    // sets going can need them.
    start();
}

QPushButton *MaterialRequestsPage::newButton() const
{
    return actionButton();
}

void MaterialRequestsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    // The toolbar's callbacks hold this guard rather than a bare pointer, and do nothing once the
    // page is gone.
    const auto self = m_scope.self(this);
    actions.append(SectionAction::iconButton(SectionIcon::Refresh, QStringLiteral("Aggiorna"), [self] {
        if (self)
            self->load();
    }));
    if (company().isAdministrator()) {
        actions.append(SectionAction::iconButton(SectionIcon::Settings, QStringLiteral("Impostazioni email"), [self] {
            if (self)
                self->openEmailSettings();
        }));
    }
    actions.append(SectionAction::homeButton());
}

// Turns a left-button release on a card's heading into a toggle. The card is recognised by its
// object name, and the properties set in rowWidget tell which request it is and how it was drawn.
bool MaterialRequestsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == QLatin1String("materialRequestCard")) {
        const auto *release = static_cast<QMouseEvent *>(event);
        auto *frame = static_cast<QWidget *>(watched);
        // The third subtitle line marks the lower edge of the heading. Its layout makes the frame
        // its parent, so its geometry and the mouse position share the same coordinates; with the
        // line ending at y = 80, a release at 80 toggles and one at 81, among the items or notes,
        // does not.
        const QWidget *lastLine = frame->findChild<QWidget *>(QStringLiteral("materialRequestLine3"));
        if (release->button() == Qt::LeftButton && lastLine && release->position().y() <= lastLine->geometry().bottom()) {
            setExpanded(frame->property("requestId").toString(), !frame->property("expanded").toBool());
            return true;
        }
    }
    return ListPage::eventFilter(watched, event);
}

// Without a message host above the page the text is dropped.
void MaterialRequestsPage::showMessage(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text, kRequestsSnackBarTime);
}

QCoro::Task<ListPage::Apply> MaterialRequestsPage::read(std::optional<MemberPermission>)
{
    // The coroutine holds its own reference to the service and its own copy of the company id, so
    // both last through the wait.
    const std::shared_ptr<MaterialRequestService> service = m_service;
    const QString companyId = company().id();
    auto reading = service->getRequests(companyId);
    QList<MaterialRequest> rows = co_await std::move(reading);
    co_return [this, rows = std::move(rows)]() mutable {
        // The requests must be replaced before the model gets the new ids, because rowWidget looks
        // up m_rows by the list's row index; the other way round, an index could meet the old
        // list.
        m_rows = std::move(rows);
        QStringList ids;
        for (const MaterialRequest &row : std::as_const(m_rows))
            ids.append(row.id);
        // Equal keys: newest first, as read.
        QStringList keys(ids.size());
        listModel().setRows(std::move(ids), keys, keys);
    };
}

// Both texts are taken by value, so they live in the coroutine across each wait even if the button
// that supplied them is gone.
QCoro::Task<> MaterialRequestsPage::action(QString id, QString action)
{
    // Blocking goes by request id, so actions on different requests can run side by side.
    if (m_busy.contains(id))
        co_return;
    const auto self = m_scope.self(this);
    m_busy.insert(id);
    // Cards drawn from here on find the id in m_busy and show their buttons disabled.
    if (list())
        list()->rebind();
    const std::shared_ptr<MaterialRequestService> service = m_service;
    const QByteArray body = MaterialRequestService::actionBody(company().id(), id, action);
    auto sending = service->send(body);
    const MaterialRequestAnswer answer = co_await std::move(sending);
    if (!self)
        co_return;
    switch (answer.kind) {
    case MaterialRequestAnswer::Kind::Success: {
        // The id stays busy until the reload is over, so the buttons are not enabled again on a
        // card that still shows the state before the action.
        auto reloading = load();
        co_await std::move(reloading);
        if (!self)
            co_return;
        break;
    }
    case MaterialRequestAnswer::Kind::Refused:
        // A refusal shows the answer's own reason if it has one. Neither this case nor the
        // unreadable one reloads, so the rows stay as they were.
        showMessage(answer.error.value_or(QStringLiteral("Operazione non completata.")));
        break;
    case MaterialRequestAnswer::Kind::Unreadable:
        showMessage(QStringLiteral("Operazione non completata. Riprova."));
        break;
    }
    m_busy.remove(id);
    if (list())
        list()->rebind();
}

QCoro::Task<> MaterialRequestsPage::newRequest(std::optional<MaterialRequest> row)
{
    const auto self = m_scope.self(this);
    // A copy of the opener stays alive for as long as the dialog is open, even if setDialogOpener
    // replaces the member or the page goes away meanwhile.
    DialogOpener opener = m_openDialog;
    auto dialog = opener(company(), std::move(row), this);
    co_await std::move(dialog);
    if (!self)
        co_return;
    // Reloads however the dialog ended, since the opener does not report whether anything was
    // sent.
    auto reloading = load();
    co_await std::move(reloading);
}

QCoro::Task<> MaterialRequestsPage::openEmailSettings()
{
    Navigator *navigator = Navigator::of(this);
    // The right is checked again here because this method is public and can be called without the
    // toolbar button, which only administrators get.
    if (!navigator || !company().isAdministrator())
        co_return;
    auto pushing = navigator->push(new NotificationSettingsPage(company()));
    co_await std::move(pushing);
}

// The last of these lines bounds the clickable heading in eventFilter, which finds it by the
// number 3, so a change in their count must be carried over there. The customer part appears only
// when there is a name: "Richiesto da Anna · Cliente: Rossi", or just "Richiesto da Anna".
QStringList MaterialRequestsPage::subtitleLines(const MaterialRequest &row)
{
    QString requester = QStringLiteral("Richiesto da ") + row.requesterName;
    const QString &customer = row.customerNameSnapshot;
    if (!customer.isEmpty())
        requester += QStringLiteral(" · Cliente: ") + customer;
    return {MaterialRequestText::descriptions(row), requester,
            createdText(row) + QStringLiteral(" · ") + MaterialRequestText::statusLabel(row) + QStringLiteral(" · ")
                + MaterialRequestText::emailStatusLabel(row)};
}

// Administrators may change any open request, others only their own. The test for an empty user id
// keeps a request with an empty requestedBy from counting as one's own when no user is known.
bool MaterialRequestsPage::canEdit(const MaterialRequest &row) const
{
    return row.isOpen() && (company().isAdministrator() || (!m_userId.isEmpty() && row.requestedBy == m_userId));
}

// Depends on the e-mail alone, so a request that is no longer open can still be sent again.
bool MaterialRequestsPage::canRetry(const MaterialRequest &row) const
{
    return !row.isEmailSent();
}

bool MaterialRequestsPage::canComplete(const MaterialRequest &row) const
{
    return company().isAdministrator() && row.isOpen();
}

QWidget *MaterialRequestsPage::card(const QString &id) const
{
    // A request's position in m_rows is also its row in the list. Gives null for an unknown id or
    // while there is no list.
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).id == id)
            return list() ? list()->rowWidget(row) : nullptr;
    return nullptr;
}

// Only the set changes here; the rebind brings it to the screen. Since ids are remembered rather
// than rows, a request stays open when a reload moves it.
void MaterialRequestsPage::setExpanded(const QString &id, bool expanded)
{
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    if (list())
        if (list())
        list()->rebind();
}

QWidget *MaterialRequestsPage::rowWidget(int index, QWidget *parent)
{
    const MaterialRequest &row = m_rows.at(index);
    // Copied for the button handlers, because the reference into m_rows does not survive a reload.
    const QString id = row.id;
    const bool expanded = m_expanded.contains(id);
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("materialRequestCard"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setProperty("morvaneRole", QStringLiteral("card"));
    frame->setProperty("requestId", id);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(14, 10, 8, 10);

    auto *header = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    Text *title = Text::plain(MaterialRequestText::title(row), textStyleOf(15, QFont::DemiBold));
    title->setObjectName(QStringLiteral("materialRequestTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    const QStringList lines = subtitleLines(row);
    for (int i = 0; i < lines.size(); ++i) {
        Text *line = Text::plain(lines.at(i), textStyleOf(13, QFont::Normal, theme.hintText));
        // Numbered from 1, so the names run from materialRequestLine1 to materialRequestLine3.
        line->setObjectName(QStringLiteral("materialRequestLine%1").arg(i + 1));
        line->setWordWrap(true);
        texts->addWidget(line);
    }
    header->addLayout(texts, 1);
    auto *expand = new QToolButton(frame);
    expand->setObjectName(QStringLiteral("materialRequestExpand"));
    expand->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    expand->setToolTip(expanded ? QStringLiteral("Comprimi") : QStringLiteral("Espandi"));
    expand->setAccessibleName(expand->toolTip());
    // Asks for the opposite of the state this card was drawn in, not for a toggle of whatever the
    // set holds at the click.
    connect(expand, &QToolButton::clicked, this, [this, id, expanded] { setExpanded(id, !expanded); });
    header->addWidget(expand, 0, Qt::AlignTop);
    column->addLayout(header);
    // A press on the card's heading opens or closes it too; its buttons keep their own presses.
    frame->setCursor(Qt::PointingHandCursor);
    frame->setProperty("expanded", expanded);
    frame->installEventFilter(this);
    // A closed card ends here, so items, notes and action buttons exist only in an open one.
    if (!expanded)
        return frame;

    for (const MaterialRequestLine &item : row.items) {
        auto *itemRow = new QHBoxLayout;
        auto *itemTexts = new QVBoxLayout;
        itemTexts->setSpacing(0);
        Text *name = Text::plain(item.name(), textStyleOf(14, QFont::Medium));
        name->setObjectName(QStringLiteral("materialItemName"));
        itemTexts->addWidget(name);
        if (item.hasMaterial()) {
            Text *description = Text::plain(item.description,
                                            textStyleOf(13, QFont::Normal, theme.hintText));
            description->setObjectName(QStringLiteral("materialItemDescription"));
            description->setWordWrap(true);
            itemTexts->addWidget(description);
        }
        itemRow->addLayout(itemTexts, 1);
        Text *quantity = Text::plain(QStringLiteral("× ") + item.quantity, textStyleOf(14, QFont::DemiBold));
        quantity->setObjectName(QStringLiteral("materialItemQuantity"));
        itemRow->addWidget(quantity, 0, Qt::AlignTop);
        column->addLayout(itemRow);
    }
    const QString &notes = row.notes;
    if (!notes.isEmpty()) {
        Text *notesLine = Text::plain(notes);
        notesLine->setObjectName(QStringLiteral("materialRequestNotes"));
        notesLine->setWordWrap(true);
        column->addWidget(notesLine);
    }
    auto *buttons = new QHBoxLayout;
    // One flag disables all the action buttons of this card while any action on its request runs;
    // opening and closing it still works.
    const bool busy = m_busy.contains(id);
    if (canEdit(row)) {
        QPushButton *edit = cardButton(QStringLiteral("Modifica"), QStringLiteral("materialRequestEdit"), frame);
        edit->setIcon(sectionIcon(SectionIcon::Edit, palette().color(QPalette::ButtonText)));
        edit->setEnabled(!busy);
        // The handler keeps a full copy of the request, so the dialog starts from the data this
        // card shows.
        connect(edit, &QPushButton::clicked, this, [this, row] { newRequest(row); });
        buttons->addWidget(edit);
    }
    if (canRetry(row)) {
        QPushButton *retry = cardButton(QStringLiteral("Riprova invio"), QStringLiteral("materialRequestRetry"), frame);
        retry->setEnabled(!busy);
        connect(retry, &QPushButton::clicked, this, [this, id] { action(id, QStringLiteral("retry")); });
        buttons->addWidget(retry);
    }
    if (canComplete(row)) {
        QPushButton *complete =
            cardButton(QStringLiteral("Segna completata"), QStringLiteral("materialRequestComplete"), frame);
        complete->setEnabled(!busy);
        connect(complete, &QPushButton::clicked, this, [this, id] { action(id, QStringLiteral("complete")); });
        buttons->addWidget(complete);
    }
    buttons->addStretch();
    column->addLayout(buttons);
    return frame;
}

