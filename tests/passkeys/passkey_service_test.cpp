/*
 * Checks passkey registration, sign-in and management from the client down to the stored rows,
 * without widgets. The two tables of refused input call PasskeyClient and the authenticator step
 * by step, so one part of a ceremony can be changed between fetching the options, creating the
 * answer and verifying it. They then check the error status and what is left in the database. Each
 * test gets a new user, a signed-in client and an authenticator on one shared backend. Record
 * parsing and the filling of user names are tested on plain JSON.
 */
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/software_passkeys.h"
#include "support/test_backend.h"

#include "backend_client/backend_exception.h"
#include "backend_client/passkey_client.h"
#include "services/session/passkey_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

QByteArray unb64(const QString &text) { return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding); }
// WebAuthn's JSON form uses base64url without padding, hence the trailing equals signs are
// dropped: 16 bytes become 22 characters, not 24. unb64() accepts the unpadded form.
QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Changes one member of the credential's "response", given as decoded bytes.
void editResponse(QJsonObject &credential, const QString &member, const std::function<void(QByteArray &)> &edit)
{
    // JSON objects are values, so this is a copy and has to be put back into the credential after
    // the edit. A missing member reaches the edit as an empty array; edits that index into the
    // bytes need it to be present.
    QJsonObject response = credential.value(QStringLiteral("response")).toObject();
    QByteArray bytes = unb64(response.value(member).toString());
    edit(bytes);
    response.insert(member, b64(bytes));
    credential.insert(QStringLiteral("response"), response);
}

} // namespace

class PasskeyServiceTest final : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        // The list test compares a shown date with its Rome value, so the zone must not depend on
        // the machine.
        qputenv("TZ", "Europe/Rome");
    }

private slots:
    void initTestCase();
    void init();

    void registerThenSignIn_opensSessionOnFreshClient();
    void signIn_refusedAssertions_data();
    void signIn_refusedAssertions();
    void register_refusedCredentials_data();
    void register_refusedCredentials();
    void renameAndRemove_onlyOwnPasskeys();
    void list_readsRecordsAndRefusesBadShapes_data();
    void list_readsRecordsAndRefusesBadShapes();
    void withUserNames_fillsMissingNames_data();
    void withUserNames_fillsMissingNames();

private:
    QJsonObject passkeyRow(const QString &userId);

    // Declared first and so destroyed last, after the client that was made from it.
    std::unique_ptr<TestBackend> m_backend;
    TestUser m_user;
    std::unique_ptr<BackendClient> m_client;
    std::unique_ptr<SoftwarePasskeys> m_authenticator;
};

void PasskeyServiceTest::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, which needs the argument types of
    // authStateChanged to be known to the meta-type system.
    qRegisterMetaType<AuthChangeEvent>();
    qRegisterMetaType<std::optional<Session>>();
    m_backend = std::make_unique<TestBackend>();
}

// Replacing these members is all the reset needed between tests: nothing here uses the shared
// BackendClient::instance() or sets anything on Platform.
void PasskeyServiceTest::init()
{
    m_user = m_backend->createUser();
    m_client = m_backend->newClient();
    m_backend->signIn(*m_client, m_user.email, m_user.password);
    m_authenticator = std::make_unique<SoftwarePasskeys>();
}

// Returns the user's row only if there is exactly one. None and several both give an empty object,
// so a field read from it is undefined and a comparison with a real value fails.
QJsonObject PasskeyServiceTest::passkeyRow(const QString &userId)
{
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select id, sign_count, friendly_name, last_used_at from auth.passkeys where user_id = $1::uuid"), {userId});
    return rows.size() == 1 ? rows.first() : QJsonObject();
}

