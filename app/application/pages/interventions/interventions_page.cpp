#include "pages/interventions/interventions_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "l10n/translate_ui_literal.h"
#include "models/interventions/intervention_filter.h"
#include "models/interventions/intervention_status.h"
#include "models/interventions/intervention_time.h"
#include "pages/lists/member_rights_reader.h"
#include "screen/in_window_dialog.h"
#include "screen/confirm_dialog.h"
#include "screen/message_host.h"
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
#include "widgets/interventions/interventions_calendar.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kCounterWidth = 132;

struct ViewInfo
{
    QString key;
    QString label;
    QString icon;
    QString emptyText;
};

const QList<ViewInfo> &views()
{
    static const QList<ViewInfo> list{
        {QStringLiteral("open"), QStringLiteral("Aperti"), QStringLiteral("wrench"),
         QStringLiteral("Nessun intervento aperto.")},
        {QStringLiteral("pending"), QStringLiteral("Da validare"), QStringLiteral("history"),
         QStringLiteral("Nessun intervento in sospeso.")},
        {QStringLiteral("closed"), QStringLiteral("Chiusi"), QStringLiteral("check_circle"),
         QStringLiteral("Nessun intervento chiuso.")},
        {QStringLiteral("calendar"), QStringLiteral("Agenda"), QStringLiteral("calendar"), QString()},
    };
    return list;
}

bool isBlankText(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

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

// A task with nothing to do, for a handler whose page is gone.
QCoro::Task<> nothing()
{
    co_return;
}

QCoro::Task<> createFrom(std::shared_ptr<InterventionService> service, InterventionService::CreateValues values)
{
    auto creating = service->createIntervention(std::move(values));
    co_await std::move(creating);
}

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

InterventionsPage::InterventionsPage(const SessionContext &context, Options options, QWidget *parent,
                                     BackendClient *client)
    : ListPage(context, setupFor(options, client), parent)
    , m_options(std::move(options))
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<InterventionService>(*m_client))
    , m_reports(std::make_shared<InterventionReportService>(*m_client))
    , m_permissions(std::make_shared<MemberPermissionService>(*m_client))
    , m_focusedDay(QDateTime::currentDateTime())
    , m_selectedDay(m_focusedDay)
{
    setObjectName(QStringLiteral("InterventionsPage"));
    m_chooseTarget = [](Company company, QWidget *parent) {
        return InterventionTargetDialog::open(std::move(company), parent);
    };
    m_openEditor = [](InterventionDialog::Inputs inputs, QWidget *parent) {
        return InterventionDialog::open(std::move(inputs), parent);
    };
    m_viewStatusBits = InterventionFilter::viewStatusBits(m_filter.view);
    // The view's statuses are worked out once per view, each row's once per load.
    listModel().setRowTest([this](int row) {
        return m_filter.showsInView(m_interventions.at(row), m_statusBits.at(row), m_viewStatusBits);
    });
    m_dayModel.setRowTest(
        [this](int row) { return m_filter.showsOnDay(m_interventions.at(row), m_selectedDay.date()); });
    start();
}

InterventionsPage::~InterventionsPage()
{
    // The day's list reads the page's own model, which goes before the frame's children do.
    delete m_dayList.data();
}

QPushButton *InterventionsPage::newButton() const
{
    return actionButton();
}

QString InterventionsPage::statusLabel(const QString &status)
{
    return InterventionStatus::label(status);
}

QString InterventionsPage::statusIcon(const QString &status)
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

QString InterventionsPage::date(const QDateTime &dateTime)
{
    return intervention_time::date(dateTime);
}

QString InterventionsPage::dayLabel(const QDate &day)
{
    return day.toString(QStringLiteral("dd/MM/yyyy"));
}

QString InterventionsPage::memberTechnicianName(const CompanyMember &member)
{
    QStringList parts;
    for (const std::optional<QString> &part : {member.firstName(), member.lastName()})
        if (!isBlankText(part))
            parts.append(part->trimmed());
    const QString name = parts.join(u' ').trimmed();
    if (!name.isEmpty())
        return name;
    const QString id = member.userId();
    return QStringLiteral("Tecnico ") + (id.size() > 8 ? id.left(8) : id);
}

QString InterventionsPage::sortKey(const Intervention &intervention)
{
    return InterventionFilter::sortKey(intervention);
}

