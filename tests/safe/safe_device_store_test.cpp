/*
 * Checks a PIN-protected device record kept in secure storage by running the store's coroutines to
 * completion against in-memory storage and a clock that moves only when told. Each test builds its
 * own storage, clock and store, so no record passes from one test to another. Thrown exceptions
 * are reduced to short words by outcome(), while record() and field() read the stored JSON back,
 * so a test can compare both the reply and what was persisted. Storage also counts its writes,
 * which shows when a refusal wrote nothing.
 */
#include "platform/secure_storage.h"
#include "services/safe/safe_authentication_failure.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_locked.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_secure_storage.h"
#include "utils/app_exception.h"

#include "runner/test_entry.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_recovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

namespace {

// JSON array as text, in compact form. The golden record holds this same text escaped inside it,
// and a record with another binding is refused, so changing one character here means that record
// no longer opens.
const QString kBinding = QStringLiteral(
    "[\"morvane.safe.binding.v1\",\"mvsafe1:0f0e0d0c-0b0a-4908-8706-050403020100\",\"company-1\",\"user-1\"]");
// Also the PIN that opens the golden record, so the two must change together.
const QString kStorePin = QStringLiteral("482913");
// Well formed on purpose: it gets past the format check and fails as an authentication error,
// which counts as an attempt.
const QString kWrongPin = QStringLiteral("000000");
// A record this store wrote with kPin (when the first build of it was made) and its device's public key.
const char *const kGoldenRecord =
    "{\"version\":1,\"binding\":\"[\\\"morvane.safe.binding.v1\\\",\\\"mvsafe1:0f0e0d0c-0b0a-4908-870"
    "6-050403020100\\\",\\\"company-1\\\",\\\"user-1\\\"]\",\"id\":\"9d2b1abe-3b8b-41f5-ba46-05edaa8d"
    "71e5\",\"device_secret\":\"vWlMm7GiSATrnps22g1n4bdTMbSIkdIfX0eM8tY/wed=\",\"protected_key\":{\"v"
    "ersion\":1,\"iterations\":600000,\"salt\":\"T7+6FPJEMzm6hHePleO4Og==\",\"nonce\":\"GkL3dojLTjMdI"
    "o+5\",\"mac\":\"FcY+QkYHfxl0+PPCaUgwKg==\",\"ciphertext\":\"HY9OtQcibg49WR9/Xv3dc+NqW2ozI36dT7/7"
    "MPjMBmI=\"},\"failures\":0,\"not_before\":0,\"last_attempt\":1768467600000}";
// Base64 of the public key that unlocking the golden record must yield.
const char *const kGoldenPublicKey = "TKx2leaE2Uw578Nlnq3PuDTJWG8OiAT94I4ah7s29BY=";

} // namespace

// The PIN-protected device record: the attempt schedule, what a refused attempt leaves behind,
// one operation per record, restores from a recovery package, and a record written by an
// earlier build.
class SafeDeviceStoreTest : public QObject
{
    Q_OBJECT

private:
    // Secure storage that counts writes and can refuse the n-th one.
    class CountingStorage final : public SecureStorage
    {
    public:
        QCoro::Task<std::optional<QString>> read(QString key) override
        {
            auto reading = inner.read(std::move(key));
            co_return co_await std::move(reading);
        }
        // The count goes up before the refusal is decided, so a refused write is counted too. The
        // throw comes before the inner storage is reached, so the old value stays in place.
        QCoro::Task<> write(QString key, QString value) override
        {
            ++writes;
            if (writes == failWrite)
                throw AppException(QStringLiteral("Archivio sicuro non accessibile."));
            auto writing = inner.write(std::move(key), std::move(value));
            co_await std::move(writing);
        }
        QCoro::Task<> remove(QString key) override
        {
            auto removing = inner.remove(std::move(key));
            co_await std::move(removing);
        }

        FakeSecureStorage inner;
        int writes = 0;
        // Number of the write to refuse, counted from 1. Zero refuses nothing, because writes is
        // at least 1 when compared. The refusal happens once, since the count then moves past it.
        int failWrite = 0;
    };

