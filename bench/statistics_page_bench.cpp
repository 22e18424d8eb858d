// The statistics page over 20,000 interventions in five years, 3,000 surveys and 20,000 customers:
// time from open to figures shown against the client's plain calls of the same requests (the
// grouped figures, the members, the active rentals and the current year's list), and against
// reading every intervention and customer as a page without the grouped call would; then one
// filter change (figures from memory) and the period list read again against its plain read.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   statistics_page_bench [runs]
#include "paired_timing.h"
#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/statistics/statistics_figures.h"
#include "pages/statistics/statistics_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/customers/customer_service.h"
#include "services/interventions/intervention_service.h"
#include "services/permissions/member_permission_service.h"
#include "services/session/session_context.h"
#include "widgets/section/member_feature_gate.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    const int year = QDate::currentDate().year();
    backend.sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                               " has_assistance_contract, assistance_contract_annual_fee)"
                               " select $1::uuid, 'company', 'Cliente ' || i, i % 3 = 0, case when i % 6 = 0 then 350 end"
                               " from generate_series(1, 20000) i"),
                {company.id});
    backend.sql(QStringLiteral(
                    "insert into public.interventions (company_id, customer_id, status, technician_user_id,"
                    " scheduled_at, started_at, completed_at, worked_hours, description, work_performed)"
                    " select $1::uuid, c.id, (array['closed','awaiting_validation','in_progress','scheduled'])[1 + i % 4],"
                    " (array[$2, $3, $4, null])[1 + i % 4]::uuid,"
                    " make_timestamptz($5::int - i % 5, 1 + i % 12, 1 + i % 28, 8, 0, 0, 'UTC'),"
                    " make_timestamptz($5::int - i % 5, 1 + i % 12, 1 + i % 28, 8, 0, 0, 'UTC'),"
                    " make_timestamptz($5::int - i % 5, 1 + i % 12, 1 + i % 28, 8, 0, 0, 'UTC')"
                    "   + ((30 + i % 240) || ' minutes')::interval,"
                    " case when i % 5 = 0 then 1.5 end, 'Richiesta ' || i, 'Manutenzione ' || i"
                    " from generate_series(1, 20000) i"
                    " join (select id, row_number() over (order by id) - 1 as n from public.customers"
                    "       where company_id = $1::uuid) c on c.n = i % 20000"),
                {company.id, company.owner.user.id, company.admin.user.id, company.technician.user.id,
                 QString::number(year)});
    backend.sql(QStringLiteral("insert into public.site_surveys (company_id, contact_name, scheduled_at)"
                               " select $1::uuid, 'Contatto ' || i,"
                               " make_timestamptz($2::int - i % 5, 1 + i % 12, 1 + i % 28, 9, 0, 0, 'UTC')"
                               " from generate_series(1, 3000) i"),
                {company.id, QString::number(year)});
    backend.sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status, fee,"
                               " billing_period) select $1::uuid, c.id, 'active', 40, 'mensile'"
                               " from public.customers c where c.company_id = $1::uuid limit 500"),
                {company.id});
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);

    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const auto [from, to] = StatisticsFigures::periodBounds(year, 0, QTimeZone::systemTimeZone());
    qsizetype listRows = 0;

    // The same requests as plain client calls, one after another, rows kept as JSON.
    const auto plainList = [&](QDateTime start, QDateTime end) {
        PostgrestBuilder list = client.from(QStringLiteral("interventions"))
                                    .select(QStringLiteral("id,status,technician_user_id,scheduled_at,completed_at,"
                                                           "worked_hours,description,work_performed,"
                                                           "customers(customer_type,first_name,last_name,company_name)"))
                                    .eq(QStringLiteral("company_id"), companyId)
                                    .in(QStringLiteral("status"), {QStringLiteral("awaiting_validation"),
                                                                   QStringLiteral("closed")})
                                    .gte(QStringLiteral("statistics_at"), start.toUTC().toString(Qt::ISODateWithMs))
                                    .lt(QStringLiteral("statistics_at"), end.toUTC().toString(Qt::ISODateWithMs))
                                    .order(QStringLiteral("scheduled_at"), Order::Descending, Nulls::Last)
                                    .order(QStringLiteral("id"));
        return awaitTask(readPaged(list, 1000), 300000).size();
    };
    const auto plainCalls = [&] {
        QElapsedTimer clock;
        clock.start();
        awaitTask(client.rpc(QStringLiteral("company_statistics"),
                             QJsonObject{{"p_company_id", companyId}, {"p_time_zone", zone}})
                      .execute());
        awaitTask(MemberPermissionService(client).getCompanyMembers(companyId));
        awaitTask(readPaged(client.from(QStringLiteral("rental_contracts"))
                                .select(QStringLiteral("fee,billing_period,status"))
                                .eq(QStringLiteral("company_id"), companyId)
                                .eq(QStringLiteral("status"), QStringLiteral("active"))
                                .order(QStringLiteral("id")),
                            1000));
        listRows = plainList(from, to);
        return clock.nsecsElapsed() / 1e6;
    };
    // Without the grouped call: every intervention and every customer read as records.
    const auto everyRow = [&] {
        QElapsedTimer clock;
        clock.start();
        awaitTask(InterventionService(client).getInterventions(companyId), 300000);
        awaitTask(CustomerService(client).getCustomers(companyId), 300000);
        return clock.nsecsElapsed() / 1e6;
    };

    std::unique_ptr<QWidget> window;
    StatisticsPage *page = nullptr;
    const auto openPage = [&] {
        window.reset();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        new MessageHost(window.get());
        window->resize(1280, 900);
        window->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        page = new StatisticsPage(SessionContext(Company(company.id, company.name, QStringLiteral("owner")), std::nullopt));
        navigator->setFirstPage(page);
        while (page->isLoading() || !page->gate()->isBodyShown())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents(); // the first paint of the figures
        return clock.nsecsElapsed() / 1e6;
    };
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bench::Paired open = bench::alternate(1, runs, openPage, plainCalls);
    const bench::Paired partWay = bench::alternate(1, runs, openPage, everyRow);

    const qsizetype pageRows = page->interventions().size();
    // A filter change: the figures from memory at once, then the month's list read again.
    QList<double> figures;
    QList<double> reads;
    QList<double> plainReads;
    for (int month = 1; month <= 12; ++month) {
        QElapsedTimer clock;
        clock.start();
        page->setMonth(month);
        figures.append(clock.nsecsElapsed() / 1e6);
        while (page->isPeriodLoading())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        reads.append(clock.nsecsElapsed() / 1e6);
        const auto [start, end] = StatisticsFigures::periodBounds(year, month, QTimeZone::systemTimeZone());
        QElapsedTimer plain;
        plain.start();
        plainList(start, end);
        plainReads.append(plain.nsecsElapsed() / 1e6);
    }
    std::sort(figures.begin(), figures.end());
    std::sort(reads.begin(), reads.end());
    std::sort(plainReads.begin(), plainReads.end());

    std::printf("this year's list: %lld rows read by the client, %lld on the page; %d interventions in the figures\n",
                qlonglong(listRows), qlonglong(pageRows),
                page->figures() ? page->figures()->yearlyComparison().first().interventions : -1);
    bench::print(open, "statistics open to figures shown", "plain calls of the same requests");
    bench::print(partWay, "statistics open to figures shown", "every intervention and customer read");
    std::printf("filter change, figures: median %.2f ms, max %.2f ms\n", figures[figures.size() / 2], figures.last());
    std::printf("filter change, month list shown: median %.1f ms; its plain read: median %.1f ms\n",
                reads[reads.size() / 2], plainReads[plainReads.size() / 2]);
    return 0;
}
