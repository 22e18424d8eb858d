/*
 * Draws a company's activity figures as one scrolling column of cards and prints them as tables. A
 * full load goes through read(), whose returned closure stores the answer, members, rentals and
 * interventions and then calls rebuild(). The filter setters redraw at once from the stored answer
 * and then fetch just the period's interventions through loadPeriod(). Counts and hours are worked
 * out on demand by StatisticsFigures from m_answer, m_members and m_filters, so a filter change
 * needs no new answer. The list draws from m_shown, a sorted copy of m_interventions that
 * describe() indexes by row. The fill functions need the widgets of both buildFilters() and
 * buildMain(), which rebuild() checks.
 */
#include "pages/statistics/statistics_page.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "models/contracts/assistance_contract_summary.h"
#include "pages/lists/member_rights_reader.h"
#include "pages/page_values.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/printing/section_print_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/contracts/assistance_contract_summary_card.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/figures_list.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_icon.h"
#include "widgets/section/section_view_action.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimeZone>

#include <algorithm>

namespace {

constexpr int kKpiGap = 12;
// Goes to fitToRows() together with the number of rows, as the limit on the list's height inside
// the scrolling page.
constexpr int kStatisticsMaxVisibleCards = 8;

const QString kAssistanceNote = QStringLiteral(
    "Contratti attuali dei clienti attivi, indipendenti dai filtri periodo e tecnico. Valore contrattuale annuo, "
    "non incassi. Canoni non inseriti esclusi.");

// The placeholder stands in only for an absent name; a name that is present but empty is returned
// as it is.
QString customerText(const Intervention &intervention)
{
    return intervention.customerName() ? *intervention.customerName() : translateUiLiteral(QStringLiteral("Cliente"));
}

// Blank text counts as missing: a work text of two spaces falls back to the description. The
// trimming serves the test alone, so text that is used keeps its own spacing.
QString workText(const Intervention &intervention)
{
    return intervention.workPerformed() && !intervention.workPerformed()->trimmed().isEmpty()
        ? *intervention.workPerformed()
        : intervention.description();
}

// A read-only table that grows with its rows and scrolls sideways when narrow.
QTableWidget *figuresTable(const QString &objectName, const QStringList &columns, QWidget *parent)
{
    // Starts with no rows: the caller sets the row count before setRow() and has fitHeight() run
    // afterwards.
    auto *table = new QTableWidget(0, int(columns.size()), parent);
    table->setObjectName(objectName);
    QStringList labels;
    for (const QString &column : columns)
        labels.append(translateUiLiteral(column));
    table->setHorizontalHeaderLabels(labels);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no vertical bar, rows beyond the table's height could not be reached. fitHeight()
    // therefore has to run whenever the number of rows changes.
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The first column takes the width the others leave, while the figure columns size to their
    // contents. The loop below starts at 1 for that reason.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setMinimumSectionSize(90);
    for (int c = 1; c < columns.size(); ++c) {
        table->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // As wide as the longest of header and figures: a German header must not be cut.
        table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
    return table;
}

// The row must already exist, so setRowCount() comes first. The table takes ownership of the items
// and deletes the one a new item replaces, so refilling a row leaks nothing. Cells after the first
// align right, under their right-aligned headers.
void setRow(QTableWidget *table, int row, const QStringList &cells)
{
    for (int c = 0; c < cells.size(); ++c) {
        auto *item = new QTableWidgetItem(cells.at(c));
        if (c > 0)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        table->setItem(row, c, item);
    }
}

// Adds up header, rows and a margin of 4: a header of 30 and three rows of 30 give 30 + 90 + 4 =
// 124, plus the horizontal scroll bar when it is on screen. It counts the default row height, not
// the measured one, so a row made taller by hand would be cut. The result depends on the row count
// and on the bar, hence the repeated calls from placeBlocks().
void fitHeight(QTableWidget *table)
{
    const int height = table->horizontalHeader()->sizeHint().height()
        + table->verticalHeader()->defaultSectionSize() * table->rowCount() + 4
        + (table->horizontalScrollBar()->isVisible() ? table->horizontalScrollBar()->height() : 0);
    table->setFixedHeight(height);
}

QWidget *statisticsHeading(const QString &literal)
{
    return new Text(literal, textStyleOf(16, QFont::Bold));
}

} // namespace

// Runs while the base class is being constructed, so it works from its argument alone: m_client
// has no value yet. The client is handed on as the caller gave it, null included; the default
// instance is chosen only for m_client.
ListPage::Setup StatisticsPage::setupFor(BackendClient *client)
{
    Setup setup;
    // The rentals are shown only to a member who may see them: the rights are needed at each load.
    setup.readRights = memberRightsReader(client);
    setup.title = QStringLiteral("Statistiche");
    setup.capability = QStringLiteral("statistics.view");
    setup.emptyText = QStringLiteral("Nessun intervento nel periodo selezionato.");
    Names &names = setup.names;
    names.body = QStringLiteral("statisticsBody");
    names.progress = QStringLiteral("statisticsProgress");
    names.error = QStringLiteral("statisticsError");
    names.errorText = QStringLiteral("statisticsErrorText");
    names.retry = QStringLiteral("statisticsRetry");
    names.list.list = QStringLiteral("statisticsList");
    names.list.card.card = QStringLiteral("statisticsEntry");
    names.list.card.title = QStringLiteral("statisticsEntryCustomer");
    names.list.card.trailing = QStringLiteral("statisticsEntryHours");
    names.list.card.details = {QStringLiteral("statisticsEntryLine1"), QStringLiteral("statisticsEntryLine2")};
    return setup;
}

// m_service is built from *m_client, so m_client must stay declared before it in the class. The
// rentals start as a summary of no rows, which lets the cards be drawn before anything has loaded.
StatisticsPage::StatisticsPage(const SessionContext &context, QWidget *parent, BackendClient *client)
    : ListPage(context, setupFor(client), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_service(std::make_shared<StatisticsService>(*m_client))
    , m_rentals(RentalRevenueSummary::fromRows({}))
    , m_currentYear(page_values::currentYear())
{
    m_scope.keep(m_service);
    setObjectName(QStringLiteral("StatisticsPage"));
    m_filters.year = m_currentYear;
    BackendClient *printClient = m_client;
    // The arguments are taken by value and the service is a local, so they live in the coroutine
    // frame until the awaited print ends. The closure captures the client rather than the page and
    // so does not depend on the page's lifetime.
    m_printer = [printClient](QString companyName, QString companyId, QList<SectionPrintTable> tables) -> QCoro::Task<> {
        SectionPrintService service(printClient);
        auto printing = service.printList(std::move(companyName), QStringLiteral("Statistiche operative"),
                                          std::move(companyId), {}, std::nullopt, std::move(tables));
        co_await std::move(printing);
    };
    // Comes last, so that whatever it sets off finds the year filter and the printer in place.
    start();
}

// Empty until a load has been applied. The figures are computed anew at each call, so they follow
// the filters as they stand at that moment.
std::optional<StatisticsFigures> StatisticsPage::figures() const
{
    if (!m_answer)
        return std::nullopt;
    return StatisticsFigures(*m_answer, m_members, m_filters, m_currentYear);
}

// Without a locale controller in scope, numbers are formatted the Italian way, matching the
// language of the literals.
QLocale StatisticsPage::locale() const
{
    if (AppLocaleController *controller = AppLocaleScope::current())
        return controller->locale();
    return QLocale(QStringLiteral("it"));
}

QString StatisticsPage::hours(double value) const
{
    return StatisticsFigures::hoursText(value, locale());
}

// The month indexes the names directly, with 0 meaning the whole year. The name list therefore
// needs 13 entries, and setMonth() keeps the index within 0 to 12.
QString StatisticsPage::periodText() const
{
    return StatisticsFigures::periodText(m_filters.year, m_filters.month,
                                         translateUiLiteral(StatisticsFigures::monthNames().at(m_filters.month)));
}

// Three outcomes: an id that matches an active technician gives the member's name, an id without
// such a match gives "Tecnico", and no id gives "Non assegnato". A member who was deactivated or
// is no longer a technician thus loses the name here, though the work is still counted under that
// id.
QString StatisticsPage::technicianLabel(const std::optional<QString> &userId) const
{
    // A member's name is data; "Non assegnato" and "Tecnico" are ours.
    if (userId)
        for (const CompanyMember &member : m_members)
            if (member.userId() == *userId && member.active() && member.isTechnician())
                return member.displayName();
    return translateUiLiteral(userId ? QStringLiteral("Tecnico") : QStringLiteral("Non assegnato"));
}

// A width of 1000 gives 4 columns, 999 gives 2 and 559 gives 1. Three is left out because four
// cards in three columns would leave one alone on its row.
int StatisticsPage::kpiColumns(int width)
{
    return width >= 1000 ? 4 : width >= 560 ? 2 : 1;
}

// Service, company id and filters are copied before the await, because the user can change the
// filters while the coroutine is suspended. The page's members are written only in the returned
// closure, so a load that fails on the way leaves the previous figures untouched.
QCoro::Task<ListPage::Apply> StatisticsPage::read(std::optional<MemberPermission> rights)
{
    const std::shared_ptr<StatisticsService> service = m_service;
    const QString companyId = company().id();
    const StatisticsFigures::Filters filters = m_filters;
    const auto [from, to] = StatisticsFigures::periodBounds(filters.year, filters.month, QTimeZone::systemTimeZone());
    // The other figures are the company's own, counted by the backend; the rentals would count
    // only the contracts the member may read, so they are left out for anyone else.
    const bool withRentals = rights && rights->canViewRentalContracts();
    auto loading = service->load(companyId, from, to, filters.technician, withRentals);
    StatisticsService::Loaded loaded = co_await std::move(loading);
    // The closure is mutable because it moves the lists out of `loaded`; it is good for one
    // application, since a second would store the emptied lists.
    co_return [this, filters, withRentals, loaded = std::move(loaded)]() mutable {
        m_answer = std::move(loaded.answer);
        m_members = std::move(loaded.members);
        m_rentals = loaded.rentals;
        // Kept together with the data, so the rental card and the printed rows follow the rights
        // this load was made with.
        m_rentalsShown = withRentals;
        m_period.clear(); // a period read still on its way is of an older load
        m_interventions = std::move(loaded.interventions);
        rebuild();
        // Say the load began for 2024 and the user has since chosen 2023. The answer still serves,
        // as rebuild() computes from the current filters, but the interventions just stored are
        // those of 2024 and have to be read again.
        if (filters != m_filters)
            loadPeriod(); // the filters moved while the load ran; catches its own failures
    };
}

// Reads the period's interventions alone; answer, members and rentals stay as the last full load
// left them. Progress and failure are kept in m_period and shown inside the list card, so the
// other cards remain usable meanwhile.
QCoro::Task<> StatisticsPage::loadPeriod()
{
    const std::shared_ptr<StatisticsService> service = m_service;
    const QString companyId = company().id();
    const StatisticsFigures::Filters filters = m_filters;
    auto loading = loadPart(
        m_period,
        [this, service, companyId, filters]() -> QCoro::Task<Apply> {
            const auto [from, to] =
                StatisticsFigures::periodBounds(filters.year, filters.month, QTimeZone::systemTimeZone());
            auto reading = service->interventions(companyId, from, to, filters.technician);
            QList<Intervention> interventions = co_await std::move(reading);
            // Only stores the rows. Sorting and drawing are left to showPeriod(), which reaches
            // fillList() once the part is neither loading nor failed.
            co_return [this, interventions = std::move(interventions)]() mutable {
                m_interventions = std::move(interventions);
            };
        },
        [this] { showPeriod(); });
    co_await std::move(loading);
}

// Picks one of the three pages of the list card. Loading is tested before the error, so a retry
// shows the spinner. The stack is null until buildMain() has run, and then there is nothing to
// switch.
void StatisticsPage::showPeriod()
{
    if (!m_listStates)
        return;
    if (m_period.isLoading()) {
        m_listStates->setCurrentWidget(m_periodProgress);
    } else if (m_period.error()) {
        m_periodError->setMessage(*m_period.error());
        m_listStates->setCurrentWidget(m_periodError);
    } else {
        fillList();
    }
}

// The cards and tables change at once from the stored answer; only the list has to wait for the
// backend. Before the first answer no period read is started: the closure of read() compares the
// filters itself and starts one if they moved.
void StatisticsPage::filtersChanged()
{
    rebuild();
    if (m_answer)
        loadPeriod(); // catches its own failures
}

void StatisticsPage::setYear(int year)
{
    m_filters.year = year;
    filtersChanged();
}

// Clamped because the value later indexes the month names and the month field: 13 becomes 12, and
// -1 becomes 0, the whole year.
void StatisticsPage::setMonth(int month)
{
    m_filters.month = std::clamp(month, 0, 12);
    filtersChanged();
}

void StatisticsPage::setTechnician(const std::optional<QString> &userId)
{
    m_filters.technician = userId;
    filtersChanged();
}

// The month is cleared because a comparison row holds a whole year's totals; the technician filter
// stays. Both fields are set before the single filtersChanged(), where setYear() followed by
// setMonth() would start two reads.
void StatisticsPage::selectComparisonYear(int year)
{
    m_filters.year = year;
    m_filters.month = 0;
    filtersChanged();
}

// Returns four tables even before the first load, when the figures come from an empty answer.
// Labels and hours pass through the same helpers as the screen, so both word them alike.
QList<SectionPrintTable> StatisticsPage::printTables() const
{
    const std::optional<StatisticsFigures> maybeFigures = figures();
    const StatisticsFigures current = maybeFigures ? *maybeFigures
                                                   : StatisticsFigures({}, m_members, m_filters, m_currentYear);
    const AssistanceContractSummary assistance =
        AssistanceContractSummary::fromFigures(current.answer().assistance().contracts,
                                               current.answer().assistance().withoutFee,
                                               current.answer().assistance().annualCents);
    QList<QStringList> contractRows{
        {translateUiLiteral(QStringLiteral("Contratti di assistenza")), QString::number(assistance.contractCount())},
        {translateUiLiteral(QStringLiteral("Valore annuo assistenza")), assistance.totalLabel()},
        {translateUiLiteral(QStringLiteral("Assistenza senza canone")), QString::number(assistance.missingFeeCount())}};
    // Follows the flag stored by the last load, like the rental card, so a member without rental
    // rights gets three rows here and not six.
    if (m_rentalsShown)
        contractRows.append(
            {{translateUiLiteral(QStringLiteral("Noleggi attivi")), QString::number(m_rentals.activeCount())},
             {translateUiLiteral(QStringLiteral("Valore annuo noleggi")), annualFeeText(double(m_rentals.annualCents()) / 100.0)},
             {translateUiLiteral(QStringLiteral("Noleggi senza canone")), QString::number(m_rentals.missingFeeCount())}});

    QList<QStringList> technicianRows;
    for (const StatisticsFigures::TechnicianSummary &summary : current.technicianSummaries())
        technicianRows.append({technicianLabel(summary.userId), QString::number(summary.interventions),
                               QString::number(summary.surveys), hours(summary.hours)});
    // The separators belong to the translated pieces, which is why they are joined without further
    // spaces. Only the closing full stop is added here.
    const QString technicianNote = translateUiLiteral(QStringLiteral("Periodo: ")) + periodText()
        + translateUiLiteral(QStringLiteral(". Interventi: ")) + QString::number(current.interventionCount())
        + translateUiLiteral(QStringLiteral("; sopralluoghi: ")) + QString::number(current.surveyCount())
        + translateUiLiteral(QStringLiteral("; ore: ")) + hours(current.totalHours()) + u'.';

    QList<QStringList> yearRows;
    for (const StatisticsFigures::YearEntry &entry : current.yearlyComparison())
        yearRows.append({QString::number(entry.year), QString::number(entry.interventions),
                         QString::number(entry.surveys), hours(entry.hours)});

    // The detail in the order the list was read: planned time, newest first.
    QList<QStringList> detailRows;
    // Uses m_interventions and not m_shown: fillList() sorts a copy by interventionDate(), so the
    // order on paper can differ from the one on screen.
    for (const Intervention &intervention : m_interventions)
        detailRows.append({page_values::localDayText(StatisticsFigures::interventionDate(intervention)),
                           technicianLabel(intervention.technicianUserId()), customerText(intervention),
                           workText(intervention), hours(intervention.effectiveWorkedHours())});

    // The rows built above have as many cells as their table has headings: 2, 4, 4 and 5. A new
    // heading needs a cell in the matching loop and, where numbers per column are given, one more
    // number.
    return {
        SectionPrintTable({translateUiLiteral(QStringLiteral("Indicatore")), translateUiLiteral(QStringLiteral("Valore"))}, contractRows,
                          QList<double>{3.0, 2.0},
                          translateUiLiteral(QStringLiteral("Situazione attuale, indipendente dai filtri periodo e tecnico. Valori "
                                            "annui IVA esclusa.")),
                          translateUiLiteral(QStringLiteral("Contratti e noleggi"))),
        SectionPrintTable({translateUiLiteral(QStringLiteral("Tecnico")), translateUiLiteral(QStringLiteral("Interventi")),
                           translateUiLiteral(QStringLiteral("Sopralluoghi")), translateUiLiteral(QStringLiteral("Ore"))},
                          technicianRows, QList<double>{3.0, 1.0, 1.0, 1.0}, technicianNote,
                          translateUiLiteral(QStringLiteral("Riepilogo tecnici"))),
        SectionPrintTable({translateUiLiteral(QStringLiteral("Anno")), translateUiLiteral(QStringLiteral("Interventi")),
                           translateUiLiteral(QStringLiteral("Sopralluoghi")), translateUiLiteral(QStringLiteral("Ore"))},
                          yearRows, std::nullopt, std::nullopt, translateUiLiteral(QStringLiteral("Confronto anni"))),
        SectionPrintTable({translateUiLiteral(QStringLiteral("Data")), translateUiLiteral(QStringLiteral("Tecnico")), translateUiLiteral(QStringLiteral("Cliente")),
                           translateUiLiteral(QStringLiteral("Lavorazione")), translateUiLiteral(QStringLiteral("Ore"))},
                          detailRows, QList<double>{1.2, 2.0, 2.0, 4.0, 0.8}, std::nullopt,
                          translateUiLiteral(QStringLiteral("Dettaglio interventi")))};
}

QCoro::Task<> StatisticsPage::print()
{
    // A failure is the print service's to report.
    Printer printer = m_printer;
    // The local copy of m_printer keeps the closure and its captures alive until the await ends,
    // since a coroutine lambda does not own them itself. Nothing of the page is read after the
    // await.
    const QString companyName = company().name();
    const QString companyId = company().id();
    auto printing = printer(companyName, companyId, printTables());
    co_await std::move(printing);
}

QCoro::Task<> StatisticsPage::openWorklog()
{
    // The navigator is looked up before the section is created, so no widget is made with nowhere
    // to go. Either one missing ends the call quietly.
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QWidget *worklog = SectionRegistry::instance().create(QStringLiteral("activity_worklog"), company());
    if (!worklog)
        co_return;
    // Nothing is reloaded afterwards.
    auto pushing = navigator->push(worklog);
    co_await std::move(pushing);
}

// Only the month names are fixed and added here. Years and technicians depend on the loaded data,
// so fillFilters() fills those two fields at each rebuild.
QWidget *StatisticsPage::buildFilters(QWidget *parent)
{
    QFrame *card = m_filterFields.build(QStringLiteral("statisticsFilters"), parent);
    const auto field = [this](const QString &objectName, const QString &label) {
        return m_filterFields.add(objectName, label, ChoiceFilters::Label::Translated);
    };
    m_yearField = field(QStringLiteral("statisticsYear"), QStringLiteral("Anno"));
    m_monthField = field(QStringLiteral("statisticsMonth"), QStringLiteral("Mese"));
    m_technicianField = field(QStringLiteral("statisticsTechnician"), QStringLiteral("Tecnico"));
    // QComboBox::activated fires for the user's choice and not for an index set in code. The
    // refills in fillFilters() therefore never come back as filter changes.
    connect(m_yearField, &QComboBox::activated, this,
            [this](int index) { setYear(m_yearField->itemData(index).toInt()); });
    // The index is the month number itself, because the names are added in order starting with the
    // entry for the whole year: index 0 is no month, index 3 is month 3.
    connect(m_monthField, &QComboBox::activated, this, [this](int index) { setMonth(index); });
    // The first entry is added without data, so its invalid QVariant becomes nullopt, meaning no
    // technician filter. The others carry the member's user id.
    connect(m_technicianField, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_technicianField->itemData(index);
        setTechnician(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    for (const QString &month : StatisticsFigures::monthNames())
        m_monthField->addItem(translateUiLiteral(month));
    return card;
}

// Makes the widgets empty and leaves the values to the fill functions. It must run once per page:
// the KPI and month lists are appended to, so after a second run index 0 would still point at the
// first run's widgets.
QWidget *StatisticsPage::buildMain(CardListView *list, QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("statisticsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("statisticsContent"));
    // Bound to the object name so that the transparency stays on this widget; a bare rule would be
    // inherited by the cards inside it.
    m_content->setStyleSheet(QStringLiteral("QWidget#statisticsContent { background: transparent; }"));
    m_content->installEventFilter(this); // the blocks follow the content's own width
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);

    // The assistance card is made again at each load: it shows what it was built with.
    m_assistanceHolder = new QWidget(m_content);
    auto *assistanceLayout = new QVBoxLayout(m_assistanceHolder);
    assistanceLayout->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_assistanceHolder);

    QFrame *rentalCard = cardFrame(QStringLiteral("statisticsRentalCard"), m_content);
    m_rentalCard = rentalCard;
    rentalCard->setVisible(m_rentalsShown);
    auto *rentalColumn = new QVBoxLayout(rentalCard);
    rentalColumn->addWidget(new Text(QStringLiteral("Noleggi · valore annuo"), textStyleOf(15, QFont::Bold)));
    m_rentalValue = new Text(QString(), textStyleOf(26, QFont::Bold));
    m_rentalValue->setObjectName(QStringLiteral("statisticsRentalValue"));
    rentalColumn->addWidget(m_rentalValue);
    m_rentalCount = new Text(QString());
    m_rentalCount->setObjectName(QStringLiteral("statisticsRentalCount"));
    rentalColumn->addWidget(m_rentalCount);
    auto *rentalNote = new Text(QStringLiteral("Proiezione dei canoni attivi su 12 mesi, come nella sezione Noleggi. "
                                               "Indipendente dai filtri periodo e tecnico."),
                                textStyleOf(12, QFont::Normal, theme.hintText));
    rentalNote->setWordWrap(true);
    rentalColumn->addWidget(rentalNote);
    m_column->addWidget(rentalCard);

    m_kpiGrid = new QGridLayout;
    m_kpiGrid->setHorizontalSpacing(kKpiGap);
    m_kpiGrid->setVerticalSpacing(kKpiGap);
    // The order is a contract with fillCards(), which writes the four values by index:
    // interventions, surveys, hours, technicians.
    const QList<std::pair<QString, QString>> kpis{{QStringLiteral("wrench"), QStringLiteral("Interventi svolti")},
                                                  {QStringLiteral("checklist"), QStringLiteral("Sopralluoghi")},
                                                  {QStringLiteral("list_clock"), QStringLiteral("Ore interventi")},
                                                  {QStringLiteral("engineer"), QStringLiteral("Tecnici coinvolti")}};
    for (const auto &[icon, label] : kpis) {
        QFrame *card = cardFrame(QStringLiteral("statisticsKpi"), m_content);
        auto *row = new QHBoxLayout(card);
        row->addWidget(roundIconLabel(icon, 20, 22, palette(), card));
        auto *texts = new QVBoxLayout;
        texts->addWidget(new Text(label, textStyleOf(13, QFont::Normal, theme.hintText)));
        auto *value = new Text(QString(), textStyleOf(24, 800));
        value->setObjectName(QStringLiteral("statisticsKpiValue"));
        texts->addWidget(value);
        row->addLayout(texts, 1);
        m_kpiCards.append(card);
        m_kpiValues.append(value);
    }
    // The grid is still empty here. placeBlocks() puts the cards in, because the number of columns
    // depends on the content's width.
    m_column->addLayout(m_kpiGrid);

    QFrame *yearCard = cardFrame(QStringLiteral("statisticsYearCard"), m_content);
    auto *yearColumn = new QVBoxLayout(yearCard);
    yearColumn->addWidget(statisticsHeading(QStringLiteral("Confronto tra anni")));
    auto *yearCaption = new Text(QStringLiteral("Totali annuali per confrontare andamento, interventi, sopralluoghi e ore."),
                                 textStyleOf(13, QFont::Normal, theme.hintText));
    yearCaption->setWordWrap(true);
    yearColumn->addWidget(yearCaption);
    m_yearTable = figuresTable(QStringLiteral("statisticsYearTable"),
                               {QStringLiteral("Anno"), QStringLiteral("Interventi"), QStringLiteral("Sopralluoghi"),
                                QStringLiteral("Ore")},
                               yearCard);
    m_yearTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_yearTable->setSelectionMode(QAbstractItemView::SingleSelection);
    // A click in any column counts, as the year is read from the text of the row's first cell.
    // That cell must stay a plain number: with a thousands separator toInt() would give 0.
    connect(m_yearTable, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (QTableWidgetItem *item = m_yearTable->item(row, 0))
            selectComparisonYear(item->text().toInt());
    });
    yearColumn->addWidget(m_yearTable);
    m_column->addWidget(yearCard);

    QFrame *monthCard = cardFrame(QStringLiteral("statisticsMonthCard"), m_content);
    auto *monthColumn = new QVBoxLayout(monthCard);
    m_monthlyHeading = new Text(QString(), textStyleOf(16, QFont::Bold));
    m_monthlyHeading->setObjectName(QStringLiteral("statisticsMonthlyHeading"));
    monthColumn->addWidget(m_monthlyHeading);
    auto *monthGrid = new QGridLayout;
    monthGrid->setHorizontalSpacing(12);
    monthGrid->setColumnStretch(1, 1);
    // Month 1 goes to grid row 0 and to index 0 of both lists, the order in which fillTables()
    // later walks the twelve counts.
    for (int month = 1; month <= 12; ++month) {
        monthGrid->addWidget(new Text(StatisticsFigures::monthNames().at(month), monthCard), month - 1, 0);
        auto *bar = new QProgressBar(monthCard);
        bar->setObjectName(QStringLiteral("statisticsMonthBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(10);
        monthGrid->addWidget(bar, month - 1, 1);
        auto *count = new Text(QString(), monthCard);
        count->setObjectName(QStringLiteral("statisticsMonthCount"));
        count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        count->setMinimumWidth(40);
        monthGrid->addWidget(count, month - 1, 2);
        m_monthBars.append(bar);
        m_monthCounts.append(count);
    }
    monthColumn->addLayout(monthGrid);
    m_column->addWidget(monthCard);

    QFrame *technicianCard = cardFrame(QStringLiteral("statisticsTechnicianCard"), m_content);
    auto *technicianColumn = new QVBoxLayout(technicianCard);
    technicianColumn->addWidget(statisticsHeading(QStringLiteral("Attività per tecnico")));
    m_technicianTable = figuresTable(QStringLiteral("statisticsTechnicianTable"),
                                     {QStringLiteral("Tecnico"), QStringLiteral("Interventi"),
                                      QStringLiteral("Sopralluoghi"), QStringLiteral("Ore")},
                                     technicianCard);
    m_technicianTable->setSelectionMode(QAbstractItemView::NoSelection);
    technicianColumn->addWidget(m_technicianTable);
    m_technicianEmpty = new Text(QStringLiteral("Nessun dato per il periodo selezionato."));
    m_technicianEmpty->setObjectName(QStringLiteral("statisticsTechnicianEmpty"));
    technicianColumn->addWidget(m_technicianEmpty);
    m_column->addWidget(technicianCard);

    // The period's list: its own progress and "Riprova", since a filter change reads it again.
    QFrame *listCard = cardFrame(QStringLiteral("statisticsListCard"), m_content);
    auto *listColumn = new QVBoxLayout(listCard);
    listColumn->addWidget(statisticsHeading(QStringLiteral("Interventi svolti")));
    m_listStates = new QStackedWidget(listCard);
    m_periodProgress = new BusySpinner(28, theme.primary, m_listStates);
    m_periodProgress->setObjectName(QStringLiteral("statisticsPeriodProgress"));
    m_listStates->addWidget(m_periodProgress);
    m_periodError = new LoadErrorView([this] { loadPeriod(); }, m_listStates);
    m_periodError->setObjectName(QStringLiteral("statisticsPeriodError"));
    m_listStates->addWidget(m_periodError);
    m_listPane = new QWidget(m_listStates);
    // The pane holds both the list and the text for an empty period; fillList() shows one and
    // hides the other.
    auto *paneColumn = new QVBoxLayout(m_listPane);
    paneColumn->setContentsMargins(0, 0, 0, 0);
    paneColumn->addWidget(list);
    m_listEmpty = new Text(QStringLiteral("Nessun intervento nel periodo selezionato."));
    m_listEmpty->setObjectName(QStringLiteral("statisticsListEmpty"));
    paneColumn->addWidget(m_listEmpty);
    m_listStates->addWidget(m_listPane);
    // A stacked widget shows the page added first, here the spinner. The pane is chosen explicitly
    // so the card does not look busy when no period read is running.
    m_listStates->setCurrentWidget(m_listPane);
    listColumn->addWidget(m_listStates);
    m_column->addWidget(listCard);
    m_column->addStretch();
    scroll->setWidget(m_content);
    // Fills the new widgets with whatever is loaded so far. It returns at once if the filter card
    // does not exist yet.
    rebuild();
    return scroll;
}

void StatisticsPage::fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options)
{
    fillFiguresToolbar<StatisticsPage>(
        m_scope.self(this),
        {{SectionMenuItem::item(QStringLiteral("worklog"), QStringLiteral("Foglio di lavoro / ore")),
          &StatisticsPage::openWorklog}},
        actions, options);
}

// The resize can be one of height alone, brought on by placeBlocks() setting new table heights;
// the column check there then skips laying the cards out again. The event is passed on to the base
// and not consumed.
bool StatisticsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::Resize)
        placeBlocks();
    return ListPage::eventFilter(watched, event);
}

void StatisticsPage::refreshBody()
{
    placeBlocks();
}

// Fits everything that depends on the content's width or on the row counts. It runs on a resize of
// the content, on refreshBody() and at the end of fillList().
void StatisticsPage::placeBlocks()
{
    if (!m_content)
        return;
    const int available = m_content->width();

    m_filterFields.place(available, kFilterRowWidth);

    // Equal columns share the width left after the gaps.
    const int columns = kpiColumns(available);
    // The cards are laid out again only when the column count changes, not at every pixel of a
    // resize. The last card, i = 3, lands at row 1, column 1 with two columns and at row 0, column
    // 3 with four.
    if (columns != m_kpiColumns) {
        m_kpiColumns = columns;
        for (QFrame *card : std::as_const(m_kpiCards))
            m_kpiGrid->removeWidget(card);
        for (int i = 0; i < m_kpiCards.size(); ++i)
            m_kpiGrid->addWidget(m_kpiCards.at(i), i / columns, i % columns);
        // Runs over all four possible columns, not just those in use: going from 4 to 2, columns 2
        // and 3 must return to stretch 0 or they would keep taking width while empty.
        for (int c = 0; c < 4; ++c)
            m_kpiGrid->setColumnStretch(c, c < columns ? 1 : 0);
    }
    fitHeight(m_yearTable);
    fitHeight(m_technicianTable);
    fitToRows(list(), int(m_shown.size()), kStatisticsMaxVisibleCards);
}

void StatisticsPage::fillFilters(const StatisticsFigures &figures)
{
    {
        // Clearing and refilling moves the current index, and the blocker keeps those steps from
        // being signalled as changes. The inner braces end it before the next field is handled.
        const QSignalBlocker blocker(m_yearField);
        m_yearField->clear();
        const QList<int> years = figures.filterYears();
        for (int year : years)
            m_yearField->addItem(QString::number(year), year);
        // A year missing from the list gives index -1, which leaves the field without a selection.
        m_yearField->setCurrentIndex(int(years.indexOf(m_filters.year)));
    }
    {
        const QSignalBlocker blocker(m_monthField);
        m_monthField->setCurrentIndex(m_filters.month);
    }
    const QSignalBlocker blocker(m_technicianField);
    m_technicianField->clear();
    m_technicianField->addItem(translateUiLiteral(QStringLiteral("Tutti i tecnici")));
    // Index 0 is "Tutti i tecnici". An unset filter equals no user id, so it stays there;
    // otherwise count() - 1 is the entry just added, which puts the second technician at index 2.
    int chosen = 0;
    for (const CompanyMember &technician : figures.technicians()) {
        m_technicianField->addItem(technician.displayName(), technician.userId());
        if (m_filters.technician == technician.userId())
            chosen = m_technicianField->count() - 1;
    }
    m_technicianField->setCurrentIndex(chosen);
}

void StatisticsPage::fillCards(const StatisticsFigures &figures)
{
    const StatisticsAnswer::Assistance &assistance = figures.answer().assistance();
    // deleteLater() waits for the event loop, so the old card is hidden first; otherwise both
    // cards would be visible until then.
    if (m_assistanceCard) {
        m_assistanceCard->hide();
        m_assistanceCard->deleteLater();
    }
    m_assistanceCard = new AssistanceContractSummaryCard(
        AssistanceContractSummary::fromFigures(assistance.contracts, assistance.withoutFee, assistance.annualCents),
        kAssistanceNote, m_assistanceHolder);
    m_assistanceCard->setObjectName(QStringLiteral("statisticsAssistanceCard"));
    m_assistanceHolder->layout()->addWidget(m_assistanceCard);

    m_rentalCard->setVisible(m_rentalsShown);
    // The sum is kept in cents and divided only for display: 123450 becomes 1234.5.
    m_rentalValue->setPlainText(annualFeeText(double(m_rentals.annualCents()) / 100.0));
    m_rentalCount->setPlainText(QString::number(m_rentals.activeCount()) + translateUiLiteral(QStringLiteral(" noleggi attivi · "))
                                + QString::number(m_rentals.missingFeeCount())
                                + translateUiLiteral(QStringLiteral(" senza canone inserito")));

    m_kpiValues.at(0)->setPlainText(QString::number(figures.interventionCount()));
    m_kpiValues.at(1)->setPlainText(QString::number(figures.surveyCount()));
    m_kpiValues.at(2)->setPlainText(hours(figures.totalHours()));
    m_kpiValues.at(3)->setPlainText(QString::number(figures.involvedTechnicians()));
}

void StatisticsPage::fillTables(const StatisticsFigures &figures)
{
    const QList<StatisticsFigures::YearEntry> years = figures.yearlyComparison();
    {
        // Clearing the selection and selecting a row in code would otherwise signal as if the user
        // had done it.
        const QSignalBlocker blocker(m_yearTable);
        m_yearTable->clearSelection();
        m_yearTable->setRowCount(int(years.size()));
        for (int i = 0; i < years.size(); ++i) {
            const StatisticsFigures::YearEntry &entry = years.at(i);
            setRow(m_yearTable, i,
                   {QString::number(entry.year), QString::number(entry.interventions), QString::number(entry.surveys),
                    hours(entry.hours)});
            // Marks the row of the year being filtered. The selection was cleared beforehand, so a
            // year that is not in the comparison leaves no row marked.
            if (entry.year == m_filters.year)
                m_yearTable->selectRow(i);
        }
    }

    m_monthlyHeading->setText(QStringLiteral("Interventi per mese • "), QString::number(m_filters.year));
    const QList<int> months = figures.interventionsByMonth();
    // The maximum is dereferenced unchecked and the loop reads indexes 0 to 11, so
    // interventionsByMonth() has to return twelve entries, zeros included.
    const int largest = *std::max_element(months.cbegin(), months.cend());
    for (int i = 0; i < 12; ++i) {
        // Bars are relative to the busiest month: with a largest count of 8, a month of 4 fills
        // half. The maximum is at least 1 because a range of 0 to 0 turns a QProgressBar into a
        // moving busy indicator. The range is set before the value, since a value outside the
        // current range is ignored.
        m_monthBars.at(i)->setRange(0, std::max(1, largest));
        m_monthBars.at(i)->setValue(largest == 0 ? 0 : months.at(i));
        m_monthCounts.at(i)->setPlainText(QString::number(months.at(i)));
    }

    const QList<StatisticsFigures::TechnicianSummary> summaries = figures.technicianSummaries();
    m_technicianTable->setRowCount(int(summaries.size()));
    for (int i = 0; i < summaries.size(); ++i) {
        const StatisticsFigures::TechnicianSummary &summary = summaries.at(i);
        setRow(m_technicianTable, i,
               {technicianLabel(summary.userId), QString::number(summary.interventions), QString::number(summary.surveys), hours(summary.hours)});
    }
    // An empty table would show only its header, so a sentence takes its place.
    m_technicianTable->setVisible(!summaries.isEmpty());
    m_technicianEmpty->setVisible(summaries.isEmpty());
}

void StatisticsPage::fillList()
{
    if (!m_listStates)
        return;
    m_shown = m_interventions;
    // Newest first by interventionDate(). The sort is stable, so interventions with equal dates
    // keep the order in which they were read.
    std::stable_sort(m_shown.begin(), m_shown.end(), [](const Intervention &a, const Intervention &b) {
        return StatisticsFigures::interventionDate(a) > StatisticsFigures::interventionDate(b);
    });
    QStringList ids;
    ids.reserve(m_shown.size());
    for (const Intervention &intervention : std::as_const(m_shown))
        ids.append(intervention.id());
    // The ids go to the model in the order of m_shown, because describe() looks a row up there by
    // its number. m_shown must therefore be replaced and sorted before this call.
    setFixedRows(listModel(), ids);
    list()->setVisible(!m_shown.isEmpty());
    m_listEmpty->setVisible(m_shown.isEmpty());
    // A rebuild can happen during a period read, for example when a second filter is changed
    // before the first read is back. The spinner then stays, and the old rows are not shown as if
    // they were the new period's.
    m_listStates->setCurrentWidget(m_period.isLoading() ? static_cast<QWidget *>(m_periodProgress) : m_listPane);
    placeBlocks();
}

// Does nothing until both the content and the filter card exist, so either may be built first.
// fillList() comes last because it ends in placeBlocks(), which measures the tables filled just
// before. Without an answer, an empty one is used.
void StatisticsPage::rebuild()
{
    if (!m_content || !m_filterFields.card())
        return;
    const StatisticsFigures current =
        m_answer ? StatisticsFigures(*m_answer, m_members, m_filters, m_currentYear)
                 : StatisticsFigures({}, m_members, m_filters, m_currentYear);
    fillFilters(current);
    fillCards(current);
    fillTables(current);
    fillList();
}

// The row must be a valid index into m_shown; setFixedRows() in fillList() gives the model one id
// per entry, which keeps the two in step.
ListCard::Content StatisticsPage::describe(int row)
{
    const Intervention &intervention = m_shown.at(row);
    ListCard::Content content;
    content.title = customerText(intervention);
    content.picture = roundIconPixmap(QStringLiteral("wrench"), 20, 22, palette());
    const QString when = page_values::localDayText(StatisticsFigures::interventionDate(intervention))
                         + QStringLiteral(" • ") + technicianLabel(intervention.technicianUserId());
    // With three or more lines per item, date and technician get one line and the work another
    // below the title. With fewer, the same texts share a single line, so nothing is dropped.
    if (rowsPerItem() >= 3)
        content.details = {{when, QString()}, {workText(intervention), QString()}};
    else
        content.details = {{when + QStringLiteral(" • ") + workText(intervention), QString()}};
    content.trailing = boldTrailing(hours(intervention.effectiveWorkedHours()) + QStringLiteral(" h"));
    return content;
}
