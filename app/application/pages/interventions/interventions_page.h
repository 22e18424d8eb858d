#pragma once

#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_filter.h"
#include "models/permissions/member_permission.h"
#include "pages/interventions/intervention_dialog.h"
#include "pages/interventions/intervention_target_dialog.h"
#include "pdf/section_print_table.h"
#include "widgets/interventions/interventions_calendar.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/mobile_section_menu.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class InterventionReportService;
class InterventionService;
class MemberPermissionService;
class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QStackedWidget;
class QToolButton;
class Text;

// "Interventi": the company's service interventions (or one customer's, or one system's) with
// four counters, the views "Aperti", "Da validare", "Chiusi" and "Agenda", a technician filter,
// sorting by name, the lines per item, a printout of the current view and the actions each
// intervention's status and the member's rights allow. Creating, editing, completing and
// validating happen in InterventionDialog.
class InterventionsPage final : public ListPage
{
    Q_OBJECT

public:
    struct Options
    {
        std::optional<QString> systemId{};    // only this system's interventions; the system of new ones
        std::optional<QString> customerId{};  // only this customer's; new ones skip the target dialog
        std::optional<QString> titleSuffix{}; // after the title; the label of a new intervention
        bool embedded = false;                // a tab of another page: no top bar, filter always shown
        bool openNewOnStart = false;          // a new intervention once, after the first read
        std::optional<QString> entityId{};    // this intervention opened once, after the first read
    };

    // What the four counters count, over every intervention read.
    struct Summary
    {
        int today = 0;
        int open = 0;
        int pending = 0;
        int closed = 0;
        bool operator==(const Summary &) const = default;
    };

    // One entry of an item's actions menu.
    struct ActionEntry
    {
        QString label;      // Italian
        QString secondLine; // data after a literal ("Ultimo invio: " and the date); empty: none
        QString icon;
        std::function<QCoro::Task<>()> run;
    };

    // The dialogs the page opens; replaced in tests.
    using TargetChooser =
        std::function<QCoro::Task<std::optional<InterventionTarget>>(Company company, QWidget *parent)>;
    using EditorOpener = std::function<QCoro::Task<bool>(InterventionDialog::Inputs inputs, QWidget *parent)>;

    static constexpr int kSegmentedWidth = 720;
    static constexpr int kAgendaWideWidth = 760;

    // `client` defaults to the process-wide backend client.
    InterventionsPage(const SessionContext &context, Options options, QWidget *parent = nullptr,
                      BackendClient *client = nullptr);
    ~InterventionsPage() override;

    QCoro::Task<> openNew();
    QCoro::Task<> openEdit(Intervention intervention);
    QCoro::Task<> startIntervention(Intervention intervention);
    QCoro::Task<> printReport(Intervention intervention);
    QCoro::Task<> sendReportToCustomer(Intervention intervention);

    void setTargetChooser(TargetChooser chooser) { m_chooseTarget = std::move(chooser); }
    void setEditorOpener(EditorOpener opener) { m_openEditor = std::move(opener); }

    static QString statusLabel(const QString &status);
    static QString statusIcon(const QString &status);
    // dd/MM/yyyy HH:mm in local time.
    static QString date(const QDateTime &dateTime);
    // dd/MM/yyyy of the date's own day.
    static QString dayLabel(const QDate &day);
    static QString memberTechnicianName(const CompanyMember &member);
    // The lower-cased customer name, else system name, else description.
    static QString sortKey(const Intervention &intervention);
    static Summary summary(const QList<Intervention> &interventions, const QDate &today);
    // The statuses a list view shows; empty for the agenda.
    static QStringList viewStatuses(const QString &view);

    std::optional<QString> technicianName(const std::optional<QString> &userId) const;
    bool isAdministrator() const { return company().isAdministrator(); }
    bool canEdit() const { return permission() && permission()->canEditInterventions(); }

    // The technician filter and the sort direction applied to `interventions`.
    QList<Intervention> filtered(const QList<Intervention> &interventions) const;
    QList<Intervention> openItems() const;
    QList<Intervention> pendingItems() const;
    QList<Intervention> closedItems() const;
    // Scheduled, not cancelled, on `day` in local time; filtered.
    QList<Intervention> eventsForDay(const QDate &day) const;
    // How many eventsForDay(day) holds.
    int eventCountForDay(const QDate &day) const;
    QList<Intervention> selectedDayItems() const { return eventsForDay(m_selectedDay.date()); }
    // The items of the current view as shown (the selected day's in the agenda).
    QList<Intervention> currentItems() const;
    SectionPrintTable printTable() const;
    QList<ActionEntry> actionsFor(const Intervention &intervention) const;
    // The toolbar's menu as the page hands it over.
    MobileSectionMenu sectionMenu() const;

