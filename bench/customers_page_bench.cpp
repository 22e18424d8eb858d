// The customers page over 20,000 customers (or as many as asked): time from open to its first
// screen of rows shown (the page shows the list once the whole of it is read, so this is also the
// whole list's), against the same read without the page: `CustomerService::getCustomers`, in the
// same lanes (the two in turn, after a warm-up pair),
// the process's peak memory after the first of each, and the latency of a search keystroke.
// Every open and every read must show all the customers, and every keystroke must reach the
// search field; otherwise the bench fails instead of printing figures.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   customers_page_bench [runs] [customers]
#include "bench_typing.h"
#include "list_rows.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/customers/customers_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/customers/customer_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "services/session/session_context.h"
#include "widgets/section/unified_section_actions.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace customers_page_bench {

namespace {

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int customers = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    bench::seedCustomers(backend, company.id, customers);
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    const long startKb = peakKb();

    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    qsizetype clientRows = 0;
    long clientKb = 0;
    // The floor: the same rows read as the page reads them (the service's read in lanes, records
    // built off this thread), without the page.
    CustomerService service(client);
    const auto readWithClient = [&] {
        QElapsedTimer clock;
        clock.start();
        const QList<Customer> rows = awaitTask(service.getCustomers(companyId), bench::kDeadlineMs);
        const double ms = clock.nsecsElapsed() / 1e6;
        clientRows = rows.size();
        bench::check(clientRows == customers, "customers_page_bench",
                     QStringLiteral("the client read %1 customers of %2").arg(clientRows).arg(customers));
        if (clientKb == 0)
            clientKb = peakKb();
        return ms;
    };

    std::unique_ptr<QWidget> window;
    CustomersPage *page = nullptr;
    long pageKb = 0;
    const auto openPage = [&] {
        window.reset();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        new MessageHost(window.get());
        window->resize(1100, 800);
        window->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        page = new CustomersPage(SessionContext(Company(company.id, company.name, QStringLiteral("owner")), std::nullopt));
        navigator->setFirstPage(page);
        bench::waitFor("customers_page_bench", QStringLiteral("list of customers"),
                       [&] { return !page->isLoading() && !page->filteredCustomers().isEmpty(); });
        QCoreApplication::processEvents(); // the list's first paint
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->customers().size() == customers, "customers_page_bench",
                     QStringLiteral("the page read %1 customers of %2").arg(page->customers().size()).arg(customers));
        if (pageKb == 0)
            pageKb = peakKb();
        return ms;
    };
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bench::Paired times = bench::alternate(1, runs, openPage, readWithClient);

    QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const std::vector<double> typed = bench::typeTimed("customers_page_bench", page->searchField(),
                                                       QStringLiteral("via garibaldi 12"));
    // The address of customer 12, 120 to 129 and so on: the last query still finds some.
    bench::check(!page->filteredCustomers().isEmpty(), "customers_page_bench", QStringLiteral("the search found nothing"));
    QStringList keys;
    for (double ms : typed)
        keys.append(QString::number(ms, 'f', 1));
    QList<double> latencies(typed.begin(), typed.end());
    std::sort(latencies.begin(), latencies.end());
    double sum = 0;
    for (double l : latencies)
        sum += l;

    // The line bench/customers_page_ab.sh compares between two builds.
    std::printf("result open_ms=%.1f client_ms=%.1f peak_kb=%ld key_median_ms=%.3f key_max_ms=%.3f\n",
                bench::median(times.a), bench::median(times.b), pageKb, latencies[latencies.size() / 2],
                latencies.last());
    std::printf("customers: %lld rows read by the client, %lld shown by the page\n", qlonglong(clientRows),
                qlonglong(page->customers().size()));
    bench::print(times, "page open to first screen of rows", "the same read in lanes (getCustomers)");
    std::printf("peak RSS: start %ld kB, after the first page %ld kB, after the first client read %ld kB\n", startKb,
                pageKb, clientKb);
    std::printf("search keystroke: median %.2f ms, mean %.2f ms, max %.2f ms (%lld keys, last query %lld matches)\n",
                latencies[latencies.size() / 2], sum / latencies.size(), latencies.last(), qlonglong(latencies.size()),
                qlonglong(page->filteredCustomers().size()));
    std::printf("each key in turn (ms): %s\n", qPrintable(keys.join(u' ')));
    return 0;
}

} // namespace customers_page_bench
