#include "pages/activities/activity_worklog_page.h"

#include "backend_client/backend_client.h"
#include "l10n/translate_ui_literal.h"
#include "models/activities/activity_time.h"
#include "models/common/period_month_names.h"
#include "pages/page_values.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/section_page.h"
#include "services/printing/section_print_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/figures_list.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/choice_filters.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/section_view_action.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kFilterRowWidth = 760;
constexpr int kSummaryRowWidth = 800;
constexpr int kWorklogMaxVisibleCards = 8;

const QString kUnassigned = QStringLiteral("unassigned");

// Options by label, compared in lower case.
QList<ActivityWorklogPage::FilterOption> sortedOptions(const QMap<QString, QString> &labels, const QStringList &order)
{
    QList<ActivityWorklogPage::FilterOption> options;
    options.reserve(order.size());
    for (const QString &id : order)
        options.append({id, labels.value(id)});
    std::stable_sort(options.begin(), options.end(), [](const auto &a, const auto &b) {
        return a.label.toLower() < b.label.toLower();
    });
    return options;
}

} // namespace

ListPage::Setup ActivityWorklogPage::setupFor()
{
    Setup setup;
    setup.title = QStringLiteral("Foglio di lavoro");
    // Every technician's hours: shown only to members who may see activities.
    setup.capability = QStringLiteral("can_view_activities");
    Names &names = setup.names;
    names.body = QStringLiteral("worklogBody");
    names.progress = QStringLiteral("worklogProgress");
    names.error = QStringLiteral("worklogError");
    names.errorText = QStringLiteral("worklogErrorText");
    names.retry = QStringLiteral("worklogRetry");
    names.list.list = QStringLiteral("worklogList");
    names.list.card.card = QStringLiteral("worklogEntry");
    names.list.card.title = QStringLiteral("worklogEntryCustomer");
    names.list.card.trailing = QStringLiteral("worklogEntryHours");
    names.list.card.details = {QStringLiteral("worklogEntryLine1"), QStringLiteral("worklogEntryLine2")};
    return setup;
}

ActivityWorklogPage::ActivityWorklogPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<ActivityService>(*m_client))
    , m_permissionService(std::make_shared<MemberPermissionService>(*m_client))
    , m_year(page_values::currentYear())
{
    m_scope.keep(m_service);
    m_scope.keep(m_permissionService);
    setObjectName(QStringLiteral("ActivityWorklogPage"));
    BackendClient *printClient = m_client;
    m_printer = [printClient](QString companyName, QString companyId, QList<SectionPrintTable> tables) -> QCoro::Task<> {
        SectionPrintService service(printClient);
        auto printing = service.printList(std::move(companyName), QStringLiteral("Foglio di lavoro"),
                                          std::move(companyId), {}, std::nullopt, std::move(tables));
        co_await std::move(printing);
    };
    start();
}

std::optional<QDateTime> ActivityWorklogPage::activityDate(const Activity &row)
{
    const std::optional<QDateTime> start = row.startedAt();
    if (!start)
        return std::nullopt;
    // The system zone through Qt's own zone data: the C library's local time looks at the zone
    // file again at every call, and the work sheet asks for every start at each display.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone.isValid() ? start->toTimeZone(zone) : start->toLocalTime();
}

qint64 ActivityWorklogPage::minutes(const Activity &row)
{
    return ActivityTime::workedMinutes(row.startedAt(), row.endedAt());
}

QString ActivityWorklogPage::hoursLabel(qint64 minutes)
{
    return ActivityTime::hoursLabel(minutes);
}

QString ActivityWorklogPage::workOrderName(const Activity &row)
{
    if (!row.hasWorkOrder())
        return {};
    QStringList parts;
    for (const std::optional<QString> &part : {row.workOrderCode(), row.workOrderTitle()})
        if (part && !part->trimmed().isEmpty())
            parts.append(*part);
    return parts.join(QStringLiteral(" • ")).trimmed();
}

QString ActivityWorklogPage::formatDate(const std::optional<QDateTime> &date)
{
    return date ? date->toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("-");
}

QString ActivityWorklogPage::technicianName(const std::optional<QString> &id) const
{
    return CompanyMember::technicianName(m_technicians, id);
}

bool ActivityWorklogPage::matches(const Activity &row) const
{
    return matches(row, activityDate(row));
}

bool ActivityWorklogPage::matches(const Activity &row, const std::optional<QDateTime> &date) const
{
    if (!date || date->date().year() != m_year)
        return false;
    if (m_month != 0 && date->date().month() != m_month)
        return false;
    if (m_customerFilter && row.customerId() != m_customerFilter)
        return false;
    if (m_workOrderFilter && row.workOrderId() != m_workOrderFilter)
        return false;
    if (m_technicianFilter && row.technicianUserId() != m_technicianFilter)
        return false;
    return true;
}

