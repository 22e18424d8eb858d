// The statistics page over 20,000 interventions in five years, 3,000 surveys and 20,000 customers:
// time from open to figures shown against the client's plain calls of the same requests (the
// grouped figures, the members, the active rentals and the current year's list), and against
// reading every intervention and customer as a page without the grouped call would; then one
// filter change (figures from memory) and the period list read again against its plain read; and in
// the database alone, the grouping procedure against its query as a plain statement.
// Every timed sample is checked (each side read what it times, the page shows the rows the plain
// read finds); a bench that read nothing fails instead of printing figures.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   statistics_page_bench [runs]
#include "bench_checks.h"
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
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace statistics_page_bench {

int benchMain(int argc, char **argv)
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
    // This year's closed and validated interventions, as the page's list must show them.
    const qsizetype yearRows = plainList(from, to);
    bench::check(yearRows > 0, "statistics_page_bench", QStringLiteral("no intervention of this year to list"));
    const auto plainCalls = [&] {
        QElapsedTimer clock;
        clock.start();
        const QJsonValue grouped = awaitTask(client.rpc(QStringLiteral("company_statistics"),
                                                        QJsonObject{{"p_company_id", companyId}, {"p_time_zone", zone}})
                                                 .execute());
        const qsizetype members = awaitTask(MemberPermissionService(client).getCompanyMembers(companyId)).size();
        const qsizetype rentals = awaitTask(readPaged(client.from(QStringLiteral("rental_contracts"))
                                                          .select(QStringLiteral("fee,billing_period,status"))
                                                          .eq(QStringLiteral("company_id"), companyId)
                                                          .eq(QStringLiteral("status"), QStringLiteral("active"))
                                                          .order(QStringLiteral("id")),
                                                      1000))
                                      .size();
        listRows = plainList(from, to);
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(!grouped.toObject().value(QStringLiteral("interventions")).toArray().isEmpty() && members > 0
                         && rentals == 500 && listRows == yearRows,
                     "statistics_page_bench",
                     QStringLiteral("the plain calls read %1 members, %2 rentals, %3 of %4 listed interventions")
                         .arg(members)
                         .arg(rentals)
                         .arg(listRows)
                         .arg(yearRows));
        return ms;
    };
    // Without the grouped call: every intervention and every customer read as records.
    const auto everyRow = [&] {
        QElapsedTimer clock;
        clock.start();
        const qsizetype interventions = awaitTask(InterventionService(client).getInterventions(companyId), 300000).size();
        const qsizetype customers = awaitTask(CustomerService(client).getCustomers(companyId), 300000).size();
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(interventions == 20000 && customers == 20000, "statistics_page_bench",
                     QStringLiteral("read %1 interventions and %2 customers of 20,000 each").arg(interventions).arg(customers));
        return ms;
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
        bench::waitFor("statistics_page_bench", QStringLiteral("figures"),
                       [&] { return !page->isLoading() && page->gate()->isBodyShown(); });
        QCoreApplication::processEvents(); // the first paint of the figures
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->figures().has_value() && page->interventions().size() == yearRows, "statistics_page_bench",
                     QStringLiteral("the page shows no figures or %1 of %2 listed interventions")
                         .arg(page->interventions().size())
                         .arg(yearRows));
        return ms;
    };
    // In the database alone: the procedure, as the signed-in owner, against the same query run as a
    // plain statement (no rights check), both through the backend's SQL route.
    const QList<QJsonObject> sessions =
        backend.sql(QStringLiteral("select session_id from public.app_device_sessions"
                                   " where user_id = $1::uuid and company_id = $2::uuid limit 1"),
                    {company.owner.user.id, companyId});
    const QString claims = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"sub", company.owner.user.id}, {"role", "authenticated"},
                                  {"session_id", sessions.isEmpty() ? QString() : sessions.first().value("session_id").toString()}})
            .toJson(QJsonDocument::Compact));
    qsizetype procedureGroups = 0, queryGroups = 0;
    const auto procedure = [&] {
        QElapsedTimer clock;
        clock.start();
        const QList<QJsonObject> rows = backend.sql(
            QStringLiteral("with c as materialized (select set_config('request.jwt.claims', $3, true))"
                           " select public.company_statistics($1::uuid, $2) as s from c"),
            {companyId, zone, claims});
        procedureGroups = rows.isEmpty() ? 0 : rows.first().value("s").toObject().value("interventions").toArray().size();
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(procedureGroups > 0, "statistics_page_bench", QStringLiteral("the procedure answered no groups"));
        return ms;
    };
    const auto plainQuery = [&] {
        QElapsedTimer clock;
        clock.start();
        const QList<QJsonObject> rows = backend.sql(QStringLiteral(R"(select jsonb_build_object(
    'interventions', coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'technician_user_id', g.t, 'count', g.n,
                                          'worked_hours', g.h, 'minutes', g.mi) order by g.y, g.m, g.t)
      from (
        select extract(year from i.statistics_at at time zone $2)::integer as y,
               extract(month from i.statistics_at at time zone $2)::integer as m,
               i.technician_user_id as t, count(*)::integer as n, coalesce(sum(i.worked_hours), 0) as h,
               coalesce(sum(case when i.worked_hours is null and i.started_at is not null and i.completed_at is not null
                 then greatest(floor(extract(epoch from i.completed_at) / 60) - floor(extract(epoch from i.started_at) / 60), 0)
               end), 0)::bigint as mi
        from public.interventions i
        where i.company_id = $1::uuid and i.status in ('awaiting_validation', 'closed')
        group by 1, 2, 3) g), '[]'::jsonb),
    'intervention_years', coalesce((
      select jsonb_agg(y.y order by y.y)
      from (select distinct extract(year from i.statistics_at at time zone $2)::integer as y
            from public.interventions i where i.company_id = $1::uuid) y), '[]'::jsonb),
    'surveys', coalesce((
      select jsonb_agg(jsonb_build_object('year', g.y, 'month', g.m, 'count', g.n) order by g.y, g.m)
      from (
        select extract(year from coalesce(s.scheduled_at, s.created_at) at time zone $2)::integer as y,
               extract(month from coalesce(s.scheduled_at, s.created_at) at time zone $2)::integer as m,
               count(*)::integer as n
        from public.site_surveys s where s.company_id = $1::uuid group by 1, 2) g), '[]'::jsonb),
    'assistance', (
      select jsonb_build_object('contracts', count(*)::integer,
               'without_fee', (count(*) filter (where c.assistance_contract_annual_fee is null))::integer,
               'annual_cents', coalesce(sum(round(c.assistance_contract_annual_fee * 100)), 0)::bigint)
      from public.customers c
      where c.company_id = $1::uuid and c.active and c.has_assistance_contract)) as s)"),
                                                    {companyId, zone});
        queryGroups = rows.isEmpty() ? 0 : rows.first().value("s").toObject().value("interventions").toArray().size();
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(queryGroups > 0, "statistics_page_bench", QStringLiteral("the plain statement answered no groups"));
        return ms;
    };

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const bench::Paired database = bench::alternate(2, std::max(runs, 10), procedure, plainQuery);
    if (procedureGroups == 0 || procedureGroups != queryGroups) {
        std::fprintf(stderr, "the procedure answered %lld groups, the query %lld\n", qlonglong(procedureGroups),
                     qlonglong(queryGroups));
        return 1;
    }
    const bench::Paired open = bench::alternate(1, runs, openPage, plainCalls);
    const bench::Paired partWay = bench::alternate(1, runs, openPage, everyRow);

    const qsizetype pageRows = page->interventions().size();
    // A filter change: the figures from memory at once, then the month's list read again.
    QList<double> figures;
    QList<double> reads;
    QList<double> plainReads;
    int monthsWithRows = 0;
    for (int month = 1; month <= 12; ++month) {
        QElapsedTimer clock;
        clock.start();
        page->setMonth(month);
        figures.append(clock.nsecsElapsed() / 1e6);
        bench::waitFor("statistics_page_bench", QStringLiteral("list of the month"), [&] { return !page->isPeriodLoading(); });
        QCoreApplication::processEvents();
        reads.append(clock.nsecsElapsed() / 1e6);
        const auto [start, end] = StatisticsFigures::periodBounds(year, month, QTimeZone::systemTimeZone());
        QElapsedTimer plain;
        plain.start();
        const qsizetype monthRows = plainList(start, end);
        plainReads.append(plain.nsecsElapsed() / 1e6);
        monthsWithRows += monthRows > 0 ? 1 : 0;
        // The seed leaves some months empty: the page must list what the plain read finds, none included.
        bench::check(page->interventions().size() == monthRows, "statistics_page_bench",
                     QStringLiteral("month %1: the page lists %2 interventions, the plain read %3")
                         .arg(month)
                         .arg(page->interventions().size())
                         .arg(monthRows));
    }
    bench::check(monthsWithRows > 0, "statistics_page_bench", QStringLiteral("no month of this year lists an intervention"));
    std::sort(figures.begin(), figures.end());
    std::sort(reads.begin(), reads.end());
    std::sort(plainReads.begin(), plainReads.end());

    std::printf("this year's list: %lld rows read by the client, %lld on the page; %d interventions in the figures\n",
                qlonglong(listRows), qlonglong(pageRows),
                page->figures() ? page->figures()->yearlyComparison().first().interventions : -1);
    std::printf("%lld groups of interventions in the figures\n", qlonglong(procedureGroups));
    bench::print(database, "company_statistics as the owner", "its query as a plain statement");
    bench::print(open, "statistics open to figures shown", "plain calls of the same requests");
    bench::print(partWay, "statistics open to figures shown", "every intervention and customer read");
    std::printf("filter change, figures: median %.2f ms, max %.2f ms\n", figures[figures.size() / 2], figures.last());
    std::printf("filter change, month list shown: median %.1f ms; its plain read: median %.1f ms\n",
                reads[reads.size() / 2], plainReads[plainReads.size() / 2]);
    return 0;
}

} // namespace statistics_page_bench
