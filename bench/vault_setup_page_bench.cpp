// The vault device page with 200 devices: time from open to the cards on screen shown, against its requests
// issued bare in the same run (this device's name, the company's devices, this device's row, the
// member's permission, the local key pair and the company key), the two in turn after a warm-up
// pair. The owner's device holds the key, so the page also opens it; both must see every device.
// Needs the local backend: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   vault_setup_page_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/vault/vault_setup_page.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_device_registry_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vault_setup_page_bench {

int benchMain(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    constexpr int kDevices = 200;
    TestBackend backend;
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    const TestCompany company = backend.createCompany();
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    BackendClient &client = BackendClient::instance();
    const QString companyId = company.id;
    FakeSecureStorage storage;
    const QString name = awaitTask(VaultDeviceIdentityService(&storage).getDeviceName());
    awaitTask(VaultCompanyKeyService(client, &storage).initializeOwnerVault(companyId, name));
    // The other devices: pending, approved and revoked in turn, each with a key to fingerprint.
    backend.sql(
        QStringLiteral("insert into public.vault_devices (company_id, user_id, device_name, public_key, approved,"
                       " revoked, revoked_at) select $1::uuid, $2::uuid, 'Windows-' || lpad(i::text, 6, '0'),"
                       " encode(sha256(i::text::bytea), 'base64'), i % 3 <> 0, i % 3 = 2,"
                       " case when i % 3 = 2 then now() end from generate_series(1, $3::int - 1) as i"),
        {companyId, company.technician.user.id, QString::number(kDevices)});

    const Company current(companyId, company.name, company.owner.role);
    int bareDevices = 0;
    const auto bare = [&] {
        QElapsedTimer clock;
        clock.start();
        const QString deviceName = awaitTask(VaultDeviceIdentityService(&storage).getDeviceName());
        VaultDeviceRegistryService registry(client, &storage);
        bareDevices = int(awaitTask(registry.getCompanyDevices(companyId)).size());
        const auto row = awaitTask(registry.resolveCurrentDevice(companyId, deviceName));
        awaitTask(SessionContext::currentPermission(companyId, current.role(), &client));
        VaultDeviceKeyService keys(&storage);
        const bool pair = awaitTask(keys.hasLocalKeyPair(companyId, company.owner.user.id));
        awaitTask(keys.getExistingPublicKeyBase64(companyId, company.owner.user.id));
        bench::check(row && pair, "vault_setup_page_bench", QStringLiteral("this device or its key pair was not read"));
        awaitTask(VaultCompanyKeyService(client, &storage).requireCompanyKey(companyId, deviceName));
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(bareDevices == kDevices, "vault_setup_page_bench",
                     QStringLiteral("read %1 devices bare of %2").arg(bareDevices).arg(kDevices));
        return ms;
    };

    std::unique_ptr<QWidget> window;
    VaultSetupPage *page = nullptr;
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
        page = new VaultSetupPage(current, company.owner.user.id, nullptr, &client, &storage);
        navigator->setFirstPage(page);
        bench::waitFor("vault_setup_page_bench", QStringLiteral("device cards"), [&] { return !page->isLoading(); });
        QCoreApplication::processEvents(); // the cards' first layout and paint
        const double ms = clock.nsecsElapsed() / 1e6;
        bench::check(page->snapshot().devices.size() == kDevices && page->snapshot().keyAvailable, "vault_setup_page_bench",
                     QStringLiteral("the page read %1 devices of %2, key %3")
                         .arg(page->snapshot().devices.size())
                         .arg(kDevices)
                         .arg(page->snapshot().keyAvailable ? QStringLiteral("available") : QStringLiteral("missing")));
        // The list makes only the cards on screen: some must be there, and no more than fit it.
        shownCards = 0;
        for (const QFrame *card : page->findChildren<QFrame *>(QStringLiteral("vaultDeviceCard")))
            if (card->isVisibleTo(window.get()))
                ++shownCards;
        bench::check(shownCards > 0 && shownCards < kDevices, "vault_setup_page_bench",
                     QStringLiteral("%1 device cards on screen").arg(shownCards));
        return ms;
    };
    const bench::Paired times = bench::alternate(1, runs, openPage, bare);
    const int shown = int(page->snapshot().devices.size());
    std::printf("devices: %d read bare, %d loaded by the page, %d device cards on screen; key available: %s\n",
                bareDevices, shown, shownCards, page->snapshot().keyAvailable ? "yes" : "no");
    bench::print(times, "page open to cards shown", "its requests issued bare");
    return 0;
}

} // namespace vault_setup_page_bench
