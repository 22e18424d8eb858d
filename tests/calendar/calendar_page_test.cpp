/*
 * Checks the shared appointments and the calendar page against a real test backend. Service tests
 * use the companies' own clients; page tests go through openPage(), which signs the role in on the
 * global BackendClient and builds the page from the section registry. That client talks to
 * CalendarGateway, so a test can refuse, hold or count the page's requests. shared() supplies one
 * set of entries that most page tests count against, with the clock fixed on the Wednesday they
 * lie on. Widgets are found by object name and filtered by visibility, since hidden ones are found
 * too.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_url_launcher.h"
#include "support/forwarding_gateway.h"
#include "support/rome_time_zone.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "models/company/company.h"
#include "pages/calendar/appointment_dialog.h"
#include "pages/calendar/calendar_detail_dialog.h"
#include "pages/calendar/calendar_page.h"
#include "pages/calendar/calendar_shared_page.h"
#include "pages/interventions/interventions_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/site_surveys/site_survey_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/calendar/marked_month_grid.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/interventions/intervention_map_action.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// Passes everything on; can answer the appointments read as a backend without the table, refuse
// the interventions read, and counts the survey reads.
class CalendarGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Both switches take effect from the next request on, so a test sets them before openPage() or
    // before the load it is about. cleanup() turns them off again.
    bool withoutAppointments = false;
    bool refuseInterventions = false;
    // Runs on through all tests without a reset, so tests compare it with a value they took
    // earlier.
    int surveyReads = 0;

protected:
    void observe(const QByteArray &method, const QByteArray &target, const QByteArray &) override
    {
        // The target includes the query, hence the comparison of just its beginning.
        if (method == "GET" && target.startsWith("/rest/v1/site_survey_schedule"))
            ++surveyReads;
    }

    // No value passes the request on to the backend; an Answer is returned in the backend's place.
    // Writes are let through in any case.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (method != "GET")
            return std::nullopt;
        // PGRST205 with status 404 is PostgREST's answer for a table it does not know. The page
        // has to tell this from a failed load: backendWithoutAppointmentsTable() expects no error.
        if (withoutAppointments && target.startsWith("/rest/v1/calendar_entries"))
            return Answer{404,
                          "application/json",
                          "{\"code\":\"PGRST205\",\"message\":\"Could not find the table 'public.calendar_entries' in "
                          "the schema cache\"}",
                          {}};
        if (refuseInterventions && target.startsWith("/rest/v1/interventions"))
            return Answer{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        return std::nullopt;
    }
};

// Today in these tests: Wednesday 4 March 2026, 10:00 in Rome.
const QDate kToday(2026, 3, 4);

// The texts of those labels that show in their window, in the order given. Labels in hidden parts
// of the page are found by name as well and would otherwise add to the result.
QStringList visibleLabelTexts(const QList<Text *> &labels)
{
    QStringList shown;
    for (const Text *label : labels)
        if (label->isVisibleTo(label->window()))
            shown.append(label->text());
    return shown;
}

} // namespace

// Shared appointments against the local backend (paging, who reads them, the sync function) and
// the calendar page as a widget on the offscreen platform.
class CalendarPageTest : public QObject
{
    Q_OBJECT

public:
    // The tests expect Rome's times, one hour ahead of UTC in early March, so the zone has to be
    // set before dates are worked out.
    static void initMain() { useRomeTimeZone(); }

private:
    // Members are destroyed in reverse order, so the window goes before the clock and the gateway
    // that its page uses, and the backend goes last.
    std::unique_ptr<TestBackend> m_backend;
    // The global client is set up with this address, so the page's requests pass through here on
    // their way to the backend.
    std::unique_ptr<CalendarGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    // Holds the page under test. It is replaced by each openPage() and dropped by cleanup(), and
    // page pointers from before are then no longer valid.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through its layout, so it must not be used after cleanup().
    Navigator *m_navigator = nullptr;
    // Filled by the first call of shared() and then used by many tests, which therefore must leave
    // its rows as they are.
    std::optional<TestCompany> m_shared;

    // Adds `count` appointments in a single statement, titled "Riunione 1" to "Riunione <count>".
    // They share the same hour, 10 March 2026 from 09:00 to 10:00 in Rome, so they all fall on one
    // day.
    void addAppointments(const QString &companyId, int count)
    {
        m_backend->sql(
            QStringLiteral("insert into public.calendar_entries (company_id, source, event)"
                           " select $1::uuid, 'appointment', jsonb_build_object('title', 'Riunione ' || g,"
                           " 'start', '2026-03-10T08:00:00.000Z', 'end', '2026-03-10T09:00:00.000Z', 'allDay', false,"
                           " 'deleted', false) from generate_series(1, $2::int) g"),
            {companyId, QString::number(count)});
    }

    // Stores the event as given, past the service, which allows deleted ones to be put in
    // directly.
    void addAppointment(const QString &companyId, const QJsonObject &event)
    {
        m_backend->sql(QStringLiteral("insert into public.calendar_entries (company_id, source, event)"
                                      " values ($1::uuid, 'appointment', $2::jsonb)"),
                       {companyId, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))});
    }

    // Returns the new customer's id. An empty address is stored as null, which gives the
    // directions test a customer without a known place.
    QString addCustomer(const QString &companyId, const QString &name, const QString &address = QString())
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, address)"
                                 " values ($1::uuid, 'company', $2, nullif($3, '')) returning id::text as id"),
                  {companyId, name, address})
            .first()
            .value("id")
            .toString();
    }

    // Empty `at`: not scheduled.
    void addIntervention(const QString &companyId, const QString &customerId, const QString &status, const QString &at,
                         const QString &description = QStringLiteral("Sirena"))
    {
        // nullif turns the empty text into null before the cast; an empty text itself is no valid
        // timestamp.
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status,"
                                      " request_received_at, scheduled_at, description)"
                                      " values ($1::uuid, $2::uuid, $3, now(), nullif($4, '')::timestamptz, $5)"),
                       {companyId, customerId, status, at, description});
    }

    // The name serves as company and as contact. `at` must be a time here: unlike
    // addIntervention(), an empty text is not turned into null.
    void addSurvey(const TestCompany &company, const QString &name, const QString &at, const QString &status)
    {
        m_backend->sql(
            QStringLiteral(
                "insert into public.site_surveys (company_id, company_name, contact_name, scheduled_at, status,"
                " created_by) values ($1::uuid, $2, $2, $3::timestamptz, $4, $5::uuid)"),
            {company.id, name, at, status, company.owner.user.id});
    }

    // Sets can_view_interventions, which also governs who reads the appointments, as
    // whoReadsAppointments() shows. Works with or without an existing permissions row.
    void setCalendarRight(const TestCompany &company, const QString &userId, bool allowed)
    {
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_interventions) values ($1::uuid, $2::uuid, $3::boolean)"
                                      " on conflict (company_id, user_id) do update"
                                      " set can_view_interventions = excluded.can_view_interventions"),
                       {company.id, userId, allowed ? QStringLiteral("true") : QStringLiteral("false")});
    }

    // One company whose week of 2 March 2026 the page tests look at: on Wednesday 4 five entries
    // (two interventions, one survey, two appointments of which one all day), on Thursday one,
    // and eight interventions still to schedule.
    const TestCompany &shared()
    {
        // Built once, because the rows take many inserts and the tests just read them. Counts in
        // the page tests rest on these rows: an entry added here changes them in many places.
        if (m_shared)
            return *m_shared;
        m_shared = m_backend->createCompany();
        const TestCompany &company = *m_shared;
        const QString rossi = addCustomer(company.id, QStringLiteral("Rossi Srl"));
        addIntervention(company.id, rossi, QStringLiteral("scheduled"), QStringLiteral("2026-03-04T08:00:00Z"));
        addIntervention(company.id, rossi, QStringLiteral("closed"), QStringLiteral("2026-03-04T13:00:00Z"));
        // Must not appear on the day, yet it is among the interventions read: 3 with a time and 8
        // without make the 11 that backendWithoutAppointmentsTable() expects.
        addIntervention(company.id, rossi, QStringLiteral("cancelled"), QStringLiteral("2026-03-04T14:00:00Z"));
        // More than the five tiles the page shows, so that the number in the heading and the
        // number of tiles differ.
        for (int i = 0; i < 8; ++i)
            addIntervention(company.id, rossi, QStringLiteral("awaiting_schedule"), QString(),
                            QStringLiteral("Da fissare %1").arg(i));
        addSurvey(company, QStringLiteral("Bianchi"), QStringLiteral("2026-03-04T10:00:00Z"),
                  QStringLiteral("scheduled"));
        addSurvey(company, QStringLiteral("Annullato"), QStringLiteral("2026-03-04T11:00:00Z"),
                  QStringLiteral("cancelled"));
        // The end of an all-day event is the first day after it: 4 to 5 March covers just
        // Wednesday, and Thursday keeps its single entry.
        addAppointment(
            company.id,
            {{"title", "Fiera"}, {"start", "2026-03-04"}, {"end", "2026-03-05"}, {"allDay", true}, {"deleted", false}});
        addAppointment(company.id, {{"title", "Riunione"},
                                    {"start", "2026-03-04T15:00:00.000Z"},
                                    {"end", "2026-03-04T16:00:00.000Z"},
                                    {"allDay", false},
                                    {"deleted", false}});
        // Marked as deleted at the same hour as "Riunione": if the mark were ignored, Wednesday
        // would show six entries.
        addAppointment(company.id, {{"title", "Tolto"},
                                    {"start", "2026-03-04T15:00:00.000Z"},
                                    {"end", "2026-03-04T16:00:00.000Z"},
                                    {"allDay", false},
                                    {"deleted", true}});
        addAppointment(company.id, {{"title", "Giovedì"},
                                    {"start", "2026-03-05T15:00:00.000Z"},
                                    {"end", "2026-03-05T16:00:00.000Z"},
                                    {"allDay", false},
                                    {"deleted", false}});
        return company;
    }

    // Signed in as the company's member of `role` ("owner", "admin" or "technician").
    CalendarPage *openPage(const TestCompany &company, int width = 1500, const QString &role = QStringLiteral("owner"))
    {
        // Any text other than the two named roles picks the owner.
        const TestMember &member = role == QLatin1String("technician") ? company.technician
                                   : role == QLatin1String("admin")    ? company.admin
                                                                       : company.owner;
        // The client is global, so this sign-in also replaces the user that an earlier test left
        // there.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        // Destroys the window of an earlier call, with its page. Tests that open two pages must
        // not touch the first one after this.
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; adding it to the layout below hands it to the window.
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
        QWidget *made =
            SectionRegistry::instance().create(QStringLiteral("calendar"), Company(company.id, company.name, role));
        auto *page = qobject_cast<CalendarPage *>(made); // what the sidebar and the dashboard open
        // No page of this type gives a null pointer, which the tests check before they go on.
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // The macro leaves its function with a plain return, which would not compile in openPage()
        // itself, hence the lambda. After a timeout the test is marked as failed, but the page is
        // still returned.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown() && page->isVisible(), 20000);
        }();
        return page;
    }

    // The count shown in the day panel. The page can hold more than one label of this name for its
    // different layouts, so the first visible one counts; the text is empty if none shows.
    QString dayCount(CalendarPage *page) const
    {
        const QList<Text *> found = page->findChildren<Text *>(QStringLiteral("dayPanelCount"));
        return visibleLabelTexts(found).value(0);
    }

    // Visibility is taken relative to the page, so parts hidden inside it are left out while the
    // state of the window around it does not matter.
    static QList<QWidget *> visible(CalendarPage *page, const QString &name)
    {
        QList<QWidget *> shown;
        for (QWidget *widget : page->findChildren<QWidget *>(name))
            if (widget->isVisibleTo(page))
                shown.append(widget);
        return shown;
    }

    // The entry lists shown in `within`, each drawing a day's cards.
    static QList<CalendarEntryList *> shownLists(QWidget *within)
    {
        QList<CalendarEntryList *> lists;
        for (CalendarEntryList *list : within->findChildren<CalendarEntryList *>())
            if (list->isVisibleTo(within))
                lists.append(list);
        return lists;
    }

    // Sorted, so the order of the lists in the layout plays no part. An entry shown both in the
    // week and in the day panel is there twice, which is where sums such as 6 + 5 come from.
    static QStringList visibleTitles(QWidget *within)
    {
        QStringList shown;
        for (const CalendarEntryList *list : shownLists(within))
            for (qsizetype i = 0; i < list->count(); ++i)
                shown.append(list->title(i));
        shown.sort();
        return shown;
    }

    // The titles of the cards `scroll` shows in its viewport now.
    static QStringList titlesInView(QScrollArea *scroll)
    {
        QStringList shown;
        // The viewport's own coordinates start at 0,0 whatever the scroll position; the cards are
        // mapped into them below, so scrolling moves the cards and not this rectangle.
        const QRect view(QPoint(0, 0), scroll->viewport()->size());
        for (const CalendarEntryList *list : shownLists(scroll->widget()))
            for (qsizetype i = 0; i < list->count(); ++i) {
                const QRect card = list->cardRect(i);
                // A card that is partly in view counts as shown.
                if (view.intersects(QRect(list->mapTo(scroll->viewport(), card.topLeft()), card.size())))
                    shown.append(list->title(i));
            }
        return shown;
    }

private slots:
    void initTestCase()
    {
        // A backend that cannot be started is reported with its message, and QtTest then skips the
        // test functions.
        try {
            m_backend = std::make_unique<TestBackend>();
            // The order is fixed: the gateway needs the backend's address, and the client needs
            // the gateway's.
            m_gateway = std::make_unique<CalendarGateway>(m_backend->url());
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // 09:00 UTC is 10:00 in Rome. It is installed before a page exists, so that the first day
        // a page selects is already this one.
        m_clock = std::make_unique<FakeClock>(QDateTime(kToday, QTime(9, 0), Qt::UTC));
        Platform::setClock(m_clock.get());
        MorvaneTheme::light().applyToApplication();
    }

    // Takes the pointer out of Platform before the clock it points to is destroyed with the test
    // object.
    void cleanupTestCase() { Platform::setClock(nullptr); }

    void cleanup()
    {
        // Runs after a failed test too. The window goes first, so that its page is no longer there
        // when the gateway's switches change back.
        m_window.reset();
        m_gateway->withoutAppointments = false;
        m_gateway->refuseInterventions = false;
    }

    // The first page tells the total: a list that fits is one read, whatever its size.
    void appointmentsReadInPages_data()
    {
        // "reads" is the exact number of requests. 500 rows in one read and 1001 in three fix the
        // page at 500: 500 + 500 + 1. The row with exactly 500 guards against a further read that
        // would bring nothing.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("reads");
        QTest::newRow("499") << 499 << 1;
        QTest::newRow("500") << 500 << 1;
        QTest::newRow("1001") << 1001 << 3;
    }

    void appointmentsReadInPages()
    {
        QFETCH(int, count);
        QFETCH(int, reads);
        const TestCompany company = m_backend->createCompany();
        addAppointments(company.id, count);
        m_backend->restCalls(company.owner.user.id, true);
        CalendarSyncService service(*company.owner.client);
        const QList<QJsonObject> rows = awaitTask(service.appointments(company.id));
        QCOMPARE(rows.size(), count);
        // Calls are counted under the user's id, so those of other members do not add to the
        // number.
        QCOMPARE(m_backend->restCalls(company.owner.user.id).value(QStringLiteral("GET calendar_entries")), reads);
        QSet<QString> ids;
        for (const QJsonObject &row : rows)
            ids.insert(row.value("id").toString());
        QCOMPARE(ids.size(), count); // no row twice across the pages
        // The rows run from the highest id down. A fixed order is what keeps pages from repeating
        // or losing rows between two reads.
        QVERIFY(rows.first().value("id").toString() > rows.last().value("id").toString());
    }

    // Past the backend's cap of 1,000 rows a read: every scheduled survey comes, none cancelled or undated.
    void scheduledSurveysReadInPages()
    {
        const TestCompany company = m_backend->createCompany();
        // Of 1300 surveys 130 have no date (each tenth), 185 are cancelled (each seventh) and 18
        // are both, so 1300 - 130 - 185 + 18 = 1003 remain, just above the cap.
        m_backend->sql(
            QStringLiteral("insert into public.site_surveys (company_id, company_name, contact_name,"
                           " scheduled_at, status, created_by)"
                           " select $1::uuid, 'Prospect ' || s, 'Prospect ' || s,"
                           " case when s % 10 = 0 then null else timestamptz '2026-03-01' + s * interval '1 hour' end,"
                           " case when s % 7 = 0 then 'cancelled' else 'scheduled' end, $2::uuid"
                           " from generate_series(1, 1300) as s"),
            {company.id, company.owner.user.id});
        QSet<QString> expected;
        // The expected ids come straight from the table, so that the service's own filter is not
        // used to judge itself.
        for (const QJsonObject &row :
             m_backend->sql(QStringLiteral("select id::text as id from public.site_surveys where company_id = $1::uuid"
                                           " and scheduled_at is not null and status <> 'cancelled'"),
                            {company.id}))
            expected.insert(row.value("id").toString());
        // Makes sure that the case still needs a second read if the numbers above are changed.
        QVERIFY(expected.size() > 1000);
        SiteSurveyService service(*company.owner.client);
        const QList<ScheduledSurvey> rows = awaitTask(service.getScheduledSurveys(company.id));
        QCOMPARE(rows.size(), expected.size());
        QSet<QString> ids;
        for (const ScheduledSurvey &row : rows) {
            ids.insert(row.id());
            QVERIFY(row.scheduledAt());
        }
        QCOMPARE(ids, expected);
        // The latest survey comes first.
        QVERIFY(*rows.first().scheduledAt() > *rows.last().scheduledAt());
    }

    void whoReadsAppointments()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        addAppointments(company.id, 3);
        // Reads as the given client, but for the first company in each case. A reader without the
        // right gets an empty list and not an exception.
        const auto read = [&](BackendClient &client) {
            CalendarSyncService service(client);
            return int(awaitTask(service.appointments(company.id)).size());
        };
        // Read before the right is withdrawn, so that the 0 that follows can be put down to the
        // right and not to the technician's role.
        QCOMPARE(read(*company.technician.client), 3);
        setCalendarRight(company, company.technician.user.id, false);
        QCOMPARE(read(*company.technician.client), 0);
        setCalendarRight(company, company.admin.user.id, false);
        QCOMPARE(read(*company.admin.client), 3); // administrators manage the shared calendar
        QCOMPARE(read(*other.owner.client), 0);
        // An owner on a device the company never approved reads none of its own company's.
        const TestCompany unapproved = m_backend->createCompany({}, TestDevice::None);
        addAppointments(unapproved.id, 2);
        CalendarSyncService unapprovedService(*unapproved.owner.client);
        QCOMPARE(awaitTask(unapprovedService.appointments(unapproved.id)).size(), 0);
        // Nobody writes the table directly, the owner neither.
        QJsonObject row{{"company_id", company.id}, {"source", "appointment"}, {"event", QJsonObject{{"title", "X"}}}};
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 awaitTask(company.owner.client->from("calendar_entries").insert(row).execute()));
        // Counted in the table itself: the three rows from the start, none added by the refused
        // insert.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.calendar_entries"
                                          " where company_id = $1::uuid"),
                           {company.id})
                     .first()
                     .value("n")
                     .toInt(),
                 3);
    }

    void synchronizeOnlyForAdministrators()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        QCOMPARE(awaitTask(CalendarSyncService(*company.owner.client).synchronize(company.id)),
                 QStringLiteral("Sincronizzazione completata."));
        QCOMPARE(awaitTask(CalendarSyncService(*company.admin.client).synchronize(company.id)),
                 QStringLiteral("Sincronizzazione completata."));
        // One caller is a member of the company without the right, the other an owner of a
        // different company; both have to fail in the same way.
        for (BackendClient *client : {company.technician.client.get(), other.owner.client.get()}) {
            try {
                awaitTask(CalendarSyncService(*client).synchronize(company.id));
                QFAIL("the synchronisation was allowed");
            } catch (const StateException &failure) {
                // The service reduces a refusal to this one word, so the reason has to be looked
                // for in the function's own answer, as done below.
                QCOMPARE(failure.message(), QStringLiteral("sync_failed"));
            }
        }
        // The refusal says why, with the status a client can read.
        FunctionsClient functions = company.technician.client->functions();
        // invoke() hands back a refused call as a response with its status instead of throwing,
        // which makes the 403 and the error text readable here.
        const FunctionResponse refused =
            awaitTask(functions.invoke(QStringLiteral("calendar-sync"), QJsonObject{{"companyId", company.id}}));
        QCOMPARE(refused.status, 403);
        QVERIFY(refused.data.toObject().value("error").isString());
    }

    // Week: side by side from 1120 + 341, the grid above the panel down to 1120, the agenda below.
    void layoutFollowsTheWidth_data()
    {
        // The rows sit on both sides of each limit: 1461 and 1460 for the panel beside the week,
        // 1120 and 1119 for the grid itself, 960 and 959 for the month. The agenda is tried just
        // at 960.
        QTest::addColumn<CalendarView>("view");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("weekGrid");
        QTest::newRow("week 1461") << CalendarView::Week << 1461 << true << true;
        QTest::newRow("week 1460") << CalendarView::Week << 1460 << false << true;
        QTest::newRow("week 1120") << CalendarView::Week << 1120 << false << true;
        QTest::newRow("week 1119") << CalendarView::Week << 1119 << false << false;
        QTest::newRow("month 960") << CalendarView::Month << 960 << true << false;
        QTest::newRow("month 959") << CalendarView::Month << 959 << false << false;
        QTest::newRow("agenda 960") << CalendarView::Agenda << 960 << true << false;
    }

    void layoutFollowsTheWidth()
    {
        QFETCH(CalendarView, view);
        QFETCH(int, width);
        QFETCH(bool, wide);
        QFETCH(bool, weekGrid);
        // Opened wider than each of the rows and then shrunk, so that the page has to change its
        // layout while it is in use.
        CalendarPage *page = openPage(shared(), 1700);
        QVERIFY(page);
        page->setView(view);
        m_window->resize(width, 900);
        // The new size reaches the inner widgets through events, so the checks wait until the
        // page's own stack has it.
        QTRY_COMPARE(page->stateStack()->width(), width);
        QTRY_COMPARE(page->isWide(), wide);
        QCOMPARE(page->showsWeekGrid(), weekGrid);
        QCOMPARE(visible(page, QStringLiteral("calendarWeek")).size(), weekGrid ? 1 : 0);
        QCOMPARE(visible(page, QStringLiteral("dayPanelScroll")).size(), wide ? 1 : 0);
        // Twice the text size needs twice the grid's width.
        page->setTextScale(2);
        // The grid would now need 2 x 1120 = 2240, more than the widest row's 1461, so this holds
        // for each row.
        QVERIFY(!page->showsWeekGrid());
    }

    void dayPanelAndMonthMarkers()
    {
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        QCOMPARE(page->view(), CalendarView::Week);
        // The clock's day at midnight local time: the selection is a day, without the hour.
        QCOMPARE(page->selectedDay(), QDateTime(kToday, QTime(0, 0), Qt::LocalTime));
        // Two interventions, one survey and two appointments; the cancelled and deleted rows of
        // the same day are not among them.
        QCOMPARE(dayCount(page), QStringLiteral("5 appuntamenti"));
        QStringList periods;
        for (const CalendarEntryList *list : shownLists(page))
            for (qsizetype i = 0; i < list->count(); ++i)
                periods.append(list->when(i));
        QVERIFY(periods.contains(QStringLiteral("Giornata intera")));
        QVERIFY(periods.contains(QStringLiteral("09:00 \u2013 10:00"))); // 08:00 UTC in Rome
        page->setView(CalendarView::Month);
        QVERIFY(page->monthGrid());
        // Five entries give three markers, while two appointments alone give two further down: the
        // markers follow the number of entries up to three, not the number of kinds.
        QCOMPARE(page->monthGrid()->markersFor(kToday), 3);
        QCOMPARE(page->monthGrid()->markersFor(kToday.addDays(1)), 1);
        QCOMPARE(page->monthGrid()->markersFor(kToday.addDays(2)), 0);
        // Tapping a day selects it.
        page->selectDay(QDateTime(kToday.addDays(1), QTime(15, 0), Qt::LocalTime));
        QCOMPARE(dayCount(page), QStringLiteral("1 appuntamenti"));
        // The filters take interventions and surveys out of the counts, never appointments.
        page->selectDay(QDateTime(kToday, QTime(0, 0), Qt::LocalTime));
        page->setShowInterventions(false);
        page->setShowSurveys(false);
        QCOMPARE(dayCount(page), QStringLiteral("2 appuntamenti"));
        QCOMPARE(page->monthGrid()->markersFor(kToday), 2);
        // The month's period buttons.
        page->showNextPeriod();
        // In the month view a step goes to the first day of the next month, 4 March to 1 April,
        // and the selection goes along.
        QCOMPARE(page->focusedDay().date(), QDate(2026, 4, 1));
        QCOMPARE(page->selectedDay().date(), QDate(2026, 4, 1));
    }

    void unscheduledInterventions()
    {
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        const QList<Text *> heading = page->findChildren<Text *>(QStringLiteral("unscheduledTitle"));
        // The heading counts all eight, while the block shows the first five as tiles.
        QCOMPARE(visibleLabelTexts(heading), QStringList{QStringLiteral("Da programmare (8)")});
        QCOMPARE(visible(page, QStringLiteral("interventionTile")).size(), 5);
        QCOMPARE(visible(page, QStringLiteral("tileSubtitle")).size(), 5);
        // One line per item: no subtitles, titles on one line.
        page->setViewRows(1);
        QCOMPARE(visible(page, QStringLiteral("interventionTile")).size(), 5);
        QCOMPARE(visible(page, QStringLiteral("tileSubtitle")).size(), 0);
        // Five entries on Wednesday and one on Thursday in the week, then Wednesday's five again
        // in the panel.
        QCOMPARE(visibleTitles(page).size(), 6 + 5); // the week's and the day panel's
        for (const CalendarEntryList *list : shownLists(page)) {
            QCOMPARE(list->rows(), 1);
            for (qsizetype i = 0; i < list->count(); ++i)
                QCOMPARE(list->textRects(i).size(), 3); // time, one title line, kind
        }
        // With the "Interventi" chip off the whole block goes.
        page->setFiltersVisible(true);
        auto *chip = page->findChild<QToolButton *>(QStringLiteral("filterInterventions"));
        QVERIFY(chip && chip->isChecked());
        // A click on the chip instead of a call to the setter, so that the way from the button to
        // the filter is covered too.
        chip->click();
        QVERIFY(!page->filters().interventions);
        QCOMPARE(visible(page, QStringLiteral("unscheduledBlock")).size(), 0);
        QCOMPARE(visible(page, QStringLiteral("interventionTile")).size(), 0);
    }

    void agendaOfTheWeek()
    {
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        page->setView(CalendarView::Agenda);
        const QList<Text *> heading = page->findChildren<Text *>(QStringLiteral("agendaHeading"));
        // The heading names the week from Monday to Sunday around the focused day, 4 March.
        QCOMPARE(visibleLabelTexts(heading), QStringList{QStringLiteral("02/03/2026 \u2013 08/03/2026")});
        QCOMPARE(visible(page, QStringLiteral("agendaDay")).size(), 2); // Wednesday and Thursday
        QCOMPARE(visibleTitles(page).size(), 6 + 5);                    // the agenda's and the day panel's
        page->showNextPeriod();
        // A step in the agenda is seven days, so the weekday stays: 4 March to 11 March.
        QCOMPARE(page->focusedDay().date(), QDate(2026, 3, 11));
        QCOMPARE(visible(page, QStringLiteral("agendaEmpty")).size(), 1);
        QCOMPARE(visible(page, QStringLiteral("agendaDay")).size(), 0);
        QCOMPARE(visibleLabelTexts(page->findChildren<Text *>(QStringLiteral("agendaHeading"))),
                 QStringList{QStringLiteral("09/03/2026 \u2013 15/03/2026")});
        // Back again: the week's days and entries, in the same widgets.
        page->showPreviousPeriod();
        QCOMPARE(visible(page, QStringLiteral("agendaEmpty")).size(), 0);
        QCOMPARE(visible(page, QStringLiteral("agendaDay")).size(), 2);
        // Taken inside the agenda alone, so that the day panel's five cards do not add to the six.
        QCOMPARE(visibleTitles(visible(page, QStringLiteral("calendarAgenda")).value(0)).size(), 6);
    }

    // The week's cards are shown again for other entries: a toggle or a step leaves none of the
    // entries shown before it.
    void weekFollowsFiltersAndSteps()
    {
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        QVERIFY(page->showsWeekGrid());
        // Looked up anew on each use, so the test does not hold on to a widget that a step or a
        // toggle might have replaced.
        const auto week = [page] { return visible(page, QStringLiteral("calendarWeek")).value(0); };
        QVERIFY(week());
        const QStringList all = visibleTitles(week());
        QCOMPARE(all.size(), 6);
        page->setShowInterventions(false);
        page->setShowSurveys(false);
        QCOMPARE(visibleTitles(week()),
                 (QStringList{QStringLiteral("Fiera"), QStringLiteral("Giovedì"), QStringLiteral("Riunione")}));
        page->setShowSurveys(true);
        // The three appointments and the one survey that is not cancelled.
        QCOMPARE(visibleTitles(week()).size(), 4);
        page->setShowInterventions(true);
        QCOMPARE(visibleTitles(week()), all);
        page->showNextPeriod();
        QVERIFY(visibleTitles(week()).isEmpty());
        // The selection moved to the next week as well; if it had stayed on 4 March, the panel
        // would still list that day.
        QCOMPARE(visibleTitles(page->findChild<QWidget *>(QStringLiteral("dayPanel"))), QStringList());
        // Each day of the week keeps a list even without entries. An empty week has seven empty
        // lists, and the shared week five, as just Wednesday and Thursday have entries.
        const auto emptyDays = [&] {
            const QList<CalendarEntryList *> lists = shownLists(week());
            return std::count_if(lists.cbegin(), lists.cend(),
                                 [](const CalendarEntryList *list) { return list->count() == 0; });
        };
        QCOMPARE(emptyDays(), 7);
        page->showPreviousPeriod();
        QCOMPARE(visibleTitles(week()), all);
        QCOMPARE(emptyDays(), 5);
        // A header picks the day it shows now, not the one it was built for.
        page->showNextPeriod();
        // Headers run from Monday, so position 1 is Tuesday. After the step that is 10 March; a
        // header still tied to the week before would select 3 March.
        auto *tuesday = qobject_cast<QPushButton *>(visible(page, QStringLiteral("weekHeader")).value(1));
        QVERIFY(tuesday);
        tuesday->click();
        QCOMPARE(page->selectedDay().date(), QDate(2026, 3, 10));
    }

    // A day with more entries than its column shows at once: scrolling down reaches every one,
    // in the week's column and in the day panel.
    void longDayScrollsToEveryEntry()
    {
        const TestCompany company = m_backend->createCompany();
        addAppointments(company.id, 40); // Tuesday 10 March
        CalendarPage *page = openPage(company);
        QVERIFY(page);
        page->showNextPeriod();
        page->selectDay(QDateTime(QDate(2026, 3, 10), QTime(0, 0), Qt::LocalTime));
        // The second column is Tuesday, the day that holds the 40 appointments.
        QWidget *column = visible(page, QStringLiteral("weekColumn")).value(1);
        auto *panel = page->findChild<QScrollArea *>(QStringLiteral("dayPanelScroll"));
        QVERIFY(column && panel);
        auto *columnScroll = column->findChild<QScrollArea *>();
        QVERIFY(columnScroll);
        QStringList expected;
        for (int i = 1; i <= 40; ++i)
            expected.append(QStringLiteral("Riunione %1").arg(i));
        // Sorted as text, where "Riunione 10" comes before "Riunione 2". The titles seen are
        // sorted in the same way, so the two lists can be compared.
        expected.sort();
        for (QScrollArea *scroll : {columnScroll, panel}) {
            // The scroll range is known once the layout has settled, so the test waits for it
            // instead of reading it at once.
            QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0 && !titlesInView(scroll).isEmpty());
            QVERIFY(titlesInView(scroll).size() < 40); // not all at once: the case is real
            // A page at a time down to the end: every card comes into view, the last one whole.
            QSet<QString> seen;
            QScrollBar *bar = scroll->verticalScrollBar();
            // setValue() stops at the maximum, so the last step may be shorter than a page and the
            // loop always ends. The check comes after reading the titles, so the last position is
            // looked at too.
            for (bar->setValue(0);; bar->setValue(bar->value() + bar->pageStep())) {
                const QStringList inView = titlesInView(scroll);
                seen.unite(QSet<QString>(inView.cbegin(), inView.cend()));
                if (bar->value() == bar->maximum())
                    break;
            }
            QStringList all(seen.cbegin(), seen.cend());
            all.sort();
            QCOMPARE(all, expected);
            const CalendarEntryList *list = shownLists(scroll->widget()).constLast();
            const QRect last = list->cardRect(list->count() - 1);
            // At the end of the range the last card's lower edge has to be inside the viewport;
            // merely touching it would be enough for titlesInView().
            QVERIFY(list->mapTo(scroll->viewport(), last.bottomLeft()).y() < scroll->viewport()->height());
        }
        // A step back and forth starts the column again at its top.
        page->showPreviousPeriod();
        page->showNextPeriod();
        // Read from the same scroll area as before the steps: the column is used again, so its old
        // position would stay if it were not set back.
        QCOMPARE(columnScroll->verticalScrollBar()->value(), 0);
    }

    // A week's list shows other interventions after a step: each directions button leads to the
    // intervention it shows now, by mouse and by keyboard; one without a known place opens nothing.
    void directionsFollowTheShownIntervention()
    {
        const TestCompany company = m_backend->createCompany();
        const QString roma = addCustomer(company.id, QStringLiteral("Roma Srl"), QStringLiteral("Via Roma 1"));
        const QString po = addCustomer(company.id, QStringLiteral("Po Srl"), QStringLiteral("Via Po 2"));
        const QString nowhere = addCustomer(company.id, QStringLiteral("Senza indirizzo"));
        addIntervention(company.id, roma, QStringLiteral("scheduled"), QStringLiteral("2026-03-04T08:00:00Z"));
        addIntervention(company.id, po, QStringLiteral("scheduled"), QStringLiteral("2026-03-11T08:00:00Z"));
        addIntervention(company.id, nowhere, QStringLiteral("scheduled"), QStringLiteral("2026-03-11T10:00:00Z"));
        FakeUrlLauncher launcher;
        Platform::setUrlLauncher(&launcher);
        // Declared after the launcher and therefore run before it is destroyed, also when a check
        // ends the test early; Platform never keeps a pointer to a launcher that is gone.
        const auto restore = qScopeGuard([] { Platform::setUrlLauncher(nullptr); });
        CalendarPage *page = openPage(company);
        QVERIFY(page);
        // Columns run from Monday, so position 2 is Wednesday, the weekday of 4 and 11 March.
        const auto wednesday = [page] {
            return shownLists(visible(page, QStringLiteral("weekColumn")).value(2)).value(0);
        };
        // The destination of the last address opened. QUrlQuery leaves "+" as it is, so it is
        // turned into a space by hand; "Via+Roma+1" and "Via%20Roma%201" both give "Via Roma 1".
        const auto lastDestination = [&launcher] {
            return QUrlQuery(launcher.launched.value(launcher.launched.size() - 1))
                .queryItemValue(QStringLiteral("destination"), QUrl::FullyDecoded)
                .replace(QLatin1Char('+'), QLatin1Char(' '));
        };
        CalendarEntryList *list = wednesday();
        QVERIFY(list);
        QCOMPARE(list->count(), 1);
        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapButtonRect(0).center());
        QTRY_COMPARE(launcher.launched.size(), 1);
        QCOMPARE(lastDestination(), QStringLiteral("Via Roma 1"));

        page->showNextPeriod();
        QCOMPARE(wednesday(), list); // the same list, now the next Wednesday's
        // Both interventions of 11 March, in order of time: "Po Srl" at 09:00 and "Senza
        // indirizzo" at 11:00 in Rome.
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->destination(0), QStringLiteral("Via Po 2"));
        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapButtonRect(0).center());
        QTRY_COMPARE(launcher.launched.size(), 2);
        QCOMPARE(lastDestination(), QStringLiteral("Via Po 2"));

        // The button is there without an address behind it. A click on it has to end there, and
        // must not reach the card beneath and open its details.
        QVERIFY(list->hasMapButton(1));
        QVERIFY(list->destination(1).isEmpty());
        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapButtonRect(1).center());
        // Nothing is expected to happen, so there is nothing to wait for; the pause gives a wrong
        // dialog the time to appear.
        QTest::qWait(50);
        QVERIFY(!QApplication::activeModalWidget()); // nor the details of its card
        // Keyboard: Tab lands on the first card, the next stop is its button and Space opens it;
        // a button without a place is no stop.
        list->setFocus(Qt::TabFocusReason);
        QCOMPARE(list->focusedCard(), 0);
        // The order of stops is card 0, its button, card 1. The second card's button is left out,
        // so a further Down stays on card 1.
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->focusedButton(), 0);
        QTest::keyClick(list, Qt::Key_Space);
        QTRY_COMPARE(launcher.launched.size(), 3);
        QCOMPARE(lastDestination(), QStringLiteral("Via Po 2"));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->focusedCard(), 1);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->focusedCard(), 1);
        // Return on a card opens its details.
        QTest::keyClick(list, Qt::Key_Return);
        auto *details = qobject_cast<CalendarDetailDialog *>(modal());
        QVERIFY(details);
        QCOMPARE(details->findChild<Text *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Senza indirizzo"));
        details->reject();
    }

    // The modal dialog on top, once there is one.
    static QWidget *modal()
    {
        // Returns null when no dialog comes within 5 seconds, which the callers check. The result
        // of the wait itself is dropped, as `found` says the same.
        QWidget *found = nullptr;
        (void)QTest::qWaitFor([&found] { return (found = QApplication::activeModalWidget()) != nullptr; }, 5000);
        return found;
    }

    // Clicks the card titled `title` in the day panel.
    static bool tapInDayPanel(CalendarPage *page, const QString &title)
    {
        auto *list = page->findChild<CalendarEntryList *>(QStringLiteral("dayPanelEntries"));
        // Takes the first card with the title. The shared Wednesday has "Rossi Srl" twice, at
        // 09:00 and at 14:00; interventionDetails() expects the one at 09:00.
        for (qsizetype i = 0; list && i < list->count(); ++i)
            if (list->title(i) == title) {
                QTest::mouseClick(list, Qt::LeftButton, {}, list->cardRect(i).topLeft() + QPoint(24, 12));
                return true;
            }
        return false;
    }

    // A tap on an appointment: the editor for owners and administrators, the read-only
    // details for other members; the calendar reads again once either has closed.
    void tapOnAnAppointmentByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("editor");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("technician") << "technician" << false;
    }

    void tapOnAnAppointmentByRole()
    {
        QFETCH(QString, role);
        QFETCH(bool, editor);
        CalendarPage *page = openPage(shared(), 1500, role);
        QVERIFY(page);
        // The number of loads finished so far. A test waits for this number plus one to know that
        // the calendar has read again exactly once.
        const int loads = page->loadsLanded();
        QVERIFY(tapInDayPanel(page, QStringLiteral("Fiera")));
        QWidget *dialog = modal();
        QVERIFY(dialog);
        if (editor) {
            auto *appointment = qobject_cast<AppointmentDialog *>(dialog);
            QVERIFY(appointment);
            QCOMPARE(appointment->titleField()->text(), QStringLiteral("Fiera"));
            // The stored end is 5 March, the first day after the event, and the editor shows the
            // last day it covers, 4 March. The read-only details below show the stored end
            // instead, as 05/03/2026 00:00.
            QCOMPARE(appointment->endButton()->text(), QStringLiteral("Fine: 04/03/2026"));
            // Even a cancelled edit makes the calendar read again, as the count at the end of the
            // test shows.
            appointment->cancelButton()->click();
        } else {
            auto *details = qobject_cast<CalendarDetailDialog *>(dialog);
            QVERIFY(details);
            QCOMPARE(details->findChild<Text *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Fiera"));
            // Its stored event names no place and no description: two empty lines.
            QCOMPARE(details->lines(), QStringList{QStringLiteral("04/03/2026 00:00 \u2013 05/03/2026 00:00\n\n")});
            QTest::mouseClick(details->actionButton(QStringLiteral("close")), Qt::LeftButton);
        }
        QTRY_COMPARE(page->loadsLanded(), loads + 1);
        QVERIFY(!QApplication::activeModalWidget());
    }

    // An intervention's details, its copy to the provider; one without a time shows none and
    // copies nothing.
    void interventionDetails()
    {
        FakeUrlLauncher launcher;
        Platform::setUrlLauncher(&launcher);
        const auto restore = qScopeGuard([] { Platform::setUrlLauncher(nullptr); });
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        QVERIFY(tapInDayPanel(page, QStringLiteral("Rossi Srl")));
        auto *details = qobject_cast<CalendarDetailDialog *>(modal());
        QVERIFY(details);
        QCOMPARE(details->findChild<Text *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Rossi Srl"));
        // The stored 08:00 UTC is shown as 09:00. "Sirena" is the description that
        // addIntervention() uses when none is given.
        QCOMPARE(details->lines(),
                 (QStringList{QStringLiteral("Data e ora: 04/03/2026 \u2022 09:00"),
                              QStringLiteral("Durata prevista: 60 minuti"), QStringLiteral("Motivo: Sirena"),
                              QStringLiteral("Stato: Programmato")}));
        QVERIFY(details->findChild<InterventionMapAction *>());
        QTest::mouseClick(details->actionButton(QStringLiteral("google")), Qt::LeftButton);
        QTRY_COMPARE(launcher.launched.size(), 1);
        // The copy uses UTC again, and its end is the start plus the expected 60 minutes: 08:00 to
        // 09:00.
        QCOMPARE(QUrlQuery(launcher.launched.first()).queryItemValue(QStringLiteral("dates"), QUrl::FullyDecoded),
                 QStringLiteral("20260304T080000Z/20260304T090000Z"));

        // From a tile's menu, an intervention still to schedule.
        auto *external = page->findChild<QToolButton *>(QStringLiteral("calendarExternal"));
        QVERIFY(external && external->menu());
        // The menu's action is triggered by its name, so the menu does not have to be opened on
        // screen.
        QAction *open = external->menu()->findChild<QAction *>(QStringLiteral("open"));
        QVERIFY(open);
        open->trigger();
        details = qobject_cast<CalendarDetailDialog *>(modal());
        QVERIFY(details);
        QCOMPARE(details->lines().value(0), QStringLiteral("Data e ora: - \u2022 --:--"));
        QCOMPARE(details->lines().constLast(), QStringLiteral("Stato: Da programmare"));
        // The click still closes the dialog, but no address is opened: the launcher keeps the
        // single one from the first part.
        QTest::mouseClick(details->actionButton(QStringLiteral("google")), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QTest::qWait(50);
        QCOMPARE(launcher.launched.size(), 1);
    }

    // A survey's details and the way to the surveys; the calendar reads again on the way back.
    void surveyDetails()
    {
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        QVERIFY(tapInDayPanel(page, QStringLiteral("Bianchi")));
        auto *details = qobject_cast<CalendarDetailDialog *>(modal());
        QVERIFY(details);
        QCOMPARE(details->findChild<Text *>(QStringLiteral("detailTitle"))->text(), QStringLiteral("Bianchi"));
        // A single line, as addSurvey() stores neither an address nor a reason. 10:00 UTC is 11:00
        // in Rome.
        QCOMPARE(details->lines(), QStringList{QStringLiteral("Data e ora: 04/03/2026 \u2022 11:00")});
        // Taken before leaving, so that the reload on the way back can be told from the first
        // load.
        const int loads = page->loadsLanded();
        QTest::mouseClick(details->actionButton(QStringLiteral("open")), Qt::LeftButton);
        QTRY_COMPARE(SectionRegistry::sectionOf(m_navigator->currentPage()), QStringLiteral("site_surveys"));
        m_navigator->pop();
        QTRY_COMPARE(page->loadsLanded(), loads + 1);
    }

    // A survey names a prospect, an address and a reason: a technician without the surveys' right
    // is never sent one, as the calendar does not ask; the owner is.
    void surveysOnlyWithTheSurveysRight()
    {
        const TestCompany company = m_backend->createCompany();
        addSurvey(company, QStringLiteral("Bianchi"), QStringLiteral("2026-03-04T10:00:00Z"),
                  QStringLiteral("scheduled"));
        // Taken before the page opens, because the first load is the one that might ask for
        // surveys.
        const int before = m_gateway->surveyReads;
        CalendarPage *page = openPage(company, 1500, QStringLiteral("technician"));
        QVERIFY(page);
        // Checks the request and not merely the page: rows that were sent and then hidden would
        // already have left the backend.
        QCOMPARE(m_gateway->surveyReads, before);
        QVERIFY(!visibleTitles(page).contains(QStringLiteral("Bianchi")));
        // The owner, who has the right, is asked and shown it.
        page = openPage(company);
        QVERIFY(page);
        QCOMPARE(m_gateway->surveyReads, before + 1);
        QVERIFY(visibleTitles(page).contains(QStringLiteral("Bianchi")));
    }

    // The page's own menu entries by role; the shared appointments open from it.
    void pageMenuByRole()
    {
        // The labels in menu order, so that the position of one entry against another can be
        // checked too.
        const auto ownEntries = [](CalendarPage *page) {
            QStringList labels;
            for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
                labels.append(entry.label);
            return labels;
        };
        CalendarPage *page = openPage(shared(), 1500, QStringLiteral("technician"));
        QVERIFY(page);
        QStringList labels = ownEntries(page);
        QVERIFY(!labels.contains(QStringLiteral("Appuntamenti condivisi e conflitti")));
        QVERIFY(labels.contains(QStringLiteral("Esporta file calendario (.ics)")));
        page = openPage(shared());
        QVERIFY(page);
        labels = ownEntries(page);
        // This name hides the method shared() from here on, so the page has to be opened before
        // it.
        const qsizetype shared = labels.indexOf(QStringLiteral("Appuntamenti condivisi e conflitti"));
        QVERIFY(shared >= 0);
        QVERIFY(shared < labels.indexOf(QStringLiteral("Esporta file calendario (.ics)")));
        const int loads = page->loadsLanded();
        // Runs the entry's own action without opening the menu. It leads to another page on the
        // same navigator, and going back has to bring a new load.
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            if (entry.label == QLatin1String("Appuntamenti condivisi e conflitti"))
                entry.onSelected();
        QTRY_VERIFY(qobject_cast<CalendarSharedPage *>(m_navigator->currentPage()));
        m_navigator->pop();
        QTRY_COMPARE(page->loadsLanded(), loads + 1);
    }

    void backFromInterventionsReloads()
    {
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        const int loads = page->loadsLanded();
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<InterventionsPage *>(m_navigator->currentPage()));
        // Leaving the calendar loads nothing; the new load belongs to the way back.
        QCOMPARE(page->loadsLanded(), loads);
        m_navigator->pop();
        QTRY_COMPARE(page->loadsLanded(), loads + 1);
        QVERIFY(!page->error());
    }

    void backendWithoutAppointmentsTable()
    {
        // Set before the page is opened, because the first load is the one to be answered this
        // way.
        m_gateway->withoutAppointments = true;
        CalendarPage *page = openPage(shared());
        QVERIFY(page);
        QVERIFY(!page->error());
        QVERIFY(page->schedule().appointments().isEmpty());
        QCOMPARE(page->schedule().interventions().size(), 11);
        QCOMPARE(page->schedule().surveys().size(), 1); // the cancelled one is not read
        // The five entries of the day less the two appointments: interventions and the survey are
        // shown as usual.
        QCOMPARE(dayCount(page), QStringLiteral("3 appuntamenti"));
    }

    void failedLoadOffersRetry()
    {
        m_gateway->refuseInterventions = true;
        CalendarPage *page = openPage(shared());
        // A refused load ends the loading too, so openPage() returns a page here, with its error
        // set.
        QVERIFY(page);
        QVERIFY(page->error());
        QVERIFY(page->errorView()->retryButton()->isVisible());
        QVERIFY(page->addButton()->isVisible());
        // Lifted before the click, since the retry reads at once.
        m_gateway->refuseInterventions = false;
        QTest::mouseClick(page->errorView()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->error());
        QCOMPARE(dayCount(page), QStringLiteral("5 appuntamenti"));
    }

    // A load that finishes after a later one lands nothing: its lists are older.
    void onlyTheLatestLoadLands()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customer = addCustomer(company.id, QStringLiteral("Verdi"));
        CalendarPage *page = openPage(company);
        QVERIFY(page);
        const int loads = page->loadsLanded();
        // Stops the answer of the first load half-way, so that a second load can overtake it.
        m_gateway->holdUntilReleased("GET", "/rest/v1/interventions");
        page->load();
        QTRY_COMPARE(m_gateway->heldCount(), 1);
        // Added while the first load is held: the second load has to see it, and its count of one
        // tells the two apart.
        addIntervention(company.id, customer, QStringLiteral("scheduled"), QStringLiteral("2026-03-04T08:00:00Z"));
        // Holds a path that the page does not ask for. The request already held stays held.
        m_gateway->holdUntilReleased("GET", "/nothing"); // the next load is answered at once
        page->load();
        QTRY_COMPARE(page->loadsLanded(), loads + 1);
        QCOMPARE(page->schedule().interventions().size(), 1);
        // Taken before the release: had the old load gone on, its survey read would come on top of
        // the third load's single one.
        const int surveyReads = m_gateway->surveyReads;
        m_gateway->release(); // the first load's answer, without the new intervention, comes now
        page->load();
        // Three loads were started after the first count and two have landed; the overtaken one is
        // never counted.
        QTRY_COMPARE(page->loadsLanded(), loads + 2);
        QCOMPARE(m_gateway->surveyReads, surveyReads + 1); // the stale load read nothing more
        QCOMPARE(page->schedule().interventions().size(), 1);
    }
};

MORVANE_TEST_MAIN(CalendarPageTest)
#include "calendar_page_test.moc"
