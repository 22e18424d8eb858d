/*
 * Exercises the push service singleton and the device notifications page end to end: a test signs
 * a user in, enables push for a company, queues messages through the relay or by SQL, and moves a
 * fake clock forward to trigger polls. The outcome is read from the service's notices signal, the
 * stored preferences and tokens, the relay's tables and the requests that a gateway in front of
 * the relay has recorded. The backend and the gateway are built once and serve the whole run,
 * while clock, preferences and secure storage are replaced around each test. Because the service
 * is one instance for the process, it has to be disposed after a test, before those fakes are
 * detached.
 */
#include "backend_client/backend_client.h"
#include "models/notifications/push_category.h"
#include "pages/notifications/device_notifications_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/notifications/communications_push_policy.h"
#include "services/notifications/communications_push_service.h"
#include "services/notifications/push_session_service.h"
#include "services/session/session_context.h"
#include "services/session/session_services.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;

// These texts are compared word for word with what the service reports, so a change of wording
// there must be made here too.
const QString kNotificationsUnavailable = QStringLiteral("Servizio notifiche non disponibile. Riprova più tardi.");
const QString kInvalidNotificationsReply = QStringLiteral("Risposta notifiche non valida.");
// Expected twice: as the failure of the service's disable() and as the error text on the page.
const QString kDisablePending =
    QStringLiteral("Disattivazione sul server in attesa di connessione. Il tentativo verrà ripetuto.");

// The relay behind a gateway that records every push request with its headers, and can
// answer in its place or hang up, as a relay that is down.
class PushGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::Answer;

    explicit PushGateway(QUrl relay) : ForwardingGateway(std::move(relay)) {}

    // One recorded push call. The operation is what follows the push prefix in the target, such as
    // "poll" or "revoke-token".
    struct Request
    {
        QByteArray operation;
        QByteArray head;
        QJsonObject body;
    };
    // Kept in order of arrival and never trimmed by the gateway itself. A test that wants to count
    // the calls of one step clears the list first or compares with an earlier count.
    QList<Request> requests;
    // Asked for each push operation while the relay is not down. An unset function, or nullopt
    // from it, lets the request go on to the relay.
    std::function<std::optional<Answer>(const QByteArray &operation)> answer;
    // Takes precedence over answer: while set, push connections are closed without a reply, but
    // other targets still pass.
    bool down = false;

    // Returns copies, so a result stays usable after requests is cleared. The match is exact.
    QList<Request> of(const QByteArray &operation) const
    {
        QList<Request> found;
        for (const Request &request : requests) {
            if (request.operation == operation)
                found.append(request);
        }
        return found;
    }

protected:
    // observe is not given the head, so it is parked here for it. The pairing relies on a
    // request's head being reported before its body.
    void observeHead(const QByteArray &, const QByteArray &head) override { m_head = head; }
    void observe(const QByteArray &, const QByteArray &target, const QByteArray &body) override
    {
        // The prefix is 14 characters long, so "/morvane/push/poll" is recorded as "poll". A body
        // that is not a JSON object is recorded as an empty object.
        if (target.startsWith("/morvane/push/"))
            requests.append({target.mid(14), m_head, QJsonDocument::fromJson(body).object()});
    }
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        if (!target.startsWith("/morvane/push/"))
            return std::nullopt;
        if (down)
            return Answer::closed();
        // Calling an empty std::function throws, hence the check before the call.
        return answer ? answer(target.mid(14)) : std::nullopt;
    }

private:
    QByteArray m_head;
};

// The type is JSON in each canned answer, so that a case fails on its status or body and not on
// its content type.
PushGateway::Answer reply(int status, QByteArray body)
{
    PushGateway::Answer answer;
    answer.status = status;
    answer.contentType = "application/json";
    answer.body = std::move(body);
    return answer;
}

// Header names are case-insensitive, so the head is lowered first. The leading newline ties the
// match to the start of a header line: "Proxy-Authorization:" does not count.
bool hasAuthorization(const QByteArray &head)
{
    return head.toLower().contains("\nauthorization:");
}

// Builds the data part of a company activity message. The entity is the same in all of them; tests
// that need distinct events vary the event id, by which repeats are recognised.
QJsonObject activity(const QString &companyId, const QString &eventId, const QString &category)
{
    return {{QStringLiteral("kind"), QStringLiteral("company_activity")},
            {QStringLiteral("companyId"), companyId},
            {QStringLiteral("eventId"), eventId},
            {QStringLiteral("entityId"), QStringLiteral("3f1d2c4b-5a6e-4f70-8a9b-0c1d2e3f4a5b")},
            {QStringLiteral("category"), category}};
}

} // namespace

