/*
 * Loads a company's interventions, optionally narrowed to one customer or system, and shows them
 * as filtered lists or as an agenda, with dialogs and a menu to act on them. read() fetches and
 * returns a closure that fills m_rows, which holds the rows and the filter. Two list models, one
 * for the list and one for the agenda's day, number those same rows and ask m_rows which to show.
 * A change of filter or day is therefore stored first, then the models refilter, then the page
 * refreshes. Handlers that still need the page after a co_await take a guard from m_scope before
 * it and test it afterwards.
 */
#include "pages/interventions/interventions_page.h"

#include "pages/interventions/intervention_agenda.h"
#include "pages/interventions/intervention_counters.h"
#include "pages/interventions/intervention_view_selector.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/interventions/intervention_filter.h"
#include "models/interventions/intervention_status.h"
#include "models/interventions/intervention_time.h"
#include "pages/lists/member_rights_reader.h"
#include "screen/in_window_dialog.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "services/interventions/intervention_report_service.h"
#include "services/interventions/intervention_service.h"
#include "services/log.h"
#include "services/permissions/member_permission_service.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/interventions/intervention_card_actions.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

// A missing text, an empty one and one of blanks alone count the same, so a card falls back to its
// other text in all three cases.
bool isBlankText(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

// An edit passes on the whole draft and not just what changed. A field added to the draft reaches
// updateIntervention() only if it is copied here as well.
InterventionService::UpdateValues updateValuesOf(const InterventionDraft &draft)
{
    InterventionService::UpdateValues values;
    values.status = draft.status;
    values.requestReceivedAt = draft.requestReceivedAt;
    values.scheduledAt = draft.scheduledAt;
    values.scheduledDurationMinutes = draft.scheduledDurationMinutes;
    values.technicianUserId = draft.technicianUserId;
    values.description = draft.description;
    values.startedAt = draft.startedAt;
    values.completedAt = draft.completedAt;
    values.workPerformed = draft.workPerformed;
    values.materialsUsed = draft.materialsUsed;
    values.outcome = draft.outcome;
    values.notes = draft.notes;
    values.callCost = draft.callCost;
    values.materialCost = draft.materialCost;
    values.hourlyRate = draft.hourlyRate;
    values.workedHours = draft.workedHours;
    values.vatRate = draft.vatRate;
    values.underWarranty = draft.underWarranty;
    values.showCosts = draft.showCosts;
    values.signedByName = draft.signedByName;
    values.signatureBase64 = draft.signatureBase64;
    return values;
}

// A status without an entry gets the wrench, so a card has a badge even for a status this map does
// not know.
QString statusIcon(const QString &status)
{
    static const QHash<QString, QString> icons{
        {InterventionStatus::kAwaitingSchedule, QStringLiteral("history")},
        {InterventionStatus::kScheduled, QStringLiteral("calendar")},
        {InterventionStatus::kInProgress, QStringLiteral("cog")},
        {InterventionStatus::kAwaitingValidation, QStringLiteral("checklist")},
        {InterventionStatus::kClosed, QStringLiteral("check_circle")},
        {InterventionStatus::kCancelled, QStringLiteral("close")},
    };
    return icons.value(status, QStringLiteral("wrench"));
}

// A task with nothing to do, for a handler whose page is gone.
QCoro::Task<> nothing()
{
    co_return;
}

// The service is taken by value: the coroutine's frame then shares ownership, and the service
// outlives the save even if the page is closed meanwhile. Whatever createIntervention() yields is
// dropped, which gives onSave a plain task.
QCoro::Task<> createFrom(std::shared_ptr<InterventionService> service, InterventionService::CreateValues values)
{
    auto creating = service->createIntervention(std::move(values));
    co_await std::move(creating);
}

// Like createFrom(), this keeps the service, the record and the values in its own frame, so a
// running save needs nothing from the page or the dialog.
QCoro::Task<> saveEdits(std::shared_ptr<InterventionService> service, Intervention intervention,
                        InterventionService::UpdateValues values)
{
    auto saving = service->updateIntervention(std::move(intervention), std::move(values));
    co_await std::move(saving);
}

// The cards of the list views and of the agenda's day look alike and are found alike.
CardListView::Names listNames(const QString &list, const QString &empty)
{
    CardListView::Names names;
    names.list = list;
    names.empty = empty;
    names.card.card = QStringLiteral("interventionCard");
    names.card.picture = QStringLiteral("interventionBadge");
    names.card.title = QStringLiteral("interventionTitle");
    names.card.trailing = QStringLiteral("interventionTrailing");
    names.card.details = {QStringLiteral("interventionSubtitle"), QStringLiteral("interventionSubtitle2")};
    return names;
}

} // namespace

