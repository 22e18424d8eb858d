/*
 * Drives ticket chat through the relay's HTTP endpoints against a real test backend. initTestCase
 * builds one ticket, its contact and a contact of another customer, and the slots share and change
 * these in the order they are declared. The first slot needs the ticket still unassigned and then
 * has it accepted; the last one revokes the contact, so nothing that needs him can follow it. In
 * most checks an account's access token obtains a grant, login() trades the grant for a chat
 * session token, and that token goes with the send, open and state requests.
 */
#include "backend_client/backend_client.h"
#include "runner/test_entry.h"
#include "services/communications/communications_service.h"
#include "services/tickets/self_ticketing_service.h"
#include "support/await.h"
#include "support/test_backend.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

#include <memory>

// A ticket's message thread on the relay: the contact and the staff reach its one room through
// the self-ticketing rules, asked again at every request; nobody else does, and the room stays
// out of the company's chat.
class TicketChatRelayTest : public QObject
{
    Q_OBJECT

private:
    struct Answer
    {
        // Stays 0 when no HTTP response arrived, so a timeout or a dead relay cannot pass for an
        // expected 403.
        int status = 0;
        // Empty when the reply is not a JSON object; lookups then give empty strings and lists
        // instead of failing.
        QJsonObject body;
    };

    // Declared first, hence destroyed last: the clients, companies and network manager below go
    // while the backend still exists.
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_company;
    TestCompany m_other;
    QString m_customer;
    // Created unassigned in initTestCase and accepted in contactAndStaffExchange; every grant and
    // ticket session in this class is for this one ticket.
    QString m_ticket;
    TestUser m_contactUser;
    std::unique_ptr<BackendClient> m_contact;
    std::unique_ptr<BackendClient> m_otherContact;
    QNetworkAccessManager m_network;

