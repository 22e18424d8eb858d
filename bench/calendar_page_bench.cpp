// The planning calendar over 20,000 interventions, 2,000 site surveys and 1,000 shared
// appointments (or as many interventions as asked): time from open to the week shown against the
// client reading the same three lists, then a filter toggle and a period step in the week, month
// and agenda views. Client and page alternate, each run in a fresh process.
// Every run must read all three lists and every step must change what the page shows; otherwise
// the run, and with it the bench, fails.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   calendar_page_bench [interventions] [pairs]
#include "bench_checks.h"
#include "bench_child.h"
#include "paired_timing.h"
#include "perf_window.h"
#include "thread_time.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/calendar/calendar_schedule.h"
#include "pages/calendar/calendar_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/interventions/intervention_service.h"
#include "services/site_surveys/site_survey_service.h"
#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace calendar_page_bench {

namespace {

// Runs in two roles from one executable. Started normally, it launches itself once per mode and
// round with --measure, parses the line each child prints and sums up the figures by view and by
// kind of step. Started with --measure, it creates and seeds a company, signs in, opens a window,
// and only then starts the clock for either the three service reads or the page. The printed line
// is the contract between the two roles: milliseconds, rows, then twelve step tokens from the
// page, in the order the parent indexes them.
constexpr int kCustomers = 2000;
constexpr int kSurveys = 2000;
// The page must still show a card while the interventions are hidden, so surveys and appointments
// have to be dense enough to reach each period the steps visit.
constexpr int kAppointments = 1000;
constexpr int kDefaultRounds = 5;
constexpr int kSteps = 12; // four in each of the three views

// Planned around today, so that the week shown holds a share of each list.
void seed(TestBackend &backend, const TestCompany &company, int interventions)
{
    backend.sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, address, city)"
                               " select $1::uuid, 'company', 'Impresa ' || i, 'Via Roma ' || i, 'Torino'"
                               " from generate_series(1, $2::int) as i"),
                {company.id, QString::number(kCustomers)});
    // Customers are numbered from 0, so s % 2000 finds one for each intervention: s = 2000 goes to
    // customer 0, and 20,000 interventions give each customer ten. The status comes from a 1-based
    // array, and s % 6 = 0 picks awaiting_schedule, the same rows that get no date. For s = 7 the
    // status is scheduled, 353 days ago plus 7 hours.
    backend.sql(QStringLiteral(
                    "with c as (select id, row_number() over (order by id) - 1 as n from public.customers"
                    "   where company_id = $1::uuid)"
                    " insert into public.interventions (company_id, customer_id, status, request_received_at,"
                    " scheduled_at, description)"
                    " select $1::uuid, c.id,"
                    " (array['awaiting_schedule','scheduled','in_progress','awaiting_validation','closed','cancelled'])"
                    "[1 + s % 6], now() - interval '30 days',"
                    " case when s % 6 = 0 then null else now() + ((s % 720) - 360) * interval '1 day'"
                    " + (s % 10) * interval '1 hour' end, 'Intervento ' || s"
                    " from generate_series(1, $2::int) as s join c on c.n = s % $3::int"),
                {company.id, QString::number(interventions), QString::number(kCustomers)});
    // The offsets run from 180 days back to 179 days ahead, so 2,000 surveys put five or six on
    // each day.
    backend.sql(QStringLiteral("insert into public.site_surveys (company_id, company_name, contact_name, scheduled_at,"
                               " status, created_by) select $1::uuid, 'Prospect ' || s, 'Prospect ' || s,"
                               " now() + ((s % 360) - 180) * interval '1 day', 'scheduled', $3::uuid"
                               " from generate_series(1, $2::int) as s"),
                {company.id, QString::number(kSurveys), company.owner.user.id});
    // The event is stored as JSON, so its times are written as UTC text. Since now() keeps one
    // value throughout the statement, each end is exactly one hour after its start. A thousand
    // rows give two or three per day of the range.
    backend.sql(QStringLiteral("insert into public.calendar_entries (company_id, source, event)"
                               " select $1::uuid, 'appointment', jsonb_build_object('title', 'Riunione ' || s,"
                               " 'start', to_char((now() + ((s % 360) - 180) * interval '1 day') at time zone 'utc',"
                               " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'),"
                               " 'end', to_char((now() + ((s % 360) - 180) * interval '1 day' + interval '1 hour')"
                               " at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 'allDay', false, 'deleted', false)"
                               " from generate_series(1, $2::int) as s"),
                {company.id, QString::number(kAppointments)});
}

