// The activity worklog over 50,000 activities: time from open to figures shown, against reading
// the same rows with the client alone (the two in turn, after a warm-up pair); the memory each
// holds once done (resident set above the state before it) and the process's peak; and the time
// of one filter change, after which every figure is computed again from the loaded rows.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   activity_worklog_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/activities/activity_worklog_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/activities/activity_service.h"
#include "services/session/session_context.h"
#include "widgets/section/member_feature_gate.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace activity_worklog_bench {

namespace {

// Sets how many rows the seeding statement generates, and is the count that both the client read
// and the page load are checked against, so a shortened read cannot pass as a fast one.
constexpr int kActivities = 50000;

// Linux gives ru_maxrss in kilobytes as a high-water mark that never falls, so two readings show
// only growth beyond the earlier peak.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory now, after giving freed heap back to the system.
long residentKb()
{
    // Without the trim, heap freed by one run could stay resident and be reused by the next,
    // hiding part of what that run holds.
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // The second statm field is the resident set in pages. With 4096-byte pages the factor is 4,
    // so 2500 pages give 10000 kB.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace

int benchMain(int argc, char **argv)
{
    // Has to come before QApplication is built, since Qt picks its platform plugin there;
    // offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    const int year = QDate::currentDate().year();
    // 200 customers with a work order each; four technicians and some unassigned entries; spread
    // over this year and the last two.
    backend.sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                               " select $1::uuid, 'company', 'Cliente ' || i from generate_series(1, 200) i"),
                {company.id});
    backend.sql(QStringLiteral("insert into public.work_orders (company_id, customer_id, code, title, created_by)"
                               " select $1::uuid, c.id, 'C-' || row_number() over (), 'Impianto', $2::uuid"
                               " from public.customers c where c.company_id = $1::uuid"),
                {company.id, company.owner.user.id});
    // Every value derives from i. For i = 5: work order number 5 supplies the customer but is not
    // linked (5 % 3 is 2), the technician is array item 2, the start is 6 June two years back at
    // 08:00 UTC, and it lasts 35 minutes. Days stop at 28, so each month accepts them. Linked
    // entries are those with i % 3 = 0, which also fall in the current year: 16666 of the 50000.
    // The inner join needs work orders numbered 0 to 199; a gap would drop activities.
    backend.sql(QStringLiteral(
                    "insert into public.activities (company_id, customer_id, work_order_id, technician_user_id,"
                    " started_at, ended_at, work_description, created_by)"
                    " select $1::uuid, w.customer_id, case when i % 3 = 0 then w.id end,"
                    " (array[$2, $3, $4, null])[1 + i % 4]::uuid,"
                    " make_timestamptz($5::int - i % 3, 1 + i % 12, 1 + i % 28, 8, 0, 0, 'UTC'),"
                    " make_timestamptz($5::int - i % 3, 1 + i % 12, 1 + i % 28, 8, 0, 0, 'UTC')"
                    "   + ((30 + i % 240) || ' minutes')::interval,"
                    " 'Manutenzione ordinaria ' || i, $2::uuid"
                    " from generate_series(1, $6::int) i"
                    " join (select id, customer_id, row_number() over (order by id) - 1 as n from public.work_orders"
                    "       where company_id = $1::uuid) w on w.n = i % 200"),
                {company.id, company.owner.user.id, company.admin.user.id, company.technician.user.id,
                 QString::number(year), QString::number(kActivities)});
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    qsizetype clientRows = 0;
    long clientHeldKb = 0;
    // The floor: the same rows through the client alone, kept until measured.
    const auto readWithClient = [&] {
        const long before = residentKb();
        QElapsedTimer clock;
        clock.start();
        ActivityService service(client);
        const QList<Activity> rows = awaitTask(service.getActivities(companyId), 300000);
        const double ms = clock.nsecsElapsed() / 1e6;
        clientRows = rows.size();
        bench::check(clientRows == kActivities, "activity_worklog_bench",
                     QStringLiteral("the client read %1 activities of %2").arg(clientRows).arg(kActivities));
        // Measured while rows is still in scope, so the loaded list counts; the time was taken
        // earlier, which keeps the heap trim out of it. The largest growth over the runs is kept.
        clientHeldKb = std::max(clientHeldKb, residentKb() - before);
        return ms;
    };