InterventionsPage::Summary InterventionsPage::summary(const QList<Intervention> &interventions, const QDate &today)
{
    Summary counts;
    for (const Intervention &intervention : interventions) {
        if (InterventionFilter::localDay(intervention) == today)
            ++counts.today;
        const QString &status = intervention.status();
        if (status == InterventionStatus::kScheduled || status == InterventionStatus::kInProgress)
            ++counts.open;
        else if (status == InterventionStatus::kAwaitingValidation)
            ++counts.pending;
        else if (status == InterventionStatus::kClosed)
            ++counts.closed;
    }
    return counts;
}

QStringList InterventionsPage::viewStatuses(const QString &view)
{
    return InterventionFilter::viewStatuses(view);
}

std::optional<QString> InterventionsPage::technicianName(const std::optional<QString> &userId) const
{
    if (!userId)
        return std::nullopt;
    for (const CompanyMember &member : m_technicians)
        if (member.userId() == *userId)
            return memberTechnicianName(member);
    return QStringLiteral("Tecnico non più attivo");
}

std::optional<QString> InterventionsPage::shownTechnicianName(const std::optional<QString> &userId) const
{
    std::optional<QString> name = technicianName(userId);
    // The fallback is our own text: shown in the current language, a member's name as stored.
    if (name && !std::any_of(m_technicians.cbegin(), m_technicians.cend(),
                             [&userId](const CompanyMember &member) { return member.userId() == *userId; }))
        return translateUiLiteral(*name);
    return name;
}

QList<Intervention> InterventionsPage::filtered(const QList<Intervention> &interventions) const
{
    return m_filter.apply(interventions);
}

QList<Intervention> InterventionsPage::openItems() const
{
    const QStringList statuses = viewStatuses(QStringLiteral("open"));
    QList<Intervention> items;
    for (const Intervention &intervention : m_interventions)
        if (statuses.contains(intervention.status()))
            items.append(intervention);
    return filtered(items);
}

QList<Intervention> InterventionsPage::pendingItems() const
{
    QList<Intervention> items;
    for (const Intervention &intervention : m_interventions)
        if (intervention.status() == InterventionStatus::kAwaitingValidation)
            items.append(intervention);
    return filtered(items);
}

QList<Intervention> InterventionsPage::closedItems() const
{
    QList<Intervention> items;
    for (const Intervention &intervention : m_interventions)
        if (intervention.status() == InterventionStatus::kClosed || intervention.status() == InterventionStatus::kCancelled)
            items.append(intervention);
    return filtered(items);
}

int InterventionsPage::eventCountForDay(const QDate &day) const
{
    // The grid asks for each of its cells at every paint: counted, not copied and sorted.
    const auto found = m_byLocalDay.constFind(day);
    if (found == m_byLocalDay.cend())
        return 0;
    return int(std::count_if(found->cbegin(), found->cend(),
                             [this](int index) { return m_filter.technicianMatches(m_interventions.at(index)); }));
}

QList<Intervention> InterventionsPage::eventsForDay(const QDate &day) const
{
    QList<Intervention> items;
    for (int index : m_byLocalDay.value(day))
        items.append(m_interventions.at(index));
    return filtered(items);
}

QList<Intervention> InterventionsPage::currentItems() const
{
    if (m_filter.view == QLatin1String("calendar"))
        return selectedDayItems();
    if (m_filter.view == QLatin1String("pending"))
        return pendingItems();
    if (m_filter.view == QLatin1String("closed"))
        return closedItems();
    return openItems();
}

SectionPrintTable InterventionsPage::printTable() const
{
    // The rows were made once per read; here they are only picked in the order shown.
    const CardListModel &model = m_filter.view == QLatin1String("calendar") ? m_dayModel : listModel();
    QList<QStringList> rows;
    if (model.rowCount() == m_printRows.size()) {
        rows.reserve(model.visibleRows().size());
        for (int row : model.visibleRows())
            rows.append(m_printRows.at(row));
    }
    return SectionPrintTable({QStringLiteral("Programmazione"), QStringLiteral("Cliente / impianto"),
                              QStringLiteral("Descrizione"), QStringLiteral("Stato")},
                             std::move(rows), QList<double>{1.7, 2.4, 3.8, 1.6},
                             QStringLiteral("Interventi della vista selezionata, con i filtri applicati."));
}

