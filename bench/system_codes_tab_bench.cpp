// The codes tab of a system detail page over 500 codes: from the permission to the drawn list
// (the tab's read and its cards on screen) against VaultService::getEntries alone, and one reveal
// (key checks, decryption, audit entry, the card shown again) against the same three requests
// issued through the client plus one bare AES-256-GCM opening. Pairs alternate in one process.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env. Run: system_codes_tab_bench [pairs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "pages/systems/system_detail_page.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_service.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

namespace system_codes_tab_bench {

namespace {

constexpr int kEntries = 500;

QJsonObject rowOf(const QList<QJsonObject> &rows)
{
    return QJsonDocument::fromJson(rows.first().value("row").toString().toUtf8()).object();
}

void settle()
{
    // The list's first paint: everything posted so far, the paint events included.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    FakeSecureStorage storage;
    Platform::setSecureStorage(&storage);
    const QString deviceName = awaitTask(VaultDeviceIdentityService(&storage).getDeviceName());
    const morvane::safe::SecureBuffer key = awaitTask(
        VaultCompanyKeyService(BackendClient::instance(), &storage).initializeOwnerVault(company.id, deviceName));

    const QJsonObject customer = rowOf(backend.sql(
        QStringLiteral("insert into public.customers (company_id, customer_type, company_name) values ($1::uuid,"
                       " 'company', 'Rossi Srl') returning row_to_json(customers)::text as row"),
        {company.id}));
    const QJsonObject system = rowOf(backend.sql(
        QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name) values ($1::uuid,"
                       " $2::uuid, 'intrusion', 'Centrale') returning row_to_json(systems)::text as row"),
        {company.id, customer.value("id").toString()}));
    QJsonArray rows;
    for (int i = 0; i < kEntries; ++i) {
        const VaultEncryptedValue value =
            vault_cipher::sealValue({key.data(), key.size()}, QStringLiteral("Codice-%1").arg(i * 7919));
        rows.append(
            QJsonObject{{"title", QStringLiteral("Codice installatore %1").arg(i)},
                        {"credential_type", i % 2 ? "PIN" : "Password"},
                        {"username", i % 3 ? QJsonValue(QStringLiteral("tecnico%1").arg(i % 20)) : QJsonValue()},
                        {"encrypted_value", value.encryptedValue},
                        {"nonce", value.nonce},
                        {"mac", value.mac}});
    }
    backend.sql(QStringLiteral("insert into public.vault_entries (company_id, customer_id, system_id, title,"
                               " credential_type, username, encrypted_value, nonce, mac, encryption_version)"
                               " select $1::uuid, $2::uuid, $3::uuid, x.title, x.credential_type, x.username,"
                               " x.encrypted_value, x.nonce, x.mac, 2 from jsonb_to_recordset($4::jsonb) as"
                               " x(title text, credential_type text, username text, encrypted_value text,"
                               " nonce text, mac text)"),
                {company.id, customer.value("id").toString(), system.value("id").toString(),
                 QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});

    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *navigator = new Navigator;
    layout->addWidget(navigator);
    new MessageHost(&window);
    window.resize(1280, 800);
    window.show();
    auto *page = new SystemDetailPage(Company(company.id, company.name, QStringLiteral("owner")),
                                      Customer::fromMap(customer), SecuritySystem::fromMap(system));
    navigator->setFirstPage(page);
    bench::waitFor("system_codes_tab_bench", QStringLiteral("codes tab"),
                   [&] { return !page->isPermissionLoading() && !page->isEntriesLoading(); });
    bench::check(page->entries().size() == kEntries && page->vaultTab(), "system_codes_tab_bench",
                 QStringLiteral("the tab lists %1 codes of %2").arg(page->entries().size()).arg(kEntries));
    page->tabs()->setCurrentWidget(page->vaultTab());
    settle();