    std::unique_ptr<QWidget> window;
    ActivityWorklogPage *page = nullptr;
    long pageHeldKb = 0;
    const auto openPage = [&] {
        // The previous run's window goes before the baseline is read; otherwise its memory would
        // sit in the baseline and shrink the growth measured. From here until the new page is
        // assigned, the page pointer must not be used.
        window.reset();
        const long before = residentKb();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        new MessageHost(window.get());
        window->resize(1280, 900);
        window->show();
        // Handles the events of showing the empty window before the clock starts, so they are not
        // charged to the page.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        page = new ActivityWorklogPage(SessionContext(Company(company.id, company.name, QStringLiteral("owner")), std::nullopt));
        navigator->setFirstPage(page);
        bench::waitFor("activity_worklog_bench", QStringLiteral("figures"),
                       [&] { return !page->isLoading() && page->gate()->isBodyShown(); });
        QCoreApplication::processEvents(); // the first paint of the figures
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->rows().size() == kActivities, "activity_worklog_bench",
                     QStringLiteral("the page read %1 activities of %2").arg(page->rows().size()).arg(kActivities));
        pageHeldKb = std::max(pageHeldKb, residentKb() - before);
        return ms;
    };
    // atoi gives 0 for text that is not a number, and max raises that, like a negative count, to
    // one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const long startPeak = peakKb();
    // The page comes first and the client second, matching the order of the labels printed with
    // the times. The last window opened stays alive afterwards, and the filter changes below work
    // on its page.
    const bench::Paired times = bench::alternate(1, runs, openPage, readWithClient);

    // One filter change: a month, then a customer; each recomputes every figure.
    QList<double> changes;
    for (int month = 1; month <= 12; ++month) {
        QElapsedTimer clock;
        clock.start();
        page->setMonth(month);
        // Runs the events the change has queued, so updates posted to the event loop count in its
        // time.
        QCoreApplication::processEvents();
        changes.append(clock.nsecsElapsed() / 1e6);
    }
    // Held as a copy, so the customers walked stay the same while the filter changes. Month 12 is
    // still set here, so each customer is applied on top of it.
    const auto options = page->filterOptions();
    for (int i = 0; i < 8 && i < options.customers.size(); ++i) {
        QElapsedTimer clock;
        clock.start();
        page->setCustomerFilter(options.customers.at(i).id);
        QCoreApplication::processEvents();
        changes.append(clock.nsecsElapsed() / 1e6);
    }
    // Sorting puts the minimum first and the maximum last. With 12 months and 8 customers there
    // are 20 times, and the median printed is index 10, the upper of the two middle ones. The
    // month loop ensures the list is never empty.
    std::sort(changes.begin(), changes.end());

    // Both filters are undone before the visible activities are counted, or the figure would cover
    // only the last customer and month chosen.
    page->setCustomerFilter(std::nullopt);
    page->setMonth(0);
    std::printf("activities: %lld rows read by the client, %lld loaded by the page, %lld visible this year\n",
                qlonglong(clientRows), qlonglong(page->rows().size()), qlonglong(page->visibleActivities().size()));
    bench::print(times, "worklog open to figures shown", "client alone");
    // The ratio is printed as 0 when the client's growth is 0, as it is if statm could not be
    // read, which avoids dividing by zero.
    std::printf("memory held once done: page %ld kB, client alone %ld kB, ratio %.2f\n", pageHeldKb, clientHeldKb,
                clientHeldKb > 0 ? double(pageHeldKb) / clientHeldKb : 0);
    std::printf("peak RSS: before %ld kB, after every run %ld kB\n", startPeak, peakKb());
    std::printf("filter change: median %.1f ms, min %.1f ms, max %.1f ms (%lld changes)\n",
                changes[changes.size() / 2], changes.first(), changes.last(), qlonglong(changes.size()));
    return 0;
}

} // namespace activity_worklog_bench