QList<Activity> ActivityWorklogPage::visibleActivities() const
{
    QList<Activity> visible;
    for (const Activity &row : m_rows)
        if (matches(row))
            visible.append(row);
    return visible;
}

QList<WorklogSummary> ActivityWorklogPage::summaries(const QList<Activity> &visible) const
{
    QList<WorklogSummary> groups;
    QHash<QString, int> indexOf;
    for (const Activity &row : visible) {
        const std::optional<QString> technician = row.technicianUserId();
        const QString key = technician.value_or(kUnassigned);
        auto found = indexOf.constFind(key);
        int index;
        if (found == indexOf.constEnd()) {
            index = int(groups.size());
            indexOf.insert(key, index);
            groups.append({key == kUnassigned ? QStringLiteral("Non assegnato") : technicianName(technician), 0, 0});
        } else {
            index = *found;
        }
        groups[index].activityCount += 1;
        groups[index].workedMinutes += minutes(row);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const WorklogSummary &a, const WorklogSummary &b) { return a.workedMinutes > b.workedMinutes; });
    return groups;
}

qint64 ActivityWorklogPage::totalMinutes(const QList<Activity> &visible)
{
    qint64 total = 0;
    for (const Activity &row : visible)
        total += minutes(row);
    return total;
}

QList<int> ActivityWorklogPage::availableYears() const
{
    QList<int> years{page_values::currentYear()};
    for (const Activity &row : m_rows)
        if (const std::optional<QDateTime> date = activityDate(row); date && !years.contains(date->date().year()))
            years.append(date->date().year());
    return displayYears(std::move(years));
}

QList<int> ActivityWorklogPage::displayYears(QList<int> years) const
{
    std::sort(years.begin(), years.end(), std::greater<int>());
    if (!years.contains(m_year))
        years.append(m_year);
    return years;
}

ActivityWorklogPage::FilterOptions ActivityWorklogPage::filterOptions() const
{
    QMap<QString, QString> customerLabels, workOrderLabels;
    QStringList customerOrder, workOrderOrder;
    for (const Activity &row : m_rows) {
        const std::optional<QString> customer = row.customerId();
        if (customer) {
            if (!customerLabels.contains(*customer))
                customerOrder.append(*customer);
            // The last row of an identifier names it.
            customerLabels.insert(*customer, row.sheetCustomerName());
        }
        const std::optional<QString> workOrder = row.workOrderId();
        if (workOrder && (!m_customerFilter || customer == m_customerFilter)) {
            if (!workOrderLabels.contains(*workOrder))
                workOrderOrder.append(*workOrder);
            workOrderLabels.insert(*workOrder, workOrderName(row));
        }
    }
    return {sortedOptions(customerLabels, customerOrder), sortedOptions(workOrderLabels, workOrderOrder)};
}

ActivityWorklogPage::Figures ActivityWorklogPage::figures() const
{
    Figures figures;
    // One reading of each start serves the visible rows and the years.
    QList<int> years{page_values::currentYear()};
    for (const Activity &row : m_rows) {
        const std::optional<QDateTime> date = activityDate(row);
        if (date && !years.contains(date->date().year()))
            years.append(date->date().year());
        if (matches(row, date))
            figures.visible.append(row);
    }
    figures.years = displayYears(std::move(years));
    figures.summaries = summaries(figures.visible);
    figures.totalMinutes = totalMinutes(figures.visible);
    figures.options = filterOptions();
    return figures;
}

QString ActivityWorklogPage::printNote(qint64 total) const
{
    const QString period = m_month == 0
        ? QString::number(m_year)
        : translateUiLiteral(periodMonthNames().at(m_month)) + u' ' + QString::number(m_year);
    return translateUiLiteral(QStringLiteral("Periodo: ")) + period
        + translateUiLiteral(QStringLiteral(". Ore complessive: ")) + hoursLabel(total)
        + translateUiLiteral(QStringLiteral(". Filtri cliente e commessa applicati."));
}