void PasskeyServiceTest::registerThenSignIn_opensSessionOnFreshClient()
{
    PasskeyService service(*m_client, *m_authenticator);
    const Passkey created = awaitTask(service.registerPasskey(QStringLiteral("Morvane Desktop")));
    // The name passed to registerPasskey() is not stored as the friendly name, so shownName()
    // falls back to "Passkey".
    QVERIFY(!created.friendlyName());
    QVERIFY(!created.lastUsedAt());
    QCOMPARE(created.shownName(), QStringLiteral("Passkey"));
    // The backend named the user by e-mail, so the name given is not used.
    QCOMPARE(m_authenticator->lastCreationOptions()[QStringLiteral("user")][QStringLiteral("name")].toString(), m_user.email);

    // A client without a session but with the same authenticator: the user has to be recognised
    // from the passkey alone.
    auto signedOut = m_backend->newClient();
    // The spy must exist before the sign-in, since it records only what is emitted after its
    // creation.
    QSignalSpy events(signedOut.get(), &BackendClient::authStateChanged);
    PasskeyService signInService(*signedOut, *m_authenticator);
    const AuthResponse answer = awaitTask(signInService.signIn());
    QVERIFY(answer.session);
    QCOMPARE(answer.session->user.id, m_user.id);
    QVERIFY(signedOut->currentSession());
    QCOMPARE(signedOut->currentSession()->user.id, m_user.id);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().first().value<AuthChangeEvent>(), AuthChangeEvent::signedIn);
    // The session is a real one: the service accepts its token.
    QCOMPARE(awaitTask(signedOut->getUser()).id, m_user.id);

    const QJsonObject row = passkeyRow(m_user.id);
    // The authenticator raises its counter with each assertion, and this sign-in was the first.
    QCOMPARE(row[QStringLiteral("sign_count")].toInt(), 1);
    // Listed through the session the passkey has just opened, not through the one that registered
    // it. The last use, absent after registration, must now be set.
    const QList<Passkey> listed = awaitTask(PasskeyService(*signedOut, *m_authenticator).list());
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().id(), created.id());
    QVERIFY(listed.first().lastUsedAt());
}

// The values fall into two groups. A wrong origin, a counter or a relying party is set before the
// authenticator signs, so the signature matches the wrong content. The others alter or swap the
// finished assertion or the challenge id.
enum class Forgery { BadSignature, WrongOrigin, ReplayedChallenge, ChallengeOfAnotherCeremony, LoweredCounter, SameCounter,
                     UserNotPresent, WrongRelyingParty, UnknownCredential, OtherUsersHandle };

void PasskeyServiceTest::signIn_refusedAssertions_data()
{
    QTest::addColumn<Forgery>("forgery");
    QTest::newRow("signature with one bit flipped") << Forgery::BadSignature;
    QTest::newRow("client data from another origin") << Forgery::WrongOrigin;
    QTest::newRow("challenge used a second time") << Forgery::ReplayedChallenge;
    QTest::newRow("assertion for another challenge") << Forgery::ChallengeOfAnotherCeremony;
    QTest::newRow("sign counter lower than stored") << Forgery::LoweredCounter;
    QTest::newRow("sign counter equal to stored") << Forgery::SameCounter;
    QTest::newRow("user-present flag cleared and re-signed by nobody") << Forgery::UserNotPresent;
    QTest::newRow("signed for another relying party") << Forgery::WrongRelyingParty;
    QTest::newRow("credential the service does not know") << Forgery::UnknownCredential;
    QTest::newRow("user handle of someone else") << Forgery::OtherUsersHandle;
}