// Runs while the ListPage base is being built, before the page's own members exist, so it works
// from its arguments alone. The client is passed on as given, null included, because the fallback
// to the shared instance is applied later, in m_client.
ListPage::Setup InterventionsPage::setupFor(const Options &options, BackendClient *client)
{
    Setup setup;
    setup.title = QStringLiteral("Interventi");
    setup.titleSuffix = options.titleSuffix;
    setup.embedded = options.embedded;
    setup.capability = QStringLiteral("can_view_interventions");
    setup.actionIcon = QStringLiteral("add");
    setup.actionLabel = QStringLiteral("Nuovo intervento");
    setup.readRights = memberRightsReader(client);
    Names &names = setup.names;
    names.body = QStringLiteral("interventionsBody");
    names.title = QStringLiteral("interventionsTitle");
    names.progress = QStringLiteral("interventionsProgress");
    names.error = QStringLiteral("interventionsError");
    names.errorText = QStringLiteral("interventionsErrorText");
    names.retry = QStringLiteral("interventionsRetry");
    names.actionButton = QStringLiteral("newInterventionButton");
    names.list = listNames(QStringLiteral("interventionList"), QStringLiteral("interventionsEmpty"));
    return setup;
}

// The base is initialised first, so setupFor() reads options before they are moved into m_options.
// The services are built from *m_client and the printer from m_service, so those members have to
// be ready earlier. start() stays last, when the row tests and the two dialog openers are in
// place.
InterventionsPage::InterventionsPage(const SessionContext &context, Options options, QWidget *parent,
                                     BackendClient *client)
    : ListPage(context, setupFor(options, client), parent)
    , m_options(std::move(options))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<InterventionService>(*m_client))
    , m_permissions(std::make_shared<MemberPermissionService>(*m_client))
    , m_printer(std::make_shared<InterventionReportService>(*m_client), m_service)
    , m_focusedDay(QDateTime::currentDateTime())
    , m_selectedDay(m_focusedDay)
{
    setObjectName(QStringLiteral("InterventionsPage"));
    m_scope.keep(m_service);
    m_scope.keep(m_permissions);
    // openNew() and openEditor() reach their dialogs through these two callables, so assigning
    // another one changes what is opened without touching the flow around it.
    m_chooseTarget = [](Company company, QWidget *parent) {
        return InterventionTargetDialog::open(std::move(company), parent);
    };
    m_openEditor = [](InterventionDialog::Inputs inputs, QWidget *parent) {
        return InterventionDialog::open(std::move(inputs), parent);
    };
    // The view's statuses are worked out once per view, each row's once per load.
    listModel().setRowTest([this](int row) {
        return m_rows.showsInView(row);
    });
    // The day is read each time the test runs, not when it is set. selectDay() therefore only has
    // to store the new day and refilter.
    m_dayModel.setRowTest(
        [this](int row) { return m_rows.showsOnDay(row, m_selectedDay.date()); });
    start();
}

// m_agenda is set in buildMain(), so a page whose body was never built has no day list to delete.
InterventionsPage::~InterventionsPage()
{
    // The day's list reads the page's own model, which goes before the frame's children do.
    if (m_agenda)
        delete m_agenda->dayList();
}

QPushButton *InterventionsPage::newButton() const
{
    return actionButton();
}

// Prints what is on screen: in the agenda the rows of the selected day, in the other views the
// rows of the list.
SectionPrintTable InterventionsPage::printTable() const
{
    return m_rows.printTable(view() == QLatin1String("calendar") ? m_dayModel : listModel());
}

// Null until buildMain() has made the agenda.
InterventionsCalendar *InterventionsPage::calendar() const
{
    return m_agenda ? m_agenda->calendar() : nullptr;
}

