/*
 * Shows a company's interventions, surveys and appointments as one calendar, in a month, week or
 * agenda view next to or above a day panel. A load gathers the lists in read() and hands back a
 * closure that swaps in a new read-only schedule; refresh() then lays the page out. Changes of
 * view, width class, density or theme go through rebuild(), which makes new widgets, while a new
 * day, period or filter goes through showChanges(), which refills the existing ones. Both end in
 * showViews(). Export and print take the same focus, view and filters as the screen, and
 * coroutines hold a guarded self across each wait.
 */
#include "pages/calendar/calendar_page.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "models/calendar/calendar_export.h"
#include "models/calendar/calendar_period.h"
#include "models/permissions/member_permission.h"
#include "pages/calendar/appointment_dialog.h"
#include "pages/calendar/calendar_detail_dialog.h"
#include "pdf/calendar_print_table.h"
#include "pdf/section_print_table.h"
#include "platform/clock.h"
#include "platform/file_selector.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_page.h"
#include "screen/section_registry.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/interventions/intervention_service.h"
#include "services/log.h"
#include "services/printing/section_print_service.h"
#include "services/session/session_context.h"
#include "services/site_surveys/site_survey_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "utils/web_map_link.h"
#include "widgets/calendar/calendar_agenda.h"
#include "widgets/calendar/calendar_day_panel.h"
#include "widgets/calendar/calendar_month_view.h"
#include "widgets/calendar/calendar_week_grid.h"
#include "widgets/calendar/marked_month_grid.h"
#include "widgets/calendar/thin_scroll_bar.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/interventions/intervention_map_action.h"
#include "widgets/section/section_action.h"
#include "widgets/section/section_top_bar.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#ifndef MORVANE_CALENDAR_TEMPLATE_URL
// Used by providerOrigin() when the environment names no other origin. The #ifndef lets a build
// define its own value on the command line.
#define MORVANE_CALENDAR_TEMPLATE_URL "https://calendar.google.com"
#endif

