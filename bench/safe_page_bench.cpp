// The safe page over an area of 2,000 entries: from "Apri" (PIN derivation, areas, area key and
// every entry decrypted and listed) to the area view, against what it cannot do without: a bare
// 600,000-round PBKDF2 of the PIN's size followed by SafeService::read of that area, in turn after
// a warm-up pair; then one keystroke in the search over the 2,000 entries.
// Needs MORVANE_BACKEND_ENV (a --test backend) and QT_QPA_PLATFORM=offscreen.
// Run by hand: bin/safe_page_bench [pairs]
#include "bench_checks.h"
#include "paired_timing.h"

#include "pages/safe/safe_page.h"
#include "pages/safe/safe_screen.h"
#include "platform/platform.h"
#include "reserved_content.h"
#include "reserved_crypto_service.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"
#include "utils/uuid_v4.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace safe_page_bench {

namespace {

// Spins the calling thread's event loop until done() holds, so the page's timers and network
// replies can advance meanwhile. Each pass handles events for about 5 ms at most and does not
// sleep when none are pending, so the end of the wait is noticed quickly. The result is false only
// when the time ran out with the condition still unmet.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition is tested before the clock, so one that already holds succeeds even if the
        // last pass overran the limit.
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int benchMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    // At least 3 pairs: atoi gives 0 for text that is not a number, so "abc" and "1" both end as
    // 3, while a missing argument gives 7.
    const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    constexpr int kEntries = 2000;
    const QString pin = QStringLiteral("246810");
    // Declared outside the try block so that it outlives the page and the services built inside,
    // since Platform is handed its address.
    FakePreferences preferences;
    Platform::setPreferences(&preferences);
    try {
        TestBackend backend;
        TestCompany company = backend.createCompany();
        backend.sql(
            QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
            {company.id});
        const auto service = awaitTask(SafeService::connect(*company.owner.client, company.id, company.owner.user.id));
        FakeSecureStorage storage;
        SafeDeviceStore store(storage, service->deviceBinding(), Platform::clock());
        // The device record goes into the same storage the page is given below, so the page can be
        // unlocked by typing this PIN.
        const SafeDevice device = awaitTask(store.create(pin));
        awaitTask(service->ensureRegistered(device));
        awaitTask(service->createSpace(device, true));
        const SafeSpace space = awaitTask(service->spaces()).constLast();
        // One key serves twice: it encrypts the rows here and decrypts them in the floor's read.
        const std::shared_ptr<const morvane::safe::SecureBuffer> key = awaitTask(service->spaceKey(space, device));
        QJsonArray rows;
        const morvane::safe::ReservedCryptoService crypto;
        for (int n = 0; n < kEntries; ++n) {
            const QString id = newUuidV4();
            // Fixed lengths for the last two fields keep the entries nearly equal in size; only
            // the digits of n vary, from "Voce 0" to "Voce 1999".
            const morvane::safe::ReservedContent content("Voce " + std::to_string(n), "utente" + std::to_string(n),
                                                         std::string(24, 'p'), std::string(200, 'n'));
            // The id given to the encryption is the one stored in the row, so the two must not be
            // generated separately.
            const auto payload =
                crypto.encrypt(service->backendScope().toStdString(), company.id.toStdString(), content,
                               {key->data(), key->size()}, 1, company.owner.user.id.toStdString(), id.toStdString());
            // The payload is dumped and parsed again to nest it as a JSON object; appended as text
            // it would reach the table as a quoted string.
            rows.append(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("payload"),
                                     QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump())).object()}});
        }
        // All rows travel as the single parameter $3, which jsonb_array_elements turns back into
        // one row per element. The ->> operator yields the id as text for the uuid cast, while ->
        // keeps the payload as jsonb.
        backend.sql(QStringLiteral("insert into public.safe_entries (id, space_id, company_id, revision, payload)"
                                   " select (r ->> 'id')::uuid, $1::uuid, $2::uuid, 1, r -> 'payload'"
                                   " from jsonb_array_elements($3::jsonb) r"),
                    {space.id(), company.id, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});

        SafePage page(Company(company.id, company.name, QStringLiteral("owner")),
                      SafePage::Environment{company.owner.client.get(), &storage});
        page.resize(760, 1000);
        page.show();
        // Locking and typing digits need a started session, so nothing is timed until the page is
        // idle and its store exists. The exception leads to the catch below and exit code 1.
        if (!waitFor([&] { return !page.screen().state().busy && page.screen().session().store(); }))
            throw std::runtime_error("the page did not start");
        std::vector<double> unlocks;
        std::vector<double> opens;
        // Every call locks the page first, so each sample starts from the same state. Locking and
        // typing the PIN stay outside the timer, which starts just before unlock().
        const auto ours = [&] {
            page.screen().lock();
            for (const QChar digit : pin)
                page.screen().typeDigit(digit);
            QElapsedTimer timer;
            timer.start();
            page.screen().unlock();
            // The user's tap on the area as soon as it is listed.
            bench::check(waitFor([&] { return !page.screen().state().busy && !page.screen().locked(); }), "safe_page_bench",
                         QStringLiteral("the safe did not open within 120 s: %1").arg(page.screen().state().message));
            // Nanoseconds to milliseconds: 2,500,000 ns becomes 2.5 ms. The timer keeps running,
            // so the total below covers both legs.
            const double unlocked = double(timer.nsecsElapsed()) / 1e6;
            bench::check(!page.screen().session().areas().isEmpty(), "safe_page_bench", QStringLiteral("the safe opened with no area"));
            page.screen().openArea(page.screen().session().areas().constFirst());
            // The entry count is part of the condition, so an idle page with a partly filled list
            // keeps the wait going until all 2,000 are there or the time is up.
            bench::check(waitFor([&] { return !page.screen().state().busy && page.screen().entries().list().size() == kEntries; }),
                         "safe_page_bench",
                         QStringLiteral("the area shows %1 entries of %2").arg(page.screen().entries().list().size()).arg(kEntries));
            // Events already posted by filling the list are handled before the clock is read, so
            // their cost counts in the total.
            QCoreApplication::processEvents();
            const double total = double(timer.nsecsElapsed()) / 1e6;
            unlocks.push_back(unlocked);
            // The second leg is the difference: a total of 900 ms with 700 ms to unlock records
            // 200 ms for the area.
            opens.push_back(total - unlocked);
            return total;
        };
        std::vector<double> reads;
        const auto floor = [&] {
            QElapsedTimer timer;
            timer.start();
            const std::string password = R"(["246810","AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="])";
            const std::array<unsigned char, 16> salt{};
            std::array<unsigned char, 32> derived{};
            // OpenSSL answers 1 on success. The derived bytes are not used afterwards, because the
            // read takes the key fetched during the setup; the derivation adds only its time.
            bench::check(PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), 600000,
                                           EVP_sha256(), int(derived.size()), derived.data())
                             == 1,
                         "safe_page_bench", QStringLiteral("PBKDF2 failed"));
            // Marks the split, so that reads holds the area's read alone while the returned value
            // includes the derivation.
            const qint64 derivedAt = timer.nsecsElapsed();
            const qsizetype read = awaitTask(service->read(space, key), 120000).size();
            bench::check(read == kEntries, "safe_page_bench",
                         QStringLiteral("the floor read %1 entries of %2").arg(read).arg(kEntries));
            reads.push_back(double(timer.nsecsElapsed() - derivedAt) / 1e6);
            return double(timer.nsecsElapsed()) / 1e6;
        };
        const bench::Paired times = bench::alternate(1, pairs, ours, floor);
        std::printf("entries %d\n", kEntries);
        bench::print(times, "SafePage: Apri to the area view", "PBKDF2 600000 + SafeService::read of the area");
        // Where the time goes: the PIN's key derivation, then the area itself.
        std::printf("  of which Apri to the areas list (PIN derivation included): median %.2f ms\n",
                    bench::median(unlocks));
        // Medians are taken for each series separately and then divided, so a ratio does not come
        // from any single pair: 300 ms against 150 ms prints 2.00 x.
        std::printf("  of which the area's tap to its view: median %.2f ms (%.2f x the read's median %.2f ms)\n",
                    bench::median(opens), bench::median(opens) / bench::median(reads), bench::median(reads));
        std::printf("  Apri to the area view against the read alone: %.2f x (medians)\n",
                    bench::median(times.a) / bench::median(reads));

        // A keystroke in the search: the text changes and the list is filtered and laid out.
        page.screen().toggleSearch();
        std::vector<double> keystrokes;
        // Each prefix up to "utente" occurs in every username. "utente1" begins 1,111 of them and
        // "utente19" 111: 19, 190 to 199 and 1900 to 1999. Eight prefixes over five rounds give 40
        // samples.
        const QString query = QStringLiteral("utente19");
        for (int round = 0; round < 5; ++round) {
            for (int n = 1; n <= query.size(); ++n) {
                QElapsedTimer timer;
                timer.start();
                // setText signals the change before it returns; the processEvents call after it
                // runs what was posted, so both are timed.
                page.screen().searchField()->setText(query.left(n));
                QCoreApplication::processEvents();
                keystrokes.push_back(double(timer.nsecsElapsed()) / 1e6);
            }
            // Emptied outside the timer, so the next round's "u" is a change of text again.
            page.screen().searchField()->clear();
        }
        std::printf("search keystroke over %d entries: median %.2f ms, max %.2f ms\n", kEntries,
                    bench::median(keystrokes), *std::max_element(keystrokes.begin(), keystrokes.end()));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace safe_page_bench
