/*
 * Shows assistance tickets either to a company's staff or, when the session has no company, to a
 * contact in the portal. A load runs read, which collects into locals and returns a closure that
 * stores tickets and rows together; landed then redraws the header and the toolbar. The open and
 * closed views are two filters over the same tickets. The dialogs read what they need first, lock
 * their controls while a call runs, and the list loads again once they have closed. Row numbers
 * are indexes into m_tickets, so both must keep the same order.
 */
#include "pages/tickets/self_tickets_page.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/dialog_parts.h"
#include "pages/communications/communications_page.h"
#include "pages/tickets/self_ticketing_calls.h"
#include "pages/tickets/self_ticketing_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"
#include "utils/shown_failure.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString kNoTickets = QStringLiteral("Nessun ticket in questa sezione.");
// Stands in for the name of an assigned technician whose id is not in the list the dialog has;
// detail adds it as an extra choice.
const QString kPreviousTechnician = QStringLiteral("Tecnico precedentemente assegnato");

QFrame *ticketDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// A dialog's body in a scroll area, above what the caller adds under it (the buttons).
struct ScrollingBody
{
    // The dialog's own layout: the scroll area goes in first, then the failure line and the button
    // row, which stay in view while the form scrolls.
    QVBoxLayout *outer;
    QScrollArea *scroll;
    // Has the scroll area as parent but is not yet its scrolled widget; the caller gives it a
    // layout, fills it and then calls setWidget.
    QWidget *content;
};

// Leaves two steps to the caller, in this order: fill `content` through a layout and pass it to
// setWidget, then add `scroll` to `outer`. QScrollArea wants the layout in place before setWidget,
// and the callers take the size hint of the filled form for the minimum height.
ScrollingBody scrollingBody(SelfTicketingDialog *dialog)
{
    auto *outer = new QVBoxLayout(dialog);
    auto *scroll = new QScrollArea(dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    return {outer, scroll, new QWidget(scroll)};
}

} // namespace

// A session without a company makes this the portal, and then the customer id and the manage right
// are dropped whatever was passed. The base is initialised first, so setupFor sees `customerId`
// before it is moved into the member.
SelfTicketsPage::SelfTicketsPage(const SessionContext &context, std::optional<QString> customerId, bool manage,
                                 QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(!context.company(), customerId, client), parent)
    , m_service(std::make_shared<SelfTicketingService>(client ? *client : BackendClient::instance()))
    , m_customerId(context.company() ? std::move(customerId) : std::nullopt)
    , m_manage(context.company() && manage)
    , m_portal(!context.company())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("SelfTicketsPage"));
    // Decides which rows the current view shows by comparing "is closed" with the view. With
    // m_closedView false, a "working" ticket gives false == false and is shown, while a "closed"
    // one gives true == false and is hidden. The row is looked up in m_tickets, hence the range
    // test.
    listModel().setRowTest([this](int row) {
        if (row < 0 || row >= m_tickets.size())
            return false;
        return (m_tickets.at(row).status() == QLatin1String("closed")) == m_closedView;
    });
    // Comes last, when the members are set and the row test is in place.
    start();
}

// Runs while the base class is being constructed, so it has to work from its arguments alone: the
// members of this class do not exist yet.
ListPage::Setup SelfTicketsPage::setupFor(bool portal, const std::optional<QString> &, BackendClient *client)
{
    Setup setup;
    setup.title = portal ? QStringLiteral("Assistenza clienti") : QStringLiteral("Ticket");
    // The staff page alone sets a capability and a status check; in the portal both keep the
    // defaults of Setup.
    if (!portal) {
        setup.capability = QStringLiteral("tickets.view");
        BackendClient *over = client;
        // Asks the backend whether staff tickets may be seen in this company. A clear no becomes
        // denied, whereas an exception becomes unavailable, so a failed request is not mistaken
        // for a missing right. A client passed to the page is dereferenced here at the time of the
        // check and must still exist then.
        setup.statusCheck = [over](QString companyId, QString) -> QCoro::Task<MemberAccessStatus> {
            try {
                SelfTicketingService service(over ? *over : BackendClient::instance());
                auto asking = service.canViewStaffTickets(companyId);
                const bool allowed = co_await std::move(asking);
                co_return allowed ? MemberAccessStatus::allowed : MemberAccessStatus::denied;
            } catch (const std::exception &) {
                co_return MemberAccessStatus::unavailable;
            }
        };
    }
    // Names the three texts that read joins into the search key; change both together.
    setup.searchPlaceholder = QStringLiteral("Numero, oggetto o descrizione");
    setup.emptyText = kNoTickets;
    setup.rowsPerItem = 2;
    Names &names = setup.names;
    names.body = QStringLiteral("ticketsBody");
    names.search = QStringLiteral("ticketSearchField");
    names.progress = QStringLiteral("ticketsProgress");
    names.error = QStringLiteral("ticketsError");
    names.errorText = QStringLiteral("ticketsErrorText");
    names.list.list = QStringLiteral("ticketList");
    names.list.empty = QStringLiteral("ticketsEmpty");
    names.list.card.card = QStringLiteral("ticketCard");
    return setup;
}

// The scope sent with the requests. Staff use the page's company and the optional customer, the
// portal uses the two ids of the chosen scope, and with nothing chosen the result is a default
// TicketScope.
TicketScope SelfTicketsPage::scope() const
{
    if (!m_portal)
        return TicketScope(company().id(), m_customerId);
    return m_selectedScope ? TicketScope(m_selectedScope->companyId(), m_selectedScope->customerId()) : TicketScope();
}

