/*
 * Runs CommunicationsService against a relay started by the shared TestBackend, either directly or
 * through a local gateway that alters or replaces the relay's replies. The slots that talk to the
 * relay create their own company, build the service on a member's client and call bootstrap for a
 * grant. The direct tests then swap the grant's login token for a chat session and use it over
 * plain HTTP, while the gateway tests look at how the service judges a reply. The backend must
 * exist before a company can be made, which initTestCase sees to. Refusals are mostly compared by
 * their exact user-facing text.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/communications/communications_service.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Compared letter by letter with what the service reports, so a new wording there has to be
// repeated here.
const QString kCommunicationsUnavailable = QStringLiteral("Accesso alle comunicazioni non disponibile.");
const QString kExpired = QStringLiteral("La sessione è scaduta. Esci e accedi nuovamente a Morvane.");
const QString kInvalidCommunicationsReply = QStringLiteral("Risposta del servizio comunicazioni non valida.");

// The relay behind a gateway at another address: its "homeserver" is rewritten to the gateway's
// origin, as a relay reached there would name it; a test adds its own answers and changes.
class RelayGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::Answer;

    explicit RelayGateway(QUrl relay) : ForwardingGateway(std::move(relay)) {}

    // Counts the bootstrap posts that reach the gateway, including those it answers itself. Tests
    // set it back to 0 between scenarios, which also restarts the number handed to answer.
    int bootstrapRequests = 0;
    // Gets the request's number, starting at 1. Returning nullopt lets the request go on to the
    // real relay, and so does leaving the function unset.
    std::function<std::optional<Answer>(int request)> answer;
    // Runs after the homeserver has been rewritten, so a test can still replace that field with a
    // wrong one.
    std::function<void(QJsonObject &)> change;
    // Milliseconds, applied to whatever target is asked for, since holdMs ignores its argument.
    int hold = 0;

protected:
    // Other methods and paths are forwarded uncounted, so a token refresh or a sign-in cannot
    // disturb the expected number of bootstrap posts.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (method != "POST" || !target.startsWith("/morvane/"))
            return std::nullopt;
        ++bootstrapRequests;
        return answer ? answer(bootstrapRequests) : std::nullopt;
    }
    // Replies other than 200 stay as sent. Parsing and writing the body again always gives a JSON
    // object: a body that is not one would come out holding just the homeserver and whatever
    // change adds.
    void rework(const QByteArray &target, Answer &reply) override
    {
        if (!target.startsWith("/morvane/") || reply.status != 200)
            return;
        QJsonObject body = QJsonDocument::fromJson(reply.body).object();
        body.insert(QStringLiteral("homeserver"), CommunicationsService::originText(url()));
        if (change)
            change(body);
        reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    int holdMs(const QByteArray &) override { return hold; }
};

// The default body is an empty JSON object, so a test about a status code has nothing else in the
// reply to trip over.
RelayGateway::Answer plainAnswer(int status, QByteArray body = "{}")
{
    RelayGateway::Answer reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = std::move(body);
    return reply;
}

} // namespace

// Chat access against the local relay, directly and through a gateway that plays what the
// relay itself never does: refused tokens, redirects, answers that fail the checks.
class CommunicationsServiceTest : public QObject
{
    Q_OBJECT

private:
    // One backend serves all slots. Tests keep apart by making new companies instead of resetting
    // it.
    std::unique_ptr<TestBackend> m_backend;

    // The host without scheme or port, which is the part after the colon in a chat user id.
    QString serverName() const { return m_backend->relayUrl().host(); }

    // Posts JSON and waits for the answer in a nested event loop for up to 10 seconds. It reports
    // no failure itself: without an HTTP answer *status becomes 0 and the result is empty, so
    // callers must check one or the other. An empty bearer sends no Authorization header.
    QJsonObject relayPost(const QString &path, const QJsonObject &body, int *status, const QString &bearer = {})
    {
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_backend->relayUrl().toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!bearer.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // The spy sees just the signals sent after it was made. Waiting for a reply that had
        // already finished would cost the full 10 seconds.
        if (!reply->isFinished())
            finished.wait(10000);
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A body that is not a JSON object turns into an empty object, whose fields then read as
        // empty strings. The body must be read before returning, because the local manager owns
        // the reply and takes it along.
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

private slots:
    // Qt Test calls this once, before the first test slot.
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    // Pins the literal form of the id, which the other tests rebuild with the same function.
    // Dashes are dropped, so "1b2c-3d" becomes "1b2c3d". With a ticket, "t_t9" takes the place of
    // "c_1b2c3d", and the company no longer appears in the id.
    void chatUserIdShape()
    {
        QCOMPARE(CommunicationsService::expectedChatUserId(QStringLiteral("1b2c-3d"), QStringLiteral("aa-bb"),
                                                           QStringLiteral("chat.example"), std::nullopt),
                 QStringLiteral("@c_1b2c3d_u_aabb:chat.example"));
        QCOMPARE(CommunicationsService::expectedChatUserId(QStringLiteral("1b2c-3d"), QStringLiteral("aa-bb"),
                                                           QStringLiteral("chat.example"), QStringLiteral("t-9")),
                 QStringLiteral("@t_t9_u_aabb:chat.example"));
    }

    // An empty origin means the address is refused. The rows allow https on its default port and
    // plain http on loopback with a port of its own; user information or a path rules an address
    // out.
    void relayOrigin_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("origin");
        QTest::newRow("https host") << "https://relay.example" << "https://relay.example";
        // The default port and the lone slash vanish, so two spellings of one address give the
        // same text and can be compared as strings.
        QTest::newRow("https :443 written") << "https://relay.example:443/" << "https://relay.example";
        QTest::newRow("https other port") << "https://relay.example:8443" << "";
        QTest::newRow("http loopback with port") << "http://127.0.0.1:5400" << "http://127.0.0.1:5400";
        QTest::newRow("http localhost") << "http://localhost:5400" << "http://localhost:5400";
        QTest::newRow("http off loopback") << "http://relay.example" << "";
        QTest::newRow("http private network") << "http://192.168.1.10:5400" << "";
        QTest::newRow("user information") << "https://me@relay.example" << "";
        QTest::newRow("path") << "https://relay.example/chat" << "";
        QTest::newRow("other scheme") << "ftp://relay.example" << "";
        QTest::newRow("blank") << "" << "";
    }
    // Goes through both functions: originFrom accepts or refuses the address, and originText
    // writes the result, giving an empty text for a refused one.
    void relayOrigin()
    {
        QFETCH(QString, configured);
        QFETCH(QString, origin);
        QCOMPARE(CommunicationsService::originText(CommunicationsService::originFrom(QUrl(configured))), origin);
    }

    // A member gets a checked grant whose login token opens the chat once; a stranger gets nothing.
    void grantFromTheRelay()
    {
        TestCompany company = m_backend->createCompany();
        CommunicationsService service(*company.technician.client, m_backend->relayUrl(), serverName());
        const QJsonObject grant = awaitTask(service.bootstrap(company.id, {QStringLiteral("x")}));
        // The relay made this id on its own side, so the comparison shows that relay and service
        // agree on the form pinned in chatUserIdShape.
        QCOMPARE(grant.value(QStringLiteral("userId")).toString(),
                 CommunicationsService::expectedChatUserId(company.id, company.technician.user.id, serverName(),
                                                           std::nullopt));
        QStringList memberIds;
        for (const QJsonValue &member : grant.value(QStringLiteral("members")).toArray())
            memberIds << member.toObject().value(QStringLiteral("id")).toString();
        memberIds.sort();
        // The asker is in the list too. Both lists are sorted so that the relay's order does not
        // matter.
        QStringList expected{company.owner.user.id, company.admin.user.id, company.technician.user.id};
        expected.sort();
        QCOMPARE(memberIds, expected);

        const QJsonObject login{{QStringLiteral("type"), QStringLiteral("org.matrix.login.jwt")},
                                {QStringLiteral("token"), grant.value(QStringLiteral("loginToken"))}};
        // Overwritten by each relayPost, so it has to be checked before the next call.
        int status = 0;
        const QJsonObject session = relayPost(QStringLiteral("/chat/v1/login"), login, &status);
        QCOMPARE(status, 200);
        QCOMPARE(session.value(QStringLiteral("user_id")), grant.value(QStringLiteral("userId")));
        // The very same token again: the first login used it up, so the answer changes from 200 to
        // 403.
        relayPost(QStringLiteral("/chat/v1/login"), login, &status);
        QCOMPARE(status, 403);

        // Another company's member, and a ticket before ticket access exists.
        TestCompany other = m_backend->createCompany();
        // This client is properly signed in, just not to the company it asks about, so the refusal
        // comes from membership and not from a missing session.
        CommunicationsService stranger(*other.owner.client, m_backend->relayUrl(), serverName());
        QCOMPARE(appFailureOf(stranger.bootstrap(company.id, {})), kCommunicationsUnavailable);
        QCOMPARE(appFailureOf(service.bootstrap(company.id, {}, QStringLiteral("t-1"))), kCommunicationsUnavailable);

        // A client that never signed in gets a text asking for sign-in, distinct from the one for
        // refused access.
        const std::unique_ptr<BackendClient> signedOut = m_backend->newClient();
        CommunicationsService nobody(*signedOut, m_backend->relayUrl(), serverName());
        QCOMPARE(appFailureOf(nobody.bootstrap(company.id, {})), QStringLiteral("Accedi nuovamente a Morvane."));
    }

    // The chat server takes messages only between members of the session's company.
    void chatBetweenMembers()
    {
        TestCompany company = m_backend->createCompany();
        TestCompany other = m_backend->createCompany();
        // Takes a member through both steps, from bootstrap to a login token and from there to an
        // access token. A failed login returns an empty string, which the caller must check. Each
        // call fetches a new grant because a login token works once.
        const auto sessionOf = [this](TestMember &member, const QString &companyId) {
            CommunicationsService service(*member.client, m_backend->relayUrl(), serverName());
            const QJsonObject grant = awaitTask(service.bootstrap(companyId, {}));
            int status = 0;
            const QJsonObject session = relayPost(QStringLiteral("/chat/v1/login"),
                                                  {{QStringLiteral("type"), QStringLiteral("org.matrix.login.jwt")},
                                                   {QStringLiteral("token"), grant.value(QStringLiteral("loginToken"))}},
                                                  &status);
            return session.value(QStringLiteral("access_token")).toString();
        };
        const QString owner = sessionOf(company.owner, company.id);
        const QString technician = sessionOf(company.technician, company.id);
        QVERIFY(!owner.isEmpty() && !technician.isEmpty());

        int status = 0;
        // Names just the other member; the owner comes from the bearer session.
        const QString room = relayPost(QStringLiteral("/chat/v1/open"),
                                       {{QStringLiteral("members"), QJsonArray{company.technician.user.id}}}, &status, owner)
                                 .value(QStringLiteral("roomId")).toString();
        QCOMPARE(status, 200);
        // Sent unchanged three times below. The transaction is what lets the server recognise the
        // repeat.
        const QJsonObject message{{QStringLiteral("roomId"), room},
                                  {QStringLiteral("text"), QStringLiteral("Ciao")},
                                  {QStringLiteral("transaction"), QStringLiteral("t1")}};
        const QString first = relayPost(QStringLiteral("/chat/v1/send"), message, &status, owner)
                                  .value(QStringLiteral("id")).toString();
        QCOMPARE(status, 200);
        // The same transaction again is the same message.
        QCOMPARE(relayPost(QStringLiteral("/chat/v1/send"), message, &status, owner).value(QStringLiteral("id")).toString(),
                 first);
        // No conversation with someone of another company.
        relayPost(QStringLiteral("/chat/v1/open"), {{QStringLiteral("members"), QJsonArray{other.owner.user.id}}}, &status,
                  owner);
        // A known session without the right gets 403, while a token that belongs to no session
        // gets 401 below.
        QCOMPARE(status, 403);
        relayPost(QStringLiteral("/chat/v1/send"), message, &status, QStringLiteral("not-a-session"));
        QCOMPARE(status, 401);

        // relayPost can only post, so this GET is built by hand. It uses the technician's session
        // to show that the message reached the other side.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_backend->relayUrl().toString() + QStringLiteral("/chat/v1/state?since=0")));
        request.setRawHeader("Authorization", "Bearer " + technician.toUtf8());
        QNetworkReply *reply = network.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        const QJsonArray messages = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("messages")).toArray();
        reply->deleteLater();
        // A single message proves that the repeated transaction stored nothing new and that the
        // send with the unknown session left nothing behind.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("text")).toString(), QStringLiteral("Ciao"));
        // The sender is the plain user id, not the "@c_..." chat user id.
        QCOMPARE(messages.at(0).toObject().value(QStringLiteral("sender")).toString(), company.owner.user.id);
    }

    // An attachment sent from its device on the chat page's session lands whole at the chat
    // server under its own name; a session the server does not know or a type the rules refuse
    // gets no id.
    void attachmentStraightToTheChatServer_data()
    {
        // With knownSession false the upload carries a made-up token. The stored column says
        // whether an id is expected back.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("knownSession");
        QTest::addColumn<bool>("stored");
        QTest::newRow("a video") << "sopralluogo.mp4" << "video/mp4" << true << true;
        // Left unescaped in a query, "&" would end the value, "#" would start the fragment and "+"
        // could be read as a space, so the server would keep a different name.
        QTest::newRow("a name with what a query would split") << "verbale 1+2 & note #3.pdf" << "application/pdf" << true
                                                               << true;
        QTest::newRow("a session the server does not know") << "rapporto.pdf" << "application/pdf" << false << false;
        QTest::newRow("a type the rules refuse") << "setup.exe" << "application/x-msdownload" << true << false;
    }

    // For an accepted file the id is followed all the way: it is attached to a message, the name
    // is read back from the state and the bytes are downloaded and compared. A refused file ends
    // at the exception.
    void attachmentStraightToTheChatServer()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(bool, knownSession);
        QFETCH(bool, stored);
        TestCompany company = m_backend->createCompany();
        CommunicationsService service(*company.owner.client, m_backend->relayUrl(), serverName());
        const QJsonObject grant = awaitTask(service.bootstrap(company.id, {}));
        int status = 0;
        const QString session = relayPost(QStringLiteral("/chat/v1/login"),
                                          {{QStringLiteral("type"), QStringLiteral("org.matrix.login.jwt")},
                                           {QStringLiteral("token"), grant.value(QStringLiteral("loginToken"))}},
                                          &status)
                                    .value(QStringLiteral("access_token"))
                                    .toString();
        QVERIFY(!session.isEmpty());
        // More than one slice of the network's own buffers, with every byte value.
        QByteArray content(300 * 1024 + 7, Qt::Uninitialized);
        // Multiplying by 7 gives all 256 values in each full run of 256 bytes, and i / 256 shifts
        // each run by one: byte 0 is 0, byte 255 is 249 and byte 256 is 1. Neighbouring runs
        // therefore differ, so a swapped or repeated one shows up in the final comparison.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 7 + i / 256) & 0xff);
        auto device = std::make_shared<QBuffer>();
        // The data goes in before opening, as QBuffer ignores setData once it is open.
        device->setData(content);
        device->open(QIODevice::ReadOnly);

        // Any exception counts as a refusal here, whatever its type or text. It passes the rows
        // that expect no id and fails the others.
        qint64 id = 0;
        try {
            id = awaitTask(service.uploadAttachment(device, name, mime, knownSession ? session : QStringLiteral("sconosciuta")));
        } catch (const std::exception &) {
            QVERIFY2(!stored, "the chat server refused the attachment");
            return;
        }
        // Getting this far means an id came back, which is a failure for the refused rows.
        QVERIFY2(stored, "an attachment the chat server must refuse got an id");
        const QString room = relayPost(QStringLiteral("/chat/v1/open"),
                                       {{QStringLiteral("members"), QJsonArray{company.admin.user.id}}}, &status, session)
                                 .value(QStringLiteral("roomId"))
                                 .toString();
        // The text is empty on purpose: a message that carries just a file must be accepted. An
        // uploaded file shows up in the state through the message that names its id.
        relayPost(QStringLiteral("/chat/v1/send"),
                  {{QStringLiteral("roomId"), room}, {QStringLiteral("text"), QString()},
                   {QStringLiteral("files"), QJsonArray{id}}, {QStringLiteral("transaction"), QStringLiteral("a1")}},
                  &status, session);
        QCOMPARE(status, 200);
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_backend->relayUrl().toString() + QStringLiteral("/chat/v1/state?since=0")));
        request.setRawHeader("Authorization", "Bearer " + session.toUtf8());
        QNetworkReply *reply = network.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        const QJsonArray messages = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("messages")).toArray();
        reply->deleteLater();
        QCOMPARE(messages.size(), 1);
        const QJsonObject file = messages.at(0).toObject().value(QStringLiteral("files")).toArray().at(0).toObject();
        QCOMPARE(file.value(QStringLiteral("name")).toString(), name);
        // The request is reused, so it still carries the Authorization header. The first spy is
        // tied to the earlier reply, hence a new one for the download.
        request.setUrl(QUrl(m_backend->relayUrl().toString() + QStringLiteral("/chat/v1/attachment?id=%1").arg(id)));
        reply = network.get(request);
        QSignalSpy downloaded(reply, &QNetworkReply::finished);
        QVERIFY(downloaded.wait(10000));
        QCOMPARE(reply->readAll(), content);
        reply->deleteLater();
    }

    // The scenarios share one service and one gateway and run in order; each sets its own answer,
    // and those that check the number of posts start the count from 0.
    void refusedAndRedirected()
    {
        TestCompany company = m_backend->createCompany();
        RelayGateway gateway(m_backend->relayUrl());
        CommunicationsService service(*company.owner.client, gateway.url(), serverName());

        // One 401: one refresh, the request sent again, the grant for the same user.
        const QString before = company.owner.client->currentSession()->accessToken;
        // Only the first post gets the played 401. The second reaches the relay, so the grant that
        // comes back is a real one obtained with the refreshed token.
        gateway.answer = [](int request) -> std::optional<RelayGateway::Answer> {
            if (request == 1)
                return plainAnswer(401);
            return std::nullopt;
        };
        const QJsonObject grant = awaitTask(service.bootstrap(company.id, {}));
        QCOMPARE(gateway.bootstrapRequests, 2);
        QVERIFY(grant.value(QStringLiteral("loginToken")).isString());
        // Two posts alone could be a plain resend; the changed access token shows that a refresh
        // took place between them.
        QVERIFY(company.owner.client->currentSession()->accessToken != before);

        // A second 401 after the refresh is final.
        gateway.bootstrapRequests = 0;
        gateway.answer = [](int) -> std::optional<RelayGateway::Answer> { return plainAnswer(401); };
        QCOMPARE(appFailureOf(service.bootstrap(company.id, {})), kExpired);
        // Two posts again: the first try and the one after the refresh, with no further round.
        QCOMPARE(gateway.bootstrapRequests, 2);

        // A redirect is an answer like any other, never followed.
        gateway.bootstrapRequests = 0;
        gateway.answer = [](int) -> std::optional<RelayGateway::Answer> { return plainAnswer(302); };
        QCOMPARE(appFailureOf(service.bootstrap(company.id, {})), kCommunicationsUnavailable);
        // One post, so neither a retry as after a 401 nor a second request to another address.
        QCOMPARE(gateway.bootstrapRequests, 1);

        gateway.answer = [](int) -> std::optional<RelayGateway::Answer> { return plainAnswer(200, "not json"); };
        // A body that is not JSON passes on as the decoder's own failure.
        bool formatFailure = false;
        // The type of the exception matters here, not its text, so appFailureOf is not used.
        // Handlers are tried in order, so the specific one has to come first; any other exception
        // leaves the flag false and fails the test.
        try {
            awaitTask(service.bootstrap(company.id, {}));
        } catch (const FormatException &) {
            formatFailure = true;
        } catch (const std::exception &) {
        }
        QVERIFY(formatFailure);
    }

    // Each row changes one field of an otherwise valid grant from the relay, so a failure can only
    // come from that field. An empty failure text means the grant must be accepted.
    void answerChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("failure");
        // Fields the service does not know must reach the caller unchanged instead of being
        // dropped or refused.
        QTest::newRow("extra field kept") << "extra" << QJsonValue(QStringLiteral("kept")) << "";
        QTest::newRow("expiresIn as text")
            << "expiresIn" << QJsonValue(QStringLiteral("120")) << kInvalidCommunicationsReply;
        // One above the 120 that ticketChecks uses in an accepted grant.
        QTest::newRow("expiresIn 121") << "expiresIn" << QJsonValue(121) << kInvalidCommunicationsReply;
        QTest::newRow("other company") << "companyId"
                                       << QJsonValue(QStringLiteral("00000000-0000-0000-0000-000000000000"))
                                       << kInvalidCommunicationsReply;
        QTest::newRow("other user") << "userId" << QJsonValue(QStringLiteral("@c_x_u_y:z"))
                                    << kInvalidCommunicationsReply;
        QTest::newRow("other homeserver")
            << "homeserver" << QJsonValue(QStringLiteral("https://evil.example")) << kInvalidCommunicationsReply;
        QTest::newRow("other login type")
            << "loginType" << QJsonValue(QStringLiteral("m.login.password")) << kInvalidCommunicationsReply;
        QTest::newRow("token not text") << "loginToken" << QJsonValue(5) << kInvalidCommunicationsReply;
        QTest::newRow("members not a list") << "members" << QJsonValue(QJsonObject()) << kInvalidCommunicationsReply;
        // An undefined value is the mark for taking the field out, which is a different case from
        // a field of the wrong type.
        QTest::newRow("members missing") << "members" << QJsonValue(QJsonValue::Undefined)
                                         << kInvalidCommunicationsReply;
    }
    void answerChecks()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, failure);
        TestCompany company = m_backend->createCompany();
        RelayGateway gateway(m_backend->relayUrl());
        // Holds field and value by reference. Both are declared before the gateway and so outlive
        // it.
        gateway.change = [&](QJsonObject &body) {
            if (value.isUndefined())
                body.remove(field);
            else
                body.insert(field, value);
        };
        CommunicationsService service(*company.admin.client, gateway.url(), serverName());
        if (failure.isEmpty()) {
            const QJsonObject grant = awaitTask(service.bootstrap(company.id, {}));
            QCOMPARE(grant.value(field), value);
        } else {
            QCOMPARE(appFailureOf(service.bootstrap(company.id, {})), failure);
        }
    }

    // A ticket thread's grant, played by the gateway until the relay grants ticket access itself.
    void ticketChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("failure");
        // The fields that belong to the ticket have their own text, while a wrong chat user still
        // fails with the general one.
        const QString invalidTicket = QStringLiteral("Accesso al ticket non valido.");
        // An empty field name leaves the answer as built, which proves that the base answer is
        // valid and the other rows fail for their one change.
        QTest::newRow("as sent") << "" << QJsonValue() << "";
        QTest::newRow("other ticket") << "ticketId" << QJsonValue(QStringLiteral("t-2")) << invalidTicket;
        QTest::newRow("other role") << "role" << QJsonValue(QStringLiteral("member")) << invalidTicket;
        QTest::newRow("room not text") << "ticketRoomId" << QJsonValue(7) << invalidTicket;
        // The value is a marker and is never sent. The real id depends on a company made at run
        // time, so the test builds it there.
        QTest::newRow("company chat user")
            << "userId" << QJsonValue(QStringLiteral("company")) << kInvalidCommunicationsReply;
    }
    // Builds the complete answer by hand, so it must also meet the general checks: the homeserver
    // is the gateway's own origin and the chat user id is the ticket form for the asking owner.
    void ticketChecks()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, failure);
        TestCompany company = m_backend->createCompany();
        RelayGateway gateway(m_backend->relayUrl());
        const QString ticket = QStringLiteral("t-1");
        QJsonObject answer{{QStringLiteral("companyId"), company.id},
                           {QStringLiteral("userId"), CommunicationsService::expectedChatUserId(
                                                          company.id, company.owner.user.id, serverName(), ticket)},
                           {QStringLiteral("homeserver"), CommunicationsService::originText(gateway.url())},
                           {QStringLiteral("loginType"), QStringLiteral("org.matrix.login.jwt")},
                           {QStringLiteral("loginToken"), QStringLiteral("token")},
                           {QStringLiteral("expiresIn"), 120},
                           {QStringLiteral("members"), QJsonArray{}},
                           {QStringLiteral("ticketId"), ticket},
                           {QStringLiteral("role"), QStringLiteral("ticket")},
                           {QStringLiteral("ticketRoomId"), QStringLiteral("!room")}};
        // Puts in the id the same owner would have in the company chat, which is well formed but
        // must not pass for a ticket.
        if (field == QLatin1String("userId"))
            answer.insert(field, CommunicationsService::expectedChatUserId(company.id, company.owner.user.id, serverName(),
                                                                           std::nullopt));
        else if (!field.isEmpty())
            answer.insert(field, value);
        // Serialised after the row's change and captured by value, so the gateway holds its own
        // copy.
        const QByteArray body = QJsonDocument(answer).toJson(QJsonDocument::Compact);
        gateway.answer = [body](int) -> std::optional<RelayGateway::Answer> { return plainAnswer(200, body); };
        CommunicationsService service(*company.owner.client, gateway.url(), serverName());
        if (failure.isEmpty())
            QCOMPARE(awaitTask(service.bootstrap(company.id, {}, ticket)).value(QStringLiteral("ticketRoomId")).toString(),
                     QStringLiteral("!room"));
        else
            QCOMPARE(appFailureOf(service.bootstrap(company.id, {}, ticket)), failure);
    }

    // The grant is for the user who asked: another sign-in during the wait ends in a failure.
    void userChangedDuringTheCall()
    {
        TestCompany company = m_backend->createCompany();
        RelayGateway gateway(m_backend->relayUrl());
        // Leaves the sign-in, started after 200 ms, time to finish before the answer arrives.
        gateway.hold = 1500;
        // The service and the later sign-in must use the same client, since the change of user
        // happens inside it.
        BackendClient &client = *company.technician.client;
        CommunicationsService service(client, gateway.url(), serverName());
        auto call = service.bootstrap(company.id, {});
        // Fires while appFailureOf waits for the call. The admin belongs to the same company, so
        // the failure comes from the changed user and not from missing membership.
        QTimer::singleShot(200, &client,
                           [&] { m_backend->signIn(client, company.admin.user.email, company.admin.user.password); });
        QCOMPARE(appFailureOf(std::move(call)), kCommunicationsUnavailable);
    }

    // The answer must start within 30 s on the application's clock.
    void slowRelayTimesOut()
    {
        TestCompany company = m_backend->createCompany();
        RelayGateway gateway(m_backend->relayUrl());
        // Real time, far longer than the 300 ms after which the clock jumps, so no answer has
        // started when the limit passes.
        gateway.hold = 5000;
        FakeClock clock;
        // Set before the service exists and before the call begins, so that the wait is measured
        // on this clock from its start.
        Platform::setClock(&clock);
        CommunicationsService service(*company.owner.client, gateway.url(), serverName());
        auto call = service.bootstrap(company.id, {});
        // 31 seconds goes just past the limit of 30 without the test having to wait for it.
        QTimer::singleShot(300, [&clock] { clock.advance(std::chrono::seconds(31)); });
        bool timedOut = false;
        try {
            awaitTask(std::move(call));
        } catch (const NetworkException &error) {
            timedOut = error.timedOut();
        }
        // Must come before QVERIFY, which returns from the slot on failure; the platform would
        // then keep a pointer to a clock that is gone.
        Platform::setClock(nullptr);
        QVERIFY(timedOut);
    }

    // Covers both sides of dispose: a call still waiting ends with a failure outside the
    // application's own texts, and a call made afterwards is refused as unavailable.
    void disposeEndsTheCall()
    {
        TestCompany company = m_backend->createCompany();
        RelayGateway gateway(m_backend->relayUrl());
        // Keeps the answer back well beyond the 200 ms after which dispose runs, so the call is
        // still open at that point.
        gateway.hold = 3000;
        CommunicationsService service(*company.owner.client, gateway.url(), serverName());
        auto call = service.bootstrap(company.id, {});
        QTimer::singleShot(200, [&service] { service.dispose(); });
        QVERIFY(appFailureOf(std::move(call)).startsWith(QStringLiteral("other: ")));
        QCOMPARE(appFailureOf(service.bootstrap(company.id, {})), kCommunicationsUnavailable);
    }
};

// The .moc include after it is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
MORVANE_TEST_MAIN(CommunicationsServiceTest)
#include "communications_service_test.moc"
