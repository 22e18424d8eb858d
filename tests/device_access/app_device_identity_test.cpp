/*
 * Checks how a device's credential is named in secure storage, created, read back, validated and
 * replaced. identityOver builds the identity under test over an in-memory storage, with a short
 * delay on reads so that calls can overlap. The cases then compare what the identity returns with
 * what the storage holds under storageKey. No backend is involved: the URL, company and user serve
 * only to form the key.
 */
#include "models/devices/app_device_credential.h"
#include "runner/test_entry.h"
#include "services/devices/app_device_identity.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"

#include <QCoroTimer>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

// An identity over `storage` whose reads wait one event-loop turn, so two
// callers really overlap.
AppDeviceIdentity identityOver(FakeSecureStorage &storage, int *reads = nullptr)
{
    // The callbacks refer to the storage and the counter without owning them, so both must outlive
    // the identity; the cases declare them before it. The key is taken by value because the
    // coroutine suspends before using it.
    return AppDeviceIdentity(
        [&storage, reads](QString key) -> QCoro::Task<std::optional<QString>> {
            // Counted before the wait, so a second reader would show in the count as soon as it
            // started.
            if (reads)
                ++*reads;
            QTimer timer;
            timer.start(std::chrono::milliseconds(5));
            // Without this suspension the first get() could finish before the second one is even
            // called, and the overlap would not be tested.
            co_await timer;
            co_return co_await storage.read(key);
        },
        [&storage](QString key, QString value) { return storage.write(std::move(key), std::move(value)); });
}

// The expected key in the "plain" row was computed from these three values, so changing one of
// them means a new expected key.
const QString kUrl = QStringLiteral("http://127.0.0.1:54321");
const QString kIdentityCompanyId = QStringLiteral("0b6f1c2e-4d1a-4c55-9a3e-5f2b8d7c9e10");
const QString kUser = QStringLiteral("7d3e9a41-2b6c-4f80-a1d5-c3e2f9b0a874");

} // namespace