QList<SelfTicket> SelfTicketsPage::visibleTickets() const
{
    return shownRows(m_tickets);
}

// Switches between open and closed tickets without asking the backend, because m_tickets holds
// both. The flag has to change before refilter, since the row test set in the constructor reads
// it.
void SelfTicketsPage::setClosedView(bool closed)
{
    if (closed == m_closedView)
        return;
    m_closedView = closed;
    listModel().refilter();
    refresh();
}

// Formats an ISO time in the local zone of the device. For example "2024-03-05T09:07:00Z" on a
// device one hour ahead of UTC gives "05/03/2024 10:07". Empty or unreadable text gives "-".
QString SelfTicketsPage::date(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return QStringLiteral("-");
    const QDateTime local = parsed.toLocalTime();
    const QDate day = local.date();
    const QTime time = local.time();
    // Day, month, hour and minute are padded to two digits with zeros, so 5 becomes "05"; the year
    // is written as it is.
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year())
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// Translates the five known statuses. Another value comes back unchanged, so an unknown status
// still shows as its raw word.
QString SelfTicketsPage::statusLabel(const QString &status)
{
    if (status == QLatin1String("open"))
        return QStringLiteral("Aperto");
    if (status == QLatin1String("accepted"))
        return QStringLiteral("Preso in carico");
    if (status == QLatin1String("scheduled"))
        return QStringLiteral("Programmato");
    if (status == QLatin1String("working"))
        return QStringLiteral("In lavorazione");
    if (status == QLatin1String("closed"))
        return QStringLiteral("Chiuso");
    return status;
}

// Decides what the ticket dialog offers, from its arguments alone. The dialog calls it once with
// the stored values to choose which controls to create, and again after a choice or a change of
// the busy flag to see whether converting is possible.
SelfTicketsPage::DetailButtons SelfTicketsPage::detailButtons(bool portal, bool manage, bool editable,
                                                              const SelfTicket &ticket, const QString &chosenStatus,
                                                              const QString &chosenTechnician)
{
    DetailButtons buttons;
    if (portal)
        return buttons;
    const bool linked = ticket.isLinked();
    const QString status = ticket.status();
    const QString assigned = ticket.assignedTo();
    // A linked ticket takes its status and assignment from the intervention, so it has neither
    // choosers nor a save button, even for someone who may edit.
    buttons.choosers = !linked && editable;
    buttons.save = !linked && editable;
    // Depends on the manage right and not on `editable`. A ticket that is already linked or closed
    // is not offered for conversion.
    buttons.convert = manage && !linked && status != QLatin1String("closed");
    // The conversion sends the ticket id without the choices made in the dialog, so it is possible
    // only while they equal the stored ones. On an unassigned "open" ticket, picking "accepted"
    // disables the button, and picking "open" again enables it.
    buttons.convertEnabled = buttons.convert && chosenStatus == status && chosenTechnician == assigned;
    return buttons;
}

// Asks the current session at the moment of the call instead of relying on what held when the page
// was made. The session must still be on this page's company and grant the edit right; the portal
// fails at the first test, before company() is used.
bool SelfTicketsPage::canEdit() const
{
    const SessionContext *context = SessionContext::current();
    return !m_portal && context && context->company() && context->company()->id() == company().id()
           && context->grants(QStringLiteral("tickets.edit"));
}

// Without a message host around the page the text is dropped.
void SelfTicketsPage::snack(const QString &message)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(message);
}

// Copies what it needs from the page before the first suspension and works on locals from then on.
// The page's members change only in the returned closure, so a read that throws leaves the
// previous scopes and tickets as they were.
QCoro::Task<ListPage::Apply> SelfTicketsPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<SelfTicketingService> service = m_service;
    const bool portal = m_portal;
    // The scope chosen so far, kept by value to find it again in the fresh list.
    const std::optional<TicketScope> previous = m_selectedScope;
    TicketScope requestScope = scope();
    QList<TicketScope> scopes;
    std::optional<TicketScope> selected;
    QList<SelfTicket> tickets;
    try {
        if (portal) {
            auto listing = service->portalScopes();
            scopes = co_await std::move(listing);
            // Keeps the contact's choice when its key is still offered. The fresh entry is taken
            // rather than the old copy, so a changed name or right to open tickets comes through.
            if (previous) {
                for (const TicketScope &scope : std::as_const(scopes))
                    if (scope.key() == previous->key()) {
                        selected = scope;
                        break;
                    }
            }
            // On the first load, or when the earlier choice is gone, the first scope is taken; an
            // empty list leaves nothing selected.
            if (!selected && !scopes.isEmpty())
                selected = scopes.first();
        }
        // A contact without a scope skips the ticket request, and the page ends with an empty list
        // and no error.
        if (!portal || selected) {
            // The request scope computed at the start came from the earlier choice, so in the
            // portal it is replaced by the one just settled.
            if (portal)
                requestScope = TicketScope(selected->companyId(), selected->customerId());
            auto listing = service->tickets(requestScope);
            tickets = co_await std::move(listing);
        }
    } catch (const std::exception &failure) {
        // Gives the failure the text the service makes of it; both the scope request and the
        // ticket request pass through here.
        throw ShownFailure(SelfTicketingService::error(failure));
    }
    // Three parallel lists: entry n of each belongs to ticket n. The row test, describe and
    // activate use the same n to look into m_tickets.
    QStringList ids, keys, sortKeys;
    ids.reserve(tickets.size());
    keys.reserve(tickets.size());
    sortKeys.reserve(tickets.size());
    for (const SelfTicket &ticket : std::as_const(tickets)) {
        ids.append(ticket.id());
        // One key for number, subject and description, as the search reads them together.
        keys.append(ticket.number() + QLatin1Char(' ') + ticket.subject() + QLatin1Char(' ') + ticket.description());
        sortKeys.append(QString()); // the backend's order stays
    }
    // The closure owns the results by move and is mutable so that it can move them on into the
    // page. It touches `this`, so it may run only while the page exists.
    co_return [this, portal, scopes = std::move(scopes), selected = std::move(selected), tickets = std::move(tickets),
               ids = std::move(ids), keys = std::move(keys), sortKeys = std::move(sortKeys)]() mutable {
        // A staff page leaves both members alone, so m_selectedScope stays empty there.
        if (portal) {
            m_scopes = std::move(scopes);
            m_selectedScope = std::move(selected);
        }
        // Stored before the rows are set, because the row test looks rows up in m_tickets.
        m_tickets = std::move(tickets);
        listModel().setRows(std::move(ids), std::move(keys), std::move(sortKeys));
    };
}