QList<InterventionsPage::ActionEntry> InterventionsPage::actionsFor(const Intervention &intervention) const
{
    const QPointer<InterventionsPage> self(const_cast<InterventionsPage *>(this));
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
        const std::optional<QDateTime> &sent = intervention.customerReportSentAt();
        entries.append(ActionEntry{sent ? QStringLiteral("Reinvia rapportino al cliente")
                             : QStringLiteral("Invia rapportino al cliente"),
                        sent ? date(*sent) : QString(), QStringLiteral("send"),
                        [self, intervention] { return self ? self->sendReportToCustomer(intervention) : nothing(); }});
    }
    return entries;
}

MobileSectionMenu InterventionsPage::sectionMenu() const
{
    const QPointer<InterventionsPage> self(const_cast<InterventionsPage *>(this));
    MobileSectionMenu menu = listMenu(QStringLiteral("Elenco interventi"));
    // Made when printing: a view switch does not copy the view into a table.
    menu.printTable = [self]() -> std::shared_ptr<const SectionPrintTable> {
        return self ? std::make_shared<const SectionPrintTable>(self->printTable()) : nullptr;
    };
    menu.actions.append(MobileSectionMenuAction{m_filter.ascending ? QStringLiteral("Ordina Z-A") : QStringLiteral("Ordina A-Z"),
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

void InterventionsPage::showSnackBar(const QString &literal, const QString &data)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(data.isNull() ? translateUiLiteral(literal) : translateUiPrefix(literal, data),
                           std::chrono::seconds(4));
}

std::optional<QString> InterventionsPage::refusal(const std::optional<MemberPermission> &rights) const
{
    // Our own refusal: its text alone, nothing read and nothing opened.
    if (rights && !rights->canViewInterventions())
        return QStringLiteral("Accesso agli interventi non autorizzato.");
    return std::nullopt;
}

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
    QList<CompanyMember> technicians;
    for (const CompanyMember &member : std::as_const(members))
        if (member.active() && member.isTechnician())
            technicians.append(member);
    co_return [this, interventions = std::move(interventions), technicians = std::move(technicians)]() mutable {
        m_interventions = std::move(interventions);
        m_technicians = std::move(technicians);
        applyRows();
        refreshTechnicians();
    };
}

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
        // After the next frame, so the dialogs open over the built page.
        QTimer::singleShot(0, this, [this, openNew, entityId] { openOnce(openNew, entityId); });
    }
}

QCoro::Task<> InterventionsPage::openOnce(bool openNew, std::optional<QString> entityId)
{
    const QPointer<InterventionsPage> self(this);
    if (openNew) {
        auto creating = this->openNew();
        co_await std::move(creating);
        if (!self)
            co_return;
    }
    if (!entityId)
        co_return;
    const int index = indexOf(*entityId);
    if (index < 0) {
        showSnackBar(QStringLiteral("Intervento non disponibile o non autorizzato."));
        co_return;
    }
    const Intervention intervention = m_interventions.at(index);
    if (canEdit()) {
        auto editing = openEdit(intervention);
        co_await std::move(editing);
    } else {
        auto showing = showReadOnly(intervention);
        co_await std::move(showing);
    }
}

QCoro::Task<> InterventionsPage::showReadOnly(Intervention intervention)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("interventionReadOnlyDialog"));
    dialog->setMinimumWidth(420);
    auto *layout = new QVBoxLayout(dialog);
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

InterventionDialog::Inputs InterventionsPage::dialogInputs() const
{
    InterventionDialog::Inputs inputs;
    inputs.technicians = m_technicians;
    inputs.isAdministrator = isAdministrator();
    inputs.canValidateInterventions = permission() && permission()->canValidateInterventions();
    inputs.canEditInterventionCosts = permission() && permission()->canEditInterventionCosts();
    return inputs;
}

