/*
 * Runs the statistics service and page against a local backend and compares them with hours, dates
 * and rights worked out by hand or row by row. initTestCase starts one backend, puts a gateway in
 * front of it for the app's own client and installs a fake clock, printing and preferences; all
 * tests share these. Each test that needs data creates its own company, so rows left by earlier
 * tests do not count. Page tests go through openPage, which signs in, builds a window and waits
 * for the first load. The gateway can refuse or hold back answers, and cleanup closes the window
 * and lifts the refusals after each test.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_printing.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "../printing/pdf_tools.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "models/statistics/statistics_figures.h"
#include "pages/activities/activity_worklog_page.h"
#include "pages/statistics/statistics_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/interventions/intervention_service.h"
#include "services/statistics/statistics_service.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <map>
#include <memory>
#include <tuple>

namespace {

// Used both as the zone asked of the backend and as the process's own zone, so both sides agree on
// where a day, a month and a year begin.
const QString kRome = QStringLiteral("Europe/Rome");

// Passes everything on; can refuse the grouped figures or the interventions' list.
class StatisticsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Both switches are read on each request, so a test can turn a refusal on and off while a page
    // is open.
    bool refuseFigures = false;
    bool refuseList = false;

protected:
    // An answer returned here is given in place of the backend's, while nullopt lets the request
    // through. Targets are matched by their beginning because a query may follow the path. The
    // figures are a POST to a procedure and the list is a GET on a table, so one can fail while
    // the other works.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        const Answer refused{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        if (refuseFigures && method == "POST" && target.startsWith("/rest/v1/rpc/company_statistics"))
            return refused;
        if (refuseList && method == "GET" && target.startsWith("/rest/v1/interventions"))
            return refused;
        return std::nullopt;
    }
};

using Key = std::tuple<int, int, QString>; // local year, month, technician ("" for none)

// The zeros matter: matchesRowByRow adds to entries that the map creates on first use.
struct Sums
{
    int count = 0;
    double hours = 0;
};

// The figures' groups keyed for comparison.
std::map<Key, Sums> groupsOf(const StatisticsAnswer &answer)
{
    // Work without a technician is keyed under an empty text, which cannot clash with a real user
    // id. A second group with the same key would replace the first and not add to it, so the
    // comparisons rely on the answer holding one group per key.
    std::map<Key, Sums> groups;
    for (const StatisticsAnswer::InterventionGroup &group : answer.interventions())
        groups[{group.year, group.month, group.technicianUserId.value_or(QString())}] = {group.count, group.hours()};
    return groups;
}

} // namespace

// The grouped figures against the rules they stand for, the period's list, and the statistics
// page on the offscreen platform against the local backend.
class StatisticsTest : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and not with the object, because starting it can throw and the
    // failure should be reported as a test failure. It is declared before the gateway that
    // forwards to it, so it is destroyed after it.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<StatisticsGateway> m_gateway;
    // Platform is handed plain pointers to the clock, the printing and the preferences. They must
    // live until cleanupTestCase takes them back.
    std::unique_ptr<FakeClock> m_clock;
    FakePrinting m_printing;
    FakePreferences m_preferences;
    // Owns the navigator, and through it the page. After a reset the plain pointers below are
    // stale until openWindow sets them again.
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // The fee is a decimal text in euros, and an empty one is stored as null, meaning a contract
    // without a fee. Booleans travel as text and are cast in the statement. Returns the new
    // customer's id.
    QString addCustomer(const QString &companyId, const QString &name, bool assistance = false, const QString &fee = {},
                        bool active = true)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                                 " has_assistance_contract, assistance_contract_annual_fee, active)"
                                 " values ($1::uuid, 'company', $2, $3::boolean, nullif($4, '')::numeric, $5::boolean)"
                                 " returning id::text as id"),
                  {companyId, name, assistance ? "true" : "false", fee, active ? "true" : "false"})
            .first()
            .value("id")
            .toString();
    }

    // Written as the database owner: every stamp as given. Empty texts are nulls.
    QString addIntervention(const QString &companyId, const QString &customerId, const QString &status,
                            const QString &technician, const QString &completedAt, const QString &startedAt = {},
                            const QString &workedHours = {}, const QString &scheduledAt = {},
                            const QString &work = QStringLiteral("Manutenzione"))
    {
        // The request is always received in 2020. If a date were taken from it in place of the
        // completion or the schedule, 2020 would turn up among the years, where procedure()
        // expects only 2023 and 2026. Note the order of the parameters: completion comes before
        // start.
        return m_backend
            ->sql(
                QStringLiteral("insert into public.interventions (company_id, customer_id, status, technician_user_id,"
                               " completed_at, started_at, worked_hours, scheduled_at, request_received_at,"
                               " work_performed, description) values ($1::uuid, $2::uuid, $3, nullif($4, '')::uuid,"
                               " nullif($5, '')::timestamptz, nullif($6, '')::timestamptz, nullif($7, '')::numeric,"
                               " nullif($8, '')::timestamptz, '2020-01-01T10:00:00Z', $9, 'Richiesta')"
                               " returning id::text as id"),
                {companyId, customerId, status, technician, completedAt, startedAt, workedHours, scheduledAt, work})
            .first()
            .value("id")
            .toString();
    }

    // An empty scheduledAt is stored as null, and the survey then counts on the day it was
    // created.
    void addSurvey(const QString &companyId, const QString &scheduledAt, const QString &createdAt)
    {
        m_backend->sql(
            QStringLiteral("insert into public.site_surveys (company_id, contact_name, scheduled_at, created_at)"
                           " values ($1::uuid, 'Contatto', nullif($2, '')::timestamptz, $3::timestamptz)"),
            {companyId, scheduledAt, createdAt});
    }

    // Inserts or updates, so a test can change the same member's rights several times. An update
    // touches only these two columns: can_view_site_surveys keeps the value it had.
    void setPermission(const QString &companyId, const QString &userId, bool viewInterventions, const QString &features)
    {
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_interventions, feature_permissions) values ($1::uuid, $2::uuid,"
                                      " $3::boolean, $4::jsonb) on conflict (company_id, user_id) do update set"
                                      " can_view_interventions = $3::boolean, feature_permissions = $4::jsonb"),
                       {companyId, userId, viewInterventions ? "true" : "false", features});
    }

    // Any exception counts as a refusal, a broken connection included. That is why procedure()
    // ends with a call that must succeed in the same way.
    static bool refused(BackendClient &client, const QString &companyId, const QString &zone)
    {
        try {
            awaitTask(StatisticsService(client).figures(companyId, zone));
        } catch (const std::exception &) {
            return true;
        }
        return false;
    }

    // Assigning m_window destroys the window before it, together with its page, so a test may call
    // this twice. The margins are zero so that the navigator gets the full width asked for, which
    // decides how the cards are laid out.
    void openWindow(int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
    }

    // Signs the app's shared client in as the given member and opens the page through the section
    // registry, as a section of that company. Returns null if the registry gives no statistics
    // page, so callers check the result before using it.
    StatisticsPage *openPage(const TestCompany &company, const TestMember &member, int width = 1100)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        openWindow(width);
        auto *page = qobject_cast<StatisticsPage *>(SectionRegistry::instance().create(
            QStringLiteral("statistics"), Company(company.id, company.name, member.role)));
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // The QTRY macros leave with a plain return, which does not compile in a function that
        // returns a pointer; the lambda gives them a void one. A timeout is recorded as a failure,
        // but the page is still returned. Both the load and the gate's answer are awaited, so
        // tests may read the gate's status at once.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->status(), 15000); }();
        return page;
    }

    // Reads the cells from top to bottom. Each cell of the column must have an item, since it is
    // used without a check.
    static QStringList column(QTableWidget *table, int c)
    {
        QStringList cells;
        for (int r = 0; r < table->rowCount(); ++r)
            cells.append(table->item(r, c)->text());
        return cells;
    }

private slots:
    void initTestCase()
    {
        // The zone is set before any client or date is created, and tzset makes the C library read
        // it again. Without it, local dates would depend on the machine that runs the tests.
        qputenv("TZ", kRome.toUtf8());
        tzset();
        // An exception must not leave a test slot, so it is turned into a failure here. QFAIL also
        // returns, which leaves the Platform untouched when the start did not succeed.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<StatisticsGateway>(m_backend->url());
            // July 2026, so the page opens on a year with work in it.
            m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2026, 7, 20), QTime(9, 0), Qt::UTC));
            // The app's own client is pointed at the gateway and not at the backend, so what the
            // page asks can be refused or held.
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        Platform::setClock(m_clock.get());
        Platform::setPrinting(&m_printing);
        Platform::setPreferences(&m_preferences);
    }

    void cleanupTestCase()
    {
        // Taken back while the fakes still exist, so that Platform is not left with pointers to
        // destroyed objects.
        Platform::setClock(nullptr);
        Platform::setPrinting(nullptr);
        Platform::setPreferences(nullptr);
    }

    void cleanup()
    {
        // Qt runs this after each test and each data row, failed ones too. The window goes first,
        // so no page is left to ask again once the refusals are lifted, and a test that stopped
        // halfway does not make the next one fail.
        m_window.reset();
        m_gateway->refuseFigures = false;
        m_gateway->refuseList = false;
    }

    // One table of an intervention's hours pins both places that reckon them: the backend's
    // grouped figures and the client's Intervention::effectiveWorkedHours (reports, cost preview).
    void workedHoursRule_data()
    {
        QTest::addColumn<QString>("worked"); // empty: none entered
        QTest::addColumn<QString>("started");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<double>("hours");
        // Hours entered by hand need no start.
        QTest::newRow("entered by hand") << "1.5" << "" << "2026-02-03T10:00:00Z" << 1.5;
        // An entered 0 differs from nothing entered: the two-hour span is ignored.
        QTest::newRow("entered 0 wins over the span") << "0" << "2026-02-03T08:00:00Z" << "2026-02-03T10:00:00Z" << 0.0;
        QTest::newRow("entered wins over a longer span") << "0.25" << "2026-02-03T08:00:00Z" << "2026-02-03T18:00:00Z"
                                                         << 0.25;
        // Both stamps are cut to the minute before subtracting. 08:00:59 becomes 08:00, so the
        // span is 120 minutes, although only 1 h 59 min 1 s have passed.
        QTest::newRow("two hours of whole minutes") << "" << "2026-02-03T08:00:59Z" << "2026-02-03T10:00:00Z" << 2.0;
        // Both stamps fall in minute 08:00, so 40 seconds give 0.
        QTest::newRow("seconds below a minute count nothing") << "" << "2026-02-03T08:00:10Z" << "2026-02-03T08:00:50Z"
                                                              << 0.0;
        // One second apart, but 08:00 and 08:01 once cut, so it counts as one minute, 1/60 of an
        // hour.
        QTest::newRow("across a minute's edge") << "" << "2026-02-03T08:00:59Z" << "2026-02-03T08:01:00Z" << 1.0 / 60;
        // A negative span is held at 0 and takes nothing away from a total.
        QTest::newRow("completed before it started") << "" << "2026-02-03T10:00:00Z" << "2026-02-03T09:00:00Z" << 0.0;
        QTest::newRow("no start") << "" << "" << "2026-02-03T10:00:00Z" << 0.0;
    }

    void workedHoursRule()
    {
        QFETCH(QString, worked);
        QFETCH(QString, started);
        QFETCH(QString, completed);
        QFETCH(double, hours);
        // A new company for each row keeps the two size checks at exactly one intervention and one
        // group.
        const TestCompany company = m_backend->createCompany();
        addIntervention(company.id, addCustomer(company.id, QStringLiteral("Alfa")), "closed",
                        company.technician.user.id, completed, started, worked);
        const QList<Intervention> read =
            awaitTask(InterventionService(*company.owner.client).getInterventions(company.id));
        QCOMPARE(read.size(), 1);
        // A fixed tolerance is used because QCOMPARE compares doubles relative to their size,
        // which leaves no margin at all when 0 is expected. The message shows the value that was
        // found.
        QVERIFY2(qAbs(read.first().effectiveWorkedHours() - hours) < 1e-9,
                 qPrintable(QString::number(read.first().effectiveWorkedHours())));
        // The same row read as a group: here the backend has done the reckoning, and the result
        // must match the client's.
        const StatisticsAnswer answer = awaitTask(StatisticsService(*company.owner.client).figures(company.id, kRome));
        QCOMPARE(answer.interventions().size(), 1);
        QVERIFY2(qAbs(answer.interventions().first().hours() - hours) < 1e-9,
                 qPrintable(QString::number(answer.interventions().first().hours())));
    }

    // Local dates, the hours' rules, what counts where, whose rows, and who may ask.
    void procedure()
    {
        const TestCompany company = m_backend->createCompany();
        // Alfa and Beta make the 2 contracts expected below, Beta the 1 without a fee, and Alfa's
        // 1200.50 the 120050 cents. Gamma would add 9900 cents if inactive customers counted, and
        // Delta has no contract.
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"), true, QStringLiteral("1200.50"));
        addCustomer(company.id, QStringLiteral("Beta"), true);
        addCustomer(company.id, QStringLiteral("Gamma"), true, QStringLiteral("99"), false); // not active
        addCustomer(company.id, QStringLiteral("Delta"));
        const QString tech = company.technician.user.id;
        // 00:30 in Rome on 1 January: January of the new year; 90 minutes from start to completion.
        addIntervention(company.id, alfa, "closed", tech, "2025-12-31T23:30:00Z", "2025-12-31T22:00:40Z");
        // 0 hours by hand win over the span.
        addIntervention(company.id, alfa, "awaiting_validation", tech, "2026-01-10T12:00:00Z", "2026-01-10T10:00:00Z",
                        "0");
        // Completed before it started: no hours; no technician.
        addIntervention(company.id, alfa, "closed", "", "2026-01-11T08:00:00Z", "2026-01-11T09:00:00Z");
        // Not done: only its year.
        addIntervention(company.id, alfa, "in_progress", tech, "", "", "", "2023-05-01T08:00:00Z");
        // Without a schedule the creation date counts: February 2024.
        addSurvey(company.id, "", "2024-02-10T12:00:00Z");
        // Summer time began that same day, so 22:30 UTC is 00:30 on 1 April. With the winter
        // offset it would still be 31 March. The creation date in January must not be used.
        addSurvey(company.id, "2024-03-31T22:30:00Z", "2024-01-01T12:00:00Z"); // April in Rome

        // A second company with a customer, an intervention and a survey in January 2026. If its
        // rows leaked in, the groups, the surveys and the assistance sum below would all differ.
        const TestCompany other = m_backend->createCompany();
        addIntervention(other.id, addCustomer(other.id, QStringLiteral("Altro"), true, QStringLiteral("10")), "closed",
                        other.technician.user.id, "2026-01-05T08:00:00Z");
        addSurvey(other.id, "2026-01-05T08:00:00Z", "2026-01-05T08:00:00Z");

        const StatisticsAnswer answer = awaitTask(StatisticsService(*company.owner.client).figures(company.id, kRome));
        const std::map<Key, Sums> groups = groupsOf(answer);
        // One group for the technician and one for the work without anybody. The unfinished
        // intervention forms no group.
        QCOMPARE(groups.size(), std::size_t(2));
        QCOMPARE(groups.at({2026, 1, tech}).count, 2);
        // 1.5 hours from the first intervention and the entered 0 from the second.
        QCOMPARE(groups.at({2026, 1, tech}).hours, 1.5);
        QCOMPARE(groups.at({2026, 1, QString()}).count, 1);
        QCOMPARE(groups.at({2026, 1, QString()}).hours, 0.0);
        // The unfinished intervention adds 2023 through its schedule. Years come in ascending
        // order.
        QCOMPARE(answer.interventionYears(), (QList<int>{2023, 2026}));
        QCOMPARE(answer.surveys(), (QList<StatisticsAnswer::SurveyGroup>{{2024, 2, 1}, {2024, 4, 1}}));
        QCOMPARE(answer.assistance(), (StatisticsAnswer::Assistance{2, 1, 120050}));

        // Statistics without interventions and surveys (a technician's defaults): none of either.
        setPermission(company.id, tech, false, QStringLiteral("{\"statistics.view\": true}"));
        const StatisticsAnswer neither =
            awaitTask(StatisticsService(*company.technician.client).figures(company.id, kRome));
        QVERIFY(neither.interventions().isEmpty());
        QVERIFY(neither.interventionYears().isEmpty());
        QVERIFY(neither.surveys().isEmpty());
        // With the surveys' right: the surveys, none of the interventions.
        m_backend->sql(QStringLiteral("update public.company_member_permissions set can_view_site_surveys = true"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, tech});
        const StatisticsAnswer surveysOnly =
            awaitTask(StatisticsService(*company.technician.client).figures(company.id, kRome));
        QVERIFY(surveysOnly.interventions().isEmpty());
        QVERIFY(surveysOnly.interventionYears().isEmpty());
        // Each survey has its own month, so two surveys make two groups.
        QCOMPARE(surveysOnly.surveys().size(), 2);

        // Refused: without the right, from a device the company has not approved, an unknown zone.
        setPermission(company.id, tech, true, QStringLiteral("{\"statistics.view\": false}"));
        // The right to see interventions is on here, so the refusal comes from the missing
        // statistics right.
        QVERIFY(refused(*company.technician.client, company.id, kRome));
        auto unapproved = m_backend->newClient();
        // An admin of the company, so only the device can be the cause of the refusal.
        m_backend->signIn(*unapproved, company.admin.user.email, company.admin.user.password, TestDevice::None);
        QVERIFY(refused(*unapproved, company.id, kRome));
        QVERIFY(refused(*company.owner.client, company.id, QStringLiteral("Mars/Olympus")));
        // Being an owner counts only in one's own company.
        QVERIFY(refused(*company.owner.client, other.id, kRome));
        // The same helper with an accepted zone: it shows that the refusals above are not just
        // calls that cannot work.
        QVERIFY(!refused(*company.owner.client, company.id, QStringLiteral("UTC")));
    }

    // 300 random interventions: the groups equal what the rules give over every row of the
    // interventions' own read, and the period's list is exactly the rows those rules show.
    void matchesRowByRow()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customer = addCustomer(company.id, QStringLiteral("Alfa"));
        // Two people and nobody, so that a month can hold several groups, one of them without a
        // technician.
        const QStringList technicians{company.technician.user.id, company.admin.user.id, QString()};
        const QStringList statuses{"closed", "awaiting_validation", "in_progress", "scheduled", "cancelled"};
        // A fixed seed makes each run of the same build draw the same rows, so a mismatch can be
        // reproduced.
        QRandomGenerator random(73);
        QJsonArray rows;
        // Gives a UTC stamp as JSON text, or null when the value is to be missing.
        const auto stamp = [&](bool present) -> QJsonValue {
            if (!present)
                return QJsonValue::Null;
            // 2024 to 2026, often right around a local midnight that starts a month.
            const QDateTime base(QDate(2024 + random.bounded(3), 1 + random.bounded(12), 1), QTime(0, 0), Qt::UTC);
            // One stamp in four falls within two hours of midnight UTC on the first of a month.
            // That range takes in 22:00 and 23:00 UTC, where a month starts in Rome in summer and
            // in winter. The others stay within the first 27 days, clear of the month's end.
            const qint64 offset = random.bounded(4) == 0 ? random.bounded(-7200, 7200) : random.bounded(0, 27 * 86400);
            return base.addSecs(offset).toString(Qt::ISODate);
        };
        for (int i = 0; i < 300; ++i) {
            // About two in three are completed, whatever the status drawn below, so status and
            // stamp also disagree at times.
            const QJsonValue completed = stamp(random.bounded(3) > 0);
            QJsonValue started = QJsonValue::Null;
            // The minus sign turns the range round: a draw of 3600 puts the start an hour before
            // the completion, and -600 puts it ten minutes after, a negative span. The extra
            // milliseconds test the cut to whole minutes.
            if (completed.isString() && random.bounded(2))
                started = QDateTime::fromString(completed.toString(), Qt::ISODate)
                              .addSecs(-random.bounded(-600, 5 * 3600))
                              .addMSecs(random.bounded(999))
                              .toString(Qt::ISODateWithMs);
            // A quarter of the rows get an entered 0, a quarter 0 to 9.75 hours in steps of 0.25,
            // and half none, so that their hours come from the span.
            const int hoursKind = random.bounded(4);
            const QString who = technicians.at(random.bounded(int(technicians.size())));
            rows.append(QJsonObject{
                {"status", statuses.at(random.bounded(int(statuses.size())))},
                {"technician_user_id", who.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(who)},
                {"completed_at", completed},
                {"technician_completed_at", stamp(random.bounded(4) == 0)},
                {"scheduled_at", stamp(random.bounded(2) == 0)},
                {"request_received_at", stamp(random.bounded(2) == 0)},
                {"started_at", started},
                {"worked_hours", hoursKind == 0   ? QJsonValue(0)
                                 : hoursKind == 1 ? QJsonValue(random.bounded(40) / 4.0)
                                                  : QJsonValue(QJsonValue::Null)},
            });
        }
        // The rows go in with a single statement, unpacked from one JSON parameter. All get the
        // same created_at, which is the one stamp left when the others were all drawn as null.
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status,"
                                      " technician_user_id, completed_at, technician_completed_at, scheduled_at,"
                                      " request_received_at, started_at, worked_hours, created_at)"
                                      " select $1::uuid, $2::uuid, r.status, r.technician_user_id, r.completed_at,"
                                      " r.technician_completed_at, r.scheduled_at, r.request_received_at, r.started_at,"
                                      " r.worked_hours, '2025-06-15T12:00:00Z'"
                                      " from jsonb_to_recordset($3::jsonb) as r(status text, technician_user_id uuid,"
                                      " completed_at timestamptz, technician_completed_at timestamptz,"
                                      " scheduled_at timestamptz, request_received_at timestamptz,"
                                      " started_at timestamptz, worked_hours numeric)"),
                       {company.id, customer, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});

        const QList<Intervention> all =
            awaitTask(InterventionService(*company.owner.client).getInterventions(company.id));
        // A read cut short would make the expected sums too small, so the full number is checked
        // first.
        QCOMPARE(all.size(), 300);
        const QTimeZone rome(kRome.toUtf8());
        std::map<Key, Sums> expected;
        QSet<int> years;
        for (const Intervention &intervention : all) {
            // The client's own rule gives the date, and the zone is applied before year and month
            // are taken. Near midnight the UTC date could name another month.
            const QDate local = StatisticsFigures::interventionDate(intervention).toTimeZone(rome).date();
            // Years are collected before the completion check, because unfinished work counts for
            // the list of years too.
            years.insert(local.year());
            if (!intervention.isTechnicallyCompleted())
                continue;
            Sums &sums = expected[{local.year(), local.month(), intervention.technicianUserId().value_or(QString())}];
            sums.count += 1;
            sums.hours += intervention.effectiveWorkedHours();
        }
        const StatisticsAnswer answer = awaitTask(StatisticsService(*company.owner.client).figures(company.id, kRome));
        const std::map<Key, Sums> groups = groupsOf(answer);
        // Equal sizes, together with the lookup of each expected key below, show that both sides
        // hold the same keys.
        QCOMPARE(groups.size(), expected.size());
        for (const auto &[key, sums] : expected) {
            // at() throws for a missing key, so its presence is checked first.
            QVERIFY(groups.count(key));
            QCOMPARE(groups.at(key).count, sums.count);
            // Sums of sixtieths can differ in their last digits with the order of adding, hence
            // the tolerance.
            QVERIFY2(qAbs(groups.at(key).hours - sums.hours) < 1e-9, qPrintable(QString::number(sums.hours)));
        }
        // A QSet has no order of its own, while the answer gives its years ascending.
        QList<int> sortedYears(years.cbegin(), years.cend());
        std::sort(sortedYears.begin(), sortedYears.end());
        QCOMPARE(answer.interventionYears(), sortedYears);

        // The list of a period: the rows the rules show, in the interventions' own order.
        for (const auto &[year, month, technician] : {std::tuple<int, int, QString>{2025, 0, QString()},
                                                      {2026, 1, QString()},
                                                      {2025, 0, company.technician.user.id}}) {
            // The three cases are a whole year, one month, and a whole year for one technician.
            // The bounds are computed by the client and sent with the query, so a mistake in
            // either would show as a wrong row at an edge.
            const auto [from, to] = StatisticsFigures::periodBounds(year, month, rome);
            const std::optional<QString> who = technician.isEmpty() ? std::nullopt : std::optional<QString>(technician);
            QStringList shown;
            for (const Intervention &intervention :
                 awaitTask(StatisticsService(*company.owner.client).interventions(company.id, from, to, who)))
                shown.append(intervention.id());
            // Filtered from the full read, so these ids keep its order and the comparison below
            // checks the sequence too.
            QStringList visible;
            for (const Intervention &intervention : all) {
                const QDate local = StatisticsFigures::interventionDate(intervention).toTimeZone(rome).date();
                if (intervention.isTechnicallyCompleted() && local.year() == year
                    && (month == 0 || local.month() == month) && (!who || intervention.technicianUserId() == who))
                    visible.append(intervention.id());
            }
            // Two empty lists would be equal and prove nothing.
            QVERIFY(!visible.isEmpty());
            QCOMPARE(shown, visible);
        }
    }

    void kpiColumns_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // Each limit is tested on both sides: one column below 560, two from 560 to 999, four from
        // 1000 on.
        QTest::newRow("559") << 559 << 1;
        QTest::newRow("560") << 560 << 2;
        QTest::newRow("999") << 999 << 2;
        QTest::newRow("1000") << 1000 << 4;
    }

    void kpiColumns()
    {
        QFETCH(int, width);
        QFETCH(int, columns);
        QCOMPARE(StatisticsPage::kpiColumns(width), columns);
    }

    // The page: the cards, the filters, the tables, the list, the density, the worklog and the print.
    void page()
    {
        const TestCompany company = m_backend->createCompany();
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"), true, QStringLiteral("1200.50"));
        const QString tech = company.technician.user.id;
        // Two hours by hand, completed on 2 July, planned for the 1st.
        const QString july1 = addIntervention(company.id, alfa, "closed", tech, "2026-07-02T08:00:00Z", "", "2",
                                              "2026-07-01T08:00:00Z", "Sostituzione batteria");
        // No entered hours and no technician: 06:30 to 08:00 gives 1.5 hours. It is awaiting
        // validation and still counts as done.
        const QString july2 = addIntervention(company.id, alfa, "awaiting_validation", "", "2026-07-03T08:00:00Z",
                                              "2026-07-03T06:30:00Z", "", "2026-07-05T08:00:00Z", "Taratura");
        // Completed in March, so it counts in the year's figures but drops out when July is
        // chosen.
        addIntervention(company.id, alfa, "closed", tech, "2026-03-02T08:00:00Z", "", "1", "", "Verifica");
        addIntervention(company.id, alfa, "closed", tech, "2025-05-02T08:00:00Z", "", "3");
        addSurvey(company.id, "2026-07-10T08:00:00Z", "2026-07-01T08:00:00Z");
        // A monthly 100 is 1,200 a year. The second contract has no fee: it counts as active but
        // adds nothing to the value.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status, fee,"
                                      " billing_period) values ($1::uuid, $2::uuid, 'active', 100, 'mensile'),"
                                      " ($1::uuid, $2::uuid, 'active', null, 'mensile')"),
                       {company.id, alfa});

        StatisticsPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QVERIFY(page->gate()->isBodyShown());
        QVERIFY(!page->error());
        // No filter card until the toggle; the whole current year, all technicians.
        QVERIFY(!page->filterCard()->isVisible());
        // The card's visibility is waited for, as the toggle need not take effect at once.
        page->toggleFilters();
        QTRY_VERIFY(page->filterCard()->isVisible());
        QCOMPARE(page->yearField()->currentText(), QStringLiteral("2026"));
        QCOMPARE(page->monthField()->currentText(), QStringLiteral("Tutto l’anno"));
        QCOMPARE(page->technicianField()->currentText(), QStringLiteral("Tutti i tecnici"));

        QStringList kpis;
        for (Text *value : page->kpiValues())
            kpis.append(value->text());
        // In 2026 there are 3 interventions, 1 survey, 2 + 1.5 + 1 = 4.5 hours and 1 technician,
        // since the work without anybody involves no one.
        QCOMPARE(kpis, (QStringList{"3", "1", "4,50", "1"}));
        // The KPI cards follow the window: four in a row when wide, one under the other when narrow.
        m_window->resize(1400, 900);
        // Waited for, because the new layout comes with the events that follow a resize.
        QTRY_COMPARE(page->kpiColumnCount(), 4);
        m_window->resize(520, 900);
        QTRY_COMPARE(page->kpiColumnCount(), 1);
        m_window->resize(1100, 900);
        QCOMPARE(page->rentalValueText()->text(), QStringLiteral("€ 1.200,00"));
        QCOMPARE(page->rentalCountText()->text(), QStringLiteral("2 noleggi attivi · 1 senza canone inserito"));
        QCOMPARE(column(page->yearTable(), 0), (QStringList{"2026", "2025"}));
        QCOMPARE(column(page->yearTable(), 3), (QStringList{"4,50", "3,00"}));
        QCOMPARE(page->monthlyHeading()->text(), QStringLiteral("Interventi per mese • 2026"));
        // Months are indexed from 0, so 6 is July.
        QCOMPARE(page->monthCounts().at(6)->text(), QStringLiteral("2"));

        // The list by statistics date, newest first; the printout in the read's order.
        QTRY_COMPARE(page->shownInterventions().size(), 3);
        QStringList shown;
        // The ids are compared and not the whole objects; the first two places are enough to show
        // the order.
        for (const Intervention &intervention : page->shownInterventions())
            shown.append(intervention.id());
        QCOMPARE(shown.mid(0, 2), (QStringList{july2, july1}));

        // Rows per entry: 1 shows customer and hours only, 3 two detail lines.
        CardListView *list = page->list();
        page->setRowsPerItem(1);
        QTRY_VERIFY(list->findChild<QLabel *>(QStringLiteral("statisticsEntryCustomer")));
        // At one row the detail line may be missing or merely hidden; both pass.
        QVERIFY(!list->findChild<QWidget *>(QStringLiteral("statisticsEntryLine1"))
                || !list->findChild<QWidget *>(QStringLiteral("statisticsEntryLine1"))->isVisible());
        page->setRowsPerItem(3);
        QTRY_VERIFY(list->findChild<QWidget *>(QStringLiteral("statisticsEntryLine2"))
                    && list->findChild<QWidget *>(QStringLiteral("statisticsEntryLine2"))->isVisible());

        // July: the KPIs narrow, the months do not; the list is read again for July.
        page->setMonth(7);
        // Compared without waiting: the figures for July come from the groups already held, and
        // only the list needs a new read.
        QCOMPARE(page->kpiValues().at(0)->text(), QStringLiteral("2"));
        QCOMPARE(page->monthCounts().at(2)->text(), QStringLiteral("1"));
        // Until this read is over, interventions() may still hold the whole year.
        QTRY_VERIFY(!page->isPeriodLoading());
        QCOMPARE(page->interventions().size(), 2);
        QCOMPARE(page->interventions().first().id(), july2); // planned 5 July, newest first

        const QList<SectionPrintTable> tables = page->printTables();
        QStringList titles;
        // The title is optional and is read unchecked, so each printed table has to have one.
        for (const SectionPrintTable &table : tables)
            titles.append(*table.title());
        QCOMPARE(titles,
                 (QStringList{"Contratti e noleggi", "Riepilogo tecnici", "Confronto anni", "Dettaglio interventi"}));
        // The assistance value keeps its cents and is separate from the rentals' value.
        QCOMPARE(tables.at(0).rows().at(1), (QStringList{"Valore annuo assistenza", "€ 1.200,50"}));
        QVERIFY(tables.at(1).subtitle()->startsWith(QStringLiteral("Periodo: Luglio 2026. Interventi: 2;")));
        QCOMPARE(tables.at(3).rows().size(), 2);
        // Columns 2, 3 and 4 are the customer, the work done and the hours. Row 0 is july2, with
        // its hours from the span.
        QCOMPARE(tables.at(3).rows().at(0).at(2), QStringLiteral("Alfa"));
        QCOMPARE(tables.at(3).rows().at(0).at(3), QStringLiteral("Taratura"));
        QCOMPARE(tables.at(3).rows().at(0).at(4), QStringLiteral("1,50"));
        // One width for each of the five columns, with the widest for the work done.
        QCOMPARE(*tables.at(3).widths(), (QList<double>{1.2, 2.0, 2.0, 4.0, 0.8}));
        // Counted beforehand, because the fake printing is shared and may hold jobs of earlier
        // tests.
        const int jobs = int(m_printing.jobs.size());
        awaitTask(page->print());
        QCOMPARE(int(m_printing.jobs.size()), jobs + 1);
        // The text is read back from the PDF itself, so this also covers the rendering and not
        // only the tables handed to it.
        const QString printed = pdf_tools::text(m_printing.jobs.last().pdf);
        QVERIFY(printed.contains(QStringLiteral("Statistiche operative")));
        QVERIFY(printed.contains(QStringLiteral("Dettaglio interventi")));
        QVERIFY(printed.contains(QStringLiteral("Periodo: Luglio 2026")));

        // A row of the comparison: that year, the whole year.
        const int earlier = int(column(page->yearTable(), 0).indexOf(QStringLiteral("2025")));
        // Item views take mouse events on their viewport, and visualRect gives its position in the
        // viewport's coordinates.
        QTest::mouseClick(page->yearTable()->viewport(), Qt::LeftButton, {},
                          page->yearTable()->visualRect(page->yearTable()->model()->index(earlier, 0)).center());
        QCOMPARE(page->filters().year, 2025);
        // July was chosen before the click; it is reset, and both fields must follow the filters.
        QCOMPARE(page->filters().month, 0);
        QCOMPARE(page->yearField()->currentText(), QStringLiteral("2025"));
        QCOMPARE(page->monthField()->currentText(), QStringLiteral("Tutto l’anno"));
        QTRY_COMPARE(page->shownInterventions().size(), 1);

        // One technician: one row at most, and the comparison his.
        page->setYear(2026);
        page->setTechnician(tech);
        QCOMPARE(page->technicianTable()->rowCount(), 1);
        // He has July and March in 2026 and one in 2025. The July work without a technician is
        // left out.
        QCOMPARE(column(page->yearTable(), 1), (QStringList{"2", "1"}));

        // "Foglio di lavoro / ore" opens the work sheet above the page.
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            if (entry.label == QLatin1String("Foglio di lavoro / ore"))
                entry.onSelected(); // completes when the work sheet closes
        // The action is started and not awaited, as it ends only with the work sheet. If no entry
        // had that label, nothing would open and this wait would fail.
        QTRY_VERIFY(m_navigator->findChild<ActivityWorklogPage *>());
    }

    // A technician who may not see rental contracts would count none of them: his statistics
    // leave the rentals out (card and printout) and do not read them; the company's own figures stay.
    void rentalsOnlyWithTheirRight()
    {
        const TestCompany company = m_backend->createCompany();
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"), true, QStringLiteral("300"));
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status, fee,"
                                      " billing_period) values ($1::uuid, $2::uuid, 'active', 100, 'mensile'),"
                                      " ($1::uuid, $2::uuid, 'active', 50, 'mensile')"),
                       {company.id, alfa});
        // Gives the statistics and interventions rights and says nothing of rentals, the one right
        // this test is about.
        setPermission(company.id, company.technician.user.id, true, QStringLiteral("{\"statistics.view\": true}"));
        m_backend->restCalls(company.technician.user.id, true);
        StatisticsPage *page = openPage(company, company.technician);
        QVERIFY(page);
        QVERIFY(page->gate()->isBodyShown());
        QVERIFY(!page->error());
        QVERIFY(!page->showsRentals());
        // The card is built in either case and only hidden, so it can be looked up and checked.
        QVERIFY(!page->findChild<QFrame *>(QStringLiteral("statisticsRentalCard"))->isVisible());
        // Hiding the card is not enough: the page must not have asked for the contracts either.
        QCOMPARE(m_backend->restCalls(company.technician.user.id).value(QStringLiteral("GET rental_contracts")), 0);
        QStringList contracts;
        const QList<SectionPrintTable> tables = page->printTables(); // the loop reads into it
        for (const QStringList &row : tables.first().rows())
            contracts.append(row.first());
        // The three rental rows are gone from the printed table, which leaves those on assistance.
        QCOMPARE(contracts,
                 (QStringList{"Contratti di assistenza", "Valore annuo assistenza", "Assistenza senza canone"}));

        // Opens a second window in place of the first. The technician's page is destroyed with it,
        // and the pointer moves to the new one.
        page = openPage(company, company.owner);
        QVERIFY(page);
        QVERIFY(page->showsRentals());
        QVERIFY(page->findChild<QFrame *>(QStringLiteral("statisticsRentalCard"))->isVisible());
        QCOMPARE(page->rentalCountText()->text(), QStringLiteral("2 noleggi attivi · 0 senza canone inserito"));
        // Three rows on assistance and three on rentals.
        QCOMPARE(page->printTables().first().rows().size(), 6);
    }

    // Every page of active rentals counts.
    void thousandRentals()
    {
        const TestCompany company = m_backend->createCompany();
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"));
        // One statement creates all the contracts, which keeps the test quick.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status, fee,"
                                      " billing_period) select $1::uuid, $2::uuid, 'active', 10, 'annuale'"
                                      " from generate_series(1, 1000)"),
                       {company.id, alfa});
        const RentalRevenueSummary rentals = awaitTask(StatisticsService(*company.owner.client).rentals(company.id));
        // A read that stopped after a first page would count fewer. 1,000 contracts at 10 a year
        // are 10,000, or 1,000,000 cents.
        QCOMPARE(rentals.activeCount(), 1000);
        QCOMPARE(rentals.annualCents(), qint64(1000000));
    }

    // A failed load says so with "Riprova" and keeps the figures it had; a failed period read
    // shows its own "Riprova" inside the list.
    void failures()
    {
        const TestCompany company = m_backend->createCompany();
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"));
        addIntervention(company.id, alfa, "closed", "", "2026-07-02T08:00:00Z", "", "2");
        StatisticsPage *page = openPage(company, company.owner);
        QVERIFY(page);
        // Fixes the starting point: the checks after the failure compare with this figure.
        QCOMPARE(page->figures()->interventionCount(), 1);

        m_gateway->refuseFigures = true;
        // The load must end normally although the backend refused: the failure is kept on the
        // page, and an exception here would fail the test.
        awaitTask(page->load());
        QVERIFY(page->error());
        auto *retry = page->findChild<QPushButton *>(QStringLiteral("statisticsRetry"));
        QVERIFY(retry && retry->isVisible());
        // Still the figure of the first load, not zero.
        QCOMPARE(page->figures()->interventionCount(), 1);

        // Lifted before the click, so that the retry reaches the backend.
        m_gateway->refuseFigures = false;
        retry->click();
        // Both conditions are needed: the error shows that the retry succeeded, and the loading
        // flag that it is over.
        QTRY_VERIFY(!page->isLoading() && !page->error());

        // Only the list is refused now, so the figures stay in order and the error belongs to the
        // period alone.
        m_gateway->refuseList = true;
        page->setMonth(7);
        QTRY_VERIFY(page->periodErrorView()->isVisible());
        QCOMPARE(page->kpiValues().at(0)->text(), QStringLiteral("1")); // from memory
        m_gateway->refuseList = false;
        // This button repeats the period's read, and July's one row appears once it succeeds.
        page->periodErrorView()->retryButton()->click();
        QTRY_VERIFY(!page->periodErrorView()->isVisible() && !page->isPeriodLoading());
        QCOMPARE(page->shownInterventions().size(), 1);
    }

    void latePeriodRead_data()
    {
        QTest::addColumn<QString>("after");
        // Each row names what happens between the held read and its late answer.
        QTest::newRow("a later period") << "period";
        QTest::newRow("a whole load") << "load";
        QTest::newRow("the page closed") << "close";
    }

    // A period read answered late, after what came later or after the page closed, changes nothing.
    void latePeriodRead()
    {
        QFETCH(QString, after);
        const TestCompany company = m_backend->createCompany();
        const QString alfa = addCustomer(company.id, QStringLiteral("Alfa"));
        const QString july = addIntervention(company.id, alfa, "closed", "", "2026-07-02T08:00:00Z", "", "2");
        const QString march = addIntervention(company.id, alfa, "closed", "", "2026-03-02T08:00:00Z", "", "1");
        StatisticsPage *page = openPage(company, company.owner);
        QVERIFY(page);
        // Becomes null when the page is destroyed, which a plain pointer would not show.
        const QPointer<StatisticsPage> alive(page);

        // The whole year's read: its answer is made now, with July and March, then held back.
        m_gateway->holdUntilReleased("GET", "/rest/v1/interventions");
        // The task is kept and not awaited, since it cannot end before the release.
        auto stale = page->loadPeriod();
        // Waits until the answer is being held, so it is certain to have been made before the next
        // insert.
        QTRY_COMPARE(m_gateway->heldCount(), 1);
        // Missing from the held answer. If the late answer were taken over, this row would vanish
        // from the list.
        const QString added = addIntervention(company.id, alfa, "closed", "", "2026-07-09T08:00:00Z", "", "1");
        // A target that nobody asks for takes the place of the held one; the answer already held
        // stays where it is.
        m_gateway->holdUntilReleased("GET", "/nothing"); // what follows is answered at once
        QStringList expected;
        if (after == QLatin1String("period")) {
            page->setMonth(7);
            QTRY_VERIFY(!page->isPeriodLoading());
            // July's own read sees the row added later and leaves March out, so it differs from
            // the late answer in two ways.
            expected = QStringList{july, added};
        } else if (after == QLatin1String("load")) {
            awaitTask(page->load());
            QVERIFY(!page->error());
            // The late answer covers the same period, so only the added row tells the two apart.
            expected = QStringList{july, march, added};
        } else {
            // The page goes with its window while its read is still waiting for an answer.
            m_window.reset();
            QVERIFY(!alive);
        }
        m_gateway->release();
        // The read must finish even without its page. Awaiting it also makes sure that the late
        // answer has been dealt with before the list is compared.
        awaitTask(std::move(stale));
        if (after == QLatin1String("close"))
            return; // the late answer met no page, and nothing crashed
        QVERIFY(alive);
        QStringList shown;
        for (const Intervention &intervention : page->shownInterventions())
            shown.append(intervention.id());
        // The order is not the point here, and ids have no useful one, so both lists are sorted
        // alike.
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        // The late answer must not leave the page waiting either.
        QVERIFY(!page->isPeriodLoading());
    }

    // Without "statistics.view" the gate says so, and the page has asked all the same.
    void gateDenial()
    {
        const TestCompany company = m_backend->createCompany();
        // The interventions right stays on, so only the statistics right can close the gate.
        setPermission(company.id, company.technician.user.id, true, QStringLiteral("{\"statistics.view\": false}"));
        m_backend->restCalls(company.technician.user.id, true);
        StatisticsPage *page = openPage(company, company.technician);
        QVERIFY(page);
        // The status is optional, and openPage has waited for it to be set.
        QCOMPARE(*page->gate()->status(), MemberAccessStatus::denied);
        QVERIFY(!page->gate()->isBodyShown());
        // The page does not wait for the gate before it asks for its figures.
        QVERIFY(m_backend->restCalls(company.technician.user.id).value(QStringLiteral("POST rpc/company_statistics"))
                > 0);
        QVERIFY(page->error()); // the backend refused the figures too
    }

    // The tables' figure columns are as wide as their headers in a long language.
    void headersWholeInGerman()
    {
        // The scope points to the controller, so the controller is declared first and outlives it.
        // Both stand before the page is opened, because the headers take their language when they
        // are built.
        AppLocaleController locale(QStringLiteral("de"));
        AppLocaleScope scope(&locale);
        const TestCompany company = m_backend->createCompany();
        StatisticsPage *page = openPage(company, company.owner);
        QVERIFY(page);
        const QList<QTableWidget *> tables = page->findChildren<QTableWidget *>();
        // Without a table the loop below would check nothing and still pass.
        QVERIFY(!tables.isEmpty());
        // Set once a known German header is met. Otherwise shorter texts in another language could
        // pass the width check.
        bool german = false;
        for (QTableWidget *table : tables) {
            QHeaderView *header = table->horizontalHeader();
            // Starts at 1, as the first column holds the row's name or year and not a figure.
            for (int c = 1; c < table->columnCount(); ++c) {
                const QString label = table->horizontalHeaderItem(c)->text();
                german = german || label == QStringLiteral("Besichtigungen");
                // The hint is the width the header needs to show its label whole. The company is
                // empty, so no long cell can have widened a column by chance.
                QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c),
                         qPrintable(label + QStringLiteral(" is cut")));
            }
        }
        QVERIFY(german);
    }
};

// Needed for the same reason as in the figures test: the Q_OBJECT class is local to this .cpp, so
// its moc output is included at the end.
MORVANE_TEST_MAIN(StatisticsTest)
#include "statistics_test.moc"
