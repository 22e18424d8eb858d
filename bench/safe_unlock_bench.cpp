// Unlocking the device record: SafeDeviceStore::unlock (counter written, PIN key derived on its
// own thread, seed opened, counter reset) against a bare 600,000-iteration PKCS5_PBKDF2_HMAC
// with SHA-256 on the calling thread, in turn. While the store unlocks, a 1-ms timer on the event
// loop records the longest gap between its ticks: the longest the UI would stall.
// Run by hand: bin/safe_unlock_bench [pairs]

#include "bench_checks.h"
#include "paired_timing.h"

#include "platform/system_clock.h"
#include "services/safe/safe_device_store.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace safe_unlock_bench {

int benchMain(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QString binding = QStringLiteral(R"(["morvane.safe.binding.v1","mvsafe1:bench","company","user"])");
    const QString pin = QStringLiteral("482913");
    FakeSecureStorage storage;
    SystemClock clock;
    SafeDeviceStore store(storage, binding, clock);
    awaitTask(store.create(pin));

    double longestStall = 0;
    const auto ours = [&] {
        QElapsedTimer gap;
        gap.start();
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        ticks.start();
        QString device;
        const double ms = bench::timeMs([&] { device = awaitTask(store.unlock(pin), 120000).deviceId(); });
        ticks.stop();
        bench::check(!device.isEmpty(), "safe_unlock_bench", QStringLiteral("the unlock opened no device"));
        return ms;
    };
    const auto floor = [&] {
        return bench::timeMs([&] {
            const std::string password = R"(["482913","AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="])";
            const std::array<unsigned char, 16> salt{};
            std::array<unsigned char, 32> key{};
            bench::check(PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), 600000,
                                           EVP_sha256(), int(key.size()), key.data())
                             == 1,
                         "safe_unlock_bench", QStringLiteral("the derivation failed"));
        });
    };
    const bench::Paired samples = bench::alternate(1, pairs, ours, floor);
    bench::print(samples, "SafeDeviceStore::unlock", "PKCS5_PBKDF2_HMAC 600000");
    std::printf("  longest event-loop stall during the unlocks: %.2f ms\n", longestStall);
    return 0;
}

} // namespace safe_unlock_bench