// What the page shows: the period's title and headings, and every shown card's title. A step
// that left it as it was timed nothing.
QStringList shownTexts(const CalendarPage *page)
{
    QStringList texts;
    // Visibility is asked relative to the page, so texts that belong to a view not being shown
    // stay out of the comparison.
    for (const Text *text : page->findChildren<Text *>())
        if (text->isVisibleTo(page))
            texts.append(text->text());
    qsizetype cards = 0;
    for (const CalendarEntryList *list : page->findChildren<CalendarEntryList *>()) {
        if (!list->isVisibleTo(page))
            continue;
        for (qsizetype i = 0; i < list->count(); ++i)
            texts.append(list->title(i));
        cards += list->count();
    }
    // This holds for each snapshot, including those taken with the interventions hidden. Without
    // it, a step that emptied the page would pass as a change.
    bench::check(cards > 0, "calendar_page_bench", QStringLiteral("the page shows no entry"));
    return texts;
}

// One measurement in this process: "client" or "page". Prints "ms rows [step ms...]".
int measure(const QString &mode, int interventions)
{
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    seed(backend, company, interventions);
    const QString companyId = company.id;
    // The shared client has to be initialised before the sign-in, which works on
    // BackendClient::instance(), as do the reads below.
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout hands the navigator to the window as its child, so the window deletes it.
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    new MessageHost(&window);
    window.resize(1600, 900);
    window.show();
    // Showing the window is finished here, before the clock starts, so that opening the page is
    // not charged for it.
    QCoreApplication::processEvents();
    // Interventions without a date count as well: by default 20,000 + 2,000 + 1,000 = 23,000 rows
    // for either mode.
    const int expected = interventions + kSurveys + kAppointments;

    QElapsedTimer clock;
    // Both modes have done the same setup by now, so the clock covers the reads alone or the page
    // alone.
    clock.start();
    if (mode == QLatin1String("client")) {
        // The three plain reads, one after the other, as the page makes them.
        BackendClient &client = BackendClient::instance();
        InterventionService interventionService(client);
        SiteSurveyService surveyService(client);
        CalendarSyncService syncService(client);
        const qsizetype rows = awaitTask(interventionService.getInterventions(companyId), 120000).size()
            + awaitTask(surveyService.getScheduledSurveys(companyId), 120000).size()
            + awaitTask(syncService.appointments(companyId), 120000).size();
        bench::check(rows == expected, "calendar_page_bench",
                     QStringLiteral("the client read %1 entries of %2").arg(rows).arg(expected));
        std::printf("%lld %lld\n", qlonglong(clock.elapsed()), qlonglong(rows));
        return 0;
    }

    auto *page = new CalendarPage(Company(companyId, QStringLiteral("Bench"), QStringLiteral("owner")));
    navigator->setFirstPage(page);
    // An error also ends the wait, so that the check below can report the page's own message.
    // Otherwise the data must be loaded, the gate must show its body and the week grid must be up,
    // because loaded data alone does not mean that the week is on screen.
    bench::waitFor("calendar_page_bench", QStringLiteral("week of the calendar"), [&] {
        return page->error() || (!page->isLoading() && page->gate()->isBodyShown() && page->showsWeekGrid());
    });
    bench::check(!page->error(), "calendar_page_bench", QStringLiteral("the page failed: %1").arg(page->error().value_or(QString())));
    QCoreApplication::processEvents(); // the week's first paint
    // Taken before the rows are counted and checked, so that this work stays out of the opening
    // time.
    const qint64 ms = clock.elapsed();
    const qsizetype rows = page->schedule().interventions().size() + page->schedule().surveys().size()
        + page->schedule().appointments().size();
    bench::check(rows == expected, "calendar_page_bench",
                 QStringLiteral("the page read %1 entries of %2").arg(rows).arg(expected));

    QStringList steps;
    // Each step is timed to the events it caused handled, then checked to have changed the page's
    // state and what it shows: the cards' titles and the period's headings.
    const auto step = [&](const std::function<void()> &change, const std::function<bool()> &changed, const char *what) {
        // The snapshots before and after walk the page's widgets, so both are taken outside the
        // timed part.
        const QStringList before = shownTexts(page);
        {
            // The inner braces end this object's life right after the timed step, before the
            // checks and the second snapshot.
            const bench::PerfWindow profiled(bench::profiledStep(steps.size(), 12));
            // The token carries wall time and processor time in one field without spaces; the
            // parent reads it back with parseStepToken.
            steps.append(bench::stepToken(bench::timeStep([&] {
                change();
                QCoreApplication::processEvents();
            })));
        }
        bench::check(changed(), "calendar_page_bench", QString::fromLatin1(what));
        const QStringList after = shownTexts(page);
        bench::check(after != before, "calendar_page_bench",
                     QString::fromLatin1(what) + QStringLiteral(": the page shows what it showed before"));
    };
    // One cycle gives twelve steps, the number the parent insists on. More cycles print a longer
    // line, which suits a child started by hand but fails the parent's count.
    for (int cycle = 0; cycle < bench::profileCycles(); ++cycle)
    for (const CalendarView view : {CalendarView::Week, CalendarView::Month, CalendarView::Agenda}) {
        // Switching the view and handling its events come before the first step, so they are not
        // part of a step's time.
        page->setView(view);
        QCoreApplication::processEvents();
        bench::check(page->view() == view, "calendar_page_bench", QStringLiteral("a view was not shown"));
        const QDateTime day = page->focusedDay();
        // The four steps undo each other in pairs, filter off and on, then next and previous, so
        // each view starts from a similar state. The interventions must be shown at the start;
        // were they already hidden, this step would change nothing and fail.
        step([page] { page->setShowInterventions(false); }, [page] { return !page->filters().interventions; },
             "the interventions were not hidden");
        step([page] { page->setShowInterventions(true); }, [page] { return page->filters().interventions; },
             "the interventions were not shown again");
        step([page] { page->showNextPeriod(); }, [page, day] { return page->focusedDay() > day; },
             "the next period was not shown");
        // The step back is compared with this day, not with the first one: it has to end earlier
        // than the next period, but need not land on the starting day.
        const QDateTime next = page->focusedDay();
        step([page] { page->showPreviousPeriod(); }, [page, next] { return page->focusedDay() < next; },
             "the period before was not shown");
    }
    std::printf("%lld %lld %s\n", qlonglong(ms), qlonglong(rows), qPrintable(steps.join(u' ')));
    return 0;
}

} // namespace