namespace {

// Appointments of a backend without the shared calendar's table: none.
bool tableMissing(const BackendException &failure)
{
    // 42P01 is PostgreSQL's own code for an undefined table, PGRST205 is PostgREST's for a table
    // it does not find in its schema cache. Either layer can be the one to notice, so both count
    // as a missing table.
    return failure.code() == QLatin1String("42P01") || failure.code() == QLatin1String("PGRST205");
}

// Writes a colour with an opacity for a style sheet, which QColor::name() cannot do as it gives
// the plain #rrggbb. Pure red with alpha 0.16 becomes "rgba(255, 0, 0, 0.16)". The alpha is a
// fraction from 0 to 1, not a byte.
QString rgba(const QColor &colour, qreal alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(colour.red()).arg(colour.green()).arg(colour.blue()).arg(alpha);
}

// Takes the pointer by reference so that the caller's variable is null afterwards; a null one is
// left alone. The widget is hidden first because deleteLater() waits for the event loop, and until
// then the old widget would still be drawn beside its replacement.
void clear(QWidget *&widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater(); // a rebuild may run inside one of its buttons' clicks
    widget = nullptr;
}

// Collects what the LoadingPage base needs before this page's own members exist: the capability,
// the gate's title, how to read the rights and the object names of the state widgets. The client
// is captured as a bare pointer, so it has to outlive the page.
LoadingPage::Setup loadingSetup(BackendClient *client)
{
    LoadingPage::Setup setup;
    setup.capability = QStringLiteral("calendar.view");
    setup.gateTitle = QStringLiteral("Calendario");
    // Read at every load: the surveys' right decides whether the calendar holds surveys.
    setup.readRights = [client](Company company) {
        return SessionContext::currentPermission(company.id(), company.role(), client);
    };
    setup.names.progress = QStringLiteral("calendarLoading");
    setup.names.error = QStringLiteral("calendarError");
    setup.names.retry = QStringLiteral("calendarRetry");
    return setup;
}

// A checkable button in its starting state. The state is set before the caller connects anything,
// so building a chip does not fire the handler for a change the user never made.
QToolButton *filterChip(const QString &objectName, const QString &label, bool checked, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(label);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The null client is resolved twice because the base is constructed first and cannot use m_client
// yet. The schedule starts as an empty object rather than a null pointer, so export, print and the
// views can dereference it before the first load has landed.
CalendarPage::CalendarPage(Company company, BackendClient *client, QWidget *parent)
    : LoadingPage(std::move(company), loadingSetup(client ? client : &BackendClient::instance()), parent)
    , m_client(client ? client : &BackendClient::instance())
    , m_schedule(std::make_shared<const CalendarSchedule>())
{
    setObjectName(QStringLiteral("CalendarPage"));
    m_focusedDay = today();
    m_selectedDay = m_focusedDay;
    // Made before start(), because buildBody() puts this object into the top bar and needs it to
    // exist by then. Its content can follow later, in rebuildActions().
    m_actions = new UnifiedSectionActions;
    start();

    // The button comes after start(), so rebuild() and resizeEvent() test m_add before placing it.
    // Its parent is the page itself, not the calendar layout, so it survives each rebuild.
    m_add = new FloatingActionButton(QStringLiteral("add"), QStringLiteral("Intervento"), this);
    m_add->setObjectName(QStringLiteral("calendarAddIntervention"));
    connect(m_add, &QPushButton::clicked, this, [this] { openInterventions(); });
    m_add->place(true);
    rebuildActions();
}

CalendarPage::~CalendarPage() = default;

// Decides whether the day panel stands beside the main view. For the week the grid's width grows
// with the text scale while the panel and the 1 pixel divider do not: at scale 1.5 the grid's
// share is half as large again and the rest is unchanged. The other views use one fixed threshold
// that ignores the scale.
bool CalendarPage::isWideAt(CalendarView view, int width, qreal scale)
{
    if (view == CalendarView::Week)
        return width >= kWeekGridWidth * scale + kDayPanelWidth + 1;
    return width >= kWideWidth;
}

// Takes the width left for the main view, so callers subtract the panel and divider first when the
// page is wide. A wide week passes this test by construction; a narrower one may still have room
// for the grid alone, and below that primaryView() shows the agenda instead.
bool CalendarPage::weekGridFitsAt(int width, qreal scale)
{
    return width >= kWeekGridWidth * scale;
}

// The current day by the platform clock. The first focus, the "Oggi" button and the day marked in
// the month view all take it from here, so they agree on what today is.
QDateTime CalendarPage::today() const
{
    return CalendarPeriod::day(Platform::clock().now());
}

// Keeps the theme data until the mode at this widget changes, so repeated calls while filling
// views do not build it again. The reference points into the cached member: use it at once and do
// not hold it over a change of mode.
const MorvaneThemeData &CalendarPage::shownTheme()
{
    const ThemeMode mode = MorvaneTheme::modeAt(this);
    if (!m_shownTheme || m_shownTheme->mode != mode)
        m_shownTheme = MorvaneTheme::forMode(mode);
    return *m_shownTheme;
}

// The application's chosen language, or Italian when no locale controller is in scope. It is asked
// for at each build or refill and not stored, so a change shows the next time the views are
// filled.
QLocale CalendarPage::locale() const
{
    if (AppLocaleController *controller = AppLocaleScope::current())
        return controller->locale();
    return QLocale(QStringLiteral("it"));
}

// Builds the density control, the overflow menu and the filter toggle. The density action carries
// the row count as a value, so this has to run again whenever m_viewRows changes. The callbacks
// hold a guarded self because the actions may call them when the page is already gone.
void CalendarPage::rebuildActions()
{
    const auto self = m_scope.self(this);
    SectionViewAction density;
    density.rows = m_viewRows;
    density.onChanged = [self](int rows) {
        if (self)
            self->setViewRows(rows);
    };
    const bool administrator = company().isAdministrator();
    // Produces the menu's entries on demand, with icons in the text colour of the widget they are
    // shown on, or black when none is given. The two entries for shared appointments and linked
    // calendars, with their divider, are added for administrators only.
    const auto items = [administrator](const QWidget *place) {
        QList<SectionMenuItem> entries;
        if (administrator) {
            SectionMenuItem shared = SectionMenuItem::item(
                QStringLiteral("shared"), QStringLiteral("Appuntamenti condivisi e conflitti"), SectionIcon::Custom);
            shared.customIcon =
                QIcon(iconPixmap(QStringLiteral("people"),
                                 place ? place->palette().color(QPalette::ButtonText) : QColor(Qt::black), 20));
            entries.append(shared);
            SectionMenuItem linked = SectionMenuItem::item(QStringLiteral("connections"),
                                                           QStringLiteral("Calendari collegati"), SectionIcon::Custom);
            linked.customIcon = QIcon(iconPixmap(
                QStringLiteral("link"), place ? place->palette().color(QPalette::ButtonText) : QColor(Qt::black), 20));
            entries.append(linked);
            entries.append(SectionMenuItem::divider());
        }
        entries.append(
            SectionMenuItem::item(QStringLiteral("print"), QStringLiteral("Stampa / Esporta PDF"), SectionIcon::Print));
        entries.append(SectionMenuItem::divider());
        entries.append(SectionMenuItem::item(QStringLiteral("apple"), QStringLiteral("Esporta file calendario (.ics)"),
                                             SectionIcon::Download));
        entries.append(
            SectionMenuItem::item(QStringLiteral("refresh"), QStringLiteral("Aggiorna"), SectionIcon::Refresh));
        return entries;
    };
    // Maps the ids given to the entries above to the page's methods; an id added there needs a
    // branch here, otherwise choosing it does nothing. The page is used only to start the task,
    // and nothing touches it after the wait, so one test of self at the top is enough.
    const auto chosen = [self](QString value) -> QCoro::Task<> {
        if (!self)
            co_return;
        if (value == QLatin1String("shared")) {
            auto opening = self->openShared();
            co_await std::move(opening);
        } else if (value == QLatin1String("connections")) {
            auto opening = self->openSection(QStringLiteral("calendar_connections"));
            co_await std::move(opening);
        } else if (value == QLatin1String("print")) {
            auto printing = self->print();
            co_await std::move(printing);
        } else if (value == QLatin1String("apple")) {
            auto exporting = self->exportCalendar();
            co_await std::move(exporting);
        } else if (value == QLatin1String("refresh")) {
            auto loading = self->load();
            co_await std::move(loading);
        }
    };
    UnifiedSectionActions::Options options;
    options.onToggleFilters = [self] {
        if (self)
            self->setFiltersVisible(!self->m_filtersVisible);
    };
    m_actions->setActions(
        {density, SectionAction::popupMenu(SectionIcon::MoreVert, translateUiLiteral(QStringLiteral("Altre azioni")),
                                           items, chosen)},
        options);
}

// Stacks the top bar over the host, which buildStates() wraps so that the loading and failure
// states can take its place. The calendar layout is put inside the host later, by rebuild().
QWidget *CalendarPage::buildBody(QWidget *parent)
{
    auto *body = new QWidget(parent);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title =
        new Text(QStringLiteral("Calendario"), textStyleOf(20, QFont::DemiBold), Qt::AlignLeft | Qt::AlignVCenter);
    title->setObjectName(QStringLiteral("calendarTitle"));
    layout->addWidget(sectionTopBar(title, m_actions, body));
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("calendarHost"));
    auto *hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->setSpacing(0);
    // Watches the host and not the page, because the choice between wide and narrow is made from
    // the host's width.
    host->installEventFilter(this);
    m_host = host;
    layout->addWidget(buildStates(host, body), 1);
    rebuild();
    return body;
}

// Reads the three lists one after another and changes nothing on the page itself: the result is a
// closure that installs the new schedule. An empty closure means a newer load has taken over.
// Failures pass on to the caller, apart from a missing appointments table, which counts as no
// appointments.
QCoro::Task<LoadingPage::Apply> CalendarPage::read(std::optional<MemberPermission> rights)
{
    // The id and the client are copied before the first wait, so the rest of the read works from
    // its own frame and does not go back to the page's members. The page is next touched when the
    // returned closure runs.
    const QString companyId = company().id();
    BackendClient *client = m_client;
    // A later load makes this one stale: it stops asking for lists nobody will see.
    const Landing stillLatest = landing();
    InterventionService interventionService(*client);
    auto readingInterventions = interventionService.getInterventions(companyId);
    QList<Intervention> interventions = co_await std::move(readingInterventions);
    if (!stillLatest({}))
        co_return {};
    // Surveys name a prospect, an address and a reason: only a member with the surveys' own
    // right is asked for them; for any other the calendar holds none.
    QList<ScheduledSurvey> surveys;
    if (rights && rights->canViewSiteSurveys()) {
        SiteSurveyService surveyService(*client);
        auto readingSurveys = surveyService.getScheduledSurveys(companyId);
        surveys = co_await std::move(readingSurveys);
        if (!stillLatest({}))
            co_return {};
    }
    // Stays empty when the table is missing, so the calendar still opens with interventions and
    // surveys. Any other backend error is thrown on; otherwise a failed read would look like a
    // calendar with no appointments.
    QList<QJsonObject> rows;
    try {
        CalendarSyncService syncService(*client);
        auto readingAppointments = syncService.appointments(companyId);
        rows = co_await std::move(readingAppointments);
    } catch (const BackendException &failure) {
        if (!tableMissing(failure))
            throw;
    }
    QList<CalendarAppointment> appointments;
    appointments.reserve(rows.size());
    // The loop variable is a non-const reference so that the JSON can be moved out. The objects in
    // rows are spent after this and are not read again.
    for (QJsonObject &row : rows)
        appointments.append(CalendarAppointment(std::move(row)));
    auto schedule =
        std::make_shared<const CalendarSchedule>(std::move(interventions), std::move(surveys), std::move(appointments));
    // Replaces the schedule as a whole instead of editing it, so a view never sees half of a load.
    // Appointments that could not be read are absent from the calendar, and this log entry is the
    // trace they leave.
    co_return [this, schedule] {
        m_schedule = schedule;
        for (const QString &unreadable : m_schedule->unreadableAppointments())
            qCInfo(lcCalendar).noquote() << "appointment left out of the calendar:" << unreadable;
    };
}

// Called by the base when its state changes. A load has landed when the page was loading at the
// previous call and no longer is, so m_wasLoading must be updated after the test and not before.
// The test looks at isLoading() alone and does not ask whether the load failed.
void CalendarPage::refresh()
{
    LoadingPage::refresh();
    if (m_wasLoading && !isLoading())
        ++m_loadsLanded;
    m_wasLoading = isLoading();
    rebuild();
}

QCoro::Task<> CalendarPage::openInterventions()
{
    return openSection(QStringLiteral("interventions"));
}

QCoro::Task<> CalendarPage::openSurveys()
{
    return openSection(QStringLiteral("site_surveys"));
}

QCoro::Task<> CalendarPage::openShared()
{
    return openSection(QStringLiteral("calendar_shared"));
}

// Opens another section over this page and reloads the calendar once the push has finished, since
// the user may have changed data there. The interventions, surveys, shared appointments and linked
// calendars all pass through here.
QCoro::Task<> CalendarPage::openSection(QString key)
{
    const auto self = m_scope.self(this);
    Navigator *navigator = Navigator::of(this);
    QWidget *page = SectionRegistry::instance().create(key, company());
    // Either one can be null: no navigator above this widget, or no page for the key. A page that
    // was created but cannot be pushed has no owner yet and would leak, so it is deleted here;
    // deleting a null pointer does nothing.
    if (!navigator || !page) {
        delete page;
        co_return;
    }
    auto pushing = navigator->push(page);
    co_await std::move(pushing);
    // The page may have been destroyed while the other section was open, so the guarded pointer is
    // tested before reloading.
    if (self)
        self->load();
}

// Sends an entry to the dialog for its kind; one that holds none of the three is ignored. The
// called coroutines take their argument by value, so each keeps its own copy even if a reload
// replaces the schedule behind the entry while the dialog is open.
void CalendarPage::openEntry(const CalendarEntry &entry)
{
    if (const CalendarAppointment *appointment = entry.appointment())
        showAppointment(*appointment);
    else if (const ScheduledSurvey *survey = entry.surveyRow())
        showSurvey(*survey);
    else if (const Intervention *intervention = entry.intervention())
        showIntervention(*intervention);
}

// Builds the dialog without showing it; showIntervention() does that and compares the ids
// "google", "ics" and "open" with the ones added here, so both places have to change together.
// Time, duration and state are always listed, while system, address, reason and technician are
// left out when blank.
CalendarDetailDialog *CalendarPage::interventionDetails(const Intervention &intervention, QWidget *parent)
{
    const std::optional<QDateTime> at = intervention.scheduledAt();
    const std::optional<QString> &customer = intervention.customerName();
    auto *dialog =
        new CalendarDetailDialog(customer ? *customer : translateUiLiteral(QStringLiteral("Intervento")), parent);
    dialog->setObjectName(QStringLiteral("interventionDetailDialog"));
    dialog->addDetail(QStringLiteral("schedule"), QStringLiteral("Data e ora: "),
                      CalendarSchedule::date(at) + QStringLiteral(" \u2022 ") + CalendarSchedule::time(at));
    dialog->addDetail(QStringLiteral("timer"), QStringLiteral("Durata prevista: "),
                      QString::number(intervention.scheduledDurationMinutes())
                          + translateUiLiteral(QStringLiteral(" minuti")));
    const std::optional<QString> &system = intervention.systemName();
    if (system && !system->trimmed().isEmpty())
        dialog->addDetail(QStringLiteral("shield"), QStringLiteral("Impianto: "), *system);
    const QString location = CalendarSchedule::eventLocation(intervention);
    if (!location.isEmpty())
        dialog->addDetail(QStringLiteral("location_pin"), QStringLiteral("Indirizzo: "), location);
    if (!intervention.description().trimmed().isEmpty())
        dialog->addDetail(QStringLiteral("notes"), QStringLiteral("Motivo: "), intervention.description());
    const std::optional<QString> &technician = intervention.technicianName();
    if (technician && !technician->trimmed().isEmpty())
        dialog->addDetail(QStringLiteral("engineer"), QStringLiteral("Tecnico: "), *technician);
    dialog->addDetail(QStringLiteral("info"), QStringLiteral("Stato: "),
                      translateUiLiteral(CalendarSchedule::status(intervention.status())));
    dialog->addActionWidget(new InterventionMapAction(intervention));
    dialog->addAction({QStringLiteral("google"), QStringLiteral("Copia in Google"), QStringLiteral("event")});
    dialog->addAction({QStringLiteral("ics"), QStringLiteral("File .ics"), QStringLiteral("calendar")});
    dialog->addAction({QStringLiteral("open"), QStringLiteral("Apri interventi"), QStringLiteral("open_in_new"), true});
    return dialog;
}

// The counterpart for surveys, with a single action whose id "open" showSurvey() looks for.
// Address and reason are left out when they have no text.
CalendarDetailDialog *CalendarPage::surveyDetails(const ScheduledSurvey &survey, QWidget *parent)
{
    const std::optional<QDateTime> at = survey.scheduledAt();
    const QString name = survey.name();
    // "Sopralluogo" stands for a survey without any name: the page's own word.
    auto *dialog =
        new CalendarDetailDialog(name == QLatin1String("Sopralluogo") ? translateUiLiteral(name) : name, parent);
    dialog->setObjectName(QStringLiteral("surveyDetailDialog"));
    dialog->addDetail(QStringLiteral("schedule"), QStringLiteral("Data e ora: "),
                      CalendarSchedule::date(at) + QStringLiteral(" \u2022 ") + CalendarSchedule::time(at));
    const QString address = survey.location(QStringLiteral(" \u2022 "));
    if (!address.isEmpty())
        dialog->addDetail(QStringLiteral("location_pin"), QStringLiteral("Indirizzo: "), address);
    const QString request = survey.request();
    if (!request.trimmed().isEmpty())
        dialog->addDetail(QStringLiteral("notes"), QStringLiteral("Motivo: "), request);
    dialog->addAction(
        {QStringLiteral("open"), QStringLiteral("Apri sopralluoghi"), QStringLiteral("open_in_new"), true});
    return dialog;
}

// The read-only view for members who are not administrators; showAppointment() gives
// administrators the editor instead.
CalendarDetailDialog *CalendarPage::appointmentDetails(const CalendarAppointment &appointment, QWidget *parent)
{
    // The period, the place and the description as stored; an absent text is an empty line.
    QString period;
    // A period that cannot be formatted must not keep the dialog from opening: the text stays
    // empty and the other lines are still shown.
    try {
        period = CalendarSchedule::periodLabel(appointment.start(), appointment.end());
    } catch (const std::exception &) {
        // the calendar shows only appointments whose times read
    }
    auto *dialog = new CalendarDetailDialog(appointment.title(), parent);
    dialog->setObjectName(QStringLiteral("appointmentDetailDialog"));
    // The join keeps the empty parts, so the order is fixed at period, place, description. Without
    // a place the text is the period, a blank line and then the description.
    dialog->addText(QStringList{period, appointment.location(), appointment.description()}
                        .join(QLatin1Char('\n')));
    dialog->addAction({QStringLiteral("close"), QStringLiteral("Chiudi"), QString()});
    return dialog;
}

// Shows the details and then carries out the chosen action. Closing the dialog without one of the
// three ids simply ends the task. The page is tested once after the wait, and each method called
// from here guards itself during its own waits.
QCoro::Task<> CalendarPage::showIntervention(Intervention intervention)
{
    const auto self = m_scope.self(this);
    auto asking = CalendarDetailDialog::ask(interventionDetails(intervention, window()));
    const QString chosen = co_await std::move(asking);
    if (!self)
        co_return;
    if (chosen == QLatin1String("google")) {
        auto copying = self->addToGoogleCalendar(intervention);
        co_await std::move(copying);
    } else if (chosen == QLatin1String("ics")) {
        auto exporting = self->exportCalendar(intervention);
        co_await std::move(exporting);
    } else if (chosen == QLatin1String("open")) {
        auto opening = self->openInterventions();
        co_await std::move(opening);
    }
}

QCoro::Task<> CalendarPage::showSurvey(ScheduledSurvey survey)
{
    const auto self = m_scope.self(this);
    auto asking = CalendarDetailDialog::ask(surveyDetails(survey, window()));
    const QString chosen = co_await std::move(asking);
    if (self && chosen == QLatin1String("open")) {
        auto opening = self->openSurveys();
        co_await std::move(opening);
    }
}

// Administrators get the editor, other members the read-only details. The calendar is reloaded
// after either one, without asking whether anything was saved, so it also picks up changes made
// elsewhere in the meantime.
QCoro::Task<> CalendarPage::showAppointment(CalendarAppointment appointment)
{
    const auto self = m_scope.self(this);
    if (company().isAdministrator()) {
        auto editing = editCalendarAppointment(this, company().id(), appointment.row());
        co_await std::move(editing);
    } else {
        auto asking = CalendarDetailDialog::ask(appointmentDetails(appointment, window()));
        co_await std::move(asking);
    }
    if (self)
        self->load();
}

// Without a message host above this widget the text is dropped silently, so nothing that must
// reach the user may depend on this alone.
void CalendarPage::showMessage(const QString &text)
{
    if (MessageHost *host = MessageHost::of(this))
        host->showSnackBar(text);
}

CalendarIcsEvent CalendarPage::interventionEvent(const Intervention &intervention)
{
    return CalendarExport::interventionEvent(intervention);
}

// With a scheduled intervention the result is that single event. With no item it is the entries of
// the current period that pass the filters, so an export of the agenda with surveys switched off
// contains none of them.
QList<CalendarIcsEvent> CalendarPage::exportEvents(const std::optional<Intervention> &item) const
{
    if (item && item->scheduledAt())
        return {CalendarExport::interventionEvent(*item)};
    const CalendarSchedule::Period period = CalendarSchedule::currentPeriod(m_view, m_focusedDay);
    return CalendarExport::events(m_schedule->entriesFor(period.from, period.to, m_filters));
}

// Writes one intervention or the current period to an .ics file. The events are collected and
// encoded before the save dialog is awaited, so a reload or a change of view in the meantime does
// not alter the file.
QCoro::Task<> CalendarPage::exportCalendar(std::optional<Intervention> item)
{
    const auto self = m_scope.self(this);
    QList<CalendarIcsEvent> events = exportEvents(item);
    // An intervention planned for 0 minutes used to fail the whole file; now it is left out and
    // the user told how many were.
    const qsizetype skipped = CalendarExport::dropTimeless(events);
    const QString skippedText =
        translateUiPrefix(QStringLiteral("Eventi senza durata esclusi dall\u2019esportazione: "),
                          QString::number(skipped) + QLatin1Char('.'));
    // An empty list has two causes with two messages. If the period held 2 events and both lacked
    // a duration, skipped is 2 and the user reads how many were left out; if it held nothing,
    // skipped is 0 and the user reads that there are no appointments.
    if (events.isEmpty()) {
        showMessage(skipped > 0 ? skippedText
                                : translateUiLiteral(QStringLiteral("Nessun appuntamento nel periodo selezionato.")));
        co_return;
    }
    try {
        const QByteArray bytes = CalendarIcs::encode(events).toUtf8(); // no byte-order mark
        auto saving = Platform::fileSelector().saveFile(
            translateUiLiteral(QStringLiteral("Esporta appuntamenti del periodo (.ics)")),
            QStringLiteral("Morvane_calendario.ics"), bytes);
        const std::optional<QString> path = co_await std::move(saving);
        // The note about left-out events follows a save that returned a path. With 3 events of
        // which 1 has no duration, the file gets 2 and the message names 1; without a path no file
        // was written, so there is nothing to explain.
        if (self && path && skipped > 0)
            self->showMessage(skippedText);
    } catch (const std::exception &failure) {
        if (self)
            self->showMessage(
                translateUiPrefix(QStringLiteral("Errore esportazione calendario: "), failureMessage(failure)));
    }
}

// The environment is read at each call and wins over the value compiled in, so the origin can be
// changed without a new build.
QUrl CalendarPage::providerOrigin()
{
    return QUrl(qEnvironmentVariableIsSet("MORVANE_CALENDAR_TEMPLATE_URL")
                    ? qEnvironmentVariable("MORVANE_CALENDAR_TEMPLATE_URL")
                    : QString::fromUtf8(MORVANE_CALENDAR_TEMPLATE_URL));
}

// Builds the link that opens the provider's new-event form already filled in. An intervention
// without a time gives no link, as the form's dates would be missing. Start and end go into one
// parameter, joined by a slash, in the same notation as the .ics export.
std::optional<QUrl> CalendarPage::providerLink(const Intervention &intervention)
{
    if (!intervention.scheduledAt())
        return std::nullopt;
    const CalendarIcsEvent event = interventionEvent(intervention);
    return web_map_link::link(
        providerOrigin(), QStringLiteral("/calendar/render"),
        {{QStringLiteral("action"), QStringLiteral("TEMPLATE")},
         {QStringLiteral("text"), event.summary},
         {QStringLiteral("dates"), CalendarIcs::date(event.start) + QLatin1Char('/') + CalendarIcs::date(event.end)},
         {QStringLiteral("details"), event.description},
         {QStringLiteral("location"), event.location}});
}

// Hands the link to the system's browser; the user completes the copy there, and the page does not
// learn whether the event was stored.
QCoro::Task<> CalendarPage::addToGoogleCalendar(Intervention intervention)
{
    const auto self = m_scope.self(this);
    const std::optional<QUrl> url = providerLink(intervention);
    if (!url)
        co_return;
    // Starts as false so that a launcher that throws and one that reports failure end in the same
    // message. The exception's own text goes to the log and not to the user.
    bool opened = false;
    try {
        auto launching = Platform::urlLauncher().launchUrl(*url);
        opened = co_await std::move(launching);
    } catch (const std::exception &failure) {
        qCWarning(lcCalendar).noquote() << "provider link not opened:" << failure.what();
    }
    if (!opened && self)
        self->showMessage(translateUiLiteral(QStringLiteral("Impossibile aprire Google Calendar.")));
}

// Uses the same period and filters as exportEvents(), so the printed list and the exported period
// cover the same entries.
SectionPrintTable CalendarPage::printTable() const
{
    const CalendarSchedule::Period period = CalendarSchedule::currentPeriod(m_view, m_focusedDay);
    return calendarPrintTable(m_schedule->entriesFor(period.from, period.to, m_filters), period.from, period.to);
}

// The table is made before the wait and belongs to this coroutine, as does the print service, so
// both last until printing ends. The page is not used afterwards and needs no guard.
QCoro::Task<> CalendarPage::print()
{
    const SectionPrintTable table = printTable();
    SectionPrintService printer(m_client);
    auto printing = printer.printList(company().name(), QStringLiteral("Calendario"), company().id(), {}, table);
    co_await std::move(printing);
}

// Each view has its own widget, so a change needs a full rebuild. Focused and selected day are
// kept, and the new view opens on the same date.
void CalendarPage::setView(CalendarView view)
{
    m_view = view;
    rebuild();
}

// How far the focus moves depends on the view. The selection follows it, otherwise the day panel
// would go on showing a day outside the period now on screen. The widgets stay the same, so
// showChanges() is enough.
void CalendarPage::showNextPeriod()
{
    m_focusedDay = CalendarSchedule::nextFocus(m_view, m_focusedDay);
    m_selectedDay = m_focusedDay;
    showChanges();
}

void CalendarPage::showPreviousPeriod()
{
    m_focusedDay = CalendarSchedule::previousFocus(m_view, m_focusedDay);
    m_selectedDay = m_focusedDay;
    showChanges();
}

void CalendarPage::showToday()
{
    m_focusedDay = today();
    m_selectedDay = m_focusedDay;
    showChanges();
}

// Changes the day panel's day but not the focus, so picking a day in the week grid leaves the
// visible week where it is. The time is cut off first, as the selection stands for a whole day.
void CalendarPage::selectDay(const QDateTime &day)
{
    m_selectedDay = CalendarPeriod::day(day);
    showChanges();
}

// Called by the filter chip but usable from elsewhere too; showChanges() brings the chip into line
// when the change did not start there.
void CalendarPage::setShowInterventions(bool shown)
{
    m_filters.interventions = shown;
    showChanges();
}

void CalendarPage::setShowSurveys(bool shown)
{
    m_filters.surveys = shown;
    showChanges();
}

// The chips exist only while the row is visible, hence the rebuild. Hiding the row leaves
// m_filters as it is, so a kind that was switched off stays hidden.
void CalendarPage::setFiltersVisible(bool visible)
{
    m_filtersVisible = visible;
    rebuild();
}

// Values outside 1 to 3 are moved to the nearest end: 0 becomes 1 and 5 becomes 3. The actions are
// rebuilt as well, because the density control holds a copy of the number and would otherwise show
// the old one.
void CalendarPage::setViewRows(int rows)
{
    m_viewRows = std::clamp(rows, 1, 3);
    rebuildActions();
    rebuild();
}

// The scale enters the width thresholds, so a larger one can turn the week grid into the agenda at
// an unchanged window size.
void CalendarPage::setTextScale(qreal scale)
{
    m_textScale = scale;
    rebuild();
}

// Rebuilds only when a resize crosses a threshold; other resizes are left to the layouts, so
// dragging the window does not recreate the widgets at each step. The two conditions must be
// worked out exactly as in rebuild(): if they differed, a resize could rebuild each time or miss
// the switch. The event is passed on, not consumed.
bool CalendarPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize && !isLoading() && !error()) {
        const int width = m_host->width();
        const bool wide = isWideAt(m_view, width, m_textScale);
        const bool weekGrid =
            m_view == CalendarView::Week && weekGridFitsAt(wide ? width - kDayPanelWidth - 1 : width, m_textScale);
        if (!m_built || wide != m_builtWide || weekGrid != m_builtWeekGrid)
            rebuild();
    }
    return QWidget::eventFilter(watched, event);
}

