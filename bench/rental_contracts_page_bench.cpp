// The rental contracts page over 10,000 contracts of 2,000 customers: time from open to list shown
// and the peak memory it adds, as ratios against reading the same rows (customer embed included)
// with the client alone, and the latency of one search keystroke. Each measurement runs in a fresh
// process, client and page alternating, so neither inherits the other's heap or warm caches.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
#include "bench_child.h"
#include "bench_typing.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "pages/contracts/rental_contracts_page.h"
#include "services/contracts/rental_contract_service.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "widgets/section/unified_section_actions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace rental_contracts_page_bench {

namespace {

// Contract s goes to customer s % 2000, so 10,000 contracts give five to each customer.
constexpr int kCustomers = 2000;
constexpr int kContracts = 10000;
// An odd number of rounds leaves one middle value, so the printed times and memory are figures
// that were really measured.
constexpr int kRounds = 3;

// The most resident memory this process has held so far, in kB as Linux counts it. The mark never
// falls, so the cost of a step is the difference between a reading before it and one after, and
// freeing memory in between doesn't show.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void seed(TestBackend &backend, const TestCompany &company)
{
    // Customers come first, because the contracts below are joined to them. Each third one is a
    // company, and `created_at` steps back a second per row so that no two share a time.
    backend.sql(
        QStringLiteral(
            "insert into public.customers (company_id, customer_type, first_name, last_name, company_name, created_at)"
            " select $1::uuid, case when i % 3 = 0 then 'company' else 'private' end, 'Nome' || i, 'Cognome' || i,"
            " 'Impresa ' || i || ' S.r.l.', now() - (i || ' seconds')::interval from generate_series(1, $2::int) as i"),
        {company.id, QString::number(kCustomers)});
    // `n` numbers the customers from 0 to 1999, so s % 2000 finds exactly one. For s = 2001 that
    // is customer n = 1, with year 2001, fee 31, 'mensile' and 'active'. Billing period and status
    // both follow s % 3, so they vary together: a monthly contract is always active.
    backend.sql(
        QStringLiteral(
            "with c as (select id, row_number() over (order by id) - 1 as n from public.customers"
            "   where company_id = $1::uuid)"
            " insert into public.rental_contracts (company_id, customer_id, contract_year, title, fee, billing_period,"
            " status, subscription_date, created_at)"
            " select $1::uuid, c.id, 2000 + s % 25, 'Noleggio ' || s, 10 + s % 90,"
            " (array['mensile','trimestrale','annuale'])[1 + s % 3], (array['active','closed','draft'])[1 + s % 3],"
            " date '2020-01-01' + s % 1500, now() - (s || ' seconds')::interval"
            " from generate_series(1, $2::int) as s join c on c.n = s % $3::int"),
        {company.id, QString::number(kContracts), QString::number(kCustomers)});
}

// One measurement in this process: "client" or "page". Prints "ms peakKb baseKb rows [keystroke ms...]".
int measure(const QString &mode)
{
    // A company of its own, signed in as its owner on the device the company approved: the test
    // administration approves this process's devices only for companies it made itself.
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    seed(backend, company);
    const QString companyId = company.id;
    // The client must be initialized before `instance()` is used for the sign-in and the reads.
    // Seeding is already over, so none of it falls into the timed part.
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
    // The baseline is taken once the window is up and the user signed in, in both modes, so what
    // they share is left out of the added memory. Anything that later fits under this mark counts
    // as nothing added.
    const long baseKb = peakKb();

    QElapsedTimer clock;
    // Both modes are timed from here, so the page's figure takes in its construction as well as
    // its read.
    clock.start();
    if (mode == QLatin1String("client")) {
        BackendClient &client = BackendClient::instance();
        // The page's rows without the page: ten requests of 1000. Ordering by `id` after
        // `created_at` settles ties, so that a row can't shift between two pages of the read.
        const QList<QJsonObject> rows =
            awaitTask(readPaged(client.from(QStringLiteral("rental_contracts"))
                                    .select(RentalContractService::kColumns)
                                    .eq(QStringLiteral("company_id"), companyId)
                                    .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                    .order(QStringLiteral("id")),
                                1000),
                      120000);
        const qint64 ms = clock.elapsed();
        bench::check(rows.size() == kContracts, "rental_contracts_page_bench",
                     QStringLiteral("the client read %1 contracts of %2").arg(rows.size()).arg(kContracts));
        // Four fields and no keystrokes: the parent takes whatever follows the fourth as key
        // times.
        std::printf("%lld %ld %ld %lld\n", qlonglong(ms), peakKb(), baseKb, qlonglong(rows.size()));
        return 0;
    }

    auto *page = new RentalContractsPage(
        SessionContext(Company(companyId, QStringLiteral("Bench"), QStringLiteral("owner")), std::nullopt));
    navigator->setFirstPage(page);
    // An error also ends the wait, so a failed load is reported by the next check instead of
    // running into the wait's limit. Not loading isn't enough on its own: rows must have arrived
    // too.
    bench::waitFor("rental_contracts_page_bench", QStringLiteral("list of contracts"),
                   [&] { return page->error() || (!page->isLoading() && !page->filteredRows().isEmpty()); });
    bench::check(!page->error(), "rental_contracts_page_bench", QStringLiteral("the page failed: %1").arg(page->error().value_or(QString())));
    QCoreApplication::processEvents(); // the list's first paint and the toolbar
    const qint64 ms = clock.elapsed();
    // Read before the search starts, so memory that typing needs isn't charged to opening the
    // page.
    const long pageKb = peakKb();
    bench::check(page->rows().size() == kContracts, "rental_contracts_page_bench",
                 QStringLiteral("the page read %1 contracts of %2").arg(page->rows().size()).arg(kContracts));

    // The search is opened and its events handled before the first key, which keeps the opening
    // out of the key times.
    QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    // Each key's time takes in the list and the deferred toolbar (its print table). Impresa 12 is
    // a company customer, so the last query still finds its contracts.
    QStringList latencies;
    for (const double key : bench::typeTimed("rental_contracts_page_bench", page->searchField(), QStringLiteral("impresa 12")))
        latencies.append(QString::number(key, 'f', 2));
    // Guards the latencies: filtering down to an empty list would be cheaper to show than a real
    // result.
    bench::check(!page->filteredRows().isEmpty(), "rental_contracts_page_bench", QStringLiteral("the search found nothing"));
    std::printf("%lld %ld %ld %lld %s\n", qlonglong(ms), pageKb, baseKb, qlonglong(page->rows().size()),
                qPrintable(latencies.join(u' ')));
    return 0;
}

// Takes its own copy, so the caller's order stays as it was. With an even count it gives the upper
// of the two middle values: 1, 2, 3, 4 gives 3.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

} // namespace