QCoro::Task<> InterventionsPage::openNew()
{
    if (!canEdit())
        co_return;
    const QPointer<InterventionsPage> self(this);
    std::optional<QString> customerId = m_options.customerId;
    std::optional<QString> systemId = m_options.systemId;
    std::optional<QString> label = m_options.titleSuffix;
    if (!customerId) {
        TargetChooser chooser = m_chooseTarget;
        auto choosing = chooser(company(), this);
        const std::optional<InterventionTarget> target = co_await std::move(choosing);
        if (!self || !target)
            co_return;
        customerId = target->customer.id();
        systemId = target->system ? std::optional(target->system->id()) : std::nullopt;
        label = target->system ? target->customer.displayName() + QStringLiteral(" • ") + target->system->name()
                               : target->customer.displayName();
    }
    InterventionDialog::Inputs inputs = dialogInputs();
    inputs.targetLabel = label;
    if (m_filter.view == QLatin1String("calendar"))
        inputs.initialScheduledAt = QDateTime(m_selectedDay.date(), QTime(9, 0));
    const std::shared_ptr<InterventionService> service = m_service;
    InterventionService::CreateValues base;
    base.companyId = company().id();
    base.customerId = *customerId;
    base.systemId = systemId;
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

QCoro::Task<> InterventionsPage::openEditor(InterventionDialog::Inputs inputs)
{
    auto editing = editThenReload([this, opener = m_openEditor, inputs = std::move(inputs)]() mutable {
        return opener(std::move(inputs), this);
    });
    co_await std::move(editing);
}

QCoro::Task<> InterventionsPage::openEdit(Intervention intervention)
{
    InterventionDialog::Inputs inputs = dialogInputs();
    inputs.intervention = intervention;
    const std::shared_ptr<InterventionService> service = m_service;
    inputs.onSave = [service, intervention](InterventionDraft draft) {
        return saveEdits(service, intervention, updateValuesOf(draft));
    };
    auto editing = openEditor(std::move(inputs));
    co_await std::move(editing);
}

QCoro::Task<> InterventionsPage::startIntervention(Intervention intervention)
{
    const QPointer<InterventionsPage> self(this);
    const std::shared_ptr<InterventionService> service = m_service;
    try {
        auto starting = service->startIntervention(std::move(intervention));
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

QString InterventionsPage::reportTechnicianName(const Intervention &intervention) const
{
    return technicianName(intervention.technicianUserId()).value_or(QStringLiteral("Non assegnato"));
}

QCoro::Task<> InterventionsPage::printReport(Intervention intervention)
{
    const QPointer<InterventionsPage> self(this);
    const std::shared_ptr<InterventionReportService> reports = m_reports;
    const QString technician = reportTechnicianName(intervention);
    try {
        auto printing = reports->printReport(company(), std::move(intervention), technician);
        co_await std::move(printing);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore generazione rapportino: "), failureMessage(error));
    }
}

QCoro::Task<> InterventionsPage::sendReportToCustomer(Intervention intervention)
{
    const QPointer<InterventionsPage> self(this);
    const QString address = intervention.customerEmail().value_or(QString()).trimmed();
    if (address.isEmpty()) {
        showSnackBar(QStringLiteral("Il cliente non ha un indirizzo email in anagrafica."));
        co_return;
    }
    if (intervention.status() != InterventionStatus::kClosed) {
        showSnackBar(QStringLiteral("Il rapportino può essere inviato solo dopo la validazione amministrativa."));
        co_return;
    }
    ConfirmQuestion question;
    question.objectName = QStringLiteral("sendReportDialog");
    question.title = translateUiLiteral(QStringLiteral("Invia rapportino"));
    question.text = translateUiPrefix(QStringLiteral("Inviare il rapportino definitivo a "), address) + u'?';
    question.plainText = true;
    question.cancelLabel = translateUiLiteral(QStringLiteral("Annulla"));
    question.actionLabel = translateUiLiteral(QStringLiteral("Invia"));
    question.actionIcon = QIcon(iconPixmap(QStringLiteral("send"), palette().color(QPalette::ButtonText), 20));
    auto asking = askToConfirm(window(), std::move(question));
    const bool confirmed = co_await std::move(asking);
    if (!confirmed || !self)
        co_return;

    const std::shared_ptr<InterventionReportService> reports = m_reports;
    const std::shared_ptr<InterventionService> service = m_service;
    const QString technician = reportTechnicianName(intervention);
    const QString fileName = InterventionService::reportFileName(intervention.customerName());
    const QString id = intervention.id();
    try {
        auto building = reports->buildPdf(company(), intervention, technician);
        const QByteArray pdf = co_await std::move(building);
        const QString base64 = QString::fromLatin1(pdf.toBase64());
        auto sending = service->sendCustomerReport(fileName, id, base64);
        co_await std::move(sending);
        if (!self)
            co_return;
        showSnackBar(QStringLiteral("Rapportino inviato a "), address + u'.');
        auto reloading = load();
        co_await std::move(reloading);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore invio rapportino: "), failureMessage(error));
    }
}

void InterventionsPage::setView(const QString &view)
{
    if (view == m_filter.view || (viewStatuses(view).isEmpty() && view != QLatin1String("calendar")))
        return;
    m_filter.view = view;
    m_viewStatusBits = InterventionFilter::viewStatusBits(view);
    listModel().refilter();
    refresh();
}

void InterventionsPage::setTechnicianFilter(const std::optional<QString> &userId)
{
    if (userId == m_filter.technician)
        return;
    m_filter.technician = userId;
    applyFilters();
    if (m_technicianBox) {
        const int index = userId ? m_technicianBox->findData(*userId) : 0;
        if (index >= 0 && index != m_technicianBox->currentIndex())
            m_technicianBox->setCurrentIndex(index);
    }
    refresh();
}

void InterventionsPage::toggleOrder()
{
    m_filter.ascending = !m_filter.ascending;
    listModel().setDescending(!m_filter.ascending);
    m_dayModel.setDescending(!m_filter.ascending);
    refresh();
}

void InterventionsPage::selectDay(const QDate &day)
{
    if (!day.isValid())
        return;
    m_selectedDay = QDateTime(day, m_selectedDay.time());
    m_focusedDay = QDateTime(day, m_focusedDay.time());
    m_dayModel.refilter();
    refresh();
}

int InterventionsPage::indexOf(const QString &id) const
{
    return m_indexById.value(id, -1);
}

void InterventionsPage::activate(int row)
{
    if (row < m_interventions.size())
        activate(m_interventions.at(row).id());
}

void InterventionsPage::activate(const QString &id)
{
    const int index = indexOf(id);
    if (index >= 0 && canEdit())
        openEdit(m_interventions.at(index));
}

void InterventionsPage::applyRows()
{
    m_summary = summary(m_interventions, QDate::currentDate());
    m_indexById.clear();
    m_byLocalDay.clear();
    m_printRows.clear();
    m_badges.clear();
    m_statusBits.clear();
    m_statusBits.reserve(m_interventions.size());
    QStringList ids, searchKeys, sortKeys;
    ids.reserve(m_interventions.size());
    sortKeys.reserve(m_interventions.size());
    m_printRows.reserve(m_interventions.size());
    for (int index = 0; index < m_interventions.size(); ++index) {
        const Intervention &intervention = m_interventions.at(index);
        ids.append(intervention.id());
        m_statusBits.append(InterventionFilter::statusBit(intervention.status()));
        searchKeys.append(QString());
        sortKeys.append(sortKey(intervention));
        m_indexById.insert(intervention.id(), index);
        const std::optional<QDate> day = InterventionFilter::localDay(intervention);
        if (day && intervention.status() != InterventionStatus::kCancelled)
            m_byLocalDay[*day].append(index);
        QStringList names;
        for (const std::optional<QString> &name : {intervention.customerName(), intervention.systemName()})
            if (name)
                names.append(*name);
        m_printRows.append(QStringList{intervention.scheduledAt() ? date(*intervention.scheduledAt())
                                                        : QStringLiteral("Da programmare"),
                            names.join(u'\n'), intervention.description(), statusLabel(intervention.status())});
    }
    listModel().setRows(ids, searchKeys, sortKeys);
    m_dayModel.setRows(std::move(ids), std::move(searchKeys), std::move(sortKeys));
    listModel().setDescending(!m_filter.ascending);
    m_dayModel.setDescending(!m_filter.ascending);
}

void InterventionsPage::applyFilters()
{
    listModel().refilter();
    m_dayModel.refilter();
    if (m_calendar)
        m_calendar->refreshMarkers();
}

void InterventionsPage::refreshTechnicians()
{
    if (!m_technicianBox)
        return;
    const QSignalBlocker blocker(m_technicianBox);
    m_technicianBox->clear();
    m_technicianBox->addItem(translateUiLiteral(QStringLiteral("Tutti i tecnici")), QVariant());
    for (const CompanyMember &member : std::as_const(m_technicians))
        m_technicianBox->addItem(memberTechnicianName(member), member.userId());
    const int index = m_filter.technician ? m_technicianBox->findData(*m_filter.technician) : 0;
    m_technicianBox->setCurrentIndex(std::max(index, 0));
}

QWidget *InterventionsPage::buildFilters(QWidget *parent)
{
    m_filterRow = new QWidget(parent);
    auto *filterLayout = new QHBoxLayout(m_filterRow);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->addWidget(iconLabel(QStringLiteral("engineer"), palette().color(QPalette::ButtonText), 22, m_filterRow));
    filterLayout->addWidget(new Text(QStringLiteral("Filtra per tecnico"), m_filterRow));
    m_technicianBox = new QComboBox(m_filterRow);
    m_technicianBox->setObjectName(QStringLiteral("technicianFilter"));
    m_technicianBox->setMinimumWidth(220);
    filterLayout->addWidget(m_technicianBox, 1);
    QObject::connect(m_technicianBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_technicianBox || index < 0)
            return;
        const QVariant value = m_technicianBox->itemData(index);
        setTechnicianFilter(value.isValid() ? std::optional(value.toString()) : std::nullopt);
    });
    refreshTechnicians();
    return m_filterRow;
}

QWidget *InterventionsPage::buildMain(CardListView *list, QWidget *parent)
{
    auto *main = new QWidget(parent);
    auto *mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(12);
    mainLayout->addWidget(buildCounters(main));
    mainLayout->addWidget(buildSelectors(main));
    m_views = new QStackedWidget(main);
    m_views->addWidget(list);
    m_views->addWidget(buildAgenda(m_views));
    mainLayout->addWidget(m_views, 1);
    return main;
}

QWidget *InterventionsPage::buildCounters(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("interventionCounters"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_counters = scroll;
    auto *row = new QWidget(scroll);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QColor ink = palette().color(QPalette::ButtonText);
    const QList<std::pair<QString, QString>> cards{{QStringLiteral("Oggi"), QStringLiteral("calendar")},
                                                   {QStringLiteral("Aperti"), QStringLiteral("wrench")},
                                                   {QStringLiteral("In sospeso"), QStringLiteral("history")},
                                                   {QStringLiteral("Chiusi"), QStringLiteral("check_circle")}};
    m_counterValues.clear();
    for (int i = 0; i < cards.size(); ++i) {
        auto *card = new QFrame(row);
        card->setObjectName(QStringLiteral("summaryCard%1").arg(i));
        card->setProperty("morvaneRole", QStringLiteral("card"));
        card->setFrameShape(QFrame::StyledPanel);
        card->setFixedWidth(kCounterWidth);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(12, 10, 12, 10);
        cardLayout->setSpacing(2);
        cardLayout->addWidget(iconLabel(cards[i].second, ink, 20, card));
        auto *value = Text::plain(QStringLiteral("0"), textStyleOf(20, QFont::Bold));
        value->setObjectName(QStringLiteral("summaryValue%1").arg(i));
        cardLayout->addWidget(value);
        cardLayout->addWidget(new Text(cards[i].first, card));
        m_counterValues.append(value);
        layout->addWidget(card);
    }
    layout->addStretch();
    scroll->setWidget(row);
    // Room for the bar that appears when the window is too narrow for the four cards.
    scroll->setFixedHeight(row->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height() + 2);
    return scroll;
}

QWidget *InterventionsPage::buildSelectors(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    const QColor ink = palette().color(QPalette::ButtonText);

    m_segmented = new QWidget(holder);
    m_segmented->setObjectName(QStringLiteral("viewSegments"));
    auto *segments = new QHBoxLayout(m_segmented);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_segmentedGroup = new QButtonGroup(m_segmented);

    m_chips = new QScrollArea(holder);
    m_chips->setObjectName(QStringLiteral("viewChips"));
    auto *chipScroll = static_cast<QScrollArea *>(m_chips.data());
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *chipRow = new QWidget(chipScroll);
    auto *chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    m_chipGroup = new QButtonGroup(m_chips);

    for (const ViewInfo &info : views()) {
        const QIcon icon(iconPixmap(info.icon, ink, 18));
        auto *segment = new QPushButton(icon, translateUiLiteral(info.label), m_segmented);
        segment->setObjectName(QStringLiteral("viewSegment_") + info.key);
        segment->setCheckable(true);
        segment->setChecked(info.key == m_filter.view);
        m_segmentedGroup->addButton(segment);
        segments->addWidget(segment, 1);
        auto *chip = new QToolButton(chipRow);
        chip->setObjectName(QStringLiteral("viewChip_") + info.key);
        chip->setIcon(icon);
        chip->setText(translateUiLiteral(info.label));
        chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        chip->setCheckable(true);
        chip->setChecked(info.key == m_filter.view);
        m_chipGroup->addButton(chip);
        chips->addWidget(chip);
        const QString key = info.key;
        QObject::connect(segment, &QPushButton::clicked, this, [this, key] { setView(key); });
        QObject::connect(chip, &QToolButton::clicked, this, [this, key] { setView(key); });
    }
    chips->addStretch();
    chipScroll->setWidget(chipRow);
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + 12);
    layout->addWidget(m_segmented);
    layout->addWidget(m_chips);
    return holder;
}

QWidget *InterventionsPage::buildAgenda(QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("interventionsAgenda"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The columns share the width; only the narrow layout scrolls, and only downwards.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(scroll);
    m_agendaLayout = new QBoxLayout(QBoxLayout::LeftToRight, inner);
    m_agendaLayout->setContentsMargins(0, 0, 0, 16);

    m_calendarCard = new QFrame(inner);
    m_calendarCard->setObjectName(QStringLiteral("agendaCalendarCard"));
    m_calendarCard->setProperty("morvaneRole", QStringLiteral("card"));
    auto *cardLayout = new QVBoxLayout(m_calendarCard);
    m_calendar = new InterventionsCalendar([this](QDate day) { return eventCountForDay(day); },
                                           m_calendarCard);
    m_calendar->setMinimumHeight(300);
    m_calendar->setSelectedDate(m_selectedDay.date());
    m_calendar->setCurrentPage(m_focusedDay.date().year(), m_focusedDay.date().month());
    QObject::connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate day) { selectDay(day); });
    QObject::connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate day) { selectDay(day); });
    QObject::connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this](int year, int month) {
        // Turning the month moves only the focused day; the page is not redrawn.
        const QDate first(year, month, 1);
        const QDate focused(year, month, std::min(m_focusedDay.date().day(), first.daysInMonth()));
        m_focusedDay = QDateTime(focused, m_focusedDay.time());
    });
    cardLayout->addWidget(m_calendar);

    auto *dayColumn = new QWidget(inner);
    auto *dayLayout = new QVBoxLayout(dayColumn);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    dayLayout->setSpacing(12);
    m_dayHeading = new Text(QString(), textStyleOf(16, QFont::Bold));
    m_dayHeading->setObjectName(QStringLiteral("agendaDayHeading"));
    dayLayout->addWidget(m_dayHeading);
    m_dayList = new CardListView(&m_dayModel, listNames(QStringLiteral("agendaDayList"), QStringLiteral("agendaDayEmpty")),
                                 dayColumn);
    m_dayList->setEmptyText(QStringLiteral("Nessun intervento programmato."));
    m_dayList->setDescribe([this](int row) { return describe(row); });
    m_dayList->setOnActivate([this](int row) {
        if (row >= 0 && row < m_interventions.size())
            activate(m_interventions.at(row).id());
    });
    dayLayout->addWidget(m_dayList, 1);

    m_agendaLayout->addWidget(m_calendarCard, 3);
    m_agendaLayout->addWidget(dayColumn, 2);
    scroll->setWidget(inner);
    m_agenda = scroll;
    return scroll;
}

void InterventionsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    offerFilters(options);
    actions.append(SectionAction::homeButton());
    actions.append(sectionMenu());
}

QString InterventionsPage::emptyText() const
{
    for (const ViewInfo &info : views())
        if (info.key == m_filter.view)
            return info.emptyText;
    return {};
}

void InterventionsPage::refreshBody()
{
    if (!m_views)
        return;
    for (int i = 0; i < m_counterValues.size(); ++i) {
        const int values[] = {m_summary.today, m_summary.open, m_summary.pending, m_summary.closed};
        if (m_counterValues[i])
            m_counterValues[i]->setPlainText(QString::number(values[i]));
    }
    // The bar only where the four cards do not fit: the themes draw its track even when idle.
    if (m_counters && m_counters->widget())
        m_counters->setHorizontalScrollBarPolicy(m_counters->width() < m_counters->widget()->minimumSizeHint().width()
                                                     ? Qt::ScrollBarAsNeeded
                                                     : Qt::ScrollBarAlwaysOff);
    const bool segmented = window()->width() >= kSegmentedWidth;
    m_segmented->setVisible(segmented);
    m_chips->setVisible(!segmented);
    for (QButtonGroup *group : {m_segmentedGroup.data(), m_chipGroup.data()})
        for (QAbstractButton *button : group->buttons())
            button->setChecked(button->objectName().endsWith(QStringLiteral("_") + m_filter.view));
    m_views->setCurrentIndex(m_filter.view == QLatin1String("calendar") ? 1 : 0);
    refreshAgenda();
}