// The add button is not held by one of the layouts built here, so it has to be put back in place
// by hand when the page changes size.
void CalendarPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_add)
        m_add->place(true);
}

// Labels are translated when the widgets are built, just as colours are fixed then, so a new
// language also needs new widgets and not a repaint.
void CalendarPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are taken from the theme when the views are built.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        rebuild();
}

// Drops the current layout and builds one for the present view, width, scale and filters. It can
// be called at any time: without a host, or while loading or failed, it does nothing, and
// refresh() calls it again when the state changes.
void CalendarPage::rebuild()
{
    // The frame shows the loading and failure states; the calendar is laid out once read.
    if (!m_host || isLoading() || error())
        return;
    // clear() nulls the variable it is given, here a local copy. m_built itself receives its new
    // value at the very end, once the new layout is complete.
    QWidget *old = m_built;
    clear(old);
    // The old widgets still exist until the event loop deletes them, so these pointers are reset
    // by hand. Only the ones the new layout needs are set again, and showViews() and showChanges()
    // rely on null meaning that a part is not on screen.
    m_monthTitle = nullptr;
    m_interventionsChip = nullptr;
    m_surveysChip = nullptr;
    m_monthView = nullptr;
    m_weekGrid = nullptr;
    m_agenda = nullptr;
    m_dayPanel = nullptr;
    m_panelScroll = nullptr;

    const int width = m_host->width();
    m_builtWide = isWideAt(m_view, width, m_textScale);
    // The width is computed and passed on because the new widgets have no size before they are
    // laid out. The 1 is the divider drawn between the main view and the day panel.
    const int primaryWidth = m_builtWide ? width - kDayPanelWidth - 1 : width;
    m_builtWeekGrid = m_view == CalendarView::Week && weekGridFitsAt(primaryWidth, m_textScale);

    auto *built = new QWidget(m_host);
    built->setObjectName(QStringLiteral("calendarLayout"));
    auto *column = new QVBoxLayout(built);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(calendarToolbar(built));
    if (m_builtWide) {
        auto *row = new QHBoxLayout;
        row->setSpacing(0);
        row->addWidget(primaryView(built, primaryWidth), 1);
        auto *divider = new QFrame(built);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedWidth(1);
        row->addWidget(divider);
        QScrollArea *panelScroll = seeThroughScrollArea(built);
        panelScroll->setObjectName(QStringLiteral("dayPanelScroll"));
        panelScroll->setFixedWidth(kDayPanelWidth);
        panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        panelScroll->setVerticalScrollBar(new ThinScrollBar(shownTheme()));
        // Scrolls by itself, so a long day does not move the main view beside it.
        panelScroll->setWidget(dayPanel(panelScroll));
        m_panelScroll = panelScroll;
        row->addWidget(panelScroll);
        column->addLayout(row, 1);
    } else {
        QScrollArea *scroll = seeThroughScrollArea(built);
        scroll->setObjectName(QStringLiteral("calendarNarrowScroll"));
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *inner = new QWidget(scroll);
        auto *list = new QVBoxLayout(inner);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        // In the narrow layout main view and day panel share one scroll area. Inside it the view
        // has no outer height to fill, so it gets a fixed one, a little taller for the agenda.
        QWidget *primary = primaryView(inner, primaryWidth);
        primary->setFixedHeight(m_view == CalendarView::Agenda ? 520 : 470);
        list->addWidget(primary);
        list->addWidget(dayPanel(inner));
        // Here the pointer means the scroll area around the whole content, not just the panel, so
        // showViews() takes the entire narrow page back to its top.
        m_panelScroll = scroll;
        list->addSpacing(90);
        scroll->setWidget(inner);
        column->addWidget(scroll, 1);
    }
    m_host->layout()->addWidget(built);
    // Fills the views before they are shown, so they do not appear empty for a moment. This works
    // although m_built is not set yet, because showViews() looks at the view pointers alone.
    showViews(locale());
    built->show(); // at once, not a turn of the event loop later as a layout would
    m_built = built;
    if (m_add)
        m_add->place(true);
}

