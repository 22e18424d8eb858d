/*
 * Tests the relay's chat server over real HTTP requests, with the owner, the admin and the
 * technician of one test company. session() obtains a token for a member, post() and call() send a
 * request with it and wait for the answer, and state() reads back what that member can see.
 * Refusals are checked by status and, where it matters, by reading the state again to show that
 * nothing was stored. The backend and the company are made once and shared by all tests, so a test
 * that changes a member's rights has to restore them.
 */
#include "backend_client/backend_client.h"
#include "runner/test_entry.h"
#include "services/communications/communications_service.h"
#include "support/await.h"
#include "support/test_backend.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace {

// One HTTP answer. The status stays 0 when no HTTP response arrived, and body is empty when the
// content is not a JSON object; bytes holds the content as received, which the attachment test
// compares.
struct Answer
{
    int status = 0;
    QJsonObject body;
    QByteArray bytes;
};

} // namespace

// The relay's chat server as a member's chat page calls it: it checks the member's rights and the
// room's membership on every request, whatever the page shows or hides.
class ChatRelayTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Optional because the company can be created only after the backend is up, in initTestCase().
    std::optional<TestCompany> m_company;
    QNetworkAccessManager m_network;

    // Sends one request and blocks in a local event loop until the reply finishes or 30 s pass, so
    // the tests can be written as straight sequences.
    Answer call(const QByteArray &method, const QString &path, const QString &token, const QByteArray &body = {},
                const QString &type = QStringLiteral("application/json"))
    {
        QUrl url = m_backend->relayUrl();
        // Path and query are set separately, because setPath() would encode the question mark as
        // part of the path. "/chat/v1/state?since=0" becomes the path "/chat/v1/state" and the
        // query "since=0".
        const qsizetype question = path.indexOf(QLatin1Char('?'));
        url.setPath(question < 0 ? path : path.left(question));
        if (question >= 0)
            url.setQuery(path.mid(question + 1));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        // An empty token leaves the header out altogether; login is called this way, before a
        // session exists.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is the timer's context object, so a timer still running when this function
        // returns is dropped together with the loop.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        // After a time-out the attribute is not set and converts to 0, which fails every status
        // comparison in the tests.
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.bytes = reply->readAll();
        // Content that is not JSON gives a null document, whose object() is empty, so binary
        // attachments pass through here harmlessly.
        answer.body = QJsonDocument::fromJson(answer.bytes).object();
        reply->deleteLater();
        return answer;
    }

    Answer post(const QString &path, const QString &token, const QJsonObject &body)
    {
        return call("POST", path, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // A chat session the way the page gets one: the grant's single-use token traded at login.
    QString session(const TestMember &member)
    {
        // The grant is asked for with the member's own client, so the session carries that
        // member's identity. A failed login gives an empty token, and requests made with it go out
        // without an Authorization header.
        CommunicationsService service(*member.client, m_backend->relayUrl(), m_backend->relayUrl().host());
        const QJsonObject grant = awaitTask(service.bootstrap(m_company->id, {}), 40000);
        const Answer login = post(QStringLiteral("/chat/v1/login"), QString(),
                                  {{QStringLiteral("type"), grant.value(QStringLiteral("loginType"))},
                                   {QStringLiteral("token"), grant.value(QStringLiteral("loginToken"))}});
        return login.body.value(QStringLiteral("access_token")).toString();
    }

    // Returns the body alone; the status is dropped, so tests that care about a refusal use call()
    // or post() directly.
    QJsonObject state(const QString &token) { return call("GET", QStringLiteral("/chat/v1/state?since=0"), token).body; }

    static QStringList roomIds(const QJsonObject &state)
    {
        QStringList ids;
        for (const QJsonValue &room : state.value(QStringLiteral("rooms")).toArray())
            ids << room.toObject().value(QStringLiteral("id")).toString();
        return ids;
    }

    // Works for "messages" and for "board", as the entries of both carry a "text" field. The
    // relay's order is kept, so comparing with a list also checks order and number.
    static QStringList texts(const QJsonObject &state, const QString &field = QStringLiteral("messages"))
    {
        QStringList result;
        for (const QJsonValue &message : state.value(field).toArray())
            result << message.toObject().value(QStringLiteral("text")).toString();
        return result;
    }

    // Overrides a member's rights directly in the database. The insert makes sure a row exists,
    // since the update would otherwise match nothing; an existing row is left as it is.
    // `assignments` is the SET list itself, written in SQL, while the two ids are bound as $1 and
    // $2.
    void setPermission(const TestMember &member, const QString &assignments)
    {
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id)"
                                      " values ($1::uuid, $2::uuid) on conflict do nothing"),
                       {m_company->id, member.user.id});
        m_backend->sql(QStringLiteral("update public.company_member_permissions set ") + assignments +
                           QStringLiteral(" where company_id = $1::uuid and user_id = $2::uuid"),
                       {m_company->id, member.user.id});
    }