void InterventionsPage::refreshAgenda()
{
    if (!m_agendaLayout || !m_dayList)
        return;
    m_dayHeading->setText(QStringLiteral("Interventi del "), dayLabel(m_selectedDay.date()));
    m_dayList->setNarrow(isNarrow());
    m_dayList->setDensity(ListDensity(rowsPerItem()));
    m_dayList->setLoading(false);
    const bool wide = window()->width() >= kAgendaWideWidth;
    m_agendaLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_agendaLayout->setSpacing(wide ? 16 : 18);
    m_agendaLayout->setStretch(0, wide ? 3 : 0);
    m_agendaLayout->setStretch(1, wide ? 2 : 0);
    // Narrow: the day's items at their full height, and the whole column scrolls.
    const int items = int(m_dayModel.visibleRows().size());
    if (wide) {
        m_dayList->setMinimumHeight(0);
        m_dayList->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_dayList->setFixedHeight(items == 0 ? 28 * 2 + 40 : items * (m_dayList->cardHeight() + 8) + 8);
    }
    if (m_calendar) {
        if (m_calendar->selectedDate() != m_selectedDay.date())
            m_calendar->setSelectedDate(m_selectedDay.date());
        if (m_calendar->yearShown() != m_focusedDay.date().year()
            || m_calendar->monthShown() != m_focusedDay.date().month())
            m_calendar->setCurrentPage(m_focusedDay.date().year(), m_focusedDay.date().month());
        m_calendar->refreshMarkers();
    }
}

