// The ticket desk over 5,000 tickets of one company: open to list shown against the plain
// `tickets` call through the service, in turn; a search keystroke over them; and the procedure's
// `tickets` action against a plain select of the same rows on the database owner's connection.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
#include "bench_typing.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/tickets/self_tickets_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "models/tickets/ticket_scope.h"
#include "services/tickets/self_ticketing_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

namespace self_tickets_page_bench {

namespace {

// A multiple of five, so the five statuses get 1,000 tickets each. Every timed read is checked
// against this count, so a short read stops the bench instead of passing for a fast one.
constexpr int kTickets = 5000;

} // namespace

// One seeded company and one signed-in client serve all three measurements. The order matters: the
// search types into the page the desk rounds opened last, and the database statement takes its
// claims from the client's current session.
int benchMain(int argc, char **argv)
{
    // QApplication picks its platform plug-in while it is constructed, so the variable has to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    const QString customer =
        backend
            .sql(QStringLiteral(
                     "insert into public.customers (company_id, customer_type, company_name,"
                     " has_assistance_contract) values ($1::uuid, 'company', 'Bench', true) returning id::text as id"),
                 {company.id})
            .value(0)
            .value(QStringLiteral("id"))
            .toString();
    // The status index is 1 + s % 5, so ticket 4 is 'closed' and ticket 5 'open'; closed_at is
    // filled for the same s % 5 = 4 rows, which keeps status and closing time consistent. Each
    // ticket opened one minute before the previous number, so number 1 is the newest.
    backend.sql(
        QStringLiteral("insert into public.self_tickets (company_id, customer_id, number, subject, description, status,"
                       " opened_at, closed_at) select $1::uuid, $2::uuid, s, 'Sirena ' || s,"
                       " 'Descrizione del problema numero ' || s || ' con qualche parola in più',"
                       " (array['open','accepted','scheduled','working','closed'])[1 + s % 5],"
                       " now() - (s || ' minutes')::interval, case when s % 5 = 4 then now() end"
                       " from generate_series(1, $3::int) as s"),
        {company.id, customer, QString::number(kTickets)});
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    BackendClient &client = BackendClient::instance();
    backend.signIn(client, company.owner.user.email, company.owner.user.password);
    SelfTicketingService service(client);

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    new MessageHost(&window);
    window.resize(1100, 800);
    // The window is shown and its first events handled before any clock starts, so the first page
    // does not pay for them.
    window.show();
    QCoreApplication::processEvents();

    const Company owned(company.id, QStringLiteral("Bench"), QStringLiteral("owner"));
    SelfTicketsPage *last = nullptr;
    // The clock covers building the page, its read and the events that follow. The count is
    // checked after the time is taken, so the check adds nothing to it.
    const auto openPage = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        auto *page = new SelfTicketsPage(SessionContext(owned, std::nullopt), std::nullopt, true);
        navigator->setFirstPage(page);
        // Both conditions are needed: a page that is not loading but still has no tickets does not
        // count as shown.
        bench::waitFor("self_tickets_page_bench", QStringLiteral("list of tickets"),
                       [&] { return !page->isLoading() && !page->tickets().isEmpty(); });
        // Layout and paint events still queued when the tickets arrive belong to the time until
        // the list is shown.
        QCoreApplication::processEvents();
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->tickets().size() == kTickets, "self_tickets_page_bench",
                     QStringLiteral("the desk read %1 tickets of %2").arg(page->tickets().size()).arg(kTickets));
        last = page;
        return ms;
    };
    const auto plainCall = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        const QList<SelfTicket> rows = awaitTask(service.tickets(TicketScope(company.id, std::nullopt)), 120000);
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(rows.size() == kTickets, "self_tickets_page_bench",
                     QStringLiteral("the tickets call read %1 tickets of %2").arg(rows.size()).arg(kTickets));
        return ms;
    };
    std::printf("Desk open to list shown (A) against the plain tickets call (B), %d tickets\n", kTickets);
    // Two warm-up rounds, then seven that count.
    bench::print(bench::alternate(2, 7, openPage, plainCall), "desk", "tickets call");

    last->toggleSearch();
    QCoreApplication::processEvents();
    // Ticket 12's subject, 120 to 129 and so on: the last query still finds some.
    const std::vector<double> keys = bench::typeTimed("self_tickets_page_bench", last->searchField(), QStringLiteral("sirena 12"));
    bench::check(!last->visibleTickets().isEmpty(), "self_tickets_page_bench", QStringLiteral("the search found nothing"));
    for (double key : keys)
        std::printf("  key %.2f ms\n", key);
    std::printf("search keystroke over %d tickets: median %.2f ms, max %.2f ms (%zu keys)\n", kTickets,
                bench::median(keys), *std::max_element(keys.begin(), keys.end()), keys.size());

    // Both in one statement on the database, in order, under the owner's claims: the procedure's
    // answer and the same rows and order aggregated plainly, so the HTTP path weighs on neither.
    const QByteArray token = client.currentSession()->accessToken.toUtf8();
    // A JWT is three base64url parts joined by dots, and the middle one holds the claims as JSON.
    // JWTs leave off the padding, hence the option for it.
    const QString claims = QString::fromUtf8(QByteArray::fromBase64(
        token.split('.').value(1), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Each materialized step reads from the one before it, which fixes the order: claims, t0,
    // action, t1, select, t2. clock_timestamp() moves on within a statement, whereas now() would
    // give the same instant three times. The claims are set for the current transaction only, so
    // each run sets them again.
    const QString inDatabase = QStringLiteral(
        "with claims as materialized (select set_config('request.jwt.claims', $1, true) as c),"
        " t0 as materialized (select clock_timestamp() as t from claims),"
        " a as materialized (select public.self_ticketing('tickets', $2::jsonb) as j from t0),"
        " t1 as materialized (select clock_timestamp() as t from a),"
        " b as materialized (select (select jsonb_agg(to_jsonb(x)) from (select id, number, subject, description, "
        "status,"
        "   opened_at, closed_at, assigned_to, intervention_id from public.self_tickets where company_id = $3::uuid"
        "   order by opened_at desc, number desc) x) as j from t1),"
        " t2 as materialized (select clock_timestamp() as t from b)"
        " select (extract(epoch from t1.t - t0.t) * 1000)::text as action_ms,"
        " (extract(epoch from t2.t - t1.t) * 1000)::text as select_ms,"
        " jsonb_array_length(a.j) as action_rows, jsonb_array_length(b.j) as select_rows from t0, t1, t2, a, b");
    // The null customer leaves the company as the only filter, as in the plain select.
    const QString input = QStringLiteral("{\"companyId\": \"%1\", \"customerId\": null}").arg(company.id);
    bench::Paired database;
    // The first two of the 11 rounds are checked but not recorded, which leaves nine pairs.
    for (int i = 0; i < 11; ++i) {
        const QJsonObject row = backend.sql(inDatabase, {claims, input, company.id}).value(0);
        // jsonb_agg over no rows gives null, which toInt() reads as 0, so an empty answer fails
        // here too.
        bench::check(row.value(QStringLiteral("action_rows")).toInt() == kTickets
                         && row.value(QStringLiteral("select_rows")).toInt() == kTickets,
                     "self_tickets_page_bench", QStringLiteral("a statement did not read the tickets it times"));
        if (i < 2)
            continue;
        database.a.push_back(row.value(QStringLiteral("action_ms")).toString().toDouble());
        database.b.push_back(row.value(QStringLiteral("select_ms")).toString().toDouble());
    }
    std::printf("The tickets action (A) against a plain select of the same rows (B), in the database\n");
    bench::print(database, "tickets action", "plain select");
    return 0;
}

} // namespace self_tickets_page_bench