private slots:
    // Runs once before the first test, not before each, so rooms, notices and rights carry over
    // from one test to the next.
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_company.emplace(m_backend->createCompany());
    }

    // Publishing to and clearing the board need a right that the technician lacks, while reading
    // and confirming a notice do not. The "features" in the state show the page the same rights
    // that the relay enforces on the calls.
    void theBoardFollowsTheRights()
    {
        const QString owner = session(m_company->owner);
        const QString admin = session(m_company->admin);
        const QString technician = session(m_company->technician);

        QCOMPARE(state(owner).value(QStringLiteral("features")).toObject().value(QStringLiteral("board.publish")),
                 QJsonValue(true));
        QCOMPARE(state(technician).value(QStringLiteral("features")).toObject().value(QStringLiteral("board.publish")),
                 QJsonValue(false));
        QCOMPARE(state(technician).value(QStringLiteral("admin")), QJsonValue(false));

        const Answer published = post(QStringLiteral("/chat/v1/publish"), owner,
                                      {{QStringLiteral("text"), QStringLiteral("Chiusura venerdì")},
                                       {QStringLiteral("transaction"), QStringLiteral("p1")}});
        QCOMPARE(published.status, 200);
        // A technician's call straight to the relay, past the page that hides the button.
        const Answer refused = post(QStringLiteral("/chat/v1/publish"), technician,
                                    {{QStringLiteral("text"), QStringLiteral("Avviso abusivo")},
                                     {QStringLiteral("transaction"), QStringLiteral("p2")}});
        QCOMPARE(refused.status, 403);
        // The refused text is absent and the owner's notice is the single entry, so the 403 came
        // without anything being stored.
        QCOMPARE(texts(state(technician), QStringLiteral("board")), QStringList{QStringLiteral("Chiusura venerdì")});

        // Read confirmation by any reader of the board.
        const qint64 noticeId = state(technician).value(QStringLiteral("board")).toArray().first().toObject()
                                    .value(QStringLiteral("id")).toInteger();
        QCOMPARE(post(QStringLiteral("/chat/v1/ack"), technician, {{QStringLiteral("eventId"), noticeId}}).status, 200);
        QVERIFY(state(technician).value(QStringLiteral("board")).toArray().first().toObject()
                    .value(QStringLiteral("acked")).toBool());

        // The technician's refused attempt has to leave the notice in place; the admin's call then
        // empties the board for the owner too.
        QCOMPARE(post(QStringLiteral("/chat/v1/clear-board"), technician, {}).status, 403);
        QCOMPARE(texts(state(owner), QStringLiteral("board")).size(), 1);
        QCOMPARE(post(QStringLiteral("/chat/v1/clear-board"), admin, {}).status, 200);
        QCOMPARE(texts(state(owner), QStringLiteral("board")), QStringList());

        // A right withdrawn during the session counts at the next request.
        setPermission(m_company->admin, QStringLiteral("feature_permissions = '{\"board.publish\": false}'::jsonb, "
                                                       "can_manage_users = false"));
        // Uses the token obtained at the start of the test. The 403 shows that rights are looked
        // up per request rather than fixed in the session at login.
        QCOMPARE(post(QStringLiteral("/chat/v1/publish"), admin,
                      {{QStringLiteral("text"), QStringLiteral("Tardi")}, {QStringLiteral("transaction"), QStringLiteral("p3")}})
                     .status,
                 403);
        // Removing the row gives the admin back the default rights, which the tests after this one
        // count on.
        m_backend->sql(QStringLiteral("delete from public.company_member_permissions where company_id = $1::uuid and user_id = $2::uuid"),
                       {m_company->id, m_company->admin.user.id});
    }

    // Follows a direct conversation and then a group through opening, sending, refusal and
    // deletion. The slots run in the order they are declared, and the exact message lists below
    // rely on no earlier test having sent a chat message.
    void conversationsKeepToTheirMembers()
    {
        const QString owner = session(m_company->owner);
        const QString admin = session(m_company->admin);
        const QString technician = session(m_company->technician);

        const Answer direct = post(QStringLiteral("/chat/v1/open"), owner,
                                   {{QStringLiteral("members"), QJsonArray{m_company->admin.user.id}}});
        QCOMPARE(direct.status, 200);
        const QString room = direct.body.value(QStringLiteral("roomId")).toString();
        // Opening a conversation with the same member again returns the existing room instead of
        // making a second one.
        QCOMPARE(post(QStringLiteral("/chat/v1/open"), owner, {{QStringLiteral("members"), QJsonArray{m_company->admin.user.id}}})
                     .body.value(QStringLiteral("roomId")).toString(),
                 room);
        // The transaction "t1" is what marks the second send as a repeat; each other message in
        // this test has its own value, so that it counts as new.
        const QJsonObject message{{QStringLiteral("roomId"), room}, {QStringLiteral("text"), QStringLiteral("Ciao")},
                                  {QStringLiteral("transaction"), QStringLiteral("t1")}};
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), owner, message).status, 200);
        // Repeated after a lost answer: stored once.
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), owner, message).status, 200);
        // Sent twice and accepted twice, yet the admin sees one "Ciao".
        QCOMPARE(texts(state(admin)), QStringList{QStringLiteral("Ciao")});

        // Someone outside the conversation can neither write nor read in it.
        QVERIFY(!roomIds(state(technician)).contains(room));
        // The technician holds a valid session of the same company, so the refusal is due to the
        // room's membership and not to the login.
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), technician,
                      {{QStringLiteral("roomId"), room}, {QStringLiteral("text"), QStringLiteral("intruso")},
                       {QStringLiteral("transaction"), QStringLiteral("x1")}})
                     .status,
                 403);
        QCOMPARE(call("GET", QStringLiteral("/chat/v1/messages?roomId=%1&before=999999999").arg(room), technician).status, 403);

        // Without "chat.send", nothing is sent, even in one's own conversation.
        setPermission(m_company->admin, QStringLiteral("feature_permissions = '{\"chat.send\": false}'::jsonb"));
        // The admin is a member of this room, so the missing right alone explains the 403. The
        // state read next reports the same right as false.
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), admin,
                      {{QStringLiteral("roomId"), room}, {QStringLiteral("text"), QStringLiteral("risposta")},
                       {QStringLiteral("transaction"), QStringLiteral("a1")}})
                     .status,
                 403);
        QCOMPARE(state(admin).value(QStringLiteral("features")).toObject().value(QStringLiteral("chat.send")), QJsonValue(false));
        // Back to the default rights before the group part, and for the test that follows.
        m_backend->sql(QStringLiteral("delete from public.company_member_permissions where company_id = $1::uuid and user_id = $2::uuid"),
                       {m_company->id, m_company->admin.user.id});

        // A group, deleted by one member only, back with the next message but without the old ones.
        const Answer group = post(QStringLiteral("/chat/v1/open"), owner,
                                  {{QStringLiteral("members"), QJsonArray{m_company->admin.user.id, m_company->technician.user.id}},
                                   {QStringLiteral("name"), QStringLiteral("  Squadra  ")}});
        QCOMPARE(group.status, 200);
        const QString groupRoom = group.body.value(QStringLiteral("roomId")).toString();
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), owner,
                      {{QStringLiteral("roomId"), groupRoom}, {QStringLiteral("text"), QStringLiteral("prima")},
                       {QStringLiteral("transaction"), QStringLiteral("g1")}})
                     .status,
                 200);
        // Deleting hides the room from the technician alone; the admin still lists it, and the
        // owner can go on writing in it.
        QCOMPARE(post(QStringLiteral("/chat/v1/delete"), technician, {{QStringLiteral("roomId"), groupRoom}}).status, 200);
        QVERIFY(!roomIds(state(technician)).contains(groupRoom));
        QVERIFY(roomIds(state(admin)).contains(groupRoom));
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), owner,
                      {{QStringLiteral("roomId"), groupRoom}, {QStringLiteral("text"), QStringLiteral("dopo")},
                       {QStringLiteral("transaction"), QStringLiteral("g2")}})
                     .status,
                 200);
        const QJsonObject back = state(technician);
        QVERIFY(roomIds(back).contains(groupRoom));
        // "prima" was sent before the deletion and does not return with the room. "Ciao" is
        // missing as well, since the technician was not part of that conversation.
        QCOMPARE(texts(back), QStringList{QStringLiteral("dopo")});
    }

    // An upload belongs to its uploader until it is sent to a room, and from then on the members
    // of that room can read it. The owner and the admin share the room here, and the technician is
    // the outsider.
    void attachmentsReachOnlyTheRoom()
    {
        const QString owner = session(m_company->owner);
        const QString admin = session(m_company->admin);
        const QString technician = session(m_company->technician);
        const QString room = post(QStringLiteral("/chat/v1/open"), owner, {{QStringLiteral("members"), QJsonArray{m_company->admin.user.id}}})
                                 .body.value(QStringLiteral("roomId")).toString();
        const QByteArray bytes("%PDF-1.4 prova");
        // The same bytes are uploaded twice, and the two requests differ only in name and MIME
        // type, so those decide between the 400 and the 200.
        const Answer refusedType = call("POST", QStringLiteral("/chat/v1/upload?name=a.exe&mime=application/x-msdownload"),
                                        owner, bytes, QStringLiteral("application/octet-stream"));
        QCOMPARE(refusedType.status, 400);
        const Answer uploaded = call("POST", QStringLiteral("/chat/v1/upload?name=rapporto.pdf&mime=application/pdf"), owner,
                                     bytes, QStringLiteral("application/octet-stream"));
        QCOMPARE(uploaded.status, 200);
        const qint64 id = uploaded.body.value(QStringLiteral("id")).toInteger();
        // Someone else's upload cannot be sent as one's own.
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), admin,
                      {{QStringLiteral("roomId"), room}, {QStringLiteral("text"), QString()},
                       {QStringLiteral("files"), QJsonArray{id}}, {QStringLiteral("transaction"), QStringLiteral("f0")}})
                     .status,
                 403);
        QCOMPARE(post(QStringLiteral("/chat/v1/send"), owner,
                      {{QStringLiteral("roomId"), room}, {QStringLiteral("text"), QString()},
                       {QStringLiteral("files"), QJsonArray{id}}, {QStringLiteral("transaction"), QStringLiteral("f1")}})
                     .status,
                 200);
        const Answer read = call("GET", QStringLiteral("/chat/v1/attachment?id=%1").arg(id), admin);
        QCOMPARE(read.status, 200);
        // Compared on the raw bytes, because the attachment comes back as the file itself and not
        // wrapped in JSON.
        QCOMPARE(read.bytes, bytes);
        // Knowing the id is not enough: the technician's session is valid, but the file was sent
        // to a room the technician is not in.
        QCOMPARE(call("GET", QStringLiteral("/chat/v1/attachment?id=%1").arg(id), technician).status, 403);
    }
};

// The moc output is included after this line because the Q_OBJECT class is defined in a source
// file; without it the class's meta-object code would be missing at link time.
MORVANE_TEST_GUILESS_MAIN(ChatRelayTest)

#include "chat_relay_test.moc"