QList<SectionPrintTable> ActivityWorklogPage::printTables() const
{
    const QList<Activity> visible = visibleActivities();
    QList<QStringList> groupRows;
    for (const WorklogSummary &group : summaries(visible))
        groupRows.append({translateUiLiteral(group.technicianLabel), QString::number(group.activityCount),
                          hoursLabel(group.workedMinutes)});
    QList<QStringList> detailRows;
    for (const Activity &row : visible) {
        detailRows.append({formatDate(activityDate(row)), translateUiLiteral(technicianName(row.technicianUserId())),
                           row.sheetCustomerName() + u'\n' + workOrderName(row),
                           row.workDescription().value_or(QString()), hoursLabel(minutes(row))});
    }
    const auto tr = [](const char16_t *text) { return translateUiLiteral(QString::fromUtf16(text)); };
    return {SectionPrintTable({tr(u"Tecnico"), tr(u"Attività"), tr(u"Ore")}, std::move(groupRows),
                              QList<double>{3.0, 1.0, 1.0}, printNote(totalMinutes(visible)),
                              tr(u"Ore per tecnico")),
            SectionPrintTable({tr(u"Data"), tr(u"Tecnico"), tr(u"Cliente / commessa"), tr(u"Lavorazione"), tr(u"Ore")},
                              std::move(detailRows), QList<double>{1.2, 2.0, 2.8, 4.0, 0.8}, std::nullopt,
                              tr(u"Dettaglio lavorazioni"))};
}

QCoro::Task<ListPage::Apply> ActivityWorklogPage::read(std::optional<MemberPermission>)
{
    const std::shared_ptr<ActivityService> service = m_service;
    const std::shared_ptr<MemberPermissionService> permissions = m_permissionService;
    const QString companyId = company().id();
    auto reading = service->getActivities(companyId);
    QList<Activity> rows = co_await std::move(reading);
    auto listing = permissions->getCompanyMembers(companyId);
    const QList<CompanyMember> members = co_await std::move(listing);
    QList<CompanyMember> technicians;
    for (const CompanyMember &member : members)
        if (member.active() && member.isTechnician())
            technicians.append(member);
    std::stable_sort(technicians.begin(), technicians.end(), [](const CompanyMember &a, const CompanyMember &b) {
        return a.displayName().toLower() < b.displayName().toLower();
    });
    co_return [this, rows = std::move(rows), technicians = std::move(technicians)]() mutable {
        m_rows = std::move(rows);
        const auto present = [this](std::optional<QString> (Activity::*id)() const,
                                    const std::optional<QString> &filter) {
            return std::any_of(m_rows.cbegin(), m_rows.cend(),
                               [&](const Activity &row) { return (row.*id)() == filter; });
        };
        if (m_customerFilter && !present(&Activity::customerId, m_customerFilter))
            m_customerFilter.reset();
        if (m_workOrderFilter && !present(&Activity::workOrderId, m_workOrderFilter))
            m_workOrderFilter.reset();
        m_technicians = std::move(technicians);
        rebuild();
    };
}

QCoro::Task<> ActivityWorklogPage::print()
{
    const auto self = m_scope.self(this);
    Printer printer = m_printer;
    try {
        const QString companyName = company().name();
    const QString companyId = company().id();
    auto printing = printer(companyName, companyId, printTables());
        co_await std::move(printing);
    } catch (const std::exception &error) {
        if (self)
            showSnackBar(QStringLiteral("Errore stampa: "), failureMessage(error));
    }
}

void ActivityWorklogPage::setYear(int year)
{
    m_year = year;
    rebuild();
}

void ActivityWorklogPage::setMonth(int month)
{
    m_month = std::clamp(month, 0, 12);
    rebuild();
}

void ActivityWorklogPage::setCustomerFilter(const std::optional<QString> &customerId)
{
    m_customerFilter = customerId;
    m_workOrderFilter.reset();
    rebuild();
}

void ActivityWorklogPage::setWorkOrderFilter(const std::optional<QString> &workOrderId)
{
    m_workOrderFilter = workOrderId;
    rebuild();
}

void ActivityWorklogPage::setTechnicianFilter(const std::optional<QString> &userId)
{
    m_technicianFilter = userId;
    rebuild();
}