// The push service and the device notifications page against the local relay, under the fake
// clock, with the preferences and secure storage of a test; a gateway plays the relay's failures.
class PushNotificationsTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the gateway goes before the backend whose relay
    // it forwards to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<PushGateway> m_gateway;
    // The platform is handed raw pointers to this fake and the two below, while ownership stays
    // here. They must be detached from it before they are replaced.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakePreferences> m_preferences;
    std::unique_ptr<FakeSecureStorage> m_secure;

    // The same object in each test: whatever is not disposed in cleanup would be carried into the
    // next one.
    CommunicationsPushService &push() { return CommunicationsPushService::instance(); }

    void signIn(const TestUser &user)
    {
        m_backend->signIn(BackendClient::instance(), user.email, user.password);
    }

    // Queues a message for the user's registrations in the company, as backend triggers do.
    int enqueue(const QString &companyId, const QString &userId, const QString &category, const QJsonObject &data)
    {
        QNetworkAccessManager network;
        // Goes straight to the relay, past the gateway, so these calls do not appear among the
        // recorded requests and are not affected by its canned answers.
        QNetworkRequest request(QUrl(m_backend->relayUrl().toString() + QStringLiteral("/morvane/push/test-enqueue")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Authorised with the service key and not with the signed-in user's session, so a message
        // can be queued whoever is signed in.
        request.setRawHeader("Authorization", "Bearer " + m_backend->serviceKey().toUtf8());
        const QJsonObject body{{QStringLiteral("companyId"), companyId},
                               {QStringLiteral("userIds"), QJsonArray{userId}},
                               {QStringLiteral("category"), category},
                               {QStringLiteral("data"), data}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // A reply that had finished before the spy was attached would never signal again, and the
        // wait would then last its full 10 seconds.
        if (!reply->isFinished())
            finished.wait(10000);
        // A failed or unreadable reply gives -1, which keeps it apart from a relay that answered
        // but found no registration to queue for, which is 0.
        const int queued = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("queued")).toInt(-1);
        reply->deleteLater();
        return queued;
    }

    // One poll, waited for until its requests have been answered. A tick that falls while a
    // restore's device check runs is skipped by design; the next one polls.
    void pollOnce()
    {
        // Earlier polls are still in the list, so a new one shows only as growth over this count.
        const qsizetype before = m_gateway->of("poll").size();
        // Tries up to five intervals. Each waits for the service to be idle, moves the fake clock
        // by one poll interval and then runs the event loop for 200 ms of real time, so that the
        // request can reach the gateway.
        for (int tick = 0; tick < 5 && m_gateway->of("poll").size() == before; ++tick) {
            QTRY_VERIFY(!push().busy());
            m_clock->advance(std::chrono::milliseconds(CommunicationsPushService::kPollIntervalMs));
            QTest::qWait(200);
        }
        // A failure in a QTRY macro returns from this helper only. The calling test continues,
        // already marked as failed.
        QTRY_VERIFY(m_gateway->of("poll").size() > before);
        // The gateway sees the request before the service has its answer. This pause gives the
        // service time to handle the reply, which callers rely on when they check that no notice
        // came.
        QTest::qWait(300);
    }

    // The pages talk to the relay itself; the gateway stands in only where the relay must be down.
    void useRelayDirectly(bool direct)
    {
        // One test changes the address after its page has been loaded and used, so it counts on
        // the variable being read again for later requests.
        qputenv("MORVANE_RELAY_URL", (direct ? m_backend->relayUrl() : m_gateway->url()).toString().toUtf8());
    }

    // Counts over all companies, so a result of 1 after a change of company also proves that the
    // former registration is gone.
    int relayRegistrations(const QString &userId)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from relay.push_registrations where user_id = $1::uuid"),
                              {userId})
            .value(0)
            .value(QStringLiteral("n"))
            .toInt();
    }

    // With no record or with several this gives an empty object, so a comparison with an expected
    // value fails. A check for false would pass on it, so such a check needs the size verified
    // first.
    QJsonObject onlyRecord()
    {
        const QList<QJsonObject> records = push().registrations();
        return records.size() == 1 ? records.first() : QJsonObject();
    }