// The entries depend on the status and on the member's rights. With edit rights a scheduled
// intervention gets start and edit; a closed one gets edit and print, and for an administrator
// also send. Without edit rights one awaiting validation gets print alone, and other combinations
// may give an empty list. Each entry holds its own copy of the intervention and a guard on the
// page, so it can still be run after a reload or after the page has gone.
QList<InterventionsPage::ActionEntry> InterventionsPage::actionsFor(const Intervention &intervention) const
{
    // The const is cast away for the closures, which later call methods that change the page;
    // building the list itself changes nothing.
    const auto self = m_scope.self(const_cast<InterventionsPage *>(this));
    const bool edit = canEdit();
    const QString &status = intervention.status();
    QList<ActionEntry> entries;
    if (edit && status == InterventionStatus::kScheduled)
        entries.append(ActionEntry{QStringLiteral("Inizia intervento"), QString(), QStringLiteral("arrow_forward"),
                        [self, intervention] { return self ? self->startIntervention(intervention) : nothing(); }});
    if (edit)
        entries.append(ActionEntry{QStringLiteral("Apri / modifica"), QString(), QStringLiteral("edit"),
                        [self, intervention] { return self ? self->openEdit(intervention) : nothing(); }});
    if (status == InterventionStatus::kAwaitingValidation || status == InterventionStatus::kClosed)
        entries.append(ActionEntry{QStringLiteral("Stampa rapportino"), QString(), QStringLiteral("document"),
                        [self, intervention] { return self ? self->printReport(intervention) : nothing(); }});
    if (status == InterventionStatus::kClosed && isAdministrator()) {
        // A send date turns the entry into a resend and becomes its second line; without one that
        // line stays empty and openActionsMenu() leaves it out.
        const std::optional<QDateTime> &sent = intervention.customerReportSentAt();
        entries.append(ActionEntry{sent ? QStringLiteral("Reinvia rapportino al cliente")
                             : QStringLiteral("Invia rapportino al cliente"),
                        sent ? intervention_time::date(*sent) : QString(), QStringLiteral("send"),
                        [self, intervention] { return self ? self->sendReportToCustomer(intervention) : nothing(); }});
    }
    return entries;
}

// The menu's closures may outlive the page, so they hold the guard and not a bare pointer:
// printing then gives no table and sorting does nothing.
MobileSectionMenu InterventionsPage::sectionMenu() const
{
    const auto self = m_scope.self(const_cast<InterventionsPage *>(this));
    MobileSectionMenu menu = listMenu(QStringLiteral("Elenco interventi"));
    // Made when printing: a view switch does not copy the view into a table.
    menu.printTable = [self]() -> std::shared_ptr<const SectionPrintTable> {
        return self ? std::make_shared<const SectionPrintTable>(self->printTable()) : nullptr;
    };
    // The label names the order a tap will bring, not the present one: while the rows are
    // ascending it reads "Ordina Z-A".
    menu.actions.append(MobileSectionMenuAction{m_rows.filter().ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
                                                SectionIcon::Sort,
                                                {},
                                                [self] {
                                                    if (self)
                                                        self->toggleOrder();
                                                },
                                                true});
    menu.actions.append(refreshAction());
    return menu;
}

// A null data string means the literal is the whole message; otherwise the literal is a prefix
// with data behind it. An empty but non-null string still takes the prefix form. With no message
// host around the page the message is dropped.
void InterventionsPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data),
                           std::chrono::seconds(4));
}

// Only rights that are present and lack viewing give a refusal; absent rights give none here.
std::optional<QString> InterventionsPage::refusal(const std::optional<MemberPermission> &rights) const
{
    // Our own refusal: its text alone, nothing read and nothing opened.
    if (rights && !rights->canViewInterventions())
        return QStringLiteral("Accesso agli interventi non autorizzato.");
    return std::nullopt;
}

// Services and ids are copied into locals before the first co_await, and the coroutine does not
// use the page's members after it, since the page may go while a request runs. The page is touched
// again only in the returned closure, which the caller runs. A failed read of the interventions
// leaves as an exception; a failed read of the members is caught and leaves that list empty.
QCoro::Task<ListPage::Apply> InterventionsPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<InterventionService> service = m_service;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissions;
    const QString companyId = company().id();
    const std::optional<QString> customerId = m_options.customerId;
    const std::optional<QString> systemId = m_options.systemId;
    auto reading = service->getInterventions(companyId, customerId, systemId);
    QList<Intervention> interventions = co_await std::move(reading);
    QList<CompanyMember> members;
    try {
        auto listing = permissions->getCompanyMembers(companyId);
        members = co_await std::move(listing);
    } catch (const std::exception &error) {
        // Silent for the user: the filter offers only "Tutti i tecnici".
        qCWarning(lcInterventions).noquote() << "members for the interventions page not read:" << logText(error);
    }
    // Members who are inactive or not technicians are left out here, so neither the filter box nor
    // the dialog's technician list offers them.
    QList<CompanyMember> technicians;
    for (const CompanyMember &member : std::as_const(members))
        if (member.active() && member.isTechnician())
            technicians.append(member);
    // The closure moves its lists out, so it is good for one run. Its order matters: setRows()
    // first, because applyRows() fills the models from m_rows and refreshTechnicians() reads the
    // technicians from it.
    co_return [this, interventions = std::move(interventions), technicians = std::move(technicians)]() mutable {
        m_rows.setRows(std::move(interventions), std::move(technicians), QDate::currentDate());
        applyRows();
        refreshTechnicians();
    };
}