// The light path for a new day, period or filter: the widgets stay and get new content. If there
// is no finished layout to update it falls back to rebuild(), which in turn does nothing while the
// page is loading or has failed.
void CalendarPage::showChanges()
{
    if (!m_built || isLoading() || error() || !m_dayPanel)
        return rebuild();
    const QLocale language = locale();
    const QDate focused = m_focusedDay.date();
    // Some languages write month names in lower case, and a heading should start with a capital:
    // Italian "marzo" with the year 2025 becomes "Marzo 2025". The test for an empty name guards
    // the access to the first character. calendarToolbar() forms its heading the same way, so keep
    // the two alike.
    QString monthName = language.standaloneMonthName(focused.month(), QLocale::LongFormat);
    if (!monthName.isEmpty())
        monthName[0] = monthName[0].toUpper();
    if (m_monthTitle)
        m_monthTitle->setPlainText(monthName + QLatin1Char(' ') + QString::number(focused.year()));
    for (const auto &[chip, on] :
         {std::pair{m_interventionsChip, m_filters.interventions}, std::pair{m_surveysChip, m_filters.surveys}}) {
        if (chip && chip->isChecked() != on) {
            // Setting the chip would emit toggled, which calls the filter setter and through it
            // this method again. Blocking the signal keeps it to one pass. After a click on the
            // chip itself the states already match and this is skipped.
            const QSignalBlocker quiet(chip);
            chip->setChecked(on);
        }
    }
    showViews(language);
}