// Both parts depend on what the read brought: the header on the scopes and the right to open
// tickets, the toolbar on the chosen company's name and the loading state.
void SelfTicketsPage::landed()
{
    rebuildHeader();
    scheduleToolbar();
}

void SelfTicketsPage::showEvent(QShowEvent *event)
{
    ListPage::showEvent(event);
    // The portal is (inside) the contact's first page: Home is its landing view.
    if (m_portal)
        Navigator::followHome(this, m_homeNavigator, [this] { backToLanding(); });
}

// Restores the landing view of the portal: search closed, filters hidden, open tickets shown, data
// fresh.
void SelfTicketsPage::backToLanding()
{
    // toggleSearch and toggleFilters switch both ways, so each is called only when its part is
    // open; otherwise Home would open it.
    if (isSearchOpen())
        toggleSearch();
    if (filtersShown())
        toggleFilters();
    setClosedView(false);
    // The returned task is not awaited; a QCoro task runs on after its handle is dropped.
    load();
}

// Brings the chips in line with m_closedView. The pointers are tested because buildFilters creates
// the chips. setChecked does not emit clicked, so this does not lead back into setClosedView.
void SelfTicketsPage::refreshBody()
{
    if (m_openChip)
        m_openChip->setChecked(!m_closedView);
    if (m_closedChip)
        m_closedChip->setChecked(m_closedView);
}

// Gives the card of one row, or an empty content for a row outside m_tickets. Ticket 12 with
// subject "Guasto" has the title "#12 · Guasto", and below it a line such as "Aperto · Apertura
// 05/03/2024 10:07".
ListCard::Content SelfTicketsPage::describe(int row)
{
    ListCard::Content content;
    if (row < 0 || row >= m_tickets.size())
        return content;
    const SelfTicket &ticket = m_tickets.at(row);
    content.title = QStringLiteral("#") + ticket.number() + QStringLiteral(" · ") + ticket.subject();
    QString line = statusLabel(ticket.status()) + QStringLiteral(" · Apertura ") + date(ticket.openedAt());
    // The closing time is added only when the ticket has one, whatever its status says.
    if (const std::optional<QString> closed = ticket.closedAt())
        line += QStringLiteral(" · Chiusura ") + date(*closed);
    content.details.append({line, QString()});
    // A factory rather than a widget: the label is created under the parent the card passes in. It
    // uses nothing of the page, so it captures nothing.
    content.trailing = [](QWidget *parent) -> QWidget * {
        auto *chevron = new QLabel(parent);
        chevron->setText(QStringLiteral("›"));
        QFont font = chevron->font();
        font.setPointSize(font.pointSize() + 6);
        chevron->setFont(font);
        return chevron;
    };
    // The same chevron on every card: kept while the list is searched.
    content.trailingKey = QStringLiteral("chevron");
    return content;
}

// Hands detail a copy of the ticket, so a load that replaces m_tickets while the dialog is open
// does not change what the dialog works on. The task is left to run on its own.
void SelfTicketsPage::activate(int row)
{
    if (row >= 0 && row < m_tickets.size())
        detail(m_tickets.at(row));
}

QWidget *SelfTicketsPage::buildFilters(QWidget *parent)
{
    auto *chips = new QWidget(parent);
    chips->setObjectName(QStringLiteral("ticketViewChips"));
    auto *row = new QHBoxLayout(chips);
    row->setContentsMargins(0, 0, 0, 0);
    const auto self = m_scope.self(this);
    // Makes one chip; `closed` is the view it stands for. The references it captures serve during
    // this method, while the click handler holds copies, because it outlives the call.
    auto chip = [&](const QString &label, const QString &name, bool closed) {
        auto *button = new QPushButton(chips);
        button->setText(label);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setChecked(closed == m_closedView);
        connect(button, &QPushButton::clicked, this, [self, closed] {
            if (self)
                self->setClosedView(closed);
        });
        row->addWidget(button);
        return button;
    };
    // The chosen view reads as chosen, in both themes, as the other pages' chips do.
    chips->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 14px; padding: 4px 12px; }"
                       "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"));
    m_openChip = chip(QStringLiteral("Aperti"), QStringLiteral("ticketOpenChip"), false);
    m_closedChip = chip(QStringLiteral("Storico chiusure"), QStringLiteral("ticketClosedChip"), true);
    row->addStretch(1);
    return chips;
}