void PasskeyServiceTest::signIn_refusedAssertions()
{
    QFETCH(Forgery, forgery);
    PasskeyService service(*m_client, *m_authenticator);
    awaitTask(service.registerPasskey(QStringLiteral("Morvane Desktop")));

    auto signedOut = m_backend->newClient();
    PasskeyClient passkeys(*signedOut);
    // One good sign-in first, so the stored counter is 5 and a replay has something to replay.
    m_authenticator->setSignCount(4);
    const QJsonObject first = awaitTask(passkeys.authenticationOptions());
    const QString firstId = first[QStringLiteral("challenge_id")].toString();
    const QJsonObject firstAssertion = awaitTask(m_authenticator->getAssertion(first[QStringLiteral("options")].toObject(), passkeys.origin()));
    awaitTask(passkeys.authenticationVerify(firstId, firstAssertion));
    // Ends the session of the good sign-in, so that the later check for no session really speaks
    // about the forged attempt.
    awaitTask(signedOut->signOut());
    // Taken after the good sign-in, when the counter and the last use both hold real values. A
    // refused attempt must leave the two as they are.
    const QJsonObject before = passkeyRow(m_user.id);

    const QJsonObject ceremony = awaitTask(passkeys.authenticationOptions());
    QString challengeId = ceremony[QStringLiteral("challenge_id")].toString();
    QJsonObject options = ceremony[QStringLiteral("options")].toObject();
    QString origin = passkeys.origin();
    switch (forgery) {
    case Forgery::WrongOrigin: origin = QStringLiteral("https://evil.example"); break;
    // The next assertion carries the value set here plus one: 2 gives 3, below the stored 5, and
    // the 4 of the next case gives 5, equal to it.
    case Forgery::LoweredCounter: m_authenticator->setSignCount(2); break;
    case Forgery::SameCounter: m_authenticator->setSignCount(4); break;
    // Only the options given to the authenticator are changed; the service still expects its own
    // relying party.
    case Forgery::WrongRelyingParty: options.insert(QStringLiteral("rpId"), QStringLiteral("evil.example")); break;
    default: break;
    }
    QJsonObject assertion;
    if (forgery == Forgery::WrongRelyingParty) {
        // The authenticator holds no credential for that party: register one there by hand.
        QJsonObject creation = m_authenticator->lastCreationOptions();
        QJsonObject rp = creation[QStringLiteral("rp")].toObject();
        rp.insert(QStringLiteral("id"), QStringLiteral("evil.example"));
        creation.insert(QStringLiteral("rp"), rp);
        // Dropped so that an exclusion list carried over from the first registration cannot stop
        // this one.
        creation.remove(QStringLiteral("excludeCredentials"));
        awaitTask(m_authenticator->createCredential(creation, origin));
        assertion = awaitTask(m_authenticator->getAssertion(options, origin));
        // Presented as the registered credential, so only the relying party is wrong.
        assertion.insert(QStringLiteral("rawId"), firstAssertion[QStringLiteral("rawId")]);
        assertion.insert(QStringLiteral("id"), firstAssertion[QStringLiteral("id")]);
    } else {
        assertion = awaitTask(m_authenticator->getAssertion(options, origin));
    }
    // Second stage: these changes are made after signing, without the authenticator taking part.
    switch (forgery) {
    case Forgery::BadSignature:
        // Flipping a bit is certain to change the byte, which writing a fixed value would not be.
        // The length stays the same.
        editResponse(assertion, QStringLiteral("signature"), [](QByteArray &s) { s[s.size() - 3] = char(s[s.size() - 3] ^ 0x01); });
        break;
    case Forgery::ReplayedChallenge:
        // Id and assertion belong together and were accepted once, so their reuse is the only
        // thing wrong.
        challengeId = firstId;
        assertion = firstAssertion;
        break;
    case Forgery::ChallengeOfAnotherCeremony:
        // Unlike the replay, the challenge id stays the fresh one, so it is the challenge inside
        // the client data that does not match.
        assertion = firstAssertion; // its challenge was the first ceremony's
        break;
    case Forgery::UserNotPresent:
        // In WebAuthn authenticator data the first 32 bytes are the relying party hash. Byte 32
        // holds the flags, with user presence in the lowest bit. The signature is left as it was.
        editResponse(assertion, QStringLiteral("authenticatorData"), [](QByteArray &d) { d[32] = char(d[32] & ~0x01); });
        break;
    case Forgery::UnknownCredential: {
        // The rest of the assertion stays genuine; only the id that the service looks up is
        // replaced.
        const QString other = b64(QByteArray(16, '\x2a'));
        assertion.insert(QStringLiteral("rawId"), other);
        assertion.insert(QStringLiteral("id"), other);
        break;
    }
    case Forgery::OtherUsersHandle:
        // Takes the id of a user created on the spot, so the handle names an account that exists
        // but does not own the credential.
        editResponse(assertion, QStringLiteral("userHandle"), [this](QByteArray &h) { h = m_backend->createUser().id.toUtf8(); });
        break;
    default:
        break;
    }

    // Created only now, so the events of the good sign-in and of the sign-out are not counted.
    QSignalSpy events(signedOut.get(), &BackendClient::authStateChanged);
    try {
        awaitTask(passkeys.authenticationVerify(challengeId, assertion));
        QFAIL("the forged assertion was accepted");
    } catch (const AuthException &error) {
        // The same status and code are expected for each row, whichever check refused the
        // assertion.
        QCOMPARE(error.status(), 400);
        QCOMPARE(error.code(), QStringLiteral("passkey_verification_failed"));
    }
    QVERIFY(!signedOut->currentSession());
    QCOMPARE(events.size(), 0);
    const QJsonObject after = passkeyRow(m_user.id);
    QCOMPARE(after[QStringLiteral("sign_count")], before[QStringLiteral("sign_count")]);
    QCOMPARE(after[QStringLiteral("last_used_at")], before[QStringLiteral("last_used_at")]);
    // The challenge was used up by the refused attempt: even the genuine answer fails now.
    if (forgery == Forgery::BadSignature) {
        // The next assertion then carries 11, well above the stored 5, so the counter cannot be
        // the reason for this refusal.
        m_authenticator->setSignCount(10);
        const QJsonObject genuine = awaitTask(m_authenticator->getAssertion(options, passkeys.origin()));
        QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(passkeys.authenticationVerify(challengeId, genuine)));
    }
}

