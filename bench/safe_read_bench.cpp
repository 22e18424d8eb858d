// An area of 2,000 safe entries read by SafeService::read (pages of 200 over HTTP as a signed-in
// member, each payload checked and decrypted) against the same rows as one psql json_agg over the
// socket. In turn after a warm-up pair. Needs MORVANE_BACKEND_ENV (a --test backend).
// Run by hand: bin/safe_read_bench [pairs]
#include "paired_timing.h"

#include "platform/platform.h"
#include "reserved_content.h"
#include "reserved_crypto_service.h"
#include "safe_crypto.h"
#include "safe_key_pair.h"
#include "services/safe/safe_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "utils/uuid_v4.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace safe_read_bench {

// Sets up an area through the service, fills its table directly and times the two reads. The exit
// code is 1 when the setup throws or when any sample, the warm-up included, comes back short.
int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that atoi cannot read counts as 0 and is raised to 3; with no argument 15 pairs run.
    const int pairs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    constexpr int kEntries = 2000;
    FakePreferences preferences;
    Platform::setPreferences(&preferences);
    try {
        TestBackend backend;
        TestCompany company = backend.createCompany();
        backend.sql(
            QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
            {company.id});
        const auto service = awaitTask(SafeService::connect(*company.owner.client, company.id, company.owner.user.id));
        // The device is built in memory from a random 32-byte seed, so this bench needs neither a
        // PIN nor a device store.
        const auto seed = morvane::safe::crypto::randomSecret(32);
        const SafeDevice device(newUuidV4(), morvane::safe::SafeKeyPair::fromSeed({seed.data(), seed.size()}));
        // The order matters: the device is registered, then creates the area, and the area's key
        // is asked for with that same device.
        awaitTask(service->ensureRegistered(device));
        awaitTask(service->createSpace(device, true));
        const SafeSpace space = awaitTask(service->spaces()).constLast();
        const std::shared_ptr<const morvane::safe::SecureBuffer> key = awaitTask(service->spaceKey(space, device));
        // The rows as saves would leave them, written in one statement.
        QJsonArray rows;
        const morvane::safe::ReservedCryptoService crypto;
        for (int n = 0; n < kEntries; ++n) {
            // The same id goes into the encryption and into the row, which ties each payload to
            // its entry.
            const QString id = newUuidV4();
            const morvane::safe::ReservedContent content("Voce " + std::to_string(n), "utente" + std::to_string(n),
                                                         std::string(24, 'p'), std::string(200, 'n'));
            const auto payload =
                crypto.encrypt(service->backendScope().toStdString(), company.id.toStdString(), content,
                               {key->data(), key->size()}, 1, company.owner.user.id.toStdString(), id.toStdString());
            // Parsed back from its text so that the payload is nested as an object, which the
            // insert then stores as jsonb.
            rows.append(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("payload"),
                                     QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump())).object()}});
        }
        backend.sql(QStringLiteral("insert into public.safe_entries (id, space_id, company_id, revision, payload)"
                                   " select (r ->> 'id')::uuid, $1::uuid, $2::uuid, 1, r -> 'payload'"
                                   " from jsonb_array_elements($3::jsonb) r"),
                    {space.id(), company.id, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))});
        // The area's id is placed in the text because the statement reaches psql as a plain -c
        // argument, without bound parameters. json_agg folds all the rows into one value.
        const QString query = QStringLiteral("select json_agg(json_build_object('id', e.id, 'payload', e.payload,"
                                             " 'revision', e.revision) order by e.id) from public.safe_entries e"
                                             " where e.space_id = '%1'")
                                  .arg(space.id());
        // Either side can set this and nothing clears it, so one bad sample is enough to withhold
        // the timings.
        bool failed = false;
        const auto ours = [&] {
            if (awaitTask(service->read(space, key), 120000).size() != kEntries)
                failed = true;
        };
        const auto floor = [&] {
            QProcess psql;
            // -A and -t drop alignment, headers and row counts, and -X skips the user's psqlrc, so
            // standard output holds just the JSON.
            psql.start(QStringLiteral("psql"),
                       {backend.pgConninfo(), QStringLiteral("-AtX"), QStringLiteral("-c"), query});
            psql.waitForFinished(120000);
            // A check by size, not by count: the output must reach 2,000 x 100 = 200,000 bytes. A
            // psql that never started leaves no output and fails here too.
            if (psql.exitCode() != 0 || psql.readAllStandardOutput().size() < kEntries * 100)
                failed = true;
        };
        // timeMs wraps the whole of each lambda, so the floor also pays for starting psql and
        // collecting its output.
        const bench::Paired times = bench::alternate(
            1, pairs, [&] { return bench::timeMs(ours); }, [&] { return bench::timeMs(floor); });
        if (failed) {
            std::fprintf(stderr, "a read did not return every entry\n");
            return 1;
        }
        std::printf("entries %d\n", kEntries);
        bench::print(times, "SafeService::read (pages of 200, decrypted)", "psql json_agg (process start included)");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace safe_read_bench