// Puts the replaceable header above the list, which takes the remaining height. m_headerLayout is
// kept so that rebuildHeader can exchange the header without touching the list.
QWidget *SelfTicketsPage::buildMain(CardListView *list, QWidget *parent)
{
    auto *main = new QWidget(parent);
    main->setObjectName(QStringLiteral("ticketsMain"));
    auto *column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    m_headerLayout = new QVBoxLayout();
    column->addLayout(m_headerLayout);
    list->setParent(main);
    column->addWidget(list, 1);
    // Gives the portal a header before a read has landed; landed builds it again from the loaded
    // scopes.
    rebuildHeader();
    return main;
}

// Replaces the whole portal header instead of updating its parts. It returns at once when
// buildMain has not made the layout yet, and on a staff page it adds nothing.
void SelfTicketsPage::rebuildHeader()
{
    if (!m_headerLayout)
        return;
    // Deleting the widget also removes it from the layout, together with its chooser and button.
    // On the first pass the pointer is null and the delete does nothing.
    delete m_header.data();
    if (!m_portal)
        return;
    // Created without a parent; adding it to the layout at the end gives it one.
    auto *header = new QWidget();
    header->setObjectName(QStringLiteral("ticketPortalHeader"));
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    if (m_scopes.isEmpty() || !m_selectedScope) {
        dialog_parts::addWrappedPlain(
            column, QStringLiteral("Nessun accesso Self Ticketing attivo. Contatta l’azienda che ti offre assistenza."),
            header)
            ->setObjectName(QStringLiteral("ticketNoScope"));
    } else {
        const TicketScope &selected = *m_selectedScope;
        auto *heading = Text::plain(selected.companyName(), textStyleOf(20, QFont::Bold), Qt::AlignLeft,
                                    Text::Overflow::Clip, 0, header);
        heading->setObjectName(QStringLiteral("ticketScopeHeading"));
        column->addWidget(heading);
        // With a single scope there is nothing to choose, and the heading already names the
        // company.
        if (m_scopes.size() > 1) {
            auto *chooser = new QComboBox(header);
            chooser->setObjectName(QStringLiteral("ticketScopeChooser"));
            // The key travels as item data, so a choice is resolved by key and not by its position
            // in m_scopes. A scope without a customer name reads "Cliente".
            for (const TicketScope &scope : std::as_const(m_scopes))
                chooser->addItem(scope.companyName() + QStringLiteral(" · ")
                                     + scope.customerName().value_or(QStringLiteral("Cliente")),
                                 scope.key());
            chooser->setCurrentIndex(chooser->findData(selected.key()));
            const auto self = m_scope.self(this);
            // `activated` is emitted for a choice made by the user, unlike currentIndexChanged,
            // which would also fire for an index set by code.
            connect(chooser, &QComboBox::activated, this, [self, chooser](int index) {
                if (self)
                    self->selectScope(chooser->itemData(index).toString());
            });
            column->addWidget(chooser);
        }
        // A contact who may not open new tickets gets a note in place of the button; the list
        // below stays usable.
        if (selected.canOpen()) {
            auto *open = new QPushButton(header);
            open->setObjectName(QStringLiteral("ticketOpenButton"));
            open->setText(QStringLiteral("Apri ticket"));
            open->setIcon(sectionIcon(SectionIcon::Add, palette().color(QPalette::ButtonText)));
            const auto self = m_scope.self(this);
            connect(open, &QPushButton::clicked, this, [self] {
                if (self)
                    self->create();
            });
            column->addWidget(open, 0, Qt::AlignLeft);
        } else {
            dialog_parts::addWrappedPlain(
                column, QStringLiteral("Apertura di nuovi ticket non disponibile. Lo storico resta consultabile."), header)
                ->setObjectName(QStringLiteral("ticketOpenUnavailable"));
        }
    }
    m_header = header;
    m_headerLayout->addWidget(header);
}

// Picking the scope already shown does nothing, and so does a key that is not in m_scopes.
void SelfTicketsPage::selectScope(const QString &key)
{
    for (const TicketScope &scope : std::as_const(m_scopes)) {
        if (scope.key() == key) {
            if (m_selectedScope && m_selectedScope->key() == key)
                return;
            // Set before load(), because read takes the chosen scope as the one to keep. It is a
            // copy, since the load replaces m_scopes.
            m_selectedScope = scope;
            load();
            return;
        }
    }
}

void SelfTicketsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &)
{
    const auto self = m_scope.self(this);
    actions.append(SectionAction::homeButton());
    actions.append(searchAction());
    actions.append(SectionAction::iconButton(SectionIcon::Filter, QStringLiteral("Filtri"), [self] {
        if (self)
            self->toggleFilters();
    }));
    // The company name falls back to a fixed title while no scope is chosen, which is the case on
    // a staff page. "Aggiorna" is inactive while a load is running.
    actions.append(selfTicketingMenu(m_scope.self(this),
                                     m_selectedScope ? m_selectedScope->companyName() : QStringLiteral("Morvane"),
                                     m_portal ? QStringLiteral("Assistenza clienti") : QStringLiteral("Ticket"),
                                     !isLoading()));
}

