// The site surveys page over 10,000 surveys (or as many as asked): time from open to list shown
// and the peak memory it adds, as ratios against reading the same rows with the client alone,
// and the time of one search keystroke. Each measurement runs in a fresh process, client and page
// in turn (bench::alternate), so neither inherits the other's heap.
// Every run must read every survey and every keystroke must reach the search field; otherwise the
// run, and with it the bench, fails.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   site_surveys_page_bench [surveys]
#include "bench_child.h"
#include "bench_typing.h"
#include "paired_timing.h"
#include "perf_window.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "widgets/lists/card_list_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace site_surveys_page_bench {

namespace {

constexpr int kRounds = 3;

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void seed(TestBackend &backend, const TestCompany &company, int surveys)
{
    backend.sql(QStringLiteral(
                    "insert into public.site_surveys (company_id, contact_name, first_name, last_name, company_name,"
                    " phone, email, address, city, request, scheduled_at, status, created_at)"
                    " select $1::uuid, 'Contatto ' || s, 'Nome' || s, 'Cognome' || s,"
                    " case when s % 3 = 0 then 'Impresa ' || s || ' S.r.l.' end, '02 ' || s, 'c' || s || '@esempio.it',"
                    " 'Via Garibaldi ' || s, 'Torino', 'Antifurto e videosorveglianza ' || s,"
                    " case when s % 2 = 0 then now() + (s % 60) * interval '1 day' end,"
                    " case when s % 2 = 0 then 'scheduled' else 'open' end,"
                    " now() - s * interval '1 minute' from generate_series(1, $2::int) as s"),
                {company.id, QString::number(surveys)});
}

// One measurement in this process: "client" or "page". Prints "ms peakKb baseKb rows [keystroke ms...]".
int measure(const QString &mode, int surveys)
{
    // A company of its own: the test administration approves this process's devices only for
    // companies it made itself.
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    seed(backend, company, surveys);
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
        const QList<QJsonObject> rows =
            awaitTask(readPaged(BackendClient::instance()
                                    .from(QStringLiteral("site_surveys"))
                                    .select(QStringLiteral("*"))
                                    .eq(QStringLiteral("company_id"), company.id)
                                    .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                    .order(QStringLiteral("id")),
                                1000),
                      120000);
        bench::check(rows.size() == surveys, "site_surveys_page_bench",
                     QStringLiteral("the client read %1 surveys of %2").arg(rows.size()).arg(surveys));
        std::printf("%lld %ld %ld %lld\n", qlonglong(clock.elapsed()), peakKb(), baseKb, qlonglong(rows.size()));
        return 0;
    }

    auto *page = new SiteSurveysPage(
        SessionContext(Company(company.id, QStringLiteral("Bench"), QStringLiteral("owner")), std::nullopt));
    navigator->setFirstPage(page);
    bench::waitFor("site_surveys_page_bench", QStringLiteral("list of surveys"), [&] {
        return page->error() || (!page->isLoading() && page->list() && !page->list()->visibleCards().isEmpty());
    });
    bench::check(!page->error(), "site_surveys_page_bench", QStringLiteral("the page failed: %1").arg(page->error().value_or(QString())));
    QCoreApplication::processEvents(); // the list's first paint and the toolbar
    const qint64 ms = clock.elapsed();
    const long pageKb = peakKb();
    bench::check(page->rows().size() == surveys, "site_surveys_page_bench",
                 QStringLiteral("the page read %1 surveys of %2").arg(page->rows().size()).arg(surveys));

    // A query that narrows step by step, each keystroke filtering and repainting: the address of
    // survey 99, 990 to 999 and so on, so the last one still finds some.
    page->toggleSearch();
    QCoreApplication::processEvents();
    QStringList keystrokes;
    const bench::PerfWindow profiled;
    for (int cycle = 0; cycle < bench::profileCycles(); ++cycle) {
        if (cycle > 0) {
            page->searchField()->clear();
            QCoreApplication::processEvents();
        }
        std::vector<double> cpu;
        const std::vector<double> keys =
            bench::typeTimed("site_surveys_page_bench", page->searchField(), QStringLiteral("via garibaldi 99"), &cpu);
        for (std::size_t i = 0; i < keys.size(); ++i)
            keystrokes.append(bench::stepToken({keys[i], cpu[i]}));
    }
    bench::check(!page->filteredRows().isEmpty(), "site_surveys_page_bench", QStringLiteral("the search found nothing"));
    std::printf("%lld %ld %ld %lld %s\n", qlonglong(ms), pageKb, baseKb, qlonglong(page->rows().size()),
                qPrintable(keystrokes.join(u' ')));
    return 0;
}

} // namespace

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3)
        return measure(args[1], args[2].toInt());
    const int surveys = args.size() > 1 ? std::max(1, args[1].toInt()) : 10000;

    std::vector<double> clientKb, pageKb, keystrokes, keystrokeCpu;
    const auto run = [&](const QString &mode) -> double {
        const QStringList fields = bench::runChild("site_surveys_page_bench", mode, QCoreApplication::applicationFilePath(),
                                                   {mode, QString::number(surveys)})
                                       .simplified()
                                       .split(u' ');
        const double addedKb = fields.value(1).toDouble() - fields.value(2).toDouble();
        (mode == QLatin1String("client") ? clientKb : pageKb).push_back(addedKb);
        for (int i = 4; i < fields.size(); ++i) {
            bench::StepTime key;
            bench::check(bench::parseStepToken(fields[i], key), "site_surveys_page_bench",
                         QStringLiteral("the page run printed \"%1\" for a keystroke").arg(fields[i]));
            keystrokes.push_back(key.wallMs);
            keystrokeCpu.push_back(key.cpuMs);
        }
        return fields.value(0).toDouble();
    };
    const bench::Paired times = bench::alternate(0, kRounds, [&] { return run(QStringLiteral("page")); },
                                                 [&] { return run(QStringLiteral("client")); });
    std::printf("%d surveys, open to list shown (A) against the client's read of the same rows (B)\n", surveys);
    bench::print(times, "page", "client");
    std::printf("added peak memory: page %.0f kB, client %.0f kB, ratio %.2f\n", bench::median(pageKb),
                bench::median(clientKb), bench::median(pageKb) / std::max(1.0, bench::median(clientKb)));
    std::printf("search keystroke: median %.2f ms, max %.2f ms over %zu keystrokes\n", bench::median(keystrokes),
                keystrokes.empty() ? 0.0 : *std::max_element(keystrokes.begin(), keystrokes.end()),
                keystrokes.size());
    std::printf("search keystroke own work (the interface thread's processor time within each key): %s\n",
                qPrintable(bench::medianAndMax(keystrokeCpu)));
    return 0;
}

} // namespace site_surveys_page_bench