const QPixmap &InterventionsPage::badge(const QString &status)
{
    auto found = m_badges.find(status);
    if (found != m_badges.end())
        return *found;
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    return *m_badges.insert(status, roundIconPixmap(statusIcon(status), 20, 22, theme.primary, theme.onPrimary));
}

QString InterventionsPage::subtitleOf(const Intervention &intervention) const
{
    QStringList parts;
    const auto add = [&parts](const std::optional<QString> &part) {
        if (!isBlankText(part))
            parts.append(*part);
    };
    add(translateUiLiteral(statusLabel(intervention.status())));
    add(intervention.systemName());
    add(intervention.scheduledAt() ? date(*intervention.scheduledAt())
                                   : translateUiLiteral(QStringLiteral("Da programmare")));
    add(shownTechnicianName(intervention.technicianUserId()));
    if (intervention.underWarranty())
        parts.append(translateUiLiteral(QStringLiteral("Garanzia")));
    if (!isBlankText(intervention.customerName()))
        add(intervention.description());
    return parts.join(QStringLiteral(" • "));
}

ListCard::Content InterventionsPage::describe(int row)
{
    const Intervention &intervention = m_interventions.at(row);
    ListCard::Content content;
    content.title =
        isBlankText(intervention.customerName()) ? intervention.description() : *intervention.customerName();
    content.picture = badge(intervention.status());
    const QString subtitle = subtitleOf(intervention);
    if (rowsPerItem() >= 3) {
        // Two lines: the subtitle's parts split near its middle.
        const QStringList parts = subtitle.split(QStringLiteral(" • "));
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
    const QPointer<InterventionsPage> self(this);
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
    const QList<ActionEntry> entries = actionsFor(intervention);
    if (entries.isEmpty())
        return;
    // On the heap: a reload while it is open may delete the card's button, and the menu with it.
    const QPointer<QMenu> menu = new QMenu(more);
    menu->setObjectName(QStringLiteral("interventionActionsMenu"));
    const QColor ink = palette().color(QPalette::ButtonText);
    for (const ActionEntry &entry : entries) {
        QString text = translateUiLiteral(entry.label);
        if (!entry.secondLine.isEmpty())
            text += u'\t' + translateUiPrefix(QStringLiteral("Ultimo invio: "), entry.secondLine);
        QAction *action = menu->addAction(QIcon(iconPixmap(entry.icon, ink, 20)), text);
        const auto run = entry.run;
        QObject::connect(action, &QAction::triggered, this, [run] { run(); });
    }
    menu->exec(more->mapToGlobal(QPoint(0, more->height())));
    if (menu)
        menu->deleteLater();
}