// The dialog's value is ignored: the list loads again after a cancel too. The page may have gone
// while the dialog was open, so the handle is tested before a member is used.
QCoro::Task<> SelfTicketsPage::showThenReload(std::function<SelfTicketingDialog *(QWidget *parent)> builder)
{
    const auto self = m_scope.self(this);
    auto showing = showSelfTicketingDialog(std::move(builder), this);
    co_await std::move(showing);
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

// Reads the customer's systems first and opens the dialog when that succeeded; a failure has then
// already been shown in a snack bar.
QCoro::Task<> SelfTicketsPage::create()
{
    const std::shared_ptr<SelfTicketingService> service = m_service;
    // Fixed before the dialog opens, so the ticket goes to the scope whose systems were listed.
    const QJsonObject requestScope = scope().toRequest();
    QList<TicketChoice> systems;
    // The lambda writes into `systems` by reference. This holds because the variable lives in this
    // coroutine's frame, which waits for the call to end.
    auto reading = runSayingFailure(this, [service, ticketScope = scope(), &systems]() -> QCoro::Task<> {
        auto listing = service->systems(ticketScope);
        systems = co_await std::move(listing);
    });
    const bool ready = co_await std::move(reading);
    if (!ready)
        co_return;
    const auto builder = [service, requestScope, systems](QWidget *parent) -> SelfTicketingDialog * {
        auto *dialog = new SelfTicketingDialog(parent);
        dialog->setObjectName(QStringLiteral("newTicketDialog"));
        dialog->setWindowTitle(QStringLiteral("Apri ticket"));
        dialog->setMinimumWidth(520);
        const auto [outer, scroll, content] = scrollingBody(dialog);
        auto *form = new QVBoxLayout(content);
        form->addWidget(Text::plain(QStringLiteral("Apri ticket"), textStyleOf(20, QFont::Bold), Qt::AlignLeft,
                                    Text::Overflow::Clip, 0, content));
        form->addWidget(Text::plain(QStringLiteral("Impianto (facoltativo)"), content));
        auto *system = new QComboBox(content);
        system->setObjectName(QStringLiteral("ticketSystemChooser"));
        for (const TicketChoice &row : systems)
            system->addItem(row.name, row.id);
        // Adding the first item to a combo box selects it, so the selection is cleared explicitly.
        // Otherwise a ticket would name a system nobody picked.
        system->setCurrentIndex(-1);
        form->addWidget(system);
        form->addWidget(Text::plain(QStringLiteral("Oggetto"), content));
        auto *subject = new QLineEdit(content);
        subject->setObjectName(QStringLiteral("ticketSubjectField"));
        // The field stops accepting text at 160 characters. The counter spells out the same
        // number, so both must change together.
        subject->setMaxLength(160);
        form->addWidget(subject);
        auto *counter = Text::plain(QStringLiteral("0/160"), content);
        counter->setObjectName(QStringLiteral("ticketSubjectCounter"));
        form->addWidget(counter, 0, Qt::AlignRight);
        // Follows the text as it changes: "Guasto" gives "6/160".
        QObject::connect(subject, &QLineEdit::textChanged, counter, [counter](const QString &value) {
            counter->setPlainText(QStringLiteral("%1/160").arg(value.size()));
        });
        form->addWidget(Text::plain(QStringLiteral("Descrivi il problema"), content));
        auto *description = new QPlainTextEdit(content);
        description->setObjectName(QStringLiteral("ticketDescriptionField"));
        description->setTabChangesFocus(true);
        const int line = description->fontMetrics().lineSpacing();
        // Between four and eight text lines, plus 12 pixels. With a line spacing of 17 the field
        // is 80 pixels high at least and 148 at most.
        description->setMinimumHeight(line * 4 + 12);
        description->setMaximumHeight(line * 8 + 12);
        QObject::connect(description, &QPlainTextEdit::textChanged, description, [description] {
            // Refuses more than the backend keeps.
            const QString value = description->toPlainText();
            if (value.size() > 12000) {
                // Of 12500 characters the first 12000 stay. setPlainText emits textChanged again,
                // and that nested call finds 12000, which is not above the limit, so it ends
                // there. It also resets the cursor, hence the move to the end.
                description->setPlainText(value.left(12000));
                description->moveCursor(QTextCursor::End);
            }
        });
        form->addWidget(description);
        scroll->setWidget(content);
        // The dialog opens with its whole form in view where the window has room; beyond, it scrolls.
        scroll->setMinimumHeight(std::min(content->sizeHint().height() + 4, 560));
        outer->addWidget(scroll, 1);
        // Above the buttons, out of the scrolled form: inside it, the line came below the form's
        // fixed height and showed cut in half.
        Text *error = ticketDialogError(dialog);
        outer->addWidget(error);

        auto *buttons = new QHBoxLayout();
        buttons->addStretch(1);
        auto *cancel = new QPushButton(dialog);
        cancel->setObjectName(QStringLiteral("ticketCancelButton"));
        cancel->setText(QStringLiteral("Annulla"));
        auto *send = new QPushButton(dialog);
        send->setObjectName(QStringLiteral("ticketSendButton"));
        send->setText(QStringLiteral("Invia ticket"));
        send->setDefault(true);
        buttons->addWidget(cancel);
        buttons->addWidget(send);
        outer->addLayout(buttons);

        QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->cancel(); });
        // Escape and the window's close button obey this button's enabled state, so disabling it
        // while sending also blocks them.
        dialog->setCancelButton(cancel);
        const QPointer<SelfTicketingDialog> guard(dialog);
        QObject::connect(send, &QPushButton::clicked, dialog,
                         [guard, service, requestScope, system, subject, description, error, cancel, send]() {
                             if (!guard)
                                 return;
                             const QString subjectText = subject->text();
                             const QString descriptionText = description->toPlainText();
                             // Trimming serves the test alone: text made only of spaces counts as
                             // missing, but what is sent keeps its spaces as typed.
                             if (subjectText.trimmed().isEmpty() || descriptionText.trimmed().isEmpty()) {
                                 showTicketDialogError(error, QStringLiteral("Compila oggetto e descrizione."));
                                 return;
                             }
                             QJsonObject input = requestScope;
                             // With no system picked the key is still sent, with an explicit null.
                             input.insert(QStringLiteral("systemId"), system->currentIndex() >= 0
                                                                          ? QJsonValue(system->currentData().toString())
                                                                          : QJsonValue(QJsonValue::Null));
                             input.insert(QStringLiteral("subject"), subjectText);
                             input.insert(QStringLiteral("description"), descriptionText);
                             // Locks or unlocks the form as a whole. It holds plain pointers to
                             // the controls, so it may be called only while the dialog exists.
                             const auto setSending = [=](bool sending) {
                                 for (QWidget *control :
                                      {static_cast<QWidget *>(system), static_cast<QWidget *>(subject),
                                       static_cast<QWidget *>(description), static_cast<QWidget *>(cancel),
                                       static_cast<QWidget *>(send)})
                                     control->setEnabled(!sending);
                                 send->setText(sending ? QStringLiteral("Invio…") : QStringLiteral("Invia ticket"));
                             };
                             setSending(true);
                             // A lambda without captures, started at once: its arguments are
                             // copied into the coroutine's frame. Captures would live in the
                             // temporary lambda object, which is gone once this statement ends,
                             // while the call is still running.
                             [](QPointer<SelfTicketingDialog> guard, std::shared_ptr<SelfTicketingService> service,
                                QJsonObject input, Text *error, std::function<void(bool)> setSending) -> QCoro::Task<> {
                                 try {
                                     auto creating = service->call(QStringLiteral("create"), input);
                                     co_await std::move(creating);
                                     // Success leaves the controls locked and closes the dialog,
                                     // which lets showThenReload load the list with the new
                                     // ticket.
                                     if (guard)
                                         guard->closeWith(true);
                                 } catch (const std::exception &failure) {
                                     // Tested before the controls and the failure line are
                                     // touched, since they are destroyed with the dialog. The
                                     // typed text stays for another attempt.
                                     if (!guard)
                                         co_return;
                                     setSending(false);
                                     showTicketDialogError(error, SelfTicketingService::error(failure));
                                 }
                             }(guard, service, input, error, setSending);
                         });
        subject->setFocus();
        return dialog;
    };
    auto showing = showThenReload(builder);
    co_await std::move(showing);
}