// Each case that needs storage makes its own, so no record passes from one case or data row to
// another.
class AppDeviceIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected keys are written out in full on purpose. If the key were built differently, a
    // record stored under the old key would no longer be found and the device would get a new
    // credential.
    void storageKeyNeverChanges_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("key");
        QTest::newRow("plain") << QStringList{
            kUrl, kIdentityCompanyId,
            kUser} << "morvane_app_device_v1_fe445638b36b10ca80093f82ecd8d55c74355251c32a9611f7b724a14bfa3332";
        // Solidus and non-ASCII kept; quotation mark, reverse solidus and control characters escaped.
        QTest::newRow("escapes") << QStringList{QStringLiteral("https://srv.example/è"), QStringLiteral("a\"b\\c"),
                                                QStringLiteral("x\ny\x01")}
                                 << "morvane_app_device_v1_ffda6fdba1e9361ebf8441b47a538b35de3238d82fb30237760a5e5927dabdfb";
    }

    void storageKeyNeverChanges()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, key);
        // The order is backend URL, company, user.
        QCOMPARE(AppDeviceIdentity::storageKey(parts.at(0), parts.at(1), parts.at(2)), key);
    }

    void newCredentialIsStoredAsCompactOrderedJson()
    {
        FakeSecureStorage storage;
        AppDeviceIdentity identity = identityOver(storage);
        const AppDeviceCredential credential =
            awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
        // 43 characters of the URL-safe base64 alphabet, the length 32 bytes take without padding:
        // 256 bits at 6 per character is 42.67, rounded up.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{43}$")).match(credential.credential).hasMatch());
        // The platform name passed to get() becomes the start of the label, followed by six
        // uppercase hexadecimal digits.
        QVERIFY(QRegularExpression(QStringLiteral("^windows-[0-9A-F]{6}$")).match(credential.label).hasMatch());
        const QString key = AppDeviceIdentity::storageKey(kUrl, kIdentityCompanyId, kUser);
        // Comparing the whole text pins the order of the two members and the absence of spaces,
        // which comparing parsed JSON would miss.
        QCOMPARE(
            storage.values.value(key),
            QStringLiteral("{\"credential\":\"%1\",\"label\":\"%2\"}").arg(credential.credential, credential.label));
        // Read again, not made again.
        const AppDeviceCredential again =
            awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
        QCOMPARE(again.credential, credential.credential);
        QCOMPARE(storage.values.size(), 1);
    }

    // Without sharing, both calls would find the storage empty and each would make a credential,
    // and the one written last would replace the one already handed to the other caller. The
    // single read shows that the second call joined the first.
    void simultaneousRequestsShareOneCredential()
    {
        FakeSecureStorage storage;
        int reads = 0;
        AppDeviceIdentity identity = identityOver(storage, &reads);
        // A QCoro task starts running when it is called, so both requests are under way before
        // either is awaited.
        QCoro::Task<AppDeviceCredential> first =
            identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser);
        QCoro::Task<AppDeviceCredential> second =
            identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser);
        const AppDeviceCredential a = awaitTask(std::move(first));
        const AppDeviceCredential b = awaitTask(std::move(second));
        QCOMPARE(a.credential, b.credential);
        QCOMPARE(reads, 1);
        QCOMPARE(storage.values.size(), 1);
    }

    // The backend URL is part of the key, so the same user in the same company holds one record
    // per backend and neither overwrites the other.
    void anotherBackendGetsAnotherCredential()
    {
        FakeSecureStorage storage;
        AppDeviceIdentity identity = identityOver(storage);
        const AppDeviceCredential a =
            awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
        const AppDeviceCredential b = awaitTask(identity.get(QStringLiteral("https://cloud.example"),
                                                             kIdentityCompanyId, QStringLiteral("windows"), kUser));
        QVERIFY(a.credential != b.credential);
        QCOMPARE(storage.values.size(), 2);
    }

    void storedRecordChecks_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("accepted");
        // The shortest text that passes as a credential. The rows below change one thing at a
        // time, so each refusal has a single cause.
        const QString ok43 = QString(43, QLatin1Char('A'));
        // Inserts the values without JSON escaping, so a caller has to pass text that is already
        // escaped.
        const auto record = [](const QString &credential, const QString &label) {
            return QStringLiteral("{\"credential\":\"%1\",\"label\":\"%2\"}").arg(credential, label);
        };
        QTest::newRow("valid") << record(ok43, QStringLiteral("windows-0A1B2C")) << true;
        // Together with the empty and the 101-character rows this sets the label's range: 1 to 100
        // characters.
        QTest::newRow("100-character label") << record(ok43, QString(100, QLatin1Char('x'))) << true;
        QTest::newRow("42 characters") << record(QString(42, QLatin1Char('A')), QStringLiteral("l")) << false;
        // The length is right, 42 + 1 = 43, but "=" is outside the alphabet; the "plus" row does
        // the same with a character of ordinary base64.
        QTest::newRow("padding =") << record(QString(42, QLatin1Char('A')) + QLatin1Char('='), QStringLiteral("l"))
                                   << false;
        // The text holds a backslash and an n, which JSON reading turns into a real line feed
        // after 43 good characters. A pattern ending in "$" would let that pass, since "$" also
        // matches before a final line feed.
        QTest::newRow("trailing line feed") << record(ok43 + QStringLiteral("\\n"), QStringLiteral("l")) << false;
        QTest::newRow("plus") << record(QString(42, QLatin1Char('A')) + QLatin1Char('+'), QStringLiteral("l")) << false;
        QTest::newRow("empty label") << record(ok43, QString()) << false;
        QTest::newRow("101-character label") << record(ok43, QString(101, QLatin1Char('x'))) << false;
        QTest::newRow("label not text") << QStringLiteral("{\"credential\":\"%1\",\"label\":7}").arg(ok43) << false;
        QTest::newRow("not JSON") << QStringLiteral("{credential") << false;
        // Valid JSON, but not an object.
        QTest::newRow("array") << QStringLiteral("[]") << false;
    }

    void storedRecordChecks()
    {
        QFETCH(QString, stored);
        QFETCH(bool, accepted);
        FakeSecureStorage storage;
        const QString key = AppDeviceIdentity::storageKey(kUrl, kIdentityCompanyId, kUser);
        storage.values.insert(key, stored);
        AppDeviceIdentity identity = identityOver(storage);
        try {
            // Either outcome is checked: a normal return needs an accepted row, and the exception
            // needs a refused one along with its message for the user.
            awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
            QVERIFY(accepted);
        } catch (const DeviceIdentityException &error) {
            QVERIFY(!accepted);
            QCOMPARE(error.message(), QStringLiteral("Identità del dispositivo non disponibile. Accedi nuovamente."));
        }
        // A check never rewrites what is stored.
        QCOMPARE(storage.values.value(key), stored);
    }

    void replacingAfterConsentWritesANewCredentialOnlyForABadRecord()
    {
        FakeSecureStorage storage;
        const QString key = AppDeviceIdentity::storageKey(kUrl, kIdentityCompanyId, kUser);
        // Readable JSON whose credential has 5 characters instead of 43, so get() would refuse it.
        storage.values.insert(key, QStringLiteral("{\"credential\":\"short\",\"label\":\"x\"}"));
        AppDeviceIdentity identity = identityOver(storage);
        const AppDeviceCredential fresh =
            awaitTask(identity.replaceInvalid(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
        // What is returned and what is stored must be the same credential; the get() that follows
        // confirms that the new record is also accepted on reading.
        QCOMPARE(storage.values.value(key), QString::fromUtf8(fresh.toJson()));
        QCOMPARE(awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser)).credential,
                 fresh.credential);
        // A good record is never thrown away.
        const AppDeviceCredential kept =
            awaitTask(identity.replaceInvalid(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
        QCOMPARE(kept.credential, fresh.credential);
    }

    void storeFailureReachesTheCallerAndIsNotRemembered()
    {
        FakeSecureStorage storage;
        // Makes one storage operation fail; the next call finds the storage working again.
        storage.failNext = true;
        AppDeviceIdentity identity = identityOver(storage);
        QVERIFY_THROWS_EXCEPTION(AppException,
                                 awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser)));
        // Uses the same identity object on purpose. Had it kept the failed request for sharing,
        // this call would get the old failure again instead of a credential.
        const AppDeviceCredential credential =
            awaitTask(identity.get(kUrl, kIdentityCompanyId, QStringLiteral("windows"), kUser));
        QCOMPARE(credential.credential.size(), 43);
    }
};

// The cases show no widgets, so a runner without a GUI is enough.
MORVANE_TEST_GUILESS_MAIN(AppDeviceIdentityTest)
#include "app_device_identity_test.moc"