// Apart from the origin, which is chosen before the credential exists, each fault is brought in
// afterwards: in the credential, in the challenge id, by using the challenge twice, or by sending
// from another session.
enum class BadRegistration
{
    WrongOrigin,
    ReplayedChallenge,
    AnotherUsersChallenge,
    SignInChallenge,
    AttestationFormat,
    CredentialIdMismatch,
    CrossOriginNotBoolean
};

void PasskeyServiceTest::register_refusedCredentials_data()
{
    QTest::addColumn<BadRegistration>("fault");
    QTest::newRow("client data from another origin") << BadRegistration::WrongOrigin;
    QTest::newRow("registration challenge used twice") << BadRegistration::ReplayedChallenge;
    QTest::newRow("challenge issued to another user") << BadRegistration::AnotherUsersChallenge;
    QTest::newRow("challenge of a sign-in") << BadRegistration::SignInChallenge;
    QTest::newRow("attestation other than none") << BadRegistration::AttestationFormat;
    QTest::newRow("raw id differs from the attested one") << BadRegistration::CredentialIdMismatch;
    // Once answered 500: the check read the member as a boolean whatever it held.
    QTest::newRow("crossOrigin not a boolean") << BadRegistration::CrossOriginNotBoolean;
}

void PasskeyServiceTest::register_refusedCredentials()
{
    QFETCH(BadRegistration, fault);
    PasskeyClient passkeys(*m_client);
    const QJsonObject ceremony = awaitTask(passkeys.registrationOptions());
    QString challengeId = ceremony[QStringLiteral("challenge_id")].toString();
    // This test does not go through registerPasskey(), so it fills in missing user names itself.
    // The value does not matter, as no check here looks at it.
    const QJsonObject options = PasskeyService::withUserNames(ceremony[QStringLiteral("options")].toObject(), QStringLiteral("x"));
    // Passed to the authenticator at creation, so the client data names the wrong origin from the
    // start and needs no later edit.
    const QString origin = fault == BadRegistration::WrongOrigin ? QStringLiteral("http://127.0.0.1:1") : passkeys.origin();
    QJsonObject credential = awaitTask(m_authenticator->createCredential(options, origin));
    // Stays empty unless another user has to send the credential. It is declared outside the
    // switch so that this client is still alive when the verifier uses it.
    std::unique_ptr<BackendClient> sender;
    switch (fault) {
    case BadRegistration::ReplayedChallenge: {
        // This first use must succeed. It uses up the challenge and leaves one passkey behind,
        // which the row count at the end allows for.
        awaitTask(passkeys.registrationVerify(challengeId, credential));
        QJsonObject again = options;
        again.remove(QStringLiteral("excludeCredentials"));
        // A new credential for the same challenge, so that the refusal is not about registering
        // one credential twice. The exclusion list is removed because the authenticator already
        // holds a credential of this user.
        credential = awaitTask(m_authenticator->createCredential(again, origin));
        break;
    }
    case BadRegistration::AnotherUsersChallenge: {
        // The challenge and the credential remain those of the first user; only the session that
        // sends them is changed.
        const TestUser other = m_backend->createUser();
        sender = m_backend->newClient();
        m_backend->signIn(*sender, other.email, other.password);
        break;
    }
    case BadRegistration::SignInChallenge:
        // Only the id is swapped: the credential still answers the registration challenge, while
        // the id now points to a sign-in ceremony.
        challengeId = awaitTask(passkeys.authenticationOptions())[QStringLiteral("challenge_id")].toString();
        break;
    case BadRegistration::AttestationFormat:
        editResponse(credential, QStringLiteral("attestationObject"), [](QByteArray &cbor) {
            // "none" and "self" have the same length, so the CBOR stays well formed.
            cbor.replace(QByteArray("\x64none", 5), QByteArray("\x64self", 5));
        });
        break;
    case BadRegistration::CredentialIdMismatch:
        // Only the outer raw id is replaced; the id inside the attestation object stays the true
        // one, so the two disagree.
        credential.insert(QStringLiteral("rawId"), b64(QByteArray(16, '\x07')));
        break;
    case BadRegistration::CrossOriginNotBoolean:
        // Works on the text, so it depends on this exact spelling without spaces. If nothing
        // matched, the credential would stay valid and the QFAIL below would report it.
        editResponse(credential, QStringLiteral("clientDataJSON"),
                     [](QByteArray &json) { json.replace("\"crossOrigin\":false", "\"crossOrigin\":\"no\""); });
        break;
    default:
        break;
    }
    PasskeyClient verifier(sender ? *sender : *m_client);
    try {
        awaitTask(verifier.registrationVerify(challengeId, credential));
        QFAIL("the registration was accepted");
    } catch (const AuthException &error) {
        QCOMPARE(error.status(), 400);
    }
    // The replay row keeps the passkey of its accepted first use; in the other rows nothing may
    // have been stored for this user.
    const int expected = fault == BadRegistration::ReplayedChallenge ? 1 : 0;
    QCOMPARE(m_backend->sql(QStringLiteral("select id from auth.passkeys where user_id = $1::uuid"), {m_user.id}).size(), expected);
}

