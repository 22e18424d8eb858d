// The interventions page over 10,000 interventions (or as many as asked) of 2,000 customers: time from open to its
// first screen of rows shown (the page shows the list once the whole of it is read, so this is also the whole
// list's) and the peak memory it adds, as ratios against the page's own read without the page
// (`InterventionService::getInterventions`: the same lanes, customer, system and site embedded), and the time of
// one view switch. Each measurement runs
// in a fresh process, client and page alternating, so neither inherits the other's heap.
// Every run must read every intervention and every switch must show its view; otherwise the run,
// and with it the bench, fails.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   interventions_page_bench [interventions] [pairs]
#include "bench_checks.h"
#include "bench_child.h"
#include "perf_window.h"
#include "thread_time.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/interventions/interventions_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/interventions/intervention_service.h"
#include "services/session/session_context.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace interventions_page_bench {

namespace {

constexpr int kCustomers = 2000;
constexpr int kDefaultRounds = 5;

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// 2,000 customers and their interventions over every status, planned around today.
void seed(TestBackend &backend, const TestCompany &company, int interventions)
{
    backend.sql(
        QStringLiteral("insert into public.customers (company_id, customer_type, company_name, email, address, city)"
                       " select $1::uuid, 'company', 'Impresa ' || i || ' S.r.l.', 'cliente' || i || '@esempio.it',"
                       " 'Via Garibaldi ' || i, 'Torino' from generate_series(1, $2::int) as i"),
        {company.id, QString::number(kCustomers)});
    backend.sql(
        QStringLiteral(
            "with c as (select id, row_number() over (order by id) - 1 as n from public.customers"
            "   where company_id = $1::uuid)"
            " insert into public.interventions (company_id, customer_id, status, request_received_at, scheduled_at,"
            " description)"
            " select $1::uuid, c.id,"
            " (array['awaiting_schedule','scheduled','in_progress','awaiting_validation','closed','cancelled'])[1 + s "
            "% 6],"
            " now() - interval '30 days', case when s % 6 = 0 then null else now() + ((s % 90) - 45) * interval '1 "
            "day' end,"
            " 'Intervento ' || s from generate_series(1, $2::int) as s join c on c.n = s % $3::int"),
        {company.id, QString::number(interventions), QString::number(kCustomers)});
}

// One measurement in this process: "client" or "page". Prints "ms peakKb baseKb rows [switch ms...]".
int measure(const QString &mode, int interventions)
{
    // A company of its own: the test administration approves this process's devices only for
    // companies it made itself.
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    seed(backend, company, interventions);
    const QString companyId = company.id;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    new MessageHost(&window);
    window.resize(1100, 800);
    window.show();
    QCoreApplication::processEvents();
    const long baseKb = peakKb();

    QElapsedTimer clock;
    clock.start();
    if (mode == QLatin1String("client")) {
        // The page's own read without the page: the service's lanes, records built off this thread.
        InterventionService service(BackendClient::instance());
        const QList<Intervention> rows = awaitTask(service.getInterventions(companyId), bench::kDeadlineMs);
        const qint64 ms = clock.elapsed();
        bench::check(rows.size() == interventions, "interventions_page_bench",
                     QStringLiteral("the client read %1 interventions of %2").arg(rows.size()).arg(interventions));
        std::printf("%lld %ld %ld %lld\n", qlonglong(ms), peakKb(), baseKb, qlonglong(rows.size()));
        return 0;
    }

    auto *page = new InterventionsPage(SessionContext(Company(companyId, QStringLiteral("Bench"), QStringLiteral("owner")), std::nullopt), {});
    navigator->setFirstPage(page);
    bench::waitFor("interventions_page_bench", QStringLiteral("list of interventions"), [&] {
        return page->error() || (!page->isLoading() && page->list() && !page->list()->visibleCards().isEmpty());
    });
    bench::check(!page->error(), "interventions_page_bench", QStringLiteral("the page failed: %1").arg(page->error().value_or(QString())));
    QCoreApplication::processEvents(); // the list's first paint and the toolbar
    const qint64 ms = clock.elapsed();
    const long pageKb = peakKb();
    bench::check(page->interventions().size() == interventions, "interventions_page_bench",
                 QStringLiteral("the page read %1 interventions of %2").arg(page->interventions().size()).arg(interventions));

    QStringList switches;
    for (int cycle = 0; cycle < bench::profileCycles(); ++cycle)
    for (const QString &view : {QStringLiteral("pending"), QStringLiteral("closed"), QStringLiteral("calendar"),
                                QStringLiteral("open")}) {
        {
            const bench::PerfWindow profiled(bench::profiledStep(switches.size(), 4));
            switches.append(bench::stepToken(bench::timeStep([&] {
                page->setView(view);
                QCoreApplication::processEvents(); // the new list's paint and the toolbar with its print table
            })));
        }
        // Every status is seeded: each list view has items to show (the agenda, the selected day's).
        bench::check(page->view() == view && (view == QLatin1String("calendar") || !page->currentItems().isEmpty()),
                     "interventions_page_bench", QStringLiteral("the view \"%1\" was not shown").arg(view));
    }
    std::printf("%lld %ld %ld %lld %s\n", qlonglong(ms), pageKb, baseKb, qlonglong(page->interventions().size()),
                qPrintable(switches.join(u' ')));
    return 0;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--measure"))
        return measure(args[2], args[3].toInt());
    const int interventions = args.size() > 1 ? std::max(1, args[1].toInt()) : 10000;
    const int kRounds = args.size() > 2 ? std::max(1, args[2].toInt()) : kDefaultRounds;

    QList<double> clientMs, pageMs, clientKb, pageKb, switches;
    std::vector<double> switchCpu;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &mode : {QStringLiteral("client"), QStringLiteral("page")}) {
            const QStringList fields = bench::runChild("interventions_page_bench", mode, QCoreApplication::applicationFilePath(),
                                                       {QStringLiteral("--measure"), mode, QString::number(interventions)})
                                           .simplified()
                                           .split(u' ');
            const double ms = fields.value(0).toDouble();
            const double addedKb = fields.value(1).toDouble() - fields.value(2).toDouble();
            (mode == QLatin1String("client") ? clientMs : pageMs).append(ms);
            (mode == QLatin1String("client") ? clientKb : pageKb).append(addedKb);
            for (int i = 4; i < fields.size(); ++i) {
                bench::StepTime step;
                bench::check(bench::parseStepToken(fields[i], step), "interventions_page_bench",
                             QStringLiteral("the page run printed \"%1\" for a switch").arg(fields[i]));
                switches.append(step.wallMs);
                switchCpu.push_back(step.cpuMs);
            }
            std::printf("round %d %-6s: %6.0f ms, +%7.0f kB peak\n", round + 1, qPrintable(mode), ms, addedKb);
        }
    }
    std::printf("%d interventions of %d customers, medians of %d alternating runs\n", interventions, kCustomers,
                kRounds);
    std::printf("the read in lanes alone: %.0f ms, +%.0f kB; page open to first screen of rows: %.0f ms, +%.0f kB\n", median(clientMs),
                median(clientKb), median(pageMs), median(pageKb));
    std::printf("ratio page/client: time %.2f, peak memory %.2f\n", median(pageMs) / std::max(1.0, median(clientMs)),
                median(pageKb) / std::max(1.0, median(clientKb)));
    std::sort(switches.begin(), switches.end());
    std::printf("view switch: median %.2f ms, max %.2f ms over %lld switches\n", median(switches),
                switches.isEmpty() ? 0.0 : switches.last(), qlonglong(switches.size()));
    std::printf("view switch own work (the interface thread's processor time within each switch): %s\n",
                qPrintable(bench::medianAndMax(switchCpu)));
    return 0;
}

} // namespace interventions_page_bench