// Takes the ticket by value because the coroutine suspends while reading and again while the
// dialog is open. The rights are read once here and hold for this dialog.
QCoro::Task<> SelfTicketsPage::detail(SelfTicket ticket)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<SelfTicketingService> service = m_service;
    const TicketScope ticketScope = scope();
    const QJsonObject requestScope = ticketScope.toRequest();
    const bool portal = m_portal;
    const bool manage = m_manage;
    const bool editable = canEdit();
    QList<TicketHistoryEntry> history;
    QList<TicketChoice> technicians;
    // Both reads must succeed for the dialog to open. Technicians are read only with the manage
    // right, because the chooser that lists them is made for managers alone. The results are
    // written by reference into this coroutine's frame.
    auto reading = runSayingFailure(this, [service, ticketScope, ticketId = ticket.id(), manage, &history,
                              &technicians]() -> QCoro::Task<> {
        auto readingHistory = service->history(ticketScope, ticketId);
        history = co_await std::move(readingHistory);
        if (manage) {
            auto listing = service->technicians(ticketScope);
            technicians = co_await std::move(listing);
        }
    });
    const bool ready = co_await std::move(reading);
    if (!ready)
        co_return;
    const QString assigned = ticket.assignedTo();
    // Makes sure the assigned id is among the choices. Without the extra entry the chooser would
    // fall back to "Non assegnato", and saving another change would clear the assignment.
    if (!assigned.isEmpty()) {
        bool known = false;
        for (const TicketChoice &technician : std::as_const(technicians))
            known = known || technician.id == assigned;
        if (!known)
            technicians.append(TicketChoice{assigned, kPreviousTechnician});
    }

    const auto builder = [self, service, requestScope, ticket, history, technicians, portal, manage,
                          editable](QWidget *parent) -> SelfTicketingDialog * {
        auto *dialog = new SelfTicketingDialog(parent);
        dialog->setObjectName(QStringLiteral("ticketDialog"));
        const QString number = ticket.number();
        dialog->setWindowTitle(QStringLiteral("Ticket #") + number);
        dialog->setMinimumWidth(560);
        const auto [outer, scroll, content] = scrollingBody(dialog);
        auto *column = new QVBoxLayout(content);
        column->addWidget(Text::plain(QStringLiteral("Ticket #") + number, textStyleOf(16, QFont::DemiBold),
                                      Qt::AlignLeft, Text::Overflow::Clip, 0, content));
        auto *subject = Text::plain(ticket.subject(), textStyleOf(22, QFont::Bold), Qt::AlignLeft, Text::Overflow::Clip,
                                    0, content);
        subject->setWordWrap(true);
        column->addWidget(subject);
        Text *description = dialog_parts::addWrappedPlain(column, ticket.description(), content);
        description->setObjectName(QStringLiteral("ticketDescription"));
        // Lets the reader select and copy the description with mouse or keyboard.
        description->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        const bool linked = ticket.isLinked();
        if (portal) {
            dialog_parts::addWrappedPlain(column,
                                          QStringLiteral("La richiesta è inviata all’azienda. L’amministrazione "
                                                         "provvederà alla presa in carico e all’eventuale assegnazione."),
                                          content);
        } else if (linked) {
            dialog_parts::addWrappedPlain(
                column,
                QStringLiteral("Intervento collegato: stato e assegnazione si aggiornano dalla sezione Interventi."),
                content)
                ->setObjectName(QStringLiteral("ticketLinkedNote"));
        }
        column->addWidget(ticketDivider(content));
        for (const TicketHistoryEntry &entry : history) {
            auto *line =
                Text::plain(date(entry.createdAt) + QStringLiteral(" · ") + statusLabel(entry.status), content);
            line->setObjectName(QStringLiteral("ticketHistoryLine"));
            column->addWidget(line);
        }
        const QString status = ticket.status();
        const QString assigned = ticket.assignedTo();
        // Called with the stored values, because no chooser exists yet. This answer decides which
        // controls are created; later answers are used for enabling the conversion.
        const DetailButtons shown = detailButtons(portal, manage, editable, ticket, status, assigned);
        QComboBox *statusChooser = nullptr;
        QComboBox *technicianChooser = nullptr;
        if (shown.choosers) {
            column->addWidget(Text::plain(QStringLiteral("Stato"), content));
            statusChooser = new QComboBox(content);
            statusChooser->setObjectName(QStringLiteral("ticketStatusChooser"));
            // The label is shown while the raw status is kept as item data, and that raw value is
            // what gets compared and sent.
            for (const QString &value :
                 {QStringLiteral("open"), QStringLiteral("accepted"), QStringLiteral("scheduled"),
                  QStringLiteral("working"), QStringLiteral("closed")})
                statusChooser->addItem(statusLabel(value), value);
            statusChooser->setCurrentIndex(statusChooser->findData(status));
            column->addWidget(statusChooser);
            if (manage) {
                column->addWidget(Text::plain(QStringLiteral("Tecnico"), content));
                technicianChooser = new QComboBox(content);
                technicianChooser->setObjectName(QStringLiteral("ticketTechnicianChooser"));
                // An empty id means nobody; it is also what saving sends for this entry.
                technicianChooser->addItem(QStringLiteral("Non assegnato"), QString());
                for (const TicketChoice &technician : technicians)
                    technicianChooser->addItem(technician.name, technician.id);
                // findData answers -1 for an id it does not find, and max turns that into 0, the
                // unassigned entry.
                technicianChooser->setCurrentIndex(std::max(0, technicianChooser->findData(assigned)));
                column->addWidget(technicianChooser);
            }
        }
        column->addStretch(1);
        scroll->setWidget(content);
        // The dialog opens with its whole form in view where the window has room; beyond, it scrolls.
        scroll->setMinimumHeight(std::min(content->sizeHint().height() + 4, 560));
        outer->addWidget(scroll, 1);
        // Above the buttons, out of the scrolled form, so that it shows whole.
        Text *error = ticketDialogError(dialog);
        outer->addWidget(error);

        auto *row = new QHBoxLayout();
        row->addStretch(1);
        // Adds the buttons to the row in the order of the calls, so the order below is the order
        // on screen.
        auto button = [&](const QString &label, const QString &name) {
            auto *made = new QPushButton(dialog);
            made->setText(label);
            made->setObjectName(name);
            row->addWidget(made);
            return made;
        };
        QPushButton *messages = button(QStringLiteral("Messaggi"), QStringLiteral("ticketMessagesButton"));
        QPushButton *close = button(QStringLiteral("Chiudi"), QStringLiteral("ticketCloseButton"));
        QPushButton *convert =
            shown.convert ? button(QStringLiteral("Crea intervento"), QStringLiteral("ticketConvertButton")) : nullptr;
        QPushButton *save = shown.save ? button(QStringLiteral("Salva"), QStringLiteral("ticketSaveButton")) : nullptr;
        if (save)
            save->setDefault(true);
        outer->addLayout(row);

        // Without a chooser the stored status stands in, so a comparison with the ticket finds no
        // change.
        auto chosenStatus = [statusChooser, status] {
            return statusChooser ? statusChooser->currentData().toString() : status;
        };
        // Someone who may edit but not manage has no technician chooser; saving then sends back
        // the stored assignment and leaves it as it was.
        auto chosenTechnician = [technicianChooser, assigned] {
            return technicianChooser ? technicianChooser->currentData().toString() : assigned;
        };
        // Shared on the heap because the handlers hold copies of `update` and `setBusy` that
        // outlive this builder. A plain bool would be copied into each of them, and they would no
        // longer agree.
        auto busy = std::make_shared<bool>(false);
        // Sets the enabled state of the controls from the busy flag and the current choices. Those
        // not created for this ticket are null and skipped.
        const auto update = [=] {
            const DetailButtons now =
                detailButtons(portal, manage, editable, ticket, chosenStatus(), chosenTechnician());
            for (QWidget *control :
                 {static_cast<QWidget *>(messages), static_cast<QWidget *>(close), static_cast<QWidget *>(save),
                  static_cast<QWidget *>(statusChooser), static_cast<QWidget *>(technicianChooser)})
                if (control)
                    control->setEnabled(!*busy);
            // Kept apart from the other controls because it needs both an idle dialog and
            // unchanged choices.
            if (convert)
                convert->setEnabled(!*busy && now.convertEnabled);
        };
        update();
        if (statusChooser)
            QObject::connect(statusChooser, &QComboBox::currentIndexChanged, dialog, update);
        if (technicianChooser)
            QObject::connect(technicianChooser, &QComboBox::currentIndexChanged, dialog, update);
        const QPointer<SelfTicketingDialog> guard(dialog);
        // Write the flag first, then update, which reads it. While it is set, the close button is
        // disabled, and with it Escape.
        const auto setBusy = [busy, update](bool value) {
            *busy = value;
            update();
        };
        // The common end of a failed call: unlock the dialog and show the reason. The guard comes
        // first, because `error` and the controls are gone once the dialog is.
        const auto fail = [guard, error, setBusy](const std::exception &failure) {
            if (!guard)
                return;
            setBusy(false);
            showTicketDialogError(error, SelfTicketingService::error(failure));
        };
        QObject::connect(close, &QPushButton::clicked, dialog, [dialog] { dialog->cancel(); });
        dialog->setCancelButton(close);
        const QString ticketId = ticket.id();
        QObject::connect(messages, &QPushButton::clicked, dialog, [self, guard, ticketId, setBusy, fail] {
            setBusy(true);
            if (self)
                self->openMessages(guard, ticketId, fail);
        });
        if (save) {
            // Locks the dialog and then reads the choices; a disabled combo box still returns its
            // current data. Status and technician go together in one request, even if only one of
            // them changed.
            QObject::connect(save, &QPushButton::clicked, dialog,
                             [guard, service, requestScope, ticketId, chosenStatus, chosenTechnician, setBusy, fail] {
                                 setBusy(true);
                                 QJsonObject input = requestScope;
                                 input.insert(QStringLiteral("ticketId"), ticketId);
                                 input.insert(QStringLiteral("status"), chosenStatus());
                                 input.insert(QStringLiteral("assignedTo"), chosenTechnician());
                                 // The arguments are copied into the coroutine's frame for the
                                 // same reason as in the sending of a new ticket: this handler
                                 // ends before the call does.
                                 [](QPointer<SelfTicketingDialog> guard, std::shared_ptr<SelfTicketingService> service,
                                    QJsonObject input,
                                    std::function<void(const std::exception &)> fail) -> QCoro::Task<> {
                                     try {
                                         auto saving = service->call(QStringLiteral("update"), input);
                                         co_await std::move(saving);
                                         if (guard)
                                             guard->closeWith(true);
                                     } catch (const std::exception &failure) {
                                         fail(failure);
                                     }
                                 }(guard, service, input, fail);
                             });
        }
        if (convert) {
            QObject::connect(
                convert, &QPushButton::clicked, dialog,
                [self, guard, service, ticketId, chosenTechnician, setBusy, fail] {
                    setBusy(true);
                    // Works in two stages: create the intervention, then tell the technician. A
                    // failure of the first leaves the dialog open with its message. The technician
                    // is read at the click, so the value does not depend on the dialog still being
                    // there later.
                    [](TaskScope::Self<SelfTicketsPage> self, QPointer<SelfTicketingDialog> guard,
                       std::shared_ptr<SelfTicketingService> service, QString ticketId, QString technician,
                       std::function<void(const std::exception &)> fail) -> QCoro::Task<> {
                        QString interventionId;
                        try {
                            auto converting = service->convertTicket(ticketId);
                            interventionId = co_await std::move(converting);
                        } catch (const std::exception &failure) {
                            fail(failure);
                            co_return;
                        }
                        // Starts as true so that a ticket without a technician, where there is
                        // nobody to notify, gets the plain success message.
                        bool notified = true;
                        if (!technician.isEmpty()) {
                            auto notifying = service->notifyAssignment(interventionId);
                            notified = co_await std::move(notifying);
                        }
                        // Closes even when the notification was not confirmed, because the
                        // intervention exists by now; the snack bar tells the two outcomes apart.
                        if (guard)
                            guard->closeWith(true);
                        // Page and dialog can go away independently, so each has its own test.
                        if (self)
                            self->snack(notified
                                            ? QStringLiteral("Intervento creato. Lo trovi nella sezione Interventi.")
                                            : QStringLiteral("Intervento creato. Invio della notifica al tecnico non "
                                                             "confermato."));
                    }(self, guard, service, ticketId, chosenTechnician(), fail);
                });
        }
        return dialog;
    };
    auto showing = showThenReload(builder);
    co_await std::move(showing);
}