int benchMain(int argc, char **argv)
{
    // Qt chooses its platform plugin while QApplication is constructed, so the variable must be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // This is the child's entry, matched by exactly three arguments after the program name. The
    // parent has already raised the number of interventions to at least 1.
    if (args.size() == 4 && args[1] == QLatin1String("--measure"))
        return measure(args[2], args[3].toInt());
    // Text that is not a number converts to 0 and is raised to 1, so a mistyped argument gives a
    // tiny run, not the default one.
    const int interventions = args.size() > 1 ? std::max(1, args[1].toInt()) : 20000;
    const int kRounds = args.size() > 2 ? std::max(1, args[2].toInt()) : kDefaultRounds;

    bench::Paired open;
    std::vector<double> steps;
    std::vector<double> byView[3]; // week, month, agenda: the order the page run prints them in
    std::vector<double> byStep[3][4]; // the view's filter off, filter on, next, previous
    std::vector<double> cpuByStep[3][4]; // the same steps' processor time on the interface thread
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &mode : {QStringLiteral("client"), QStringLiteral("page")}) {
            // The child's output ends with a newline; simplified() strips it and leaves single
            // spaces, so the split yields no empty fields.
            const QStringList fields = bench::runChild("calendar_page_bench", mode, QCoreApplication::applicationFilePath(),
                                                       {QStringLiteral("--measure"), mode, QString::number(interventions)})
                                           .simplified()
                                           .split(u' ');
            const bool page = mode == QLatin1String("page");
            // "ms rows" from the client, and the twelve steps after them from the page; each a time.
            bench::check(fields.size() == (page ? 2 + kSteps : 2), "calendar_page_bench",
                         QStringLiteral("the %1 run printed %2 figures").arg(mode).arg(fields.size()));
            // Both figures must be numbers above zero, so a run reported as 0 ms is refused as
            // well.
            for (qsizetype i = 0; i < 2; ++i) {
                bool number = false;
                bench::check(fields[i].toDouble(&number) > 0 && number, "calendar_page_bench",
                             QStringLiteral("the %1 run printed \"%2\"").arg(mode, fields[i]));
            }
            (page ? open.a : open.b).push_back(fields.value(0).toDouble());
            // The client's line has just two fields, so this loop does nothing for it.
            for (qsizetype i = 2; i < fields.size(); ++i) {
                bench::StepTime step;
                bench::check(bench::parseStepToken(fields[i], step), "calendar_page_bench",
                             QStringLiteral("the %1 run printed \"%2\" for a step").arg(mode, fields[i]));
                steps.push_back(step.wallMs);
                byView[(i - 2) / 4].push_back(step.wallMs);
                // The first step is field 2. The quotient by 4 is the view and the remainder the
                // kind of step: field 9 gives 7, so view 1 (month) and kind 3 (previous).
                byStep[(i - 2) / 4][(i - 2) % 4].push_back(step.wallMs);
                cpuByStep[(i - 2) / 4][(i - 2) % 4].push_back(step.cpuMs);
            }
        }
    }
    std::printf("%d interventions, %d surveys, %d appointments\n", interventions, kSurveys, kAppointments);
    bench::print(open, "page open to the week shown", "client's read of the three lists");
    // Five rounds give 60 steps here, 20 for each view and 5 for each kind of step within a view.
    std::printf("filter toggle and period step (week, month, agenda): median %.2f ms, max %.2f ms over %zu steps\n",
                bench::median(steps), steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end()), steps.size());
    const char *const names[3] = {"week", "month", "agenda"};
    for (int view = 0; view < 3; ++view) {
        const std::vector<double> &figures = byView[view];
        std::printf("  %s: median %.2f ms, max %.2f ms over %zu steps\n", names[view],
                    bench::median(figures), figures.empty() ? 0.0 : *std::max_element(figures.begin(), figures.end()),
                    figures.size());
        const char *const kinds[4] = {"filter off", "filter on", "next", "previous"};
        for (int kind = 0; kind < 4; ++kind) {
            const std::vector<double> &each = byStep[view][kind];
            // At least one round has run and each page run was checked to hold twelve steps, so
            // this list has one figure per round and its maximum exists.
            std::printf("    %-10s median %.2f ms, max %.2f ms; own work %s\n", kinds[kind], bench::median(each),
                        *std::max_element(each.begin(), each.end()), qPrintable(bench::medianAndMax(cpuByStep[view][kind])));
        }
    }
    return 0;
}

} // namespace calendar_page_bench