void PasskeyServiceTest::renameAndRemove_onlyOwnPasskeys()
{
    PasskeyService service(*m_client, *m_authenticator);
    const Passkey created = awaitTask(service.registerPasskey(QStringLiteral("Morvane Desktop")));

    const Passkey renamed = awaitTask(service.rename(created.id(), QStringLiteral("  Portatile ufficio  ")));
    // The spaces around the name are trimmed while the one inside stays. Both the answer and the
    // stored row are checked.
    QCOMPARE(renamed.friendlyName(), std::optional(QStringLiteral("Portatile ufficio")));
    QCOMPARE(passkeyRow(m_user.id)[QStringLiteral("friendly_name")].toString(), QStringLiteral("Portatile ufficio"));

    // Someone else's session can neither rename nor remove it, nor see it.
    const TestUser other = m_backend->createUser();
    // A client carries one session, so the second user needs a client of their own.
    auto otherClient = m_backend->newClient();
    m_backend->signIn(*otherClient, other.email, other.password);
    PasskeyService otherService(*otherClient, *m_authenticator);
    // For a stranger the list is empty rather than an error, whereas rename and remove on a known
    // id throw. The row is read again afterwards to show that neither had an effect.
    QVERIFY(awaitTask(otherService.list()).isEmpty());
    QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(otherService.rename(created.id(), QStringLiteral("Mio"))));
    QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(otherService.remove(created.id())));
    QCOMPARE(passkeyRow(m_user.id)[QStringLiteral("friendly_name")].toString(), QStringLiteral("Portatile ufficio"));

    awaitTask(service.remove(created.id()));
    QVERIFY(awaitTask(service.list()).isEmpty());
    // A removed passkey no longer signs anybody in.
    auto signedOut = m_backend->newClient();
    // The authenticator still holds the credential and can sign, so it is the service that has to
    // refuse.
    QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(PasskeyService(*signedOut, *m_authenticator).signIn()));
    QVERIFY(!signedOut->currentSession());
    // Without a session the list is refused.
    QVERIFY_THROWS_EXCEPTION(AuthException, awaitTask(PasskeyService(*signedOut, *m_authenticator).list()));
}