// Asks for access to the ticket's messages before leaving the dialog, so a refusal or failure can
// still be shown in it through `fail`. The answer is the id of the company the conversation
// belongs to.
QCoro::Task<> SelfTicketsPage::openMessages(QPointer<SelfTicketingDialog> dialog, QString ticketId,
                                            std::function<void(const std::exception &)> fail)
{
    const auto self = m_scope.self(this);
    const std::shared_ptr<SelfTicketingService> service = m_service;
    QString companyId;
    try {
        auto asking = service->messageAccess(ticketId);
        companyId = co_await std::move(asking);
    } catch (const std::exception &failure) {
        fail(failure);
        co_return;
    }
    // If the dialog went away during the request, the messages are not opened either.
    if (!dialog)
        co_return;
    // cancel() and not reject(): the close button is disabled while the call runs, and reject()
    // would then do nothing. Closing also ends the wait in showThenReload, so the list loads again
    // as after other closings.
    dialog->cancel();
    // Needed before `this` is used again, since the page may have gone during the request.
    if (!self)
        co_return;
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    // Built from the returned id with a fixed name and the customer role, because a contact's
    // session has no company to take them from.
    const Company company(companyId, QStringLiteral("Assistenza clienti"), QStringLiteral("customer"));
    auto pushing = navigator->push(new CommunicationsPage(company, ticketId, false));
    co_await std::move(pushing);
}