    VaultService service(BackendClient::instance(), &storage);
    const QString companyId = company.id;
    const QString systemId = system.value("id").toString();
    const bench::Paired listing = bench::alternate(
        2, pairs,
        [&] {
            const double ms = bench::timeMs([&] {
                awaitTask(page->loadVault());
                settle();
            });
            bench::check(page->entries().size() == kEntries, "system_codes_tab_bench",
                         QStringLiteral("the tab lists %1 codes of %2").arg(page->entries().size()).arg(kEntries));
            return ms;
        },
        [&] {
            qsizetype read = 0;
            const double ms = bench::timeMs([&] { read = awaitTask(service.getEntries(companyId, systemId)).size(); });
            bench::check(read == kEntries, "system_codes_tab_bench",
                         QStringLiteral("getEntries read %1 codes of %2").arg(read).arg(kEntries));
            return ms;
        });
    bench::print(listing, "tab from the permission to the drawn list", "getEntries alone");

    int next = 0;
    BackendClient &client = BackendClient::instance();
    const QString userId = company.owner.user.id;
    const bench::Paired revealing = bench::alternate(
        2, pairs,
        [&] {
            const VaultEntry entry = page->entries().at(next++ % 10);
            const double ms = bench::timeMs([&] {
                page->revealVaultEntry(entry);
                bench::waitFor("system_codes_tab_bench", QStringLiteral("revealed value"),
                               [&] { return page->revealedValues().contains(entry.id()); });
                settle();
            });
            page->revealVaultEntry(entry); // masked again, untimed
            return ms;
        },
        [&] {
            const VaultEntry entry = page->entries().at(next % 10);
            return bench::timeMs([&] {
                awaitTask(client.from(QStringLiteral("vault_key_state"))
                              .select(QStringLiteral("key_version"))
                              .eq(QStringLiteral("company_id"), companyId)
                              .maybeSingle());
                awaitTask(client.from(QStringLiteral("vault_devices"))
                              .select(QStringLiteral("*"))
                              .eq(QStringLiteral("company_id"), companyId)
                              .eq(QStringLiteral("user_id"), userId)
                              .eq(QStringLiteral("device_name"), deviceName)
                              .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                              .order(QStringLiteral("id"))
                              .limit(1)
                              .rows());
                const QString plain = vault_cipher::openValue({key.data(), key.size()}, entry.encryptedValue(),
                                                              entry.nonce(), entry.mac());
                awaitTask(client.from(QStringLiteral("audit_events"))
                              .insert(QJsonObject{{"company_id", companyId},
                                                  {"actor_user_id", userId},
                                                  {"actor_email", company.owner.user.email},
                                                  {"event_type", "vault.reveal"},
                                                  {"entity_type", "vault_entry"},
                                                  {"entity_id", entry.id()},
                                                  {"entity_label", entry.title()},
                                                  {"metadata", QJsonObject{{"system_id", systemId}}}})
                              .execute());
                bench::check(!plain.isEmpty(), "system_codes_tab_bench", QStringLiteral("the code did not open"));
            });
        });
    bench::print(revealing, "reveal to the value shown", "the same requests bare plus one opening");
    // Where a gap lies: the service's reveal alone against the page's.
    const bench::Paired serviceAlone = bench::alternate(
        2, pairs,
        [&] {
            const VaultEntry entry = page->entries().at(next++ % 10);
            QString value;
            const double ms =
                bench::timeMs([&] { value = awaitTask(VaultService(client, &storage).revealValue(companyId, entry)); });
            bench::check(!value.isEmpty(), "system_codes_tab_bench", QStringLiteral("revealValue gave no value"));
            return ms;
        },
        [&] {
            const VaultEntry entry = page->entries().at(next % 10);
            const double ms = bench::timeMs([&] {
                page->revealVaultEntry(entry);
                bench::waitFor("system_codes_tab_bench", QStringLiteral("revealed value"),
                               [&] { return page->revealedValues().contains(entry.id()); });
                settle();
            });
            page->revealVaultEntry(entry);
            return ms;
        });
    bench::print(serviceAlone, "VaultService::revealValue alone", "reveal to the value shown");
    Platform::setSecureStorage(nullptr);
    return 0;
}

} // namespace system_codes_tab_bench
