#pragma once

#include "models/calendar/calendar_ics.h"
#include "models/calendar/calendar_schedule.h"
#include "models/company/company.h"
#include "screen/loading_page.h"
#include "theme/morvane_theme.h"
#include "widgets/calendar/calendar_day_panel.h"
#include "widgets/calendar/marked_month_grid.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CalendarAgenda;
class CalendarDetailDialog;
class CalendarMonthView;
class CalendarWeekGrid;
class FloatingActionButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class SectionPrintTable;
class Text;
class UnifiedSectionActions;

// "Calendario": the company's scheduled interventions, scheduled site surveys and shared
// appointments on one time line, as a month grid, a week grid or a weekly agenda, with the day
// panel of the selected day and its interventions still to schedule. The frame reads the
// member's rights and runs the loads (only the latest lands); the page lays out what it read.
class CalendarPage final : public LoadingPage
{
    Q_OBJECT

public:
    static constexpr int kDayPanelWidth = 340;
    static constexpr int kWeekGridWidth = 1120; // at text scale 1
    static constexpr int kWideWidth = 960;      // month and agenda
    static constexpr int kUnscheduledShown = CalendarDayPanel::kUnscheduledShown;

    // `client`: the process-wide backend client when null.
    explicit CalendarPage(Company company, BackendClient *client = nullptr, QWidget *parent = nullptr);
    ~CalendarPage() override;

    // The grid and the day panel side by side at `width` (text scale `scale`).
    static bool isWideAt(CalendarView view, int width, qreal scale);
    // The week grid has room at `width`; otherwise the week's agenda takes its place.
    static bool weekGridFitsAt(int width, qreal scale);

    // The interventions or site surveys list of the company, or (owners and administrators) the
    // shared appointments page, pushed; the calendar reloads after.
    QCoro::Task<> openInterventions();
    QCoro::Task<> openSurveys();
    QCoro::Task<> openShared();

    // A tap on an entry: the details of its kind.
    void openEntry(const CalendarEntry &entry);
    // An intervention's details, with its directions, provider copy, calendar file and the way to
    // the interventions; a survey's, with the way to the surveys.
    QCoro::Task<> showIntervention(Intervention intervention);
    QCoro::Task<> showSurvey(ScheduledSurvey survey);
    // The appointment editor for owners and administrators, a read-only dialog for others; the
    // calendar reloads once it has closed.
    QCoro::Task<> showAppointment(CalendarAppointment appointment);
    // The dialogs those show, not yet open.
    static CalendarDetailDialog *interventionDetails(const Intervention &intervention, QWidget *parent);
    static CalendarDetailDialog *surveyDetails(const ScheduledSurvey &survey, QWidget *parent);
    static CalendarDetailDialog *appointmentDetails(const CalendarAppointment &appointment, QWidget *parent);

    // The calendar file of the current period's entries (the filters apply), or of `item` alone
    // when it is scheduled, saved where the user chooses. Entries that do not end after they
    // start are left out and counted in a message.
    QCoro::Task<> exportCalendar(std::optional<Intervention> item = std::nullopt);
    // Hands the provider's event-template link for a scheduled `intervention` to the browser.
    QCoro::Task<> addToGoogleCalendar(Intervention intervention);
    // The current period's entries as a table, through the section print service; a failure
    // is thrown to the caller (the toolbar reports it).
    QCoro::Task<> print();
    // What those two write, for the period shown now.
    QList<CalendarIcsEvent> exportEvents(const std::optional<Intervention> &item = std::nullopt) const;
    SectionPrintTable printTable() const;
    static CalendarIcsEvent interventionEvent(const Intervention &intervention);
    // The event-template link for a scheduled intervention; none without a time.
    static std::optional<QUrl> providerLink(const Intervention &intervention);
    // The provider's origin: MORVANE_CALENDAR_TEMPLATE_URL in the environment, else the build's.
    static QUrl providerOrigin();

    void setView(CalendarView view);
    void showNextPeriod();
    void showPreviousPeriod();
    void showToday();
    void selectDay(const QDateTime &day);
    void setShowInterventions(bool shown);
    void setShowSurveys(bool shown);
    void setFiltersVisible(bool visible);
    void setViewRows(int rows);
    // The UI text scale the layout widths are multiplied by.
    void setTextScale(qreal scale);

    CalendarView view() const { return m_view; }
    const QDateTime &focusedDay() const { return m_focusedDay; }
    const QDateTime &selectedDay() const { return m_selectedDay; }
    bool filtersVisible() const { return m_filtersVisible; }
    int viewRows() const { return m_viewRows; }
    CalendarSchedule::Filters filters() const { return m_filters; }
    const CalendarSchedule &schedule() const { return *m_schedule; }
    // Loads that landed (succeeded or failed) since the page opened.
    int loadsLanded() const { return m_loadsLanded; }

    UnifiedSectionActions *toolbar() const { return m_actions; }
    FloatingActionButton *addButton() const { return m_add; }
    // The loading, failure and calendar states.
    QStackedWidget *stateStack() const { return states(); }
    MarkedMonthGrid *monthGrid() const;
    // How the calendar is laid out now.
    bool isWide() const { return m_builtWide; }
    bool showsWeekGrid() const { return m_builtWeekGrid; }

protected:
    // The top bar over the states, the calendar laid out in the last of them.
    QWidget *buildBody(QWidget *parent) override;
    // The interventions, the scheduled surveys (for a member with their right) and the shared
    // appointments, one after the other.
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void refresh() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QCoro::Task<> openSection(QString key);
    void rebuildActions();
    void rebuild();
    // A filter toggle, a period step or a day chosen: the shown widgets take the new entries in
    // place (a step used to build some hundred cards again).
    void showChanges();
    // The views built now show the schedule, period, day and filters that stand.
    void showViews(const QLocale &language);
    QDateTime today() const;
    QWidget *calendarToolbar(QWidget *parent);
    QWidget *primaryView(QWidget *parent, int width);
    QWidget *dayPanel(QWidget *parent);
    QLocale locale() const;
    void showMessage(const QString &text);
    // The theme the page is shown in, made once per mode: a step asks for it some fifteen times.
    const MorvaneThemeData &shownTheme();

    BackendClient *m_client;
    std::shared_ptr<const CalendarSchedule> m_schedule;
    int m_loadsLanded = 0;
    bool m_wasLoading = false;
    CalendarView m_view = CalendarView::Week;
    QDateTime m_focusedDay;
    QDateTime m_selectedDay;
    CalendarSchedule::Filters m_filters;
    bool m_filtersVisible = false;
    int m_viewRows = 2;
    qreal m_textScale = 1.0;

    UnifiedSectionActions *m_actions = nullptr;
    FloatingActionButton *m_add = nullptr;
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_built;
    bool m_builtWide = false;
    bool m_builtWeekGrid = false;
    // What a refresh updates; cleared with every rebuild.
    QPointer<Text> m_monthTitle;
    QPointer<QToolButton> m_interventionsChip;
    QPointer<QToolButton> m_surveysChip;
    QPointer<CalendarMonthView> m_monthView;
    QPointer<CalendarWeekGrid> m_weekGrid;
    QPointer<CalendarAgenda> m_agenda;
    QPointer<CalendarDayPanel> m_dayPanel;
    QPointer<QScrollArea> m_panelScroll;
    std::optional<MorvaneThemeData> m_shownTheme;
};