// The one place where data reaches the views. primaryView() creates one of the three main views,
// so the tests pick that one, and the day panel is filled next to it. The main view follows the
// focused day, the panel the selected one.
void CalendarPage::showViews(const QLocale &language)
{
    const MorvaneThemeData &theme = shownTheme();
    if (m_monthView)
        m_monthView->showMonth(*m_schedule, m_filters, m_focusedDay.date(), m_selectedDay.date());
    if (m_weekGrid)
        m_weekGrid->showWeek(*m_schedule, CalendarPeriod::weekStart(m_focusedDay), m_selectedDay.date(), m_filters,
                             theme, language, m_viewRows);
    // Asks for the agenda's period by name instead of passing m_view, because this widget also
    // stands in for the week grid when that does not fit.
    if (m_agenda)
        m_agenda->showWeek(*m_schedule, CalendarSchedule::currentPeriod(CalendarView::Agenda, m_focusedDay), m_filters,
                           theme, language, m_viewRows);
    if (m_dayPanel) {
        m_dayPanel->showDay(*m_schedule, m_selectedDay, m_filters, theme, language, m_viewRows);
        if (m_panelScroll)
            m_panelScroll->verticalScrollBar()->setValue(0); // another day or filter starts at the top
    }
}

// Null in the week and agenda views, where no month view is built.
MarkedMonthGrid *CalendarPage::monthGrid() const
{
    return m_monthView ? m_monthView->grid() : nullptr;
}