    // Makes an asynchronous request look synchronous by spinning a local event loop until the
    // reply finishes. An empty token leaves the Authorization header out altogether, which login()
    // relies on.
    Answer call(const QByteArray &method, const QString &path, const QString &token, const QByteArray &body = {})
    {
        QUrl url = m_backend->relayUrl();
        url.setPath(path);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Bounds the wait to 30 seconds. The timer only quits the loop, so a request without any
        // response by then yields status 0 and an empty body. With the loop as its context, a
        // timer still pending when call() returns is dropped with it.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        // The reply belongs to m_network and would otherwise pile up there until the test object
        // is destroyed.
        reply->deleteLater();
        return answer;
    }
    Answer post(const QString &path, const QString &token, const QJsonObject &body)
    {
        return call("POST", path, token, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // The grant for the thread as the page asks for it: the status, and the grant when given.
    Answer grant(BackendClient &client, const QString &companyId)
    {
        // Authorised by the account's access token, not by a chat session. The company is a
        // parameter so that a test can name one the ticket does not belong to, while the ticket is
        // always m_ticket.
        return post(QStringLiteral("/morvane/ticket"), client.currentSession()->accessToken,
                    {{QStringLiteral("companyId"), companyId},
                     {QStringLiteral("participants"), QJsonArray()},
                     {QStringLiteral("ticketId"), m_ticket}});
    }

    // Trades a grant for a chat session token. The request carries no Authorization header, since
    // the grant's own type and token are the credentials. Without an access_token in the answer
    // the result is an empty string, which callers can test for. The parameter hides the grant()
    // method inside this body.
    QString login(const QJsonObject &grant)
    {
        return post(QStringLiteral("/chat/v1/login"), QString(),
                    {{QStringLiteral("type"), grant.value(QStringLiteral("loginType"))},
                     {QStringLiteral("token"), grant.value(QStringLiteral("loginToken"))}})
            .body.value(QStringLiteral("access_token"))
            .toString();
    }

    // A session through the application's own service, which checks the grant's shape.
    QString ticketSession(BackendClient &client, QString *roomId = nullptr)
    {
        CommunicationsService service(client, m_backend->relayUrl(), m_backend->relayUrl().host());
        // The third argument makes this a grant for the ticket's thread; companySession() leaves
        // it out and gets the company's chat. The room id has to be taken here, because login()
        // hands back only the token.
        const QJsonObject granted = awaitTask(service.bootstrap(m_company.id, {}, m_ticket), 40000);
        if (roomId)
            *roomId = granted.value(QStringLiteral("ticketRoomId")).toString();
        return login(granted);
    }
    // Same route as ticketSession() but without a ticket, so one client can hold both kinds of
    // session and a test can compare them.
    QString companySession(BackendClient &client)
    {
        CommunicationsService service(client, m_backend->relayUrl(), m_backend->relayUrl().host());
        return login(awaitTask(service.bootstrap(m_company.id, {}), 40000));
    }

    // Each call makes its own transaction name, so two sends of the same text still differ.
    Answer send(const QString &session, const QString &roomId, const QString &text)
    {
        return post(QStringLiteral("/chat/v1/send"), session,
                    {{QStringLiteral("roomId"), roomId},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("transaction"), TestBackend::uniqueName(QStringLiteral("t"))}});
    }

    // Keeps the relay's order and drops nothing, so comparing with a one-element list also proves
    // that no other room is visible.
    static QStringList rooms(const Answer &state)
    {
        QStringList ids;
        for (const QJsonValue &room : state.body.value(QStringLiteral("rooms")).toArray())
            ids.append(room.toObject().value(QStringLiteral("id")).toString());
        return ids;
    }
    // Takes all messages of the state in the order given, whatever their room;
    // contactAndStaffExchange depends on the earlier message coming first.
    static QStringList texts(const Answer &state)
    {
        QStringList list;
        for (const QJsonValue &message : state.body.value(QStringLiteral("messages")).toArray())
            list.append(message.toObject().value(QStringLiteral("text")).toString());
        return list;
    }

private slots:
    void initTestCase()
    {
        // Setup helpers may throw. Turning that into QFAIL reports the reason, and Qt Test then
        // runs none of the slots, which could not work on half-built data.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            m_other = m_backend->createCompany();
            // This customer has an assistance contract; the other customer's insert below leaves
            // that column to its default. The returned id ties both the contact's account and the
            // ticket to this customer.
            m_customer =
                m_backend
                    ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                                         " has_assistance_contract) values ($1::uuid, 'company', 'Cliente', true)"
                                         " returning id::text as id"),
                          {m_company.id})
                    .value(0)
                    .value(QStringLiteral("id"))
                    .toString();
            // Creates a user, links him to m_customer as an active contact and signs him in. The
            // user comes back through the reference because later slots need his id, to look for
            // him in the room and to revoke him.
            const auto addContact = [this](TestUser &user) {
                user = m_backend->createUser();
                m_backend->sql(
                    QStringLiteral("insert into public.self_ticketing_accounts (company_id, customer_id, email,"
                                   " status, user_id) values ($1::uuid, $2::uuid, lower($3), 'active', $4::uuid)"),
                    {m_company.id, m_customer, user.email, user.id});
                auto client = m_backend->newClient();
                m_backend->signIn(*client, user.email, user.password, TestDevice::None);
                return client;
            };
            m_contact = addContact(m_contactUser);
            // The contact opens the ticket himself through the service rather than by SQL, so it
            // passes the same rules as a real one. No system is named, and nobody is assigned yet.
            m_ticket = awaitTask(SelfTicketingService(*m_contact)
                                     .call(QStringLiteral("create"),
                                           {{QStringLiteral("companyId"), m_company.id},
                                            {QStringLiteral("customerId"), m_customer},
                                            {QStringLiteral("systemId"), QJsonValue(QJsonValue::Null)},
                                            {QStringLiteral("subject"), QStringLiteral("Sirena")},
                                            {QStringLiteral("description"), QStringLiteral("Suona")}}))
                           .toObject()
                           .value(QStringLiteral("id"))
                           .toString();
            // Another contact of another customer of the same company.
            const QString otherCustomer =
                m_backend
                    ->sql(QStringLiteral("insert into public.customers (company_id, customer_type,"
                                         " company_name) values ($1::uuid, 'company', 'Altro')"
                                         " returning id::text as id"),
                          {m_company.id})
                    .value(0)
                    .value(QStringLiteral("id"))
                    .toString();
            // Set up by hand because addContact ties its accounts to m_customer. He is active and
            // signed in just like the first contact, so a refusal cannot come from the state of
            // his account.
            TestUser otherUser = m_backend->createUser();
            m_backend->sql(
                QStringLiteral("insert into public.self_ticketing_accounts (company_id, customer_id, email,"
                               " status, user_id) values ($1::uuid, $2::uuid, lower($3), 'active', $4::uuid)"),
                {m_company.id, otherCustomer, otherUser.email, otherUser.id});
            m_otherContact = m_backend->newClient();
            m_backend->signIn(*m_otherContact, otherUser.email, otherUser.password, TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // The contact waits for a technician; then contact and staff talk in the ticket's room.
    void contactAndStaffExchange()
    {
        // Holds only while no technician has the ticket, so this check must come before the update
        // below and before any other slot that assigns it.
        QCOMPARE(grant(*m_contact, m_company.id).status, 403);
        // The owner accepts the ticket and names the technician in one call; from here on the
        // contact's grant is given. The change lasts for the remaining slots.
        awaitTask(SelfTicketingService(*m_company.owner.client)
                      .call(QStringLiteral("update"), {{QStringLiteral("companyId"), m_company.id},
                                                       {QStringLiteral("customerId"), QJsonValue(QJsonValue::Null)},
                                                       {QStringLiteral("ticketId"), m_ticket},
                                                       {QStringLiteral("status"), QStringLiteral("accepted")},
                                                       {QStringLiteral("assignedTo"), m_company.technician.user.id}}));
        QString room;
        const QString contact = ticketSession(*m_contact, &room);
        QVERIFY(!contact.isEmpty());
        QCOMPARE(send(contact, room, QStringLiteral("La sirena suona ancora")).status, 200);
        // The technician enters after the contact's message was sent, so finding it below shows
        // that the thread's history reaches someone who joins later.
        const QString staff = ticketSession(*m_company.technician.client);
        QVERIFY(!staff.isEmpty());
        Answer state = call("GET", QStringLiteral("/chat/v1/state"), staff);
        QCOMPARE(state.status, 200);
        // An exact match: the staff member's ticket session shows this one room and nothing else.
        QCOMPARE(rooms(state), QStringList{room});
        QCOMPARE(texts(state), QStringList{QStringLiteral("La sirena suona ancora")});
        QCOMPARE(send(staff, room, QStringLiteral("Passo domani")).status, 200);
        // Uses the contact's first session again, without a new login, and expects both messages
        // with the older one first.
        state = call("GET", QStringLiteral("/chat/v1/state"), contact);
        QCOMPARE(texts(state), (QStringList{QStringLiteral("La sirena suona ancora"), QStringLiteral("Passo domani")}));
    }

    // Grants refused to whom the ticket is not theirs: 403 whatever they send.
    void othersAreRefused()
    {
        // Same company but another customer. The ticket is already accepted by now, so the refusal
        // is not the waiting state seen in the first slot.
        QCOMPARE(grant(*m_otherContact, m_company.id).status, 403);
        // An owner from outside, naming the ticket's true company.
        QCOMPARE(grant(*m_other.owner.client, m_company.id).status, 403);
        // The same owner naming the company he does own: his rights there must not open a ticket
        // that belongs elsewhere.
        QCOMPARE(grant(*m_other.owner.client, m_other.id).status, 403);
        // The staff's grant names the ticket's own company, not another.
        QCOMPARE(grant(*m_company.owner.client, m_other.id).status, 403);
    }

    // The ticket session sees no company room; the company session no ticket room.
    void roomsStayApart()
    {
        // Both sessions in this slot belong to the same owner, so any difference in what they see
        // comes from the kind of session and not from the person.
        const QString company = companySession(*m_company.owner.client);
        const Answer opened = post(QStringLiteral("/chat/v1/open"), company,
                                   {{QStringLiteral("members"), QJsonArray{m_company.technician.user.id}}});
        QCOMPARE(opened.status, 200);
        const QString companyRoom = opened.body.value(QStringLiteral("roomId")).toString();
        QCOMPARE(send(company, companyRoom, QStringLiteral("Solo per noi")).status, 200);

        QString ticketRoom;
        const QString ticket = ticketSession(*m_company.owner.client, &ticketRoom);
        const Answer state = call("GET", QStringLiteral("/chat/v1/state"), ticket);
        // The owner already has companyRoom at this point, so a leak would show up as a second id.
        QCOMPARE(rooms(state), QStringList{ticketRoom});
        QVERIFY(!texts(state).contains(QStringLiteral("Solo per noi")));
        // The owner has just written to this very room with his company session; the 403 therefore
        // rests on the ticket session alone.
        QCOMPARE(send(ticket, companyRoom, QStringLiteral("fuori posto")).status, 403);
        QCOMPARE(post(QStringLiteral("/chat/v1/open"), ticket,
                      {{QStringLiteral("members"), QJsonArray{m_company.technician.user.id}}})
                     .status,
                 403);

        // The opposite direction, asked only after the ticket session exists, so that the owner
        // has already entered the ticket's thread.
        QVERIFY(!rooms(call("GET", QStringLiteral("/chat/v1/state"), company)).contains(ticketRoom));
    }

    // Who may list the company's members and start a conversation, asked of the relay itself:
    // a customer's contact gets neither (the names the thread's messages need come with the
    // ticket's grant: its own people only), nor does anyone inside a ticket's thread; staff in
    // the company's chat get both.
    void whoListsMembersAndOpensChats_data()
    {
        QTest::addColumn<QString>("principal"); // "contact", "owner"
        QTest::addColumn<QString>("request");   // "members", "thread", "open", "group"
        // Left empty for "members" and "thread", which are asked with the account's access token
        // and need no chat session.
        QTest::addColumn<QString>("session");   // for "open" and "group": "ticket", "company"
        QTest::addColumn<int>("status");
        QTest::newRow("contact, company members") << "contact" << "members" << "" << 403;
        QTest::newRow("contact, the thread's people") << "contact" << "thread" << "" << 200;
        QTest::newRow("contact, a direct chat") << "contact" << "open" << "ticket" << 403;
        QTest::newRow("contact, a group") << "contact" << "group" << "ticket" << 403;
        QTest::newRow("staff, company members") << "owner" << "members" << "" << 200;
        QTest::newRow("staff, the thread's people") << "owner" << "thread" << "" << 200;
        // Differs from the next row only in the session: the same owner asking for the same chat
        // gets 403 from the thread and 200 from the company's chat.
        QTest::newRow("staff in the thread, a direct chat") << "owner" << "open" << "ticket" << 403;
        QTest::newRow("staff, a direct chat") << "owner" << "open" << "company" << 200;
        QTest::newRow("staff, a group") << "owner" << "group" << "company" << 200;
    }

    void whoListsMembersAndOpensChats()
    {
        QFETCH(QString, principal);
        QFETCH(QString, request);
        QFETCH(QString, session);
        QFETCH(int, status);
        // The thread is open to the contact once a technician has it, and he has written there.
        m_backend->sql(QStringLiteral("update public.self_tickets set status = 'accepted', assigned_to = $2::uuid"
                                      " where id = $1::uuid and assigned_to is null"),
                       {m_ticket, m_company.technician.user.id});
        // Brings the technician into the thread before each row, because the "thread" rows expect
        // him among the room's people.
        QVERIFY(!ticketSession(*m_company.technician.client).isEmpty());
        BackendClient &client = principal == QLatin1String("contact") ? *m_contact : *m_company.owner.client;
        // Sorted so that the relay's order does not matter. An answer without members gives an
        // empty list, just what a refused row expects.
        const auto listed = [](const Answer &answer) {
            QStringList ids;
            for (const QJsonValue &member : answer.body.value(QStringLiteral("members")).toArray())
                ids.append(member.toObject().value(QStringLiteral("id")).toString());
            ids.sort();
            return ids;
        };

        if (request == QLatin1String("members")) {
            // Posted directly instead of through CommunicationsService, so that a refusal can be
            // read as a status.
            const Answer answer = post(QStringLiteral("/morvane/bootstrap"), client.currentSession()->accessToken,
                                       {{QStringLiteral("companyId"), m_company.id},
                                        {QStringLiteral("participants"), QJsonArray()}});
            QCOMPARE(answer.status, status);
            // The whole expected list: the three staff members. Neither contact may appear,
            // although both have accounts under this company.
            QStringList staff{m_company.owner.user.id, m_company.admin.user.id, m_company.technician.user.id};
            staff.sort();
            QCOMPARE(listed(answer), status == 200 ? staff : QStringList());
        } else if (request == QLatin1String("thread")) {
            const Answer answer = grant(client, m_company.id);
            QCOMPARE(answer.status, status);
            // Exactly the people of the thread's room, whoever asks: never the admin, who never opened it.
            QStringList people;
            // Read from the database after the grant, so members the request itself adds are
            // counted too.
            for (const QJsonObject &row :
                 m_backend->sql(QStringLiteral("select user_id::text as id from relay.chat_room_members"
                                               " where room_id = $1"),
                                {answer.body.value(QStringLiteral("ticketRoomId")).toString()}))
                people.append(row.value(QStringLiteral("id")).toString());
            people.sort();
            QCOMPARE(listed(answer), people);
            // Also guards the comparison above: without a room id both lists could be empty and
            // still be equal.
            QVERIFY(people.contains(m_contactUser.id) && people.contains(m_company.technician.user.id));
            QVERIFY(!people.contains(m_company.admin.user.id));
        } else {
            const QString chat = session == QLatin1String("ticket") ? ticketSession(client) : companySession(client);
            QVERIFY(!chat.isEmpty());
            QJsonObject body{{QStringLiteral("members"), QJsonArray{m_company.technician.user.id}}};
            // The name is all that sets a "group" request apart from an "open" one; the members
            // are the same.
            if (request == QLatin1String("group"))
                body.insert(QStringLiteral("name"), QStringLiteral("Squadra"));
            const Answer answer = post(QStringLiteral("/chat/v1/open"), chat, body);
            QCOMPARE(answer.status, status);
            // A refusal must not give away a room id, and a success must carry one.
            QCOMPARE(answer.body.contains(QStringLiteral("roomId")), status == 200);
        }
    }

    // A contact revoked after the grant loses the session at its next request.
    void revocationEndsTheSession()
    {
        const QString contact = ticketSession(*m_contact);
        // Proves the session works first, so that the 401 below can only follow from the
        // revocation.
        QCOMPARE(call("GET", QStringLiteral("/chat/v1/state"), contact).status, 200);
        // Written straight to the database without telling the relay, which must therefore look at
        // the account again on the next request. It is not undone, so m_contact is of no use to
        // any later slot.
        m_backend->sql(
            QStringLiteral("update public.self_ticketing_accounts set status = 'revoked' where user_id = $1::uuid"),
            {m_contactUser.id});
        QCOMPARE(call("GET", QStringLiteral("/chat/v1/state"), contact).status, 401);
        // Asking again does not help either: the account's own token gets 403 instead of a fresh
        // grant.
        QCOMPARE(grant(*m_contact, m_company.id).status, 403);
    }
};

MORVANE_TEST_GUILESS_MAIN(TicketChatRelayTest)
#include "ticket_chat_relay_test.moc"
