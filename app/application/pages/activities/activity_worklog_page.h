#pragma once

#include "models/activities/worklog_summary.h"
#include "models/company/company.h"
#include "models/company/company_member.h"
#include "pdf/section_print_table.h"
#include "services/activities/activity_service.h"
#include "services/permissions/member_permission_service.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/choice_filters.h"
#include "widgets/text/text.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class QBoxLayout;
class QComboBox;
class QFrame;
class QGridLayout;
class QPushButton;
class QStackedWidget;
class QTableWidget;

// "Foglio di lavoro": every activity of the company, with the worked time of a chosen year or
// month per technician and the list of the entries, filtered by customer, work order and
// technician, and printed as a PDF. Figures are derived from the loaded rows at every display.
class ActivityWorklogPage final : public ListPage
{
    Q_OBJECT

public:
    struct FilterOption
    {
        QString id;
        QString label;
        bool operator==(const FilterOption &) const = default;
    };
    struct FilterOptions
    {
        QList<FilterOption> customers;
        QList<FilterOption> workOrders;
    };
    // Everything one display shows, computed from the loaded rows.
    struct Figures
    {
        QList<Activity> visible;
        QList<WorklogSummary> summaries;
        qint64 totalMinutes = 0;
        QList<int> years; // display order
        FilterOptions options;
    };
    // Prints the tables; the default hands them to the section print service.
    using Printer = std::function<QCoro::Task<>(QString companyName, QString companyId, QList<SectionPrintTable> tables)>;

    // `client` defaults to the process-wide backend client.
    explicit ActivityWorklogPage(const SessionContext &context, QWidget *parent = nullptr,
                                 BackendClient *client = nullptr);

    // Prints both tables; a failure is said with "Errore stampa: ".
    QCoro::Task<> print();
    void setPrinter(Printer printer) { m_printer = std::move(printer); }

    static std::optional<QDateTime> activityDate(const Activity &row);
    static qint64 minutes(const Activity &row);
    static QString hoursLabel(qint64 minutes);
    // The work order's non-blank code and title joined by " • "; empty without a work order.
    static QString workOrderName(const Activity &row);
    static QString formatDate(const std::optional<QDateTime> &date);
    QString technicianName(const std::optional<QString> &technicianId) const;
    bool matches(const Activity &row) const;
    bool matches(const Activity &row, const std::optional<QDateTime> &date) const;

    QList<Activity> visibleActivities() const;
    QList<WorklogSummary> summaries(const QList<Activity> &visible) const;
    QList<WorklogSummary> summaries() const { return summaries(visibleActivities()); }
    static qint64 totalMinutes(const QList<Activity> &visible);
    QList<int> availableYears() const;
    FilterOptions filterOptions() const;
    Figures figures() const;
    QString printNote(qint64 totalMinutes) const;
    QList<SectionPrintTable> printTables() const;

    const QList<Activity> &rows() const { return m_rows; }
    const QList<CompanyMember> &technicians() const { return m_technicians; }
    int year() const { return m_year; }
    int month() const { return m_month; }
    const std::optional<QString> &customerFilter() const { return m_customerFilter; }
    const std::optional<QString> &workOrderFilter() const { return m_workOrderFilter; }
    const std::optional<QString> &technicianFilter() const { return m_technicianFilter; }

    void setYear(int year);
    void setMonth(int month);
    // Any customer choice, "all" included, clears the work order filter.
    void setCustomerFilter(const std::optional<QString> &customerId);
    void setWorkOrderFilter(const std::optional<QString> &workOrderId);
    void setTechnicianFilter(const std::optional<QString> &userId);

    Text *totalText() const { return m_totalValue; }
    Text *countText() const { return m_countValue; }
    Text *techniciansText() const { return m_techniciansValue; }
    QTableWidget *technicianTable() const { return m_table; }
    Text *tableEmptyText() const { return m_tableEmpty; }
    Text *listEmptyText() const { return m_listEmpty; }
    QFrame *filterCard() const { return m_filterFields.card(); }
    QComboBox *customerField() const { return m_customerField; }
    QComboBox *workOrderField() const { return m_workOrderField; }
    QComboBox *yearField() const { return m_yearField; }
    QComboBox *monthField() const { return m_monthField; }
    QComboBox *technicianField() const { return m_technicianField; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    QWidget *buildFilters(QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    void refreshBody() override;

private:
    static Setup setupFor();
    // Newest first, the selected year after them when none of them.
    QList<int> displayYears(QList<int> years) const;
    void rebuild();
    void placeBlocks();
    void fillFilters(const Figures &figures);

    BackendClient *m_client;
    std::shared_ptr<ActivityService> m_service;
    std::shared_ptr<MemberPermissionService> m_permissionService;
    Printer m_printer;

    QList<Activity> m_rows;
    QList<CompanyMember> m_technicians;
    int m_year;
    int m_month = 0;
    std::optional<QString> m_technicianFilter;
    std::optional<QString> m_customerFilter;
    std::optional<QString> m_workOrderFilter;
    QList<Activity> m_shown; // the visible rows the list shows now, by the model's rows

    QPointer<QWidget> m_content;
    ChoiceFilters m_filterFields;
    QComboBox *m_customerField = nullptr;
    QComboBox *m_workOrderField = nullptr;
    QComboBox *m_yearField = nullptr;
    QComboBox *m_monthField = nullptr;
    QComboBox *m_technicianField = nullptr;
    QBoxLayout *m_summaryRow = nullptr;
    Text *m_totalValue = nullptr;
    Text *m_countValue = nullptr;
    Text *m_techniciansValue = nullptr;
    QTableWidget *m_table = nullptr;
    Text *m_tableEmpty = nullptr;
    Text *m_listEmpty = nullptr;
};