// Both start requests are used up before anything opens, so a later landing does not open the
// dialogs again. The request for a new intervention is used up only once the member can edit; the
// one for an entity goes at the first landing, whatever the rights.
void InterventionsPage::landed()
{
    const bool openNew = m_options.openNewOnStart && !m_newOpenedOnStart && canEdit();
    if (openNew)
        m_newOpenedOnStart = true;
    std::optional<QString> entityId;
    if (!m_entityOpened && m_options.entityId) {
        m_entityOpened = true;
        entityId = m_options.entityId;
    }
    if (openNew || entityId) {
        // After the next frame, so the dialogs open over the built page; a page already taken off
        // its navigator opens nothing.
        QTimer::singleShot(0, this, [this, openNew, entityId] {
            if (!Navigator::hasLeft(this))
                openOnce(openNew, entityId);
        });
    }
}

// Opens the new intervention first and the requested one after it has closed, so the two dialogs
// never overlap.
QCoro::Task<> InterventionsPage::openOnce(bool openNew, std::optional<QString> entityId)
{
    const auto self = m_scope.self(this);
    if (openNew) {
        auto creating = this->openNew();
        co_await std::move(creating);
        if (!self)
            co_return;
    }
    if (!entityId)
        co_return;
    // Looked up after the first dialog, not before: a reload in between may have replaced the rows
    // and moved the index.
    const int index = m_rows.indexOf(*entityId);
    if (index < 0) {
        showSnackBar(QStringLiteral("Intervento non disponibile o non autorizzato."));
        co_return;
    }
    // A copy, because a reload while the dialog is open replaces the rows and would leave a
    // reference dangling.
    const Intervention intervention = m_rows.at(index);
    if (canEdit()) {
        auto editing = openEdit(intervention);
        co_await std::move(editing);
    } else {
        auto showing = showReadOnly(intervention);
        co_await std::move(showing);
    }
}