    // Reads the inner map directly, past the store and the write counter. With nothing stored the
    // text is empty, parsing fails and the result is an empty object.
    static QJsonObject record(CountingStorage &storage, const QString &binding = kBinding)
    {
        return QJsonDocument::fromJson(storage.inner.values.value(SafeDeviceStore::recordName(binding)).toUtf8())
            .object();
    }
    // Gives -1 for a missing or non-integer field, so a check against 0 cannot pass merely because
    // the field is absent. The 64-bit type is needed for times in milliseconds.
    static qint64 field(const QJsonObject &record, const char *key)
    {
        return record.value(QLatin1String(key)).toInteger(-1);
    }

    // The failure's kind: "locked", "pin" (authentication), "wait", or the exception's text.
    static QString outcome(const std::function<void()> &run)
    {
        // Handlers are tried in order, so the two specific types come before AppException, which
        // would otherwise catch them first if they derive from it. Other exception types pass
        // through and fail the test.
        try {
            run();
            return QStringLiteral("ok");
        } catch (const SafeLocked &) {
            return QStringLiteral("locked");
        } catch (const SafeAuthenticationFailure &) {
            return QStringLiteral("pin");
        } catch (const AppException &error) {
            // The wait is recognised by its exact text alone. If the store's wording changes, the
            // tests get the message back instead of "wait".
            return error.message() == QLatin1String("Troppi tentativi. Attendi prima di riprovare.")
                       ? QStringLiteral("wait")
                       : error.message();
        }
    }

private slots:
    // The fifth failure in a row costs 60 seconds, each later one doubles that, and the cap is
    // 900: the ninth would be 960 but gives 900. The first four cost nothing, so the clock need
    // not move between them.
    void waitsGrowAfterTheFifthWrongPin()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        awaitTask(store.create(kStorePin));
        // Waiting time imposed by the n-th consecutive failure, in seconds.
        const QList<int> delays{0, 0, 0, 0, 60, 120, 240, 480, 900, 900};
        for (int n = 1; n <= delays.size(); ++n) {
            QCOMPARE(outcome([&] { awaitTask(store.unlock(kWrongPin)); }), QStringLiteral("pin"));
            const QJsonObject after = record(storage);
            QCOMPARE(field(after, "failures"), n);
            QCOMPARE(field(after, "last_attempt"), clock.now().toMSecsSinceEpoch());
            const qint64 delayMs = qint64(delays.at(n - 1)) * 1000;
            // With no delay not_before equals last_attempt rather than being zero; only the right
            // PIN sets it to 0.
            QCOMPARE(field(after, "not_before") - field(after, "last_attempt"), delayMs);
            if (delayMs == 0)
                continue;
            // Refused without touching the record, even with the right PIN, until the wait ends.
            const int writes = storage.writes;
            QCOMPARE(outcome([&] { awaitTask(store.unlock(kStorePin)); }), QStringLiteral("wait"));
            // Tests the boundary: after the fifth failure 59,999 ms pass and the right PIN is
            // still refused.
            clock.advance(std::chrono::milliseconds(delayMs - 1));
            QCOMPARE(outcome([&] { awaitTask(store.unlock(kStorePin)); }), QStringLiteral("wait"));
            QCOMPARE(storage.writes, writes);
            QCOMPARE(record(storage), after);
            // Completes the wait, 60,000 ms for the fifth failure. An attempt exactly at
            // not_before is allowed, so the next round's wrong PIN gives "pin" and not "wait".
            clock.advance(std::chrono::milliseconds(1));
        }
    }

    // Three failures stay below the fifth, so no wait stands in the way of the right PIN.
    void rightPinResetsTheCounterAndKeepsTheAttemptTime()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        const SafeDevice created = awaitTask(store.create(kStorePin));
        for (int n = 0; n < 3; ++n)
            QCOMPARE(outcome([&] { awaitTask(store.unlock(kWrongPin)); }), QStringLiteral("pin"));
        // Moves time on so that the final last_attempt can be told apart from the one left by the
        // wrong PINs.
        clock.advance(std::chrono::seconds(5));
        const SafeDevice unlocked = awaitTask(store.unlock(kStorePin));
        QCOMPARE(unlocked.deviceId(), created.deviceId());
        QVERIFY(unlocked.keyPair().publicKey() == created.keyPair().publicKey());
        const QJsonObject after = record(storage);
        QCOMPARE(field(after, "failures"), 0);
        QCOMPARE(field(after, "not_before"), 0);
        QCOMPARE(field(after, "last_attempt"), clock.now().toMSecsSinceEpoch());
    }

    void clockBeforeTheLastAttemptRefuses()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        awaitTask(store.create(kStorePin));
        clock.advance(std::chrono::minutes(10));
        QCOMPARE(outcome([&] { awaitTask(store.unlock(kWrongPin)); }), QStringLiteral("pin"));
        const QJsonObject before = record(storage);
        // The same record read by a clock set back one minute.
        FakeClock earlier(clock.now().addSecs(-60));
        // A second store over the same storage, so all it knows of the earlier attempt comes from
        // the record. One failure imposes no delay; the refusal comes only from the clock standing
        // 60 seconds before the recorded attempt.
        SafeDeviceStore setBack(storage, kBinding, earlier);
        QCOMPARE(outcome([&] { awaitTask(setBack.unlock(kStorePin)); }), QStringLiteral("wait"));
        QCOMPARE(record(storage), before);
        // Brings the clock level with last_attempt, and an equal time is enough to be let in.
        earlier.advance(std::chrono::seconds(60));
        QCOMPARE(outcome([&] { awaitTask(setBack.unlock(kStorePin)); }), QStringLiteral("ok"));
    }

    // Qt Test runs the slot of the same name without _data once for each row added here.
    void malformedPinsTouchNothing_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::newRow("five digits") << QStringLiteral("12345");
        QTest::newRow("thirteen digits") << QStringLiteral("1234567890123");
        QTest::newRow("a letter") << QStringLiteral("12345a");
        // Six characters, so length is not the reason for refusal. QChar::isDigit accepts these
        // digits, so the check must be limited to 0 to 9.
        QTest::newRow("non-ASCII digits") << QStringLiteral("١٢٣٤٥٦");
        QTest::newRow("empty") << QString();
    }

    void malformedPinsTouchNothing()
    {
        QFETCH(QString, pin);
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        const QString invalid = QStringLiteral("PIN o identità della cassaforte non validi.");
        QCOMPARE(outcome([&] { awaitTask(store.create(pin)); }), invalid);
        QVERIFY(storage.inner.values.isEmpty());
        awaitTask(store.create(kStorePin));
        const QJsonObject before = record(storage);
        // The count is compared as well as the record, because rewriting identical content would
        // leave the record equal. A malformed PIN must not be counted as a failure.
        const int writes = storage.writes;
        QCOMPARE(outcome([&] { awaitTask(store.unlock(pin)); }), invalid);
        QCOMPARE(storage.writes, writes);
        QCOMPARE(record(storage), before);
    }

    // The hold belongs to the record, not to the store object: two stores with one binding exclude
    // each other.
    void secondOperationOnOneRecordIsLockedAtOnce()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore first(storage, kBinding, clock);
        SafeDeviceStore second(storage, kBinding, clock);
        // The copy is needed because replace() edits in place and kBinding is const.
        SafeDeviceStore otherUser(storage,
                                  QString(kBinding).replace(QStringLiteral("user-1"), QStringLiteral("user-2")), clock);
        awaitTask(first.create(kStorePin));
        // A QCoro task starts when called and runs to its first suspension, so this unlock already
        // holds the record before anyone awaits it.
        auto running = first.unlock(kStorePin);
        QCOMPARE(outcome([&] { awaitTask(second.unlock(kStorePin)); }), QStringLiteral("locked"));
        QCOMPARE(outcome([&] { awaitTask(second.create(kStorePin)); }), QStringLiteral("locked"));
        // Another binding is another record: not held, and not found.
        QCOMPARE(awaitTask(otherUser.exists()), false);
        // Tasks can only be moved. Once this one ends the record is released, and the second store
        // gets through.
        QCOMPARE(outcome([&] { awaitTask(std::move(running)); }), QStringLiteral("ok"));
        QCOMPARE(outcome([&] { awaitTask(second.unlock(kStorePin)); }), QStringLiteral("ok"));
        QCOMPARE(field(record(storage), "failures"), 0);
    }

    // An unlock saves the raised count before testing the PIN and clears it in a second write. If
    // that second write fails, the unlock fails too and the attempt stays counted.
    void refusedResetAfterTheRightPinKeepsTheAttempt()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        awaitTask(store.create(kStorePin));
        QCOMPARE(outcome([&] { awaitTask(store.unlock(kWrongPin)); }), QStringLiteral("pin"));
        // The counter's write passes, the reset after the right PIN fails.
        storage.failWrite = storage.writes + 2;
        QCOMPARE(outcome([&] { awaitTask(store.unlock(kStorePin)); }),
                 QStringLiteral("Archivio sicuro non accessibile."));
        // One from the wrong PIN and one from the right PIN whose reset was refused.
        QCOMPARE(field(record(storage), "failures"), 2);
    }

    void createOverARecordLeavesIt()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        awaitTask(store.create(kStorePin));
        const QJsonObject before = record(storage);
        QCOMPARE(outcome([&] { awaitTask(store.create(QStringLiteral("111111"))); }),
                 QStringLiteral("Cassaforte già configurata: usa il PIN esistente."));
        QCOMPARE(record(storage), before);
    }

    void restoreKeepsAnotherDevicesRecord()
    {
        CountingStorage storage;
        FakeClock clock;
        SafeDeviceStore store(storage, kBinding, clock);
        const SafeDevice existing = awaitTask(store.create(kStorePin));
        // One seed goes into both packages, so the device id is what sets them apart. The created
        // device has its own key, so finding this seed's key at the end proves it came from the
        // package.
        const morvane::safe::SecureBuffer seed = morvane::safe::crypto::randomSecret(32);
        const morvane::safe::SafeRecovery recovery;
        const auto foreign =
            recovery.create(kBinding.toStdString(), "7d6c5b4a-3928-4716-a5b4-c3d2e1f00112", {seed.data(), seed.size()});
        const QJsonObject before = record(storage);
        int checks = 0;
        // The counter is captured by reference, and both live until the test ends, covering both
        // restores that use this check.
        const SafeDeviceStore::Check counting = [&checks](SafeDevice) -> QCoro::Task<> {
            ++checks;
            co_return;
        };
        QCOMPARE(outcome([&] {
                     awaitTask(store.restore(QStringLiteral("222222"), foreign.file(),
                                             QString::fromStdString(foreign.code()), counting));
                 }),
                 QStringLiteral(
                     "Il file appartiene a un altro dispositivo. La configurazione esistente è stata conservata."));
        // The check ran although the restore was refused, so it comes before the comparison of
        // device ids.
        QCOMPARE(checks, 1);
        QCOMPARE(record(storage), before);

        // A check that fails stops the restore before anything is written.
        const auto own =
            recovery.create(kBinding.toStdString(), existing.deviceId().toStdString(), {seed.data(), seed.size()});
        // The co_return is never reached, but it makes the lambda a coroutine: the exception is
        // kept in the task and rises when the store awaits it, not at the call.
        const SafeDeviceStore::Check refusing = [](SafeDevice) -> QCoro::Task<> {
            throw StateException(QStringLiteral("Dispositivo non registrato."));
            co_return;
        };
        QCOMPARE(outcome([&] {
                     awaitTask(store.restore(QStringLiteral("222222"), own.file(), QString::fromStdString(own.code()),
                                             refusing));
                 }),
                 QStringLiteral("Dispositivo non registrato."));
        QCOMPARE(record(storage), before);

        // The same device's package replaces the record: new secret, counters at zero, new PIN.
        QCOMPARE(outcome([&] { awaitTask(store.unlock(kWrongPin)); }), QStringLiteral("pin"));
        // The wrong PIN just before left one failure in the record, so the zero found below can
        // only come from the restore.
        awaitTask(store.restore(QStringLiteral("222222"), own.file(), QString::fromStdString(own.code()), counting));
        const QJsonObject after = record(storage);
        QCOMPARE(after.value(QStringLiteral("id")).toString(), existing.deviceId());
        QVERIFY(after.value(QStringLiteral("device_secret")) != before.value(QStringLiteral("device_secret")));
        QCOMPARE(field(after, "failures"), 0);
        // The old PIN now counts as a first failure, which brings no wait, so the new PIN can be
        // tried at once.
        QCOMPARE(outcome([&] { awaitTask(store.unlock(kStorePin)); }), QStringLiteral("pin"));
        const SafeDevice restored = awaitTask(store.unlock(QStringLiteral("222222")));
        const auto expected = morvane::safe::SafeKeyPair::fromSeed({seed.data(), seed.size()});
        QVERIFY(restored.keyPair().publicKey() == expected.publicKey());
    }

    void recordOfAnEarlierBuildOpens()
    {
        // Written once by this store; the labels, the encoder and the derivation must keep opening it.
        CountingStorage storage;
        // The fake clock's starting time must not be earlier than the golden record's
        // last_attempt, or the unlock would be refused as a wait.
        FakeClock clock;
        storage.inner.values.insert(SafeDeviceStore::recordName(kBinding), QString::fromUtf8(kGoldenRecord));
        SafeDeviceStore store(storage, kBinding, clock);
        QVERIFY(awaitTask(store.exists()));
        const SafeDevice device = awaitTask(store.unlock(kStorePin));
        QCOMPARE(device.deviceId(), QStringLiteral("9d2b1abe-3b8b-41f5-ba46-05edaa8d71e5"));
        QCOMPARE(QString::fromStdString(morvane::safe::encodeBase64(device.keyPair().publicKey())),
                 QString::fromLatin1(kGoldenPublicKey));
    }

    void foreignRecordsAreNotRecognised_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not JSON") << QStringLiteral("{");
        // The placeholder receives the correct binding, so the version is the only thing wrong in
        // this row.
        QTest::newRow("version 2") << QStringLiteral("{\"version\":2,\"binding\":%1}");
        QTest::newRow("other binding") << QStringLiteral("{\"version\":1,\"binding\":\"[\\\"x\\\"]\"}");
    }

    void foreignRecordsAreNotRecognised()
    {
        QFETCH(QString, text);
        CountingStorage storage;
        FakeClock clock;
        // Turns the binding into a quoted, escaped JSON string by wrapping it in an array and
        // cutting off the outer brackets: a"b becomes ["a\"b"] and then "a\"b".
        const QString binding =
            QString::fromUtf8(QJsonDocument(QJsonArray{kBinding}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        storage.inner.values.insert(SafeDeviceStore::recordName(kBinding),
                                    text.contains(u'%') ? text.arg(binding) : text);
        SafeDeviceStore store(storage, kBinding, clock);
        // exists() throws here instead of answering false, so an unreadable record is not mistaken
        // for a missing one.
        QCOMPARE(outcome([&] { awaitTask(store.exists()); }), QStringLiteral("Protezione locale non riconosciuta."));
        QCOMPARE(outcome([&] { awaitTask(store.unlock(kStorePin)); }),
                 QStringLiteral("Protezione locale non riconosciuta."));
    }
};

// The moc output included below is needed because a Q_OBJECT class is defined in a .cpp file, and
// it must follow the class definition.
MORVANE_TEST_GUILESS_MAIN(SafeDeviceStoreTest)
#include "safe_device_store_test.moc"