QWidget *ActivityWorklogPage::buildFilters(QWidget *parent)
{
    // Filters; the five field labels are shown as written.
    QFrame *card = m_filterFields.build(QStringLiteral("worklogFilters"), parent);
    const auto field = [this](const QString &objectName, const QString &label) {
        return m_filterFields.add(objectName, label, ChoiceFilters::Label::AsWritten);
    };
    m_customerField = field(QStringLiteral("worklogCustomer"), QStringLiteral("Cliente"));
    m_workOrderField = field(QStringLiteral("worklogWorkOrder"), QStringLiteral("Commessa"));
    m_yearField = field(QStringLiteral("worklogYear"), QStringLiteral("Anno"));
    m_monthField = field(QStringLiteral("worklogMonth"), QStringLiteral("Mese"));
    m_technicianField = field(QStringLiteral("worklogTechnician"), QStringLiteral("Tecnico"));
    const auto idAt = [](QComboBox *combo, int index) {
        const QVariant value = combo->itemData(index);
        return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    connect(m_customerField, &QComboBox::activated, this,
            [this, idAt](int index) { setCustomerFilter(idAt(m_customerField, index)); });
    connect(m_workOrderField, &QComboBox::activated, this,
            [this, idAt](int index) { setWorkOrderFilter(idAt(m_workOrderField, index)); });
    connect(m_yearField, &QComboBox::activated, this,
            [this](int index) { setYear(m_yearField->itemData(index).toInt()); });
    connect(m_monthField, &QComboBox::activated, this, [this](int index) { setMonth(index); });
    connect(m_technicianField, &QComboBox::activated, this,
            [this, idAt](int index) { setTechnicianFilter(idAt(m_technicianField, index)); });

    for (const QString &month : periodMonthNames())
        m_monthField->addItem(translateUiLiteral(month));
    return card;
}

QWidget *ActivityWorklogPage::buildMain(CardListView *list, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("worklogContent"));
    m_content->setStyleSheet(QStringLiteral("QWidget#worklogContent { background: transparent; }"));
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Summary: three cards.
    m_summaryRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_summaryRow->setSpacing(12);
    const auto summaryCard = [&](const QString &icon, const QString &label, const QString &objectName) {
        QFrame *frame = cardFrame(QStringLiteral("worklogSummaryCard"), m_content);
        auto *row = new QHBoxLayout(frame);
        row->addWidget(iconLabel(icon, theme.primary, 28, frame));
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(label, textStyleOf(13, QFont::Normal, theme.hintText)));
        auto *value = new Text(QString(), textStyleOf(24, QFont::Bold));
        value->setObjectName(objectName);
        texts->addWidget(value);
        row->addLayout(texts, 1);
        m_summaryRow->addWidget(frame, 1);
        return value;
    };
    m_totalValue = summaryCard(QStringLiteral("list_clock"), QStringLiteral("Ore complessive"),
                               QStringLiteral("worklogTotal"));
    m_countValue = summaryCard(QStringLiteral("circle_tick"), QStringLiteral("Attività"),
                               QStringLiteral("worklogCount"));
    m_techniciansValue = summaryCard(QStringLiteral("engineer"), QStringLiteral("Tecnici"),
                                     QStringLiteral("worklogTechnicians"));
    column->addLayout(m_summaryRow);

    // Hours per technician.
    QFrame *tableCard = cardFrame(QStringLiteral("worklogTableCard"), m_content);
    auto *tableColumn = new QVBoxLayout(tableCard);
    tableColumn->addWidget(new Text(QStringLiteral("Ore per tecnico"), textStyleOf(16, QFont::Bold)));
    m_table = new QTableWidget(0, 3, tableCard);
    m_table->setObjectName(QStringLiteral("worklogTable"));
    m_table->setHorizontalHeaderLabels({translateUiLiteral(QStringLiteral("Tecnico")),
                                        translateUiLiteral(QStringLiteral("Attività")),
                                        translateUiLiteral(QStringLiteral("Ore"))});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableColumn->addWidget(m_table);
    m_tableEmpty = new Text(QStringLiteral("Nessuna attività nel periodo selezionato."));
    m_tableEmpty->setObjectName(QStringLiteral("worklogTableEmpty"));
    tableColumn->addWidget(m_tableEmpty);
    column->addWidget(tableCard);

    // The entries: a virtualised list, so a year of a large company opens at once.
    QFrame *listCard = cardFrame(QStringLiteral("worklogListCard"), m_content);
    auto *listColumn = new QVBoxLayout(listCard);
    listColumn->addWidget(new Text(QStringLiteral("Lavorazioni"), textStyleOf(16, QFont::Bold)));
    listColumn->addWidget(list);
    m_listEmpty = new Text(QStringLiteral("Nessuna lavorazione nel periodo selezionato."));
    m_listEmpty->setObjectName(QStringLiteral("worklogListEmpty"));
    listColumn->addWidget(m_listEmpty);
    column->addWidget(listCard);
    column->addStretch();
    scroll->setWidget(m_content);
    rebuild();
    return scroll;
}

void ActivityWorklogPage::refreshBody()
{
    placeBlocks();
}