// Plays two parts: with one argument it is the child that makes a single measurement, without one
// it is the parent that starts the children and sums up their output.
int benchMain(int argc, char **argv)
{
    // Must be set before the QApplication exists, since Qt picks its platform plugin while
    // constructing it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 2)
        return measure(args[1]);

    QList<double> clientMs, pageMs, clientKb, pageKb, keys;
    for (int round = 0; round < kRounds; ++round) {
        for (const QString &mode : {QStringLiteral("client"), QStringLiteral("page")}) {
            // `simplified` drops the line's final newline, so the split leaves no empty field at
            // the end to be read as a key of 0 ms.
            const QStringList fields =
                bench::runChild("rental_contracts_page_bench", mode, QCoreApplication::applicationFilePath(), {mode}).simplified().split(u' ');
            const double ms = fields.value(0).toDouble();
            // Peak less baseline: "850 210000 90000 10000" gives 850 ms and 120,000 kB added.
            const double addedKb = fields.value(1).toDouble() - fields.value(2).toDouble();
            (mode == QLatin1String("client") ? clientMs : pageMs).append(ms);
            (mode == QLatin1String("client") ? clientKb : pageKb).append(addedKb);
            // Key times start at the fifth field, so a client's line adds none.
            for (int i = 4; i < fields.size(); ++i)
                keys.append(fields[i].toDouble());
            std::printf("round %d %-6s: %6.0f ms, +%7.0f kB peak\n", round + 1, qPrintable(mode), ms, addedKb);
        }
    }
    // The divisor is held to at least 1, so a client median of 0, possible for memory that stayed
    // under the baseline, can't divide by zero.
    const double timeRatio = median(pageMs) / std::max(1.0, median(clientMs));
    const double memoryRatio = median(pageKb) / std::max(1.0, median(clientKb));
    std::printf("%d contracts of %d customers, medians of %d alternating runs\n", kContracts, kCustomers, kRounds);
    std::printf("client alone: %.0f ms, +%.0f kB; page open to list shown: %.0f ms, +%.0f kB\n", median(clientMs),
                median(clientKb), median(pageMs), median(pageKb));
    std::printf("ratio page/client: time %.2f, peak memory %.2f\n", timeRatio, memoryRatio);
    // Sorted here for `last()` to be the maximum; `median` sorts only its copy.
    std::sort(keys.begin(), keys.end());
    std::printf("search keystroke: median %.2f ms, max %.2f ms over %lld keys\n", median(keys),
                keys.isEmpty() ? 0.0 : keys.last(), qlonglong(keys.size()));
    return 0;
}

} // namespace rental_contracts_page_bench