// For members who may not edit: it shows the customer's name and the description, and has no way
// to save. The caller has nothing to reload afterwards.
QCoro::Task<> InterventionsPage::showReadOnly(Intervention intervention)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("interventionReadOnlyDialog"));
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
    // The title is made without a parent; adding it to the layout gives it to the dialog, which
    // then owns it. A customer's name is data and goes through Text::plain(), while the fallback
    // is one of the page's own literals.
    Text *title = isBlankText(intervention.customerName())
                      ? new Text(QStringLiteral("Intervento"), textStyleOf(18, QFont::Bold))
                      : Text::plain(*intervention.customerName(), textStyleOf(18, QFont::Bold));
    title->setObjectName(QStringLiteral("interventionReadOnlyTitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    auto *description = new QPlainTextEdit(dialog);
    description->setObjectName(QStringLiteral("interventionReadOnlyDescription"));
    description->setReadOnly(true);
    description->setPlainText(intervention.description());
    layout->addWidget(description, 1);
    auto *close = new QPushButton(translateUiLiteral(QStringLiteral("Chiudi")), dialog);
    close->setObjectName(QStringLiteral("interventionReadOnlyClose"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    layout->addWidget(close, 0, Qt::AlignRight);
    auto showing = showInWindowDialog(dialog);
    co_await std::move(showing);
}

// Rights that are not there count as a no, so the dialog opens without validation and without cost
// editing. The target label, the intervention and onSave are left for openNew() and openEdit() to
// fill in.
InterventionDialog::Inputs InterventionsPage::dialogInputs() const
{
    InterventionDialog::Inputs inputs;
    inputs.technicians = m_rows.technicians();
    inputs.isAdministrator = isAdministrator();
    inputs.canValidateInterventions = permission() && permission()->canValidateInterventions();
    inputs.canEditInterventionCosts = permission() && permission()->canEditInterventionCosts();
    return inputs;
}

// On a page bound to a customer the target comes from the options; elsewhere the user picks one
// first, and cancelling ends the whole step. The target and the save callback are settled before
// the editor opens.
QCoro::Task<> InterventionsPage::openNew()
{
    if (!canEdit())
        co_return;
    const auto self = m_scope.self(this);
    std::optional<QString> customerId = m_options.customerId;
    std::optional<QString> systemId = m_options.systemId;
    std::optional<QString> label = m_options.titleSuffix;
    if (!customerId) {
        TargetChooser chooser = m_chooseTarget;
        auto choosing = chooser(company(), this);
        const std::optional<InterventionTarget> target = co_await std::move(choosing);
        // The page may have gone while the chooser was open, so the guard is tested before any
        // member is used again.
        if (!self || !target)
            co_return;
        customerId = target->customer.id();
        // Replaces the system from the options even when none was picked, so the new intervention
        // cannot pair the chosen customer with a system that came from elsewhere.
        systemId = target->system ? std::optional(target->system->id()) : std::nullopt;
        // Customer "A" with system "B" is labelled "A • B"; without a system the label is just
        // "A".
        label = target->system ? target->customer.displayName() + QStringLiteral(" • ") + target->system->name()
                               : target->customer.displayName();
    }
    InterventionDialog::Inputs inputs = dialogInputs();
    inputs.targetLabel = label;
    // In the agenda the dialog starts from the selected day at nine in the morning: with 14 March
    // selected, 14 March 09:00. The other views propose no time.
    if (view() == QLatin1String("calendar"))
        inputs.initialScheduledAt = QDateTime(m_selectedDay.date(), QTime(9, 0));
    const std::shared_ptr<InterventionService> service = m_service;
    InterventionService::CreateValues base;
    base.companyId = company().id();
    base.customerId = *customerId;
    base.systemId = systemId;
    // Captures the service and the base values but not the page, so saving does not depend on it.
    // Each call starts from a fresh copy of base, so a second attempt carries nothing over from
    // the first. Work times, costs and signature are not passed on when creating; only
    // updateValuesOf() copies those.
    inputs.onSave = [service, base](InterventionDraft draft) {
        InterventionService::CreateValues values = base;
        values.description = draft.description;
        values.notes = draft.notes;
        values.requestReceivedAt = draft.requestReceivedAt;
        values.scheduledAt = draft.scheduledAt;
        values.scheduledDurationMinutes = draft.scheduledDurationMinutes;
        values.status = draft.status;
        values.technicianUserId = draft.technicianUserId;
        return createFrom(service, std::move(values));
    };
    auto editing = openEditor(std::move(inputs));
    co_await std::move(editing);
}

// Opening is handed to editThenReload() as a callable and is not done here. The callable moves the
// inputs into the dialog, so it can run only once; the opener is copied in, so a later change of
// m_openEditor does not affect it.
QCoro::Task<> InterventionsPage::openEditor(InterventionDialog::Inputs inputs)
{
    auto editing = editThenReload([this, opener = m_openEditor, inputs = std::move(inputs)]() mutable {
        return opener(std::move(inputs), this);
    });
    co_await std::move(editing);
}

// Does not test the rights itself: activate(), openOnce() and actionsFor() check canEdit() before
// they lead here, and a new caller has to do the same.
QCoro::Task<> InterventionsPage::openEdit(Intervention intervention)
{
    InterventionDialog::Inputs inputs = dialogInputs();
    inputs.intervention = intervention;
    const std::shared_ptr<InterventionService> service = m_service;
    // The intervention as it was when the dialog opened goes along with the new values, even if
    // the page has reloaded its rows since.
    inputs.onSave = [service, intervention](InterventionDraft draft) {
        return saveEdits(service, intervention, updateValuesOf(draft));
    };
    auto editing = openEditor(std::move(inputs));
    co_await std::move(editing);
}

// A failure is told in a message and ends here without a reload, as the shown rows are then
// unchanged; success reloads so that the card shows its new status. Both ways test the guard
// first, because the page may have gone during the request.
QCoro::Task<> InterventionsPage::startIntervention(Intervention intervention)
{
    const auto self = m_scope.self(this);
    try {
        auto starting = m_service->startIntervention(std::move(intervention));
        co_await std::move(starting);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore avvio intervento: "), failureMessage(error));
        co_return;
    }
    if (!self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

// The report gets a name even when no technician is set or the id has no name in m_rows: it then
// reads "Non assegnato".
QString InterventionsPage::reportTechnicianName(const Intervention &intervention) const
{
    return m_rows.technicianName(intervention.technicianUserId()).value_or(QStringLiteral("Non assegnato"));
}

QCoro::Task<> InterventionsPage::printReport(Intervention intervention)
{
    // Worked out before the call below, which moves the intervention away; as an argument of that
    // same call it could be read after the move.
    const QString technician = reportTechnicianName(intervention);
    auto printing = m_printer.print(company(), std::move(intervention), technician, this);
    co_await std::move(printing);
}

QCoro::Task<> InterventionsPage::sendReportToCustomer(Intervention intervention)
{
    const auto self = m_scope.self(this);
    const QString technician = reportTechnicianName(intervention);
    auto sending = m_printer.send(company(), std::move(intervention), technician, this);
    const bool sent = co_await std::move(sending);
    // Only a report that went out calls for a reload: the send date behind the menu's "Reinvia"
    // label comes with the fresh rows. A send that answers false leaves the page as it is.
    if (!sent || !self)
        co_return;
    auto reloading = load();
    co_await std::move(reloading);
}

// The view is stored before the refilter because the list's row test asks m_rows for it. The day
// model is left alone, since its test goes by the day.
void InterventionsPage::setView(const QString &view)
{
    if (!m_rows.setView(view))
        return;
    listModel().refilter();
    refresh();
}

// Serves both the filter box and callers in code, and leaves the box showing the technician in
// force.
void InterventionsPage::setTechnicianFilter(const std::optional<QString> &userId)
{
    if (!m_rows.setTechnician(userId))
        return;
    applyFilters();
    if (m_technicianBox) {
        // No technician means entry 0, "Tutti i tecnici"; one the box does not list gives -1 and
        // leaves it as it is. If the change came from the box, the index already fits and nothing
        // is set. Otherwise setCurrentIndex() fires the box's handler, which calls this method
        // again with the same user, and that call relies on setTechnician() answering false.
        const int index = userId ? m_technicianBox->findData(*userId) : 0;
        if (index >= 0 && index != m_technicianBox->currentIndex())
            m_technicianBox->setCurrentIndex(index);
    }
    refresh();
}

// Both models follow the one flag in the filter, the same that sectionMenu() reads for its label,
// so list, agenda and menu agree on the order.
void InterventionsPage::toggleOrder()
{
    m_rows.toggleOrder();
    listModel().setDescending(!m_rows.filter().ascending);
    m_dayModel.setDescending(!m_rows.filter().ascending);
    refresh();
}

// Moves the selected and the focused day together and keeps their times of day. An invalid date is
// ignored. The day must be stored before the refilter, since the day model's test reads it.
void InterventionsPage::selectDay(const QDate &day)
{
    if (!day.isValid())
        return;
    m_selectedDay = QDateTime(day, m_selectedDay.time());
    m_focusedDay = QDateTime(day, m_focusedDay.time());
    m_dayModel.refilter();
    refresh();
}

void InterventionsPage::activate(int row)
{
    if (row < m_rows.size())
        activate(m_rows.at(row).id());
}

// Does nothing for an id that is no longer loaded or without edit rights. The task from openEdit()
// is dropped on purpose: a QCoro task starts at once and runs on without its handle, with its own
// copy of the intervention.
void InterventionsPage::activate(const QString &id)
{
    const int index = m_rows.indexOf(id);
    if (index >= 0 && canEdit())
        openEdit(m_rows.at(index));
}

// Both models are filled from the same rows, so a row number means the same intervention in either
// and describe() can serve both. Clearing the badges makes them be drawn again with the theme in
// force.
void InterventionsPage::applyRows()
{
    m_badges.clear();
    m_rows.fill(listModel());
    m_rows.fill(m_dayModel);
}

// The agenda takes a count of events per day from m_rows, so its markers have to follow a change
// of filter as well as the two lists.
void InterventionsPage::applyFilters()
{
    listModel().refilter();
    m_dayModel.refilter();
    if (m_agenda)
        m_agenda->refreshMarkers();
}

// The rows may arrive before the box exists; buildFilters() calls this again once it has made it.
void InterventionsPage::refreshTechnicians()
{
    if (!m_technicianBox)
        return;
    // Without the blocker, adding the first entry to the emptied box would make it current, and
    // the handler would take that for a choice of "Tutti i tecnici" and drop the filter.
    const QSignalBlocker blocker(m_technicianBox);
    m_technicianBox->clear();
    // The invalid QVariant marks the entry for everyone; the box's handler turns it back into no
    // technician.
    m_technicianBox->addItem(translateUiLiteral(QStringLiteral("Tutti i tecnici")), QVariant());
    for (const CompanyMember &member : m_rows.technicians())
        m_technicianBox->addItem(InterventionRows::memberTechnicianName(member), member.userId());
    // findData() gives -1 for a technician who is not in the list; the max() below makes that
    // entry 0, so the box is not left blank.
    const int index = technicianFilter() ? m_technicianBox->findData(*technicianFilter()) : 0;
    m_technicianBox->setCurrentIndex(std::max(index, 0));
}

QWidget *InterventionsPage::buildFilters(QWidget *parent)
{
    auto *filterRow = new QWidget(parent);
    auto *filterLayout = new QHBoxLayout(filterRow);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->addWidget(iconLabel(QStringLiteral("engineer"), palette().color(QPalette::ButtonText), 22, filterRow));
    filterLayout->addWidget(new Text(QStringLiteral("Filtra per tecnico"), filterRow));
    m_technicianBox = new QComboBox(filterRow);
    m_technicianBox->setObjectName(QStringLiteral("technicianFilter"));
    m_technicianBox->setMinimumWidth(220);
    filterLayout->addWidget(m_technicianBox, 1);
    // An emptied box reports index -1, which is no choice and is ignored.
    QObject::connect(m_technicianBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_technicianBox || index < 0)
            return;
        const QVariant value = m_technicianBox->itemData(index);
        setTechnicianFilter(value.isValid() ? std::optional(value.toString()) : std::nullopt);
    });
    refreshTechnicians();
    return filterRow;
}

// Puts counters, view selector and views below each other. The selector and the agenda only report
// choices; setView() and selectDay() store them, and refreshBody() brings the widgets into line.
QWidget *InterventionsPage::buildMain(CardListView *list, QWidget *parent)
{
    auto *main = new QWidget(parent);
    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(12);
    m_counters = new InterventionCounters(main);
    mainLayout->addWidget(m_counters);
    m_selector = new InterventionViewSelector(view(), main);
    QObject::connect(m_selector, &InterventionViewSelector::viewChosen, this, &InterventionsPage::setView);
    mainLayout->addWidget(m_selector);
    m_views = new QStackedWidget(main);
    // The list is added first and the agenda second; refreshBody() relies on these positions, 0
    // and 1.
    m_views->addWidget(list);
    // The agenda works on a pointer to m_dayModel and on a callback into the page, so its day list
    // must not outlive the page's members; the destructor sees to that.
    m_agenda = new InterventionAgenda(
        &m_dayModel, listNames(QStringLiteral("agendaDayList"), QStringLiteral("agendaDayEmpty")),
        [this](QDate day) { return m_rows.eventCountForDay(day); }, m_selectedDay.date(), m_focusedDay.date(),
        m_views);
    m_agenda->dayList()->setDescribe([this](int row) { return describe(row); });
    m_agenda->dayList()->setOnActivate([this](int row) {
        if (row >= 0 && row < m_rows.size())
            activate(m_rows.at(row).id());
    });
    QObject::connect(m_agenda, &InterventionAgenda::daySelected, this, &InterventionsPage::selectDay);
    QObject::connect(m_agenda, &InterventionAgenda::monthShown, this, [this](int year, int month) {
        // Turning the month moves only the focused day; the page is not redrawn.
        const QDate first(year, month, 1);
        // The day is cut to the length of the month shown: from 31 January to a February of 28
        // days it becomes the 28th. Uncut, the date would be invalid.
        const QDate focused(year, month, std::min(m_focusedDay.date().day(), first.daysInMonth()));
        m_focusedDay = QDateTime(focused, m_focusedDay.time());
    });
    m_views->addWidget(m_agenda);
    mainLayout->addWidget(m_views, 1);
    return main;
}

void InterventionsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    offerFilters(options);
    actions.append(SectionAction::homeButton());
    actions.append(sectionMenu());
}

QString InterventionsPage::emptyText() const
{
    return InterventionViewSelector::emptyText(view());
}

// m_views stands for all the widgets buildMain() makes, so a refresh before the body is built ends
// here. Widths are taken from the window and not from the page, so an embedded page changes form
// with its window: at 720 the segments show, at 719 the chips.
void InterventionsPage::refreshBody()
{
    if (!m_views)
        return;
    m_counters->showCounts(m_rows.currentSummary());
    m_selector->showView(view(), window()->width() >= InterventionViewSelector::kSegmentedWidth);
    m_views->setCurrentIndex(view() == QLatin1String("calendar") ? 1 : 0);
    m_agenda->refresh(m_selectedDay.date(), m_focusedDay.date(), window()->width() >= InterventionAgenda::kWideWidth,
                      isNarrow(), ListDensity(rowsPerItem()));
}

// One pixmap is drawn per status and shared by the cards with that status; the theme is looked up
// only when one is missing. The reference points into m_badges and is to be used at once, since
// applyRows() clears it.
const QPixmap &InterventionsPage::badge(const QString &status)
{
    auto found = m_badges.find(status);
    if (found != m_badges.end())
        return *found;
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    return *m_badges.insert(status, roundIconPixmap(statusIcon(status), 20, 22, theme.primary, theme.onPrimary));
}

// Blank parts are skipped, so no two separators meet. Under warranty, with no system, date,
// technician or customer name, the result is the status label, then "Da programmare • Garanzia".
QString InterventionsPage::subtitleOf(const Intervention &intervention) const
{
    QStringList parts;
    const auto add = [&parts](const std::optional<QString> &part) {
        if (!isBlankText(part))
            parts.append(*part);
    };
    add(translateUiLiteral(InterventionStatus::label(intervention.status())));
    add(intervention.systemName());
    add(intervention.scheduledAt() ? intervention_time::date(*intervention.scheduledAt())
                                   : translateUiLiteral(QStringLiteral("Da programmare")));
    add(m_rows.shownTechnicianName(intervention.technicianUserId()));
    if (intervention.underWarranty())
        parts.append(translateUiLiteral(QStringLiteral("Garanzia")));
    // Without a customer name describe() uses the description as the title, so it is added here
    // only when the title is something else.
    if (!isBlankText(intervention.customerName()))
        add(intervention.description());
    return parts.join(QStringLiteral(" • "));
}

// Serves the list and the agenda's day alike, as both pass row numbers of m_rows. What is needed
// later is copied into the closures, because the reference below does not survive a reload.
ListCard::Content InterventionsPage::describe(int row)
{
    const Intervention &intervention = m_rows.at(row);
    ListCard::Content content;
    content.title =
        isBlankText(intervention.customerName()) ? intervention.description() : *intervention.customerName();
    content.picture = badge(intervention.status());
    const QString subtitle = subtitleOf(intervention);
    if (rowsPerItem() >= 3) {
        // Two lines: the subtitle's parts split near its middle.
        const QStringList parts = subtitle.split(QStringLiteral(" • "));
        // Rounded up, so the first line takes the odd part: five parts split into three and two,
        // four into two and two, and a single part leaves the second line empty.
        const int half = int((parts.size() + 1) / 2);
        content.details = {{parts.mid(0, half).join(QStringLiteral(" • ")), QString()},
                           {parts.mid(half).join(QStringLiteral(" • ")), QString()}};
    } else {
        content.details = {{subtitle, QString()}};
    }
    // One pair of buttons per card, whatever row it shows next; the colour is in the key, so a
    // theme change makes them anew.
    content.trailingKey = palette().color(QPalette::ButtonText).name(QColor::HexArgb);
    content.trailing = [](QWidget *parent) -> QWidget * { return new InterventionCardActions(parent); };
    const auto self = m_scope.self(this);
    // A card's buttons are reused for other rows, so each rebind hands them the present
    // intervention and a new click handler. The static_cast holds because the trailing callback
    // above makes this very type.
    content.rebindTrailing = [self, intervention](QWidget *widget) {
        static_cast<InterventionCardActions *>(widget)->bind(intervention, [self, intervention](QToolButton *more) {
            if (self)
                self->openActionsMenu(intervention, more);
        });
    };
    return content;
}

void InterventionsPage::openActionsMenu(const Intervention &intervention, QToolButton *more)
{
    // The entries carry their own copies of the intervention. Nothing after exec() reads the
    // intervention or the button again, which matters because both may be gone by then.
    const QList<ActionEntry> entries = actionsFor(intervention);
    if (entries.isEmpty())
        return;
    // On the heap: a reload while it is open may delete the card's button, and the menu with it.
    const QPointer<QMenu> menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("interventionActionsMenu"));
    const QColor ink = palette().color(QPalette::ButtonText);
    for (const ActionEntry &entry : entries) {
        QString text = translateUiLiteral(entry.label);
        // Qt sets the text after a tab in the menu's shortcut column, so the date of the last send
        // stands at the right of the entry.
        if (!entry.secondLine.isEmpty())
            text += u'\t' + translateUiPrefix(QStringLiteral("Ultimo invio: "), entry.secondLine);
        QAction *action = menu->addAction(QIcon(iconPixmap(entry.icon, ink, 20)), text);
        const auto run = entry.run;
        // With the page as context, the connection ends when the page does. The task that run()
        // returns is dropped; the action starts at once and goes on by itself.
        QObject::connect(action, &QAction::triggered, this, [run] { run(); });
    }
    // exec() runs its own event loop until the menu closes, so a reload or a closing page can
    // happen inside this call. Afterwards only the QPointer is looked at, which is null if the
    // menu was deleted together with its button.
    menu->exec(more->mapToGlobal(QPoint(0, more->height())));
    if (menu)
        menu->deleteLater();
}