void ActivityWorklogPage::placeBlocks()
{
    if (!m_content)
        return;
    const int available = m_content->width();
    m_summaryRow->setDirection(available >= kSummaryRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_filterFields.place(available, kFilterRowWidth);
    fitToRows(list(), int(m_shown.size()), kWorklogMaxVisibleCards);
}

void ActivityWorklogPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    fillFiguresToolbar<ActivityWorklogPage>(m_scope.self(this), {}, actions, options);
}

void ActivityWorklogPage::fillFilters(const Figures &figures)
{
    const auto fill = [](QComboBox *combo, const QString &all, const QString &empty,
                         const QList<FilterOption> &options, const std::optional<QString> &current) {
        const QSignalBlocker blocker(combo);
        combo->clear();
        combo->addItem(translateUiLiteral(all));
        int chosen = 0;
        for (const FilterOption &option : options) {
            combo->addItem(option.label.isEmpty() ? translateUiLiteral(empty) : option.label, option.id);
            if (current == option.id)
                chosen = combo->count() - 1;
        }
        combo->setCurrentIndex(chosen);
    };
    fill(m_customerField, QStringLiteral("Tutti i clienti"), QStringLiteral("Cliente"), figures.options.customers,
         m_customerFilter);
    fill(m_workOrderField, QStringLiteral("Tutte le commesse"), QStringLiteral("Commessa"),
         figures.options.workOrders, m_workOrderFilter);
    QList<FilterOption> technicians;
    for (const CompanyMember &member : std::as_const(m_technicians))
        technicians.append({member.userId(), member.displayName()});
    fill(m_technicianField, QStringLiteral("Tutti i tecnici"), QStringLiteral("Tecnico"), technicians,
         m_technicianFilter);
    {
        const QSignalBlocker blocker(m_yearField);
        m_yearField->clear();
        for (int year : figures.years)
            m_yearField->addItem(QString::number(year), year);
        m_yearField->setCurrentIndex(int(figures.years.indexOf(m_year)));
    }
    const QSignalBlocker blocker(m_monthField);
    m_monthField->setCurrentIndex(m_month);
}

void ActivityWorklogPage::rebuild()
{
    if (!m_content || !m_filterFields.card())
        return;
    // Every figure from the loaded rows, at every display.
    Figures figures = this->figures();
    fillFilters(figures);

    m_totalValue->setPlainText(hoursLabel(figures.totalMinutes));
    m_countValue->setPlainText(QString::number(figures.visible.size()));
    m_techniciansValue->setPlainText(QString::number(figures.summaries.size()));

    const bool none = figures.visible.isEmpty();
    m_table->setVisible(!none);
    m_tableEmpty->setVisible(none);
    m_table->setRowCount(int(figures.summaries.size()));
    for (int i = 0; i < figures.summaries.size(); ++i) {
        const WorklogSummary &group = figures.summaries.at(i);
        m_table->setItem(i, 0, new QTableWidgetItem(translateUiLiteral(group.technicianLabel)));
        auto *count = new QTableWidgetItem(QString::number(group.activityCount));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(i, 1, count);
        m_table->setItem(i, 2, new QTableWidgetItem(hoursLabel(group.workedMinutes)));
    }
    const int tableHeight = m_table->horizontalHeader()->height()
        + m_table->verticalHeader()->defaultSectionSize() * int(figures.summaries.size()) + 4
        + (m_table->horizontalScrollBar()->isVisible() ? m_table->horizontalScrollBar()->height() : 0);
    m_table->setFixedHeight(tableHeight);

    m_shown = std::move(figures.visible);
    QStringList ids;
    ids.reserve(m_shown.size());
    for (int i = 0; i < m_shown.size(); ++i)
        ids.append(QString::number(i));
    setFixedRows(listModel(), ids);
    list()->setVisible(!m_shown.isEmpty());
    m_listEmpty->setVisible(m_shown.isEmpty());
    placeBlocks();
}

ListCard::Content ActivityWorklogPage::describe(int row)
{
    const Activity &activity = m_shown.at(row);
    ListCard::Content content;
    const QString name = activity.sheetCustomerName();
    content.title = name == QLatin1String("Cliente") ? translateUiLiteral(name) : name;
    QStringList parts{formatDate(activityDate(activity)),
                      translateUiLiteral(technicianName(activity.technicianUserId()))};
    const QString workOrder = workOrderName(activity);
    if (!workOrder.isEmpty())
        parts.append(translateUiPrefix(QStringLiteral("Commessa: "), workOrder));
    parts.append(activity.workDescription().value_or(QString()));
    parts.removeIf([](const QString &part) { return part.trimmed().isEmpty(); });
    content.details = {{parts.join(QStringLiteral(" • ")), QString()}};
    content.trailing = boldTrailing(hoursLabel(minutes(activity)));
    return content;
}
