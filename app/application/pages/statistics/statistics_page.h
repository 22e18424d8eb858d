#pragma once

#include "models/contracts/rental_revenue_summary.h"
#include "models/interventions/intervention.h"
#include "models/statistics/statistics_figures.h"
#include "pdf/section_print_table.h"
#include "services/statistics/statistics_service.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/choice_filters.h"

#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class BusySpinner;
class LoadErrorView;
class QComboBox;
class QFrame;
class QGridLayout;
class QProgressBar;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;
class Text;

// "Statistiche": the work a company has done, by year, month and technician, next to the current
// value of its assistance and rental contracts. The figures come grouped from the backend in one
// call and are computed again from memory at every filter change; only the list of the chosen
// period is read again then.
class StatisticsPage final : public ListPage
{
    Q_OBJECT

public:
    // Prints the tables; the default hands them to the section print service.
    using Printer = std::function<QCoro::Task<>(QString companyName, QString companyId, QList<SectionPrintTable> tables)>;

    static constexpr int kFilterRowWidth = 760;

    // `client` defaults to the process-wide backend client.
    explicit StatisticsPage(const SessionContext &context, QWidget *parent = nullptr, BackendClient *client = nullptr);

    // The figures as loaded and filtered now; none before the first load landed.
    std::optional<StatisticsFigures> figures() const;
    const StatisticsFigures::Filters &filters() const { return m_filters; }
    // The period's interventions as read (planned time, newest first).
    const QList<Intervention> &interventions() const { return m_interventions; }
    // The same, as the list shows them: by statistics date, newest first.
    QList<Intervention> shownInterventions() const { return m_shown; }
    const RentalRevenueSummary &rentals() const { return m_rentals; }
    // Whether the rentals are among the figures: only for a member who may see rental contracts.
    bool showsRentals() const { return m_rentalsShown; }
    bool isPeriodLoading() const { return m_period.isLoading(); }

    void setYear(int year);
    void setMonth(int month);
    void setTechnician(const std::optional<QString> &userId);
    // A row of the year comparison: its year, the whole year.
    void selectComparisonYear(int year);

    // Reads the chosen period's list again; only the latest read lands.
    QCoro::Task<> loadPeriod();
    QList<SectionPrintTable> printTables() const;
    QCoro::Task<> print();
    void setPrinter(Printer printer) { m_printer = std::move(printer); }
    // Pushes the company's work sheet and waits until it is closed.
    QCoro::Task<> openWorklog();

    // How many KPI cards share a row at `width`.
    static int kpiColumns(int width);

    QFrame *filterCard() const { return m_filterFields.card(); }
    QComboBox *yearField() const { return m_yearField; }
    QComboBox *monthField() const { return m_monthField; }
    QComboBox *technicianField() const { return m_technicianField; }
    QWidget *assistanceCard() const { return m_assistanceCard; }
    Text *rentalValueText() const { return m_rentalValue; }
    Text *rentalCountText() const { return m_rentalCount; }
    const QList<Text *> &kpiValues() const { return m_kpiValues; }
    const QList<QFrame *> &kpiCards() const { return m_kpiCards; }
    int kpiColumnCount() const { return m_kpiColumns; }
    QTableWidget *yearTable() const { return m_yearTable; }
    Text *monthlyHeading() const { return m_monthlyHeading; }
    const QList<Text *> &monthCounts() const { return m_monthCounts; }
    QTableWidget *technicianTable() const { return m_technicianTable; }
    Text *technicianEmptyText() const { return m_technicianEmpty; }
    Text *listEmptyText() const { return m_listEmpty; }
    LoadErrorView *periodErrorView() const { return m_periodError; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    QWidget *buildFilters(QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    void refreshBody() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static Setup setupFor(BackendClient *client);
    QLocale locale() const;
    QString hours(double value) const;
    QString periodText() const;
    QString technicianLabel(const std::optional<QString> &userId) const;
    // The figures and everything on the page from memory, after any change.
    void rebuild();
    void fillFilters(const StatisticsFigures &figures);
    void fillCards(const StatisticsFigures &figures);
    void fillTables(const StatisticsFigures &figures);
    void fillList();
    void placeBlocks();
    // A filter changed: new figures at once, the new period's list read.
    void filtersChanged();
    void showPeriod();

    BackendClient *m_client;
    std::shared_ptr<StatisticsService> m_service;
    Printer m_printer;

    std::optional<StatisticsAnswer> m_answer;
    QList<CompanyMember> m_members;
    RentalRevenueSummary m_rentals;
    bool m_rentalsShown = false;
    QFrame *m_rentalCard = nullptr;
    QList<Intervention> m_interventions;
    QList<Intervention> m_shown;
    StatisticsFigures::Filters m_filters;
    int m_currentYear;
    Part m_period; // the chosen period's list, read again at each filter change

    QPointer<QWidget> m_content;
    QVBoxLayout *m_column = nullptr;
    ChoiceFilters m_filterFields;
    QComboBox *m_yearField = nullptr;
    QComboBox *m_monthField = nullptr;
    QComboBox *m_technicianField = nullptr;
    QWidget *m_assistanceHolder = nullptr;
    QWidget *m_assistanceCard = nullptr;
    Text *m_rentalValue = nullptr;
    Text *m_rentalCount = nullptr;
    QGridLayout *m_kpiGrid = nullptr;
    QList<QFrame *> m_kpiCards;
    int m_kpiColumns = 0;
    QList<Text *> m_kpiValues;
    QTableWidget *m_yearTable = nullptr;
    Text *m_monthlyHeading = nullptr;
    QList<QProgressBar *> m_monthBars;
    QList<Text *> m_monthCounts;
    QTableWidget *m_technicianTable = nullptr;
    Text *m_technicianEmpty = nullptr;
    QStackedWidget *m_listStates = nullptr;
    BusySpinner *m_periodProgress = nullptr;
    LoadErrorView *m_periodError = nullptr;
    QWidget *m_listPane = nullptr;
    Text *m_listEmpty = nullptr;
};
