// Preparing a technical code import: VaultImportService::prepare for a table of 2,000 rows against
// a company of 20,000 customers and 20,000 systems (and 1,000 stored codes), against, in the same
// run, its floor: the same three paged reads alone (customers, systems and codes, each through
// readPaged with the same columns, order and filters), whose rows are only counted.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   vault_import_prepare_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "services/customers/customer_service.h"
#include "services/vault/vault_import_service.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vault_import_prepare_bench {

namespace {

constexpr int kCustomers = 20000;
constexpr int kRows = 2000;

// Every row prepared and matched (ready, or a code already stored); otherwise the bench ends with
// how the rows came out and the first row that did not match, with the service's reason.
void checkPreview(const VaultImportPreview &preview)
{
    bench::check(preview.rows.size() == kRows, "vault_import_prepare_bench",
                 QStringLiteral("prepared %1 rows of %2").arg(preview.rows.size()).arg(kRows));
    const int matched = preview.count(VaultImportStatus::ready) + preview.count(VaultImportStatus::duplicate);
    if (matched == kRows)
        return;
    QStringList counts;
    for (const VaultImportStatus status : {VaultImportStatus::ready, VaultImportStatus::review, VaultImportStatus::unmatched,
                                           VaultImportStatus::duplicate, VaultImportStatus::invalid})
        counts.append(QStringLiteral("%1 %2").arg(preview.count(status)).arg(vaultImportStatusText(status)));
    const auto first = std::find_if(preview.rows.cbegin(), preview.rows.cend(), [](const VaultImportRow &row) {
        return row.status != VaultImportStatus::ready && row.status != VaultImportStatus::duplicate;
    });
    bench::fail("vault_import_prepare_bench",
                QStringLiteral("%1 of %2 rows matched (%3); row %4: %5")
                    .arg(matched)
                    .arg(kRows)
                    .arg(counts.join(QStringLiteral(", ")))
                    .arg(first->rowNumber)
                    .arg(first->message));
}

} // namespace

// A failed request or a read past its deadline ends the bench with its reason, not an abort.
int benchMain(int argc, char **argv) try
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    TestBackend backend;
    TestCompany company = backend.createCompany();
    const QString companyId = company.id;
    BackendClient &client = *company.owner.client;
    backend.sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, vat_number,"
                               " email) select $1::uuid, 'company', 'Cliente ' || n, lpad(n::text, 11, '0'),"
                               " 'cliente' || n || '@example.com' from generate_series(1, $2::int) n"),
                {companyId, QString::number(kCustomers)});
    backend.sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                               " select company_id, id, 'intrusion', 'Centrale ' || company_name"
                               " from public.customers where company_id = $1::uuid"),
                {companyId});
    backend.sql(
        QStringLiteral("insert into public.vault_entries (company_id, customer_id, system_id, title,"
                       " credential_type, encrypted_value, nonce, mac)"
                       " select s.company_id, s.customer_id, s.id, 'Installatore', 'Codice tecnico', 'x', 'x', 'x'"
                       " from public.systems s where s.company_id = $1::uuid limit 1000"),
        {companyId});

    // Rows that match by VAT number, by e-mail and by name in turn, every tenth a stored code.
    ImportTable table;
    table.fileName = QStringLiteral("codici.csv");
    table.headers = {QStringLiteral("Partita IVA"), QStringLiteral("Email"), QStringLiteral("Cliente"),
                     QStringLiteral("Titolo"), QStringLiteral("Codice")};
    for (int i = 0; i < kRows; ++i) {
        const int n = 1 + (i * 7919) % kCustomers;
        const QString number = QString::number(n);
        QStringList row{QString(), QString(), QString(),
                        i % 10 == 0 ? QStringLiteral("Installatore") : QStringLiteral("Master"),
                        QString::number(1000 + i)};
        row[i % 3] = i % 3 == 0   ? number.rightJustified(11, u'0')
                     : i % 3 == 1 ? QStringLiteral("cliente") + number + QStringLiteral("@example.com")
                                  : QStringLiteral("Cliente ") + number;
        table.rows.append(row);
    }

    FakeSecureStorage storage;
    VaultImportService service(client, &storage);
    const auto ours = [&] {
        VaultImportPreview preview;
        const double ms = bench::timeMs(
            [&] { preview = awaitTask(service.prepare(companyId, std::nullopt, std::nullopt, table), 300000); });
        checkPreview(preview);
        return ms;
    };
    const auto floor = [&] {
        int count = 0;
        const double ms = bench::timeMs([&] {
            PostgrestBuilder customers = client.from(QStringLiteral("customers"))
                                             .select(CustomerService::recordColumns())
                                             .eq(QStringLiteral("company_id"), companyId)
                                             .eq(QStringLiteral("active"), true)
                                             .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                             .order(QStringLiteral("id"));
            count += awaitTask(readPaged(customers, 1000), 300000).size();
            PostgrestBuilder systems =
                client.from(QStringLiteral("systems"))
                    .select(QStringLiteral("id,company_id,customer_id,site_id,system_type,name,brand,model,"
                                           "serial_number,address,city,province,postal_code,notes,"
                                           "customers(id,company_id,customer_type,first_name,last_name,company_name,"
                                           "email,phone,mobile,address,city,province,postal_code,notes)"))
                    .eq(QStringLiteral("company_id"), companyId)
                    .eq(QStringLiteral("active"), true)
                    .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                    .order(QStringLiteral("id"));
            count += awaitTask(readPaged(systems, 1000), 300000).size();
            PostgrestBuilder codes = client.from(QStringLiteral("vault_entries"))
                                         .select(QStringLiteral("system_id,title,credential_type,username"))
                                         .eq(QStringLiteral("company_id"), companyId)
                                         .eq(QStringLiteral("active"), true)
                                         .order(QStringLiteral("id"));
            count += awaitTask(readPaged(codes, 1000), 300000).size();
        });
        bench::check(count == 2 * kCustomers + 1000, "vault_import_prepare_bench",
                     QStringLiteral("the floor read %1 rows of %2").arg(count).arg(2 * kCustomers + 1000));
        return ms;
    };
    const bench::Paired samples = bench::alternate(1, runs, ours, floor);
    bench::print(samples, "prepare", "three paged reads");
    return 0;
}
catch (const std::exception &error)
{
    bench::fail("vault_import_prepare_bench", QString::fromUtf8(error.what()));
}

} // namespace vault_import_prepare_bench
