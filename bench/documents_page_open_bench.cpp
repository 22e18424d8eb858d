// The documents page of one customer with 5,000 documents: time from open to list shown, against
// reading the same rows with the client alone (the two in turn, after a warm-up pair). Signed in
// as the owner on an approved device; both must read every document, at every run.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   documents_page_open_bench [runs] [documents]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "pages/documents/documents_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace documents_page_open_bench {

// Seeds one company in a test backend, signs the shared client in as its owner, then hands two
// timed closures to bench::alternate. One closure builds a fresh window and waits for the page's
// list, the other awaits a paged query, and each returns its milliseconds. Both capture the seeded
// ids and the expected count by reference, so seeding and sign-in come before either runs. The
// closures also leave their last results in locals declared outside them, which the closing
// summary reads.
int benchMain(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that line.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for text that is not a number, so the clamp turns such an argument into one
    // run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // This is the count for the measured customer alone: the seed inserts twice as many rows and
    // gives the even ones to that customer, so 5000 means 10000 rows, 5000 of them the customer's.
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    const QString customerId =
        backend
            .sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name)"
                                " values ($1::uuid, 'private', 'Anna', 'Riva') returning id::text as id"),
                 {company.id})
            .first()
            .value(QLatin1String("id"))
            .toString();
    // A second customer's documents, so the read has to pick one customer's out of the company's.
    backend.sql(QStringLiteral(
                    "with other as (insert into public.customers (company_id, customer_type, first_name, last_name)"
                    " values ($1::uuid, 'private', 'Bruno', 'Sala') returning id)"
                    " insert into public.documents (company_id, customer_id, title, category, file_name, storage_path,"
                    " mime_type, file_size, created_at)"
                    " select $1::uuid, case when i % 2 = 0 then $2::uuid else (select id from other) end,"
                    " 'Documento ' || i, (array['contratto','certificazione','manuale','altro'])[1 + i % 4],"
                    " 'documento_' || i || '.pdf', $1 || '/' || gen_random_uuid() || '.pdf', 'application/pdf',"
                    " 1000 + i, now() - (i / 3 || ' seconds')::interval"
                    " from generate_series(1, $3::int * 2) as i"),
                {company.id, customerId, QString::number(count)});
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    qsizetype clientRows = 0;
    // The floor: the same rows, with the same labels, through the client alone.
    const auto readWithClient = [&] {
        QElapsedTimer clock;
        clock.start();
        // The seed's i / 3 is integer division, so rows 6 and 8 share one created_at. Ordering by
        // id as well settles such ties; without it, tied rows could change places between pages of
        // 1000 and be read twice or missed.
        const QList<QJsonObject> rows = awaitTask(
            readPaged(client.from(QStringLiteral("documents"))
                          .select(QStringLiteral("*,customers(first_name,last_name,company_name),systems(name),"
                                                 "interventions(description,work_performed)"))
                          .eq(QStringLiteral("company_id"), companyId)
                          .eq(QStringLiteral("active"), true)
                          .eq(QStringLiteral("customer_id"), customerId)
                          .eq(QStringLiteral("document_area"), QStringLiteral("customer"))
                          .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                          .order(QStringLiteral("id"), Order::Descending, Nulls::Last),
                      1000),
            120000);
        // The time is taken before the count is checked, so the check adds nothing to it.
        const double ms = clock.nsecsElapsed() / 1e6;
        clientRows = rows.size();
        bench::check(clientRows == count, "documents_page_open_bench",
                     QStringLiteral("the client read %1 documents of %2").arg(clientRows).arg(count));
        return ms;
    };

    // Declared after app, so the last window is destroyed before QApplication, as Qt requires of
    // widgets. It also outlives each call of openPage, because page is a plain pointer that is
    // read again after the runs.
    std::unique_ptr<QWidget> window;
    DocumentsPage *page = nullptr;
    const auto openPage = [&] {
        // The assignment destroys the previous run's window here, before the clock starts, so its
        // teardown is not timed.
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        new MessageHost(window.get());
        window->resize(1100, 800);
        window->show();
        // Handles the empty window's show and layout events now, leaving them out of the measured
        // time.
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        DocumentsPage::Options options;
        options.customerId = customerId;
        page = new DocumentsPage(SessionContext(Company(company.id, company.name, QStringLiteral("owner")), std::nullopt), options);
        navigator->setFirstPage(page);
        // Not loading is not enough by itself, since an empty list could also mean that nothing
        // has arrived yet. As count is at least 1, a finished read has documents to show.
        bench::waitFor("documents_page_open_bench", QStringLiteral("list of documents"),
                       [&] { return !page->isLoading() && !page->documents().isEmpty(); });
        QCoreApplication::processEvents(); // the list's first paint
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->documents().size() == count, "documents_page_open_bench",
                     QStringLiteral("the page read %1 documents of %2").arg(page->documents().size()).arg(count));
        return ms;
    };
    // One warm-up pair, then the requested runs; the labels given to bench::print below follow the
    // order of these two closures.
    const bench::Paired times = bench::alternate(1, runs, openPage, readWithClient);
    std::printf("documents: %lld read by the client, %lld shown by the page (of %d)\n", qlonglong(clientRows),
                qlonglong(page->documents().size()), count);
    bench::print(times, "page open to list shown", "client alone");
    return 0;
}

} // namespace documents_page_open_bench