private slots:
    // The order matters: the gateway needs the relay's address, and the variable is set to the
    // gateway before the client is initialised. The client is a single instance and is initialised
    // once for the run.
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_gateway = std::make_unique<PushGateway>(m_backend->relayUrl());
        qputenv("MORVANE_RELAY_URL", m_gateway->url().toString().toUtf8());
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    }

    // Runs before each test and each data row. The gateway outlives them, so its recordings,
    // canned answer and down flag are reset, and the relay address returns to the gateway because
    // the page tests point it elsewhere.
    void init()
    {
        m_clock = std::make_unique<FakeClock>();
        m_preferences = std::make_unique<FakePreferences>();
        m_secure = std::make_unique<FakeSecureStorage>();
        Platform::setClock(m_clock.get());
        Platform::setPreferences(m_preferences.get());
        Platform::setSecureStorage(m_secure.get());
        m_gateway->requests.clear();
        m_gateway->answer = nullptr;
        m_gateway->down = false;
        useRelayDirectly(false);
    }

    // The service is disposed first, while its clock and stores are still in place. The short wait
    // lets events that are already pending run before the fakes are detached. Tests that never
    // sign in have no session to end.
    void cleanup()
    {
        push().dispose();
        if (BackendClient::instance().currentSession())
            awaitTask(BackendClient::instance().signOut());
        QTest::qWait(50);
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
        Platform::setSecureStorage(nullptr);
    }

    // Follows one registration from enabling to the notice: where the choice and the token are
    // stored, which requests carry the session, and that a repeated event is announced once.
    void enableThenPollAnnouncesEachEventOnce()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser &owner = company.owner.user;
        signIn(owner);
        awaitTask(push().enable(company.id));
        QVERIFY(push().enabledFor(company.id));
        // The choice is stored per company and user, with the key made of the prefix, the company
        // id, a dot and the user id.
        QCOMPARE(m_preferences->getBool(CommunicationsPushService::kEnabledPrefix + company.id + "." + owner.id),
                 std::optional<bool>(true));

        // The token is kept in secure storage only.
        const QJsonObject record = onlyRecord();
        const QString token = record.value(QStringLiteral("revocationToken")).toString();
        QVERIFY(!token.isEmpty());
        // In memory the record holds its token. On disk the two are separated: the token lies in
        // secure storage under the registration's id, and the list in the preferences has the id
        // without the token.
        QCOMPARE(m_secure->values.value(CommunicationsPushService::kTokenPrefix + record.value("id").toString()), token);
        const QString stored = m_preferences->getString(CommunicationsPushService::kRegistrationsKey).value_or(QString());
        QVERIFY(stored.contains(record.value("id").toString()));
        QVERIFY(!stored.contains(token));
        QVERIFY(!stored.contains(QStringLiteral("revocationToken")));
        // Checks both directions: a revocation must go without the session's authorisation, and
        // any other push request must have it.
        for (const PushGateway::Request &request : m_gateway->requests)
            QCOMPARE(hasAuthorization(request.head), request.operation != "revoke-token");

        QSignalSpy notices(&push(), &CommunicationsPushService::notices);
        const QJsonObject message = activity(company.id, QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"),
                                             QStringLiteral("interventions"));
        // The relay accepts the same event twice, 1 queued each time for the one registered
        // device. Dropping the repeat is therefore left to the service: two messages, one notice.
        QCOMPARE(enqueue(company.id, owner.id, QStringLiteral("interventions"), message), 1);
        QCOMPARE(enqueue(company.id, owner.id, QStringLiteral("interventions"), message), 1);
        pollOnce();
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(push().lastNotice(), QStringLiteral("Hai un aggiornamento sugli interventi."));
        pollOnce(); // drained: nothing new
        QCOMPARE(notices.size(), 1);
    }

    // What the backend itself queues: chat messages of the relay's chat server to the other member,
    // device approval requests (the vault's to its administrators) and material requests to the
    // owners and administrators, an intervention to the technician it is given to; never a category
    // the device switched off.
    void backendQueuesNoticesForTheMembersConcerned()
    {
        // Only the owner's device is registered. The technician is the one who writes messages and
        // makes requests, so each notice seen here was meant for the owner.
        const TestCompany company = m_backend->createCompany();
        const TestUser &owner = company.owner.user;
        const QString technician = company.technician.user.id;
        signIn(owner);
        awaitTask(push().enable(company.id));
        QSignalSpy notices(&push(), &CommunicationsPushService::notices);

        // The statement is run with its parameters and must lead to exactly one more notice, with
        // the given text. The name serves only to identify the case in a failure.
        struct Case
        {
            const char *name;
            QString sql;
            QStringList params;
            QString notice;
        };
        // A conversation of the owner and the technician, and the company's notice board.
        const QString direct = QStringLiteral("dm_push_test_") + QString(company.id).remove(QLatin1Char('-'));
        // Both room ids contain the company id without hyphens, so rooms of other test companies
        // cannot collide with them.
        const QString board = QStringLiteral("board_") + QString(company.id).remove(QLatin1Char('-'));
        m_backend->sql(QStringLiteral("insert into relay.chat_rooms (id, company_id, kind) values ($1, $2::uuid, 'direct'),"
                                      " ($3, $2::uuid, 'board')"),
                       {direct, company.id, board});
        // Only the direct room gets member rows. The board has none, yet its message is still
        // expected to reach the owner.
        m_backend->sql(QStringLiteral("insert into relay.chat_room_members (room_id, user_id) values ($1, $2::uuid), ($1, $3::uuid)"),
                       {direct, owner.id, technician});
        // The cases run in this order on one registration. In the last one the owner is entered as
        // the technician, because his is the only device that can show the notice.
        const QList<Case> cases{
            {"chat message",
             QStringLiteral("insert into relay.chat_room_messages (company_id, room_id, sender, body, transaction_id) "
                            "values ($1::uuid, $2, $3::uuid, 'ciao', 't1')"),
             {company.id, direct, technician},
             QStringLiteral("Hai nuove comunicazioni aziendali.")},
            {"board notice",
             QStringLiteral("insert into relay.chat_room_messages (company_id, room_id, sender, body, transaction_id) "
                            "values ($1::uuid, $2, $3::uuid, 'Riunione alle 9', 't2')"),
             {company.id, board, technician},
             QStringLiteral("Hai nuove comunicazioni aziendali.")},
            {"device request",
             QStringLiteral("insert into public.app_devices (company_id, user_id, platform, credential_hash, label) "
                            "values ($1::uuid, $2::uuid, 'windows', 'push-test-1', 'PC ufficio')"),
             {company.id, technician},
             QStringLiteral("Un utente richiede l’autorizzazione di un dispositivo.")},
            {"vault device request",
             QStringLiteral("insert into public.vault_devices (company_id, user_id, device_name, public_key) "
                            "values ($1::uuid, $2::uuid, 'Windows-A3F09C', repeat('A', 43) || '=')"),
             {company.id, technician},
             QStringLiteral("Un utente richiede l’autorizzazione di un dispositivo.")},
            {"material request",
             QStringLiteral("insert into public.material_requests (id, company_id, requested_by) "
                            "values (gen_random_uuid(), $1::uuid, $2::uuid)"),
             {company.id, technician},
             QStringLiteral("Hai un aggiornamento sulle richieste materiale.")},
            {"intervention given to the owner",
             QStringLiteral("insert into public.interventions (company_id, technician_user_id) values ($1::uuid, $2::uuid)"),
             {company.id, owner.id},
             QStringLiteral("Hai un aggiornamento sugli interventi.")},
        };
        for (const Case &c : cases) {
            // Some neighbouring cases expect the same text, as the first two do, so the text alone
            // could be left over from the case before. The growth by one proves that a new notice
            // came.
            const qsizetype before = notices.size();
            m_backend->sql(c.sql, c.params);
            pollOnce();
            QTRY_COMPARE(notices.size(), before + 1);
            QVERIFY2(push().lastNotice() == c.notice, c.name);
        }

        // Passing a choice stores it, and the resulting choices come back. The default of true
        // below makes the check fail if the reply lacks the category.
        const QHash<QString, bool> choices =
            awaitTask(push().devicePreferences(company.id, QHash<QString, bool>{{QStringLiteral("devices"), false}}));
        QCOMPARE(choices.value(QStringLiteral("devices"), true), false);
        m_backend->sql(QStringLiteral("insert into public.app_devices (company_id, user_id, platform, credential_hash, label) "
                                      "values ($1::uuid, $2::uuid, 'windows', 'push-test-2', 'PC magazzino')"),
                       {company.id, technician});
        const qsizetype before = notices.size();
        pollOnce();
        // Compared once, without retrying: a retry would succeed at once and prove nothing. It has
        // meaning because pollOnce has already given the answer time to arrive.
        QCOMPARE(notices.size(), before);
    }

    // Each case spoils one operation of enable() and checks what is left behind: the user's choice
    // stays stored, but there is no registration and the company does not count as enabled.
    void relayAnswersThatFail()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.owner.user);
        const QString enabledKey = CommunicationsPushService::kEnabledPrefix + company.id + "." + company.owner.user.id;
        struct Case
        {
            const char *name;
            QByteArray operation;
            PushGateway::Answer answer;
            QString failure;
        };
        // Followed, this redirect would reach the relay itself and succeed.
        PushGateway::Answer redirect = reply(302, "{}");
        // The line break inside the content type starts a second header line, which adds a
        // Location to the canned answer.
        redirect.contentType = "application/json\r\nLocation: " + m_backend->relayUrl().toString().toUtf8() + "/morvane/push/status";
        // A wrong status gives the unavailable text and JSON of the wrong shape the invalid one. A
        // valid reply that lists only another platform has its own text, as has a registration
        // without a token.
        const QList<Case> cases{
            {"204", "status", reply(204, ""), kNotificationsUnavailable},
            {"redirect", "status", redirect, kNotificationsUnavailable},
            {"array", "status", reply(200, "[]"), kInvalidNotificationsReply},
            {"android only", "status", reply(200, R"({"platforms":["android"]})"),
             QStringLiteral("Notifiche in preparazione per questa piattaforma.")},
            {"register without token", "register", reply(200, R"({"id":"x","expires":99999999999999})"),
             QStringLiteral("Registrazione notifiche non valida.")},
        };
        for (const Case &c : cases) {
            // The case before left the choice set to true. Without the removal, the check that
            // this run wrote it could pass on the old value.
            m_preferences->remove(enabledKey);
            // Only the operation of the case is answered here. For "register", the status request
            // still reaches the relay and succeeds, so enable() gets as far as registering.
            m_gateway->answer = [&c](const QByteArray &operation) -> std::optional<PushGateway::Answer> {
                if (operation == c.operation)
                    return c.answer;
                return std::nullopt;
            };
            QCOMPARE(appFailureOf(push().enable(company.id)), c.failure);
            // enabledFor is false although the stored choice is true: it tells whether there is a
            // live registration, not what the user wants.
            QVERIFY2(!push().enabledFor(company.id), c.name);
            // The user's choice was written before the relay was asked.
            QVERIFY2(m_preferences->getBool(enabledKey).value_or(false), c.name);
            QVERIFY2(push().registrations().isEmpty(), c.name);
        }
        // Failed attempts must give up the busy state as well, since a service that stayed busy
        // could not be seen to settle.
        QVERIFY(!push().busy());
    }

    // A device holds one registration at a time: enabling a second company revokes the first one
    // at the relay and removes its record and token locally.
    void enablingAnotherCompanyRevokesTheFirst()
    {
        const TestCompany first = m_backend->createCompany();
        const TestCompany second = m_backend->createCompany();
        const TestUser &user = first.owner.user;
        // The membership has to exist before the sign-in below, which registers the device in the
        // companies the user belongs to.
        m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active) "
                                      "values ($1::uuid, $2::uuid, 'admin', true)"),
                       {second.id, user.id});
        signIn(user); // registers the device in both companies

        awaitTask(push().enable(first.id));
        // Kept now, because the record is gone once the second company is enabled.
        const QString firstId = onlyRecord().value(QStringLiteral("id")).toString();
        // From here on the list holds only what the second enable() sends, so the single
        // revocation found below belongs to it.
        m_gateway->requests.clear();
        awaitTask(push().enable(second.id));
        QVERIFY(!push().enabledFor(first.id));
        QVERIFY(push().enabledFor(second.id));
        QCOMPARE(onlyRecord().value(QStringLiteral("companyId")).toString(), second.id);
        QVERIFY(!m_secure->values.contains(CommunicationsPushService::kTokenPrefix + firstId));
        const QList<PushGateway::Request> revocations = m_gateway->of("revoke-token");
        QCOMPARE(revocations.size(), 1);
        QCOMPARE(revocations.first().body.value(QStringLiteral("id")).toString(), firstId);
        QVERIFY(!hasAuthorization(revocations.first().head));
        QCOMPARE(relayRegistrations(user.id), 1);
    }

    // disable() reports a failure when the relay cannot be reached but still takes effect locally:
    // the choices are off and the record is kept as inactive, so that the revocation can be
    // repeated later.
    void disableWhileTheRelayIsDownRevokesAtTheNextStart()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser &owner = company.owner.user;
        signIn(owner);
        awaitTask(push().enable(company.id));
        // A choice of the same user for a company that is not the enabled one. disable() has to
        // clear it too, not just the choice of the active company.
        m_preferences->setBool(CommunicationsPushService::kEnabledPrefix + QStringLiteral("other-company.") + owner.id, true);

        m_gateway->down = true;
        QCOMPARE(appFailureOf(push().disable()), kDisablePending);
        QCOMPARE(m_preferences->getBool(CommunicationsPushService::kEnabledPrefix + company.id + "." + owner.id),
                 std::optional<bool>(false));
        QCOMPARE(m_preferences->getBool(CommunicationsPushService::kEnabledPrefix + QStringLiteral("other-company.") + owner.id),
                 std::optional<bool>(false));
        // Checked before the record is read, since onlyRecord() gives an empty object for any
        // other size and the next line would then pass by accident.
        QCOMPARE(push().registrations().size(), 1);
        QVERIFY(!onlyRecord().value(QStringLiteral("active")).toBool());
        QVERIFY(!push().enabledFor(company.id));
        // The revocation never got through, so the relay still has its row while the service
        // already counts the company as disabled.
        QCOMPARE(relayRegistrations(owner.id), 1);

        // The next start reads the record back from the preferences and secure storage and revokes it.
        push().dispose();
        m_gateway->down = false;
        // The owner is still signed in, but his stored choice is false, so the start revokes the
        // old registration and makes no new one.
        awaitTask(push().initialize());
        QVERIFY(push().registrations().isEmpty());
        QCOMPARE(relayRegistrations(owner.id), 0);
        // The token is needed for the revocation and is dropped only once that has succeeded.
        QVERIFY(m_secure->values.isEmpty());
    }

    void storedListIsReadDefensively_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("loaded");
        QJsonArray many;
        // All 45 entries are valid, with distinct ids and an expiry far in the future, so only the
        // limit of 40 can reduce the number loaded.
        for (int i = 0; i < 45; ++i)
            many.append(QJsonObject{{"id", QStringLiteral("reg-%1").arg(i)},
                                    {"revocationToken", QStringLiteral("token-%1").arg(i)},
                                    {"expires", 4102444800000.0},
                                    {"companyId", "c"},
                                    {"userId", "u"},
                                    {"installation", QStringLiteral("i-%1").arg(i)},
                                    {"active", true}});
        QTest::newRow("45 entries") << QString::fromUtf8(QJsonDocument(many).toJson()) << 40;
        QTest::newRow("not JSON") << QStringLiteral("[{oops") << 0;
        QTest::newRow("an object") << QStringLiteral(R"({"id":"a"})") << 0;
        // Skipped are a bare number, an entry without most of its fields and one whose expiry is
        // text. The last entry is complete and is loaded even though its expiry of 5 has long
        // passed: it still has to be revoked.
        QTest::newRow("malformed entries skipped")
            << QStringLiteral(R"([1, {"id":"a"}, {"id":"b","revocationToken":"t","expires":"soon","companyId":"c","userId":"u","installation":"i"},
                 {"id":"c","revocationToken":"t","expires":5,"companyId":"c","userId":"u","installation":"i"}])")
            << 1;
    }

    void storedListIsReadDefensively()
    {
        QFETCH(QString, stored);
        QFETCH(int, loaded);
        // Written before initialize(), which reads the list when the service starts.
        m_preferences->setString(CommunicationsPushService::kRegistrationsKey, stored);
        // Revocations fail, so what was loaded stays in the list.
        m_gateway->answer = [](const QByteArray &) -> std::optional<PushGateway::Answer> { return reply(500, "{}"); };
        // Nobody is signed in here, and the revocations are attempted all the same.
        awaitTask(push().initialize());
        const QList<QJsonObject> records = push().registrations();
        QCOMPARE(records.size(), loaded);
        // One attempt for each loaded record and none for those left out: 45 stored entries lead
        // to 40 requests.
        QCOMPARE(m_gateway->of("revoke-token").size(), loaded);
        // The 45 entries were stored as active and come out inactive, as records that wait to be
        // revoked.
        for (const QJsonObject &record : records)
            QVERIFY(!record.value(QStringLiteral("active")).toBool());
        // Inline tokens moved to secure storage and left the preferences' text.
        const QString rewritten = m_preferences->getString(CommunicationsPushService::kRegistrationsKey).value_or(QString());
        QVERIFY(!rewritten.contains(QStringLiteral("revocationToken")));
        // Tokens of entries over the limit are not moved: 45 entries leave 40 tokens.
        QCOMPARE(m_secure->values.size(), loaded);
    }

    void aRegistrationIsLiveUntilItsExpiry()
    {
        const TestCompany company = m_backend->createCompany();
        signIn(company.owner.user);
        awaitTask(push().enable(company.id));
        // Milliseconds since the epoch fit a double exactly, so the conversion loses nothing and
        // the limit can be tested to the millisecond.
        const qint64 expires = static_cast<qint64>(onlyRecord().value(QStringLiteral("expires")).toDouble());
        // One millisecond before the expiry the registration is live; at the expiry itself it no
        // longer is. Swapping the clock, instead of advancing it, sets off no timer that could
        // renew the registration in between.
        FakeClock before(QDateTime::fromMSecsSinceEpoch(expires - 1, Qt::UTC));
        FakeClock at(QDateTime::fromMSecsSinceEpoch(expires, Qt::UTC));
        Platform::setClock(&before);
        QVERIFY(push().enabledFor(company.id));
        Platform::setClock(&at);
        QVERIFY(!push().enabledFor(company.id));
        // Put back before the two local clocks go out of scope, since the platform was given their
        // addresses.
        Platform::setClock(m_clock.get());
    }

    // The push service follows the member's session as the application runs it: the session's end
    // with another account signed in revokes the member's registrations.
    void aUserChangeForgetsTheSeenEventsAndRevokes()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser &owner = company.owner.user;
        // The context follows the client's session, and the services added to it run or stop with
        // the member's session.
        SessionContext context(BackendClient::instance());
        SessionServices services(context);
        services.add(std::make_unique<PushSessionService>());
        // Brings the context to the member state: waits until it has loaded, then approves the
        // device by hand. Used after each of the owner's two sign-ins.
        const auto member = [&context, &company] {
            QTRY_VERIFY_WITH_TIMEOUT(!context.isLoading(), 15000);
            context.setDeviceApproved(company.id, true);
            QCOMPARE(context.state(), SessionContext::State::Member);
        };
        signIn(owner);
        member();
        awaitTask(push().enable(company.id));
        const QString firstId = onlyRecord().value(QStringLiteral("id")).toString();
        QSignalSpy notices(&push(), &CommunicationsPushService::notices);
        const QJsonObject message =
            activity(company.id, QStringLiteral("5b6c7d8e-9f0a-4b1c-8d2e-3f4a5b6c7d8e"), QStringLiteral("materials"));
        enqueue(company.id, owner.id, QStringLiteral("materials"), message);
        pollOnce();
        QTRY_COMPARE(notices.size(), 1);

        // Another user signs in on this device: the owner's registration is revoked, never polled again.
        signIn(company.admin.user);
        // Checked without waiting: by the time the other account's sign-in returns, the owner's
        // services must already have stopped.
        QVERIFY(!services.isRunning());
        QTRY_COMPARE(relayRegistrations(owner.id), 0);
        // Requests of the revocation may still be under way. Clearing the list before the service
        // is idle would mix them with those of the next interval.
        QTRY_VERIFY(!push().busy());
        m_gateway->requests.clear();
        m_clock->advance(std::chrono::milliseconds(CommunicationsPushService::kPollIntervalMs));
        QTest::qWait(300);
        // Passes with no poll at all as well. What it rules out is a poll that still uses the
        // owner's old registration.
        for (const PushGateway::Request &request : m_gateway->of("poll"))
            QVERIFY(request.body.value(QStringLiteral("id")).toString() != firstId);

        // Back as the owner, who still wants notices: registered again, and the same event is new again.
        // The sign-in's own restore may reach the relay before the session's device is registered and
        // be refused; the application's device gate then restores once the device is approved.
        signIn(owner);
        member();
        awaitTask(push().restoreAfterDeviceApproval());
        // At the latest at a restore tick: each idle check lets the next 30 seconds pass.
        const auto registeredAgain = [this, &company] {
            // Evaluated again and again by the macro below. The clock moves only while the service
            // is idle, so a registration in progress can finish without further ticks falling into
            // it.
            if (!push().enabledFor(company.id) && !push().busy())
                m_clock->advance(std::chrono::milliseconds(CommunicationsPushService::kRestoreIntervalMs));
            return push().enabledFor(company.id);
        };
        QTRY_VERIFY_WITH_TIMEOUT(registeredAgain(), 15000);
        enqueue(company.id, owner.id, QStringLiteral("materials"), message);
        pollOnce();
        // The second notice is for an event id already announced before the change of user, so the
        // seen events must have been forgotten with it.
        QTRY_COMPARE(notices.size(), 2);
    }

    void aForgottenRegistrationIsReplacedWithin30Seconds()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser &owner = company.owner.user;
        signIn(owner);
        awaitTask(push().enable(company.id));
        const QString firstId = onlyRecord().value(QStringLiteral("id")).toString();
        // Removed behind the service's back: the local record still looks live, and only asking
        // the relay can reveal the loss.
        m_backend->sql(QStringLiteral("delete from relay.push_registrations where id = $1::uuid"), {firstId});

        m_clock->advance(std::chrono::milliseconds(CommunicationsPushService::kRestoreIntervalMs));
        // enabledFor may still be true because of the old record, so the changed id is what ends
        // the wait. The new record is the last in the list, and last() is reached only when
        // enabledFor has found a record.
        QTRY_VERIFY_WITH_TIMEOUT(push().enabledFor(company.id)
                                     && push().registrations().last().value(QStringLiteral("id")).toString() != firstId,
                                 10000);
        QCOMPARE(relayRegistrations(owner.id), 1);
        QTRY_VERIFY(!push().busy());
        // Once the service is idle, the lost record must be gone too and not just be followed by
        // its replacement.
        QCOMPARE(push().registrations().size(), 1);
    }

    void theOldestSeenEventIsForgottenAfter100()
    {
        const TestCompany company = m_backend->createCompany();
        const TestUser &owner = company.owner.user;
        signIn(owner);
        awaitTask(push().enable(company.id));
        const QString id = onlyRecord().value(QStringLiteral("id")).toString();
        QSignalSpy notices(&push(), &CommunicationsPushService::notices);
        // Writes straight into the relay's queue for this registration, many events in one
        // statement. The event id is made from the number in hexadecimal: 101 gives
        // 00000065-0000-4000-8000-000000000000. The ordering makes them queue in sequence.
        const auto queue = [&](int from, int to) {
            m_backend->sql(QStringLiteral("insert into relay.push_queue (registration_id, data) "
                                          "select $1::uuid, jsonb_build_object('kind', 'company_activity', 'companyId', $2::text, "
                                          "'eventId', lpad(to_hex(n), 8, '0') || '-0000-4000-8000-000000000000', "
                                          "'entityId', '3f1d2c4b-5a6e-4f70-8a9b-0c1d2e3f4a5b', 'category', 'tickets') "
                                          "from generate_series($3::int, $4::int) n order by n"),
                           {id, company.id, QString::number(from), QString::number(to)});
        };
        // The first poll brings 100 of the 101 events and the second the remaining one. With event
        // 101 remembered, the seen list is over its limit of 100 and event 1 drops out.
        queue(1, 101);
        pollOnce();
        QTRY_COMPARE(notices.size(), 100);
        pollOnce();
        QTRY_COMPARE(notices.size(), 101);
        queue(101, 101); // still among the last 100
        pollOnce();
        QCOMPARE(notices.size(), 101);
        // Event 1 is no longer remembered, so it is announced once more and the count goes from
        // 101 to 102, whereas the repeat of 101 added nothing.
        queue(1, 1);
        pollOnce();
        QTRY_COMPARE(notices.size(), 102);
        QCOMPARE(push().lastNotice(), QStringLiteral("Hai un aggiornamento sui ticket."));
    }

    void acceptancePolicy_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<bool>("allowMissing");
        QTest::addColumn<bool>("accepted");
        const QString company = QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201");
        const QString expected = expectedPushSender();
        const QJsonObject update = activity(company, QStringLiteral("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"), "devices");
        // The second accepted shape: a chat message names a room and an event, with "!" and "$" as
        // their first characters, in place of a category.
        QJsonObject chat{{"kind", "company_communication"}, {"companyId", company}, {"roomId", "!room"}, {"eventId", "$event"}};

        QTest::newRow("update") << update << expected << false << true;
        // This and the variants below copy a valid message and change a single field, so a refusal
        // can only come from that field.
        QJsonObject upper = update;
        upper["companyId"] = company.toUpper();
        QTest::newRow("upper-case hexadecimal") << upper << expected << false << false;
        // A category that exists, but chat messages have their own kind, so an activity message
        // may not claim it.
        QJsonObject communications = update;
        communications["category"] = "communications";
        QTest::newRow("update of category communications") << communications << expected << false << false;
        QJsonObject unknown = update;
        unknown["category"] = "billing";
        QTest::newRow("update of an unknown category") << unknown << expected << false << false;
        QJsonObject otherCompany = update;
        otherCompany["companyId"] = "1f0e0d0c-0b0a-4909-8807-060504030201";
        QTest::newRow("another company") << otherCompany << expected << false << false;
        QTest::newRow("chat message") << chat << expected << false << true;
        QJsonObject longest = chat;
        // The limit counts the leading "!": with 254 letters the id is 255 characters long and
        // passes, with 255 it is 256 and is refused.
        longest["roomId"] = "!" + QString(254, 'r');
        QTest::newRow("room id of 255") << longest << expected << false << true;
        QJsonObject tooLong = chat;
        tooLong["roomId"] = "!" + QString(255, 'r');
        QTest::newRow("room id of 256") << tooLong << expected << false << false;
        QJsonObject noDollar = chat;
        noDollar["eventId"] = "event";
        QTest::newRow("event id without $") << noDollar << expected << false << false;
        // Missing senders are allowed in this row, and it is still refused: the permission excuses
        // an absent sender, not a wrong one.
        QTest::newRow("another sender") << chat << QStringLiteral("123456789012") << true << false;
        QTest::newRow("no sender, not allowed") << chat << QString() << false << false;
        QTest::newRow("no sender, allowed") << chat << QString() << true << true;
    }

    void acceptancePolicy()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, sender);
        QFETCH(bool, allowMissing);
        QFETCH(bool, accepted);
        const QSet<QString> allowed{QStringLiteral("0f0e0d0c-0b0a-4909-8807-060504030201")};
        // The table writes "no sender" as an empty text, while the policy expects nullopt for it.
        const std::optional<QString> from = sender.isEmpty() ? std::nullopt : std::optional<QString>(sender);
        QCOMPARE(acceptsCompanyPush(data, allowed, from, allowMissing), accepted);
    }

    // Turns the device on through the page and checks that the categories appear with it, and that
    // changing one leaves another as it was.
    void pageShowsOnlyTheDeviceSwitchWhileOff()
    {
        useRelayDirectly(true);
        const TestCompany company = m_backend->createCompany();
        signIn(company.owner.user);
        DeviceNotificationsPage page(Company(company.id, company.name, QStringLiteral("owner")));
        page.show();
        QTRY_VERIFY(!page.isLoading());
        auto *device = page.findChild<SwitchToggle *>(QStringLiteral("deviceSwitch"));
        // A widget counts as visible only when its window is shown, so these checks depend on the
        // page.show() above.
        QVERIFY(device && device->isVisible() && device->isEnabled() && !device->isChecked());
        // The category switches exist from the start and are only hidden, so findChild gives a
        // widget here and not null.
        QVERIFY(!page.findChild<SwitchToggle *>(QStringLiteral("category_tickets"))->isVisible());

        // On: the six categories show, a category the relay has no value for shows on.
        awaitTask(page.toggle(true));
        QVERIFY(device->isChecked());
        QVERIFY2(!page.error(), qPrintable(page.error().value_or(QString())));
        // Goes through the list of categories itself, so one added later is checked here without a
        // change to the test.
        for (const PushCategory &category : PushCategory::all()) {
            auto *toggle = page.findChild<SwitchToggle *>(QStringLiteral("category_") + category.key());
            QVERIFY(toggle->isVisible());
            QVERIFY(toggle->isChecked());
        }
        awaitTask(page.changeCategory(QStringLiteral("tickets"), false));
        QVERIFY(!page.findChild<SwitchToggle *>(QStringLiteral("category_tickets"))->isChecked());
        QVERIFY(page.findChild<SwitchToggle *>(QStringLiteral("category_surveys"))->isChecked());
    }

    void pageShowsTheRelayTextsOfFailures()
    {
        useRelayDirectly(true);
        const TestCompany company = m_backend->createCompany();
        signIn(company.owner.user);
        DeviceNotificationsPage page(Company(company.id, company.name, QStringLiteral("owner")));
        page.show();
        QTRY_VERIFY(!page.isLoading());
        awaitTask(page.toggle(true));
        auto *device = page.findChild<SwitchToggle *>(QStringLiteral("deviceSwitch"));
        auto *tickets = page.findChild<SwitchToggle *>(QStringLiteral("category_tickets"));

        // The device was enabled against the relay directly. From here the page's requests go
        // through the gateway, which can refuse them.
        useRelayDirectly(false);
        m_gateway->down = true;
        // The page does not pass the failure on to its caller: the task completes, and the text is
        // found in error() and in the label.
        awaitTask(page.toggle(false));
        QCOMPARE(page.error().value_or(QString()), kDisablePending);
        QCOMPARE(page.findChild<Text *>(QStringLiteral("errorText"))->text(), kDisablePending);
        // The switch follows the local state, which is off at once, and not the registration that
        // the relay still holds.
        QVERIFY(!device->isChecked());
        QVERIFY(tickets->isVisible()); // the categories stay until the next load

        // The registration is inactive now: a category change is refused and says so.
        m_gateway->down = false;
        // The relay can be reached again, so the refusal comes from the inactive registration and
        // not from the connection.
        awaitTask(page.changeCategory(QStringLiteral("tickets"), false));
        QCOMPARE(page.error().value_or(QString()), QStringLiteral("Preferenza non salvata. Riprova."));
        // A failed change must leave the switch usable, as its message asks the user to try again.
        QVERIFY(tickets->isEnabled());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the code moc
// generates for it has to be included at the end, after the definition.
MORVANE_TEST_MAIN(PushNotificationsTest)
#include "push_notifications_test.moc"