void PasskeyServiceTest::list_readsRecordsAndRefusesBadShapes_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("valid");
    // The service writes six decimals and QDateTime keeps milliseconds, so .123456 is expected to
    // be read as .123. The null name and null last use must be accepted too.
    QTest::newRow("microsecond times of the service")
        << QByteArray(R"({"id":"a","friendly_name":null,"created_at":"2024-03-01T23:30:00.123456+00:00","last_used_at":null})") << true;
    QTest::newRow("created_at missing") << QByteArray(R"({"id":"a","friendly_name":"x","last_used_at":null})") << false;
    QTest::newRow("created_at a number") << QByteArray(R"({"id":"a","created_at":1709335800})") << false;
    QTest::newRow("created_at not a time") << QByteArray(R"({"id":"a","created_at":"ieri"})") << false;
}

void PasskeyServiceTest::list_readsRecordsAndRefusesBadShapes()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, valid);
    const QJsonObject map = QJsonDocument::fromJson(record).object();
    if (!valid) {
        // A bad record must be refused as a whole: no passkey with an invalid creation time may
        // come out. The checks below do not apply to these rows.
        QVERIFY_THROWS_EXCEPTION(FormatException, Passkey::fromMap(map));
        return;
    }
    const Passkey passkey = Passkey::fromMap(map);
    QCOMPARE(passkey.createdAt(), QDateTime(QDate(2024, 3, 1), QTime(23, 30, 0, 123), Qt::UTC));
    // 23:30 UTC is already the next day in Rome, where these tests run.
    QCOMPARE(Passkey::shownDate(passkey.createdAt()), QStringLiteral("02/03/2024"));
}

void PasskeyServiceTest::withUserNames_fillsMissingNames_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("displayName");
    QTest::newRow("no user entity") << QByteArray() << "Morvane Android" << "Morvane Android";
    QTest::newRow("empty names") << QByteArray(R"({"id":"dQ","name":"","displayName":""})") << "Morvane Android" << "Morvane Android";
    QTest::newRow("name kept, display name from it") << QByteArray(R"({"id":"dQ","name":"a@b.it"})") << "a@b.it" << "a@b.it";
    QTest::newRow("both kept") << QByteArray(R"({"id":"dQ","name":"a@b.it","displayName":"Anna"})") << "a@b.it" << "Anna";
}

void PasskeyServiceTest::withUserNames_fillsMissingNames()
{
    QFETCH(QByteArray, user);
    QFETCH(QString, name);
    QFETCH(QString, displayName);
    QJsonObject options{{QStringLiteral("challenge"), QStringLiteral("abc")}};
    // For the first row the "user" member must be missing altogether. Parsing the empty text would
    // insert an empty object instead, which is a different case.
    if (!user.isEmpty())
        options.insert(QStringLiteral("user"), QJsonDocument::fromJson(user).object());
    const QJsonObject filled = PasskeyService::withUserNames(options, QStringLiteral("Morvane Android"));
    QCOMPARE(filled[QStringLiteral("user")][QStringLiteral("name")].toString(), name);
    QCOMPARE(filled[QStringLiteral("user")][QStringLiteral("displayName")].toString(), displayName);
    // Members other than the user entity have to pass through unchanged.
    QCOMPARE(filled[QStringLiteral("challenge")].toString(), QStringLiteral("abc"));
}

// These tests create no widgets, so the entry without a GUI is enough. The moc file follows
// because the Q_OBJECT class is defined in this .cpp file.
MORVANE_TEST_GUILESS_MAIN(PasskeyServiceTest)

#include "passkey_service_test.moc"
