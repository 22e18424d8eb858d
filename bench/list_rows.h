#pragma once
// The company lists the list benches read: a company's customers and as many interventions spread
// over them, and the two pages' own queries as their services build them.

#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "services/customers/customer_service.h"

#include <QString>

namespace bench {

// `rows` customers of the company, a third of them companies, a fifth with a support contract.
inline void seedCustomers(TestBackend &backend, const QString &companyId, int rows)
{
    backend.sql(
        QStringLiteral(
            "insert into public.customers (company_id, customer_type, first_name, last_name, company_name, email,"
            " phone, address, city, province, postal_code, has_assistance_contract, created_at)"
            " select $1::uuid, case when i % 3 = 0 then 'company' else 'private' end,"
            " 'Nome' || i, 'Cognome' || i, 'Impresa ' || i || ' S.r.l.', 'cliente' || i || '@esempio.it',"
            " '011 ' || i, 'Via Garibaldi ' || i, case when i % 2 = 0 then 'Torino' else 'Milano' end, 'TO',"
            " '10100', i % 5 = 0, now() - (i || ' seconds')::interval"
            " from generate_series(1, $2::int) as i"),
        {companyId, QString::number(rows)});
}

// `rows` customers and `rows` interventions of the company, the interventions over every status,
// a sixth unplanned.
inline void seedListRows(TestBackend &backend, const QString &companyId, int rows)
{
    seedCustomers(backend, companyId, rows);
    backend.sql(
        QStringLiteral(
            "with c as (select id, row_number() over (order by id) - 1 as n from public.customers"
            "   where company_id = $1::uuid)"
            " insert into public.interventions (company_id, customer_id, status, request_received_at, scheduled_at,"
            " description)"
            " select $1::uuid, c.id,"
            " (array['awaiting_schedule','scheduled','in_progress','awaiting_validation','closed','cancelled'])[1 + s "
            "% 6],"
            " now() - interval '30 days', case when s % 6 = 0 then null else now() + ((s % 90) - 45) * interval '1 day'"
            " + s * interval '1 second' end,"
            " 'Intervento ' || s from generate_series(1, $2::int) as s join c on c.n = s % $2::int"),
        {companyId, QString::number(rows)});
    backend.sql(QStringLiteral("analyze public.customers"));
    backend.sql(QStringLiteral("analyze public.interventions"));
}

// The customers page's query, as CustomerService builds it.
inline PostgrestBuilder customersQuery(BackendClient &client, const QString &companyId)
{
    return client.from(QStringLiteral("customers"))
        .select(CustomerService::recordColumns())
        .eq(QStringLiteral("company_id"), companyId)
        .eq(QStringLiteral("active"), true)
        .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
        .order(QStringLiteral("id"));
}

// The interventions page's, with its customer, system and site.
inline PostgrestBuilder interventionsQuery(BackendClient &client, const QString &companyId)
{
    return client.from(QStringLiteral("interventions"))
        .select(QStringLiteral("*,customers(customer_type,first_name,last_name,company_name,email,address,postal_code,"
                               "city,province),systems(name,address,city,province,postal_code),sites(name)"))
        .eq(QStringLiteral("company_id"), companyId)
        .order(QStringLiteral("scheduled_at"), Order::Descending, Nulls::Last)
        .order(QStringLiteral("id"));
}

} // namespace bench