    const Options &options() const { return m_options; }
    const QList<Intervention> &interventions() const { return m_interventions; }
    const QList<CompanyMember> &technicians() const { return m_technicians; }
    const QString &view() const { return m_filter.view; }
    void setView(const QString &view);
    const std::optional<QString> &technicianFilter() const { return m_filter.technician; }
    void setTechnicianFilter(const std::optional<QString> &userId);
    bool ascending() const { return m_filter.ascending; }
    void toggleOrder();
    const QDateTime &focusedDay() const { return m_focusedDay; }
    const QDateTime &selectedDay() const { return m_selectedDay; }
    // A tap on a day of the agenda.
    void selectDay(const QDate &day);
    Summary currentSummary() const { return m_summary; }

    QPushButton *newButton() const;
    QComboBox *technicianBox() const { return m_technicianBox; }
    CardListView *dayList() const { return m_dayList; }
    InterventionsCalendar *calendar() const { return m_calendar; }
    QWidget *segmentedSelector() const { return m_segmented; }
    QWidget *chipSelector() const { return m_chips; }
    // Runs the tap on the shown item for the intervention `id` (as a click on its card does).
    void activate(const QString &id);

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    std::optional<QString> refusal(const std::optional<MemberPermission> &rights) const override;
    void landed() override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    QWidget *buildFilters(QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }
    QString emptyText() const override;
    void refreshBody() override;

private:
    static Setup setupFor(const Options &options, BackendClient *client);
    QWidget *buildCounters(QWidget *parent);
    QWidget *buildSelectors(QWidget *parent);
    QWidget *buildAgenda(QWidget *parent);
    void applyRows();
    void applyFilters();
    void refreshAgenda();
    void refreshTechnicians();
    int indexOf(const QString &id) const;
    void openActionsMenu(const Intervention &intervention, QToolButton *more);
    QString subtitleOf(const Intervention &intervention) const;
    std::optional<QString> shownTechnicianName(const std::optional<QString> &userId) const;
    const QPixmap &badge(const QString &status);
    QCoro::Task<> openOnce(bool openNew, std::optional<QString> entityId);
    QCoro::Task<> showReadOnly(Intervention intervention);
    // The editor, and the list read again after a save.
    QCoro::Task<> openEditor(InterventionDialog::Inputs inputs);
    InterventionDialog::Inputs dialogInputs() const;
    QString reportTechnicianName(const Intervention &intervention) const;
    void showSnackBar(const QString &literal, const QString &data = {});

    Options m_options;
    BackendClient *m_client;
    std::shared_ptr<InterventionService> m_service;
    std::shared_ptr<InterventionReportService> m_reports;
    std::shared_ptr<MemberPermissionService> m_permissions;
    TargetChooser m_chooseTarget;
    EditorOpener m_openEditor;

    QList<Intervention> m_interventions;
    QList<CompanyMember> m_technicians;
    InterventionFilter m_filter;
    // Each row's status as a bit (rebuilt with the rows) and the view's bits: a view switch over
    // a long list compares codes, not texts.
    QList<InterventionFilter::StatusBits> m_statusBits;
    InterventionFilter::StatusBits m_viewStatusBits = 0; // of m_filter.view
    QDateTime m_focusedDay;
    QDateTime m_selectedDay;
    bool m_newOpenedOnStart = false;
    bool m_entityOpened = false;

    Summary m_summary;
    QHash<QString, int> m_indexById;
    QHash<QDate, QList<int>> m_byLocalDay; // scheduled, not cancelled
    QList<QStringList> m_printRows;        // by intervention
    QHash<QString, QPixmap> m_badges;
    CardListModel m_dayModel;              // the agenda's day; the frame's model holds the list views

    QPointer<QScrollArea> m_counters;
    QList<QPointer<Text>> m_counterValues;
    QPointer<QWidget> m_segmented;
    QPointer<QWidget> m_chips;
    QPointer<QButtonGroup> m_segmentedGroup;
    QPointer<QButtonGroup> m_chipGroup;
    QPointer<QWidget> m_filterRow;
    QPointer<QComboBox> m_technicianBox;
    QPointer<QStackedWidget> m_views;
    QPointer<QScrollArea> m_agenda;
    QPointer<QBoxLayout> m_agendaLayout;
    QPointer<QWidget> m_calendarCard;
    QPointer<InterventionsCalendar> m_calendar;
    QPointer<Text> m_dayHeading;
    QPointer<CardListView> m_dayList;
};