// Builds the row of views, the period row and, when switched on, the filter row. It runs at each
// rebuild and sets m_monthTitle and the chip pointers, which showChanges() later updates in place.
QWidget *CalendarPage::calendarToolbar(QWidget *parent)
{
    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    auto *bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("calendarToolbar"));
    // Chips and the period buttons are outlined; a chosen chip takes the primary's tint.
    bar->setStyleSheet(
        QStringLiteral("QFrame#calendarToolbar { background: %1; }"
                       "QFrame#calendarToolbar QToolButton { color: %2; background: transparent;"
                       " border: 1px solid %3; border-radius: 8px; padding: 4px 10px; }"
                       "QFrame#calendarToolbar QToolButton:checked { background: %4; border-color: %5; }")
            .arg(theme.surface.name(), theme.onSurface.name(), theme.enabledBorder.name(),
                 rgba(theme.primary, theme.isDark() ? 0.30 : 0.16), theme.primary.name()));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // A button group is exclusive by default, so exactly one view chip is checked and a click on
    // that chip does not release it.
    auto *views = new QButtonGroup(bar);
    const struct
    {
        CalendarView view;
        const char *name;
        QString label;
    } choices[] = {{CalendarView::Month, "month", translateUiLiteral(QStringLiteral("Mese"))},
                   {CalendarView::Week, "week", translateUiLiteral(QStringLiteral("Settimana"))},
                   {CalendarView::Agenda, "agenda", translateUiLiteral(QStringLiteral("Agenda"))}};
    for (const auto &choice : choices) {
        QToolButton *button = filterChip(QStringLiteral("viewChip_") + QLatin1String(choice.name), choice.label,
                                         m_view == choice.view, bar);
        views->addButton(button);
        const CalendarView view = choice.view;
        // This leads to a rebuild that removes the very button being clicked, which is why clear()
        // defers the deletion. The view is copied into the handler because the array of choices is
        // gone when this method returns.
        connect(button, &QToolButton::clicked, this, [this, view] { setView(view); });
        chips->addWidget(button);
    }
    chips->addStretch();
    column->addLayout(chips);

    auto *period = new QHBoxLayout;
    period->setSpacing(8);
    const QLocale language = locale();
    const QDate focused = m_focusedDay.date();
    QString monthName = language.standaloneMonthName(focused.month(), QLocale::LongFormat);
    if (!monthName.isEmpty())
        monthName[0] = monthName[0].toUpper();
    auto *heading =
        Text::plain(monthName + QLatin1Char(' ') + QString::number(focused.year()), textStyleOf(22, QFont::ExtraBold));
    heading->setObjectName(QStringLiteral("calendarMonthTitle"));
    m_monthTitle = heading;
    period->addWidget(heading, 1);
    auto *todayButton = new QPushButton(translateUiLiteral(QStringLiteral("Oggi")), bar);
    todayButton->setObjectName(QStringLiteral("calendarToday"));
    connect(todayButton, &QPushButton::clicked, this, [this] { showToday(); });
    period->addWidget(todayButton);
    // Adds each button to the period row as it is created, so the order of the calls is the order
    // on screen. It captures by reference, which holds because it is called only inside this
    // method.
    const auto arrow = [&](const QString &name, const QString &icon, const QString &tooltip) {
        auto *button = new QToolButton(bar);
        button->setObjectName(name);
        button->setIcon(QIcon(iconPixmap(icon, theme.onSurface, 20)));
        button->setToolTip(tooltip);
        button->setAutoRaise(false);
        period->addWidget(button);
        return button;
    };
    QToolButton *previous =
        arrow(QStringLiteral("calendarPrevious"), QStringLiteral("arrow_back"), QStringLiteral("Periodo precedente"));
    connect(previous, &QToolButton::clicked, this, [this] { showPreviousPeriod(); });
    QToolButton *next =
        arrow(QStringLiteral("calendarNext"), QStringLiteral("arrow_forward"), QStringLiteral("Periodo successivo"));
    connect(next, &QToolButton::clicked, this, [this] { showNextPeriod(); });
    column->addLayout(period);

    if (m_filtersVisible) {
        auto *filters = new QHBoxLayout;
        filters->setSpacing(8);
        filters->addWidget(new Text(QStringLiteral("Mostra:"), textStyleOf(14, QFont::DemiBold)));
        QToolButton *interventions =
            filterChip(QStringLiteral("filterInterventions"), translateUiLiteral(QStringLiteral("Interventi")),
                       m_filters.interventions, bar);
        connect(interventions, &QToolButton::toggled, this, [this](bool on) { setShowInterventions(on); });
        m_interventionsChip = interventions;
        filters->addWidget(interventions);
        QToolButton *surveys = filterChip(QStringLiteral("filterSurveys"),
                                          translateUiLiteral(QStringLiteral("Sopralluoghi")), m_filters.surveys, bar);
        connect(surveys, &QToolButton::toggled, this, [this](bool on) { setShowSurveys(on); });
        m_surveysChip = surveys;
        filters->addWidget(surveys);
        filters->addStretch();
        column->addLayout(filters);
    }
    return bar;
}

