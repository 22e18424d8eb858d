// The company server page with 200 servers and 50 waiting codes: time from open to the cards
// shown, against the page's requests made without the page, all at once as the page makes them
// (after a warm-up pair): its feature gate's access check, which shows the body once it answers,
// and its two procedure calls. Signed in as the owner on an approved device; both must read every row.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   company_server_page_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/servers/company_server_infrastructure_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "widgets/section/member_feature_gate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace company_server_page_bench {

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    constexpr int kServers = 200;
    constexpr int kCodes = 50;
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    backend.sql(QStringLiteral("insert into public.server_nodes (company_id, name, machine_name, version, last_heartbeat_at,"
                               " tunnel_up, token_sha256)"
                               " select $1::uuid, 'Server ' || i, 'SRV-' || i, '2.1.' || i, now() - (i || ' seconds')::interval,"
                               " i % 2 = 0, encode(sha256(gen_random_uuid()::text::bytea), 'hex')"
                               " from generate_series(1, $2::int) as i"),
                {company.id, QString::number(kServers)});
    backend.sql(QStringLiteral("insert into public.server_activation_codes (company_id, name, code_sha256, expires_at, created_by)"
                               " select $1::uuid, 'Morvane Server', encode(sha256(gen_random_uuid()::text::bytea), 'hex'),"
                               " now() + interval '30 minutes', $2::uuid from generate_series(1, $3::int)"),
                {company.id, company.owner.user.id, QString::number(kCodes)});
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    qsizetype clientServers = 0;
    qsizetype clientCodes = 0;
    // The floor: the same two procedures, through the client alone.
    const auto readWithClient = [&] {
        QElapsedTimer clock;
        clock.start();
        const QJsonObject params{{QStringLiteral("p_company_id"), companyId}};
        // At once, as the page asks them: the gate's check through the same session context the
        // gate asks, and the two procedures.
        auto checking = SessionContext::current()->accessStatus(QStringLiteral("servers.manage"));
        auto askingServers = client.rpc(QStringLiteral("company_server_infrastructure"), params).execute();
        auto askingCodes = client.rpc(QStringLiteral("company_pending_server_codes"), params).execute();
        const QJsonValue servers = awaitTask(std::move(askingServers));
        const QJsonValue codes = awaitTask(std::move(askingCodes));
        const MemberAccessStatus access = awaitTask(std::move(checking));
        bench::check(access == MemberAccessStatus::allowed, "company_server_page_bench",
                     QStringLiteral("the owner's access check did not allow the page"));
        clientServers = servers.toObject().value(QLatin1String("servers")).toArray().size();
        clientCodes = codes.toArray().size();
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(clientServers == kServers && clientCodes == kCodes, "company_server_page_bench",
                     QStringLiteral("the client read %1 servers and %2 codes").arg(clientServers).arg(clientCodes));
        return ms;
    };

    std::unique_ptr<QWidget> window;
    CompanyServerInfrastructurePage *page = nullptr;
    int shownCards = 0;
    const auto openPage = [&] {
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
        page = new CompanyServerInfrastructurePage(Company(company.id, company.name, QStringLiteral("owner")));
        navigator->setFirstPage(page);
        bench::waitFor("company_server_page_bench", QStringLiteral("server cards"), [&] {
            return !page->isLoading() && page->servers().size() == kServers && page->gate()->isBodyShown();
        });
        QCoreApplication::processEvents(); // the list's first paint
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->codes().size() == kCodes, "company_server_page_bench",
                     QStringLiteral("the page read %1 codes of %2").arg(page->codes().size()).arg(kCodes));
        // The list makes only the cards on screen: some must be there, and no more than fit it.
        shownCards = 0;
        for (const QFrame *card : page->findChildren<QFrame *>())
            if (card->objectName().startsWith(QLatin1String("codeCard-")) && card->isVisibleTo(window.get()))
                ++shownCards;
        bench::check(shownCards > 0 && shownCards < kCodes, "company_server_page_bench",
                     QStringLiteral("%1 code cards on screen").arg(shownCards));
        return ms;
    };
    const bench::Paired times = bench::alternate(1, runs, openPage, readWithClient);
    std::printf("servers: %lld and codes: %lld read by the client; %lld and %lld held by the page, %d cards on screen\n",
                qlonglong(clientServers), qlonglong(clientCodes), qlonglong(page->servers().size()),
                qlonglong(page->codes().size()), shownCards);
    bench::print(times, "page open to cards shown", "its requests at once");
    return 0;
}

} // namespace company_server_page_bench