// Chooses the main view by mode and by the width it will get, and stores it in the matching member
// for showViews(). The widget comes back without entries, which are filled in afterwards.
QWidget *CalendarPage::primaryView(QWidget *parent, int width)
{
    if (m_view == CalendarView::Month) {
        auto *month = new CalendarMonthView(shownTheme(), locale(), today().date(), parent);
        // The focus is set before selectDay(), so one refresh covers both. A picked day that
        // belongs to a neighbouring month therefore also turns the calendar to that month.
        connect(month, &CalendarMonthView::dayPicked, this, [this](QDate day) {
            m_focusedDay = QDateTime(day, QTime(0, 0), Qt::LocalTime);
            selectDay(m_focusedDay);
        });
        // Turning to March 2025 focuses 1 March, while a selection on 14 February stays and the
        // day panel keeps its day. The early return matters when the signal reports the month
        // already in focus, for instance as an echo of showMonth(): without it the refresh could
        // set itself off again.
        connect(month, &CalendarMonthView::monthTurned, this, [this](int year, int month) {
            const QDate focused = m_focusedDay.date();
            if (focused.year() == year && focused.month() == month)
                return;
            m_focusedDay = QDateTime(QDate(year, month, 1), QTime(0, 0), Qt::LocalTime);
            showChanges();
        });
        m_monthView = month;
        return month;
    }
    if (m_view == CalendarView::Week && weekGridFitsAt(width, m_textScale)) {
        auto *week = new CalendarWeekGrid(shownTheme(), parent);
        // Connected straight to selectDay(), unlike the month view: a day in the grid lies in the
        // focused week already, so the focus need not move.
        connect(week, &CalendarWeekGrid::dayPicked, this, &CalendarPage::selectDay);
        connect(week, &CalendarWeekGrid::entryPicked, this, &CalendarPage::openEntry);
        m_weekGrid = week;
        return week;
    }
    auto *agenda = new CalendarAgenda(parent);
    connect(agenda, &CalendarAgenda::entryPicked, this, &CalendarPage::openEntry);
    m_agenda = agenda;
    return agenda;
}

// Makes the panel for both layouts; only its parent differs. The selected day is not given here
// but arrives through showDay() in showViews().
QWidget *CalendarPage::dayPanel(QWidget *parent)
{
    auto *panel = new CalendarDayPanel(*m_schedule, shownTheme(), m_viewRows, parent);
    connect(panel, &CalendarDayPanel::entryPicked, this, &CalendarPage::openEntry);
    // The handler drops the returned task, which is allowed: a QCoro task starts at once and runs
    // on without its handle. The intervention is copied into the coroutine's parameter, so the
    // panel may rebuild its rows while the dialog is open.
    connect(panel, &CalendarDayPanel::interventionPicked, this,
            [this](const Intervention &intervention) { showIntervention(intervention); });
    connect(panel, &CalendarDayPanel::providerCopyRequested, this,
            [this](const Intervention &intervention) { addToGoogleCalendar(intervention); });
    connect(panel, &CalendarDayPanel::calendarFileRequested, this,
            [this](const Intervention &intervention) { exportCalendar(intervention); });
    connect(panel, &CalendarDayPanel::allInterventionsRequested, this, [this] { openInterventions(); });
    m_dayPanel = panel;
    return panel;
}
