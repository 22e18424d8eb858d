/*
 * Checks through the HTTP API that an invitation alone makes nobody a member and that it can be
 * answered by the invited account with a confirmed address. The set-up creates one company and
 * four accounts and keeps their ids, addresses and access tokens in two maps that the tests read.
 * Each case of answer() clears the invited account's membership, sends a new invitation as the
 * owner, answers it as the chosen account and then reads the outcome straight from the database.
 * The cases therefore do not depend on one another.
 */
#include "consent_test.h"

#include "backend_test_client.h"

#include <QTest>

// Companies, accounts and the owner's membership are created directly, since the tests are about
// what happens from the invitation onwards.
void ConsentTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    // The company goes under the key "A"; its name is checked again in the list of invitations.
    m_names[QStringLiteral("A")] = firstValue(client.sql(QStringLiteral("insert into companies (name) values ('Consent A') returning id")));
    // invitee: the invited address; outsider: another account; unconfirmed: an invited address
    // whose confirmation is withdrawn after it signed in.
    for (const QString &principal : {QStringLiteral("owner"), QStringLiteral("invitee"), QStringLiteral("outsider"), QStringLiteral("unconfirmed")}) {
        // Each account fills two keys, for example "invitee" for the id and "inviteeEmail" for the
        // address. answer() builds the second key by appending "Email" to the first.
        const QString email = client.uniqueEmail(principal);
        const QString id = client.createUser(email, QStringLiteral("Password-1"));
        m_names[principal] = id;
        m_names[principal + QStringLiteral("Email")] = email;
        // A member before the sign-in, so that the sign-in registers the owner's device.
        if (principal == QLatin1String("owner"))
            client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"),
                       {m_names["A"], id});
        // A missing token is caught here, because a later request without one could be refused for
        // the wrong reason.
        m_tokens[principal] = client.signIn(email, QStringLiteral("Password-1")).value(QStringLiteral("access_token")).toString();
        QVERIFY(!m_tokens[principal].isEmpty());
    }
    // Done after the loop, since this account needed a confirmed address to get its token. It
    // keeps that token, so its later refusal comes from the address and not from a missing
    // session.
    client.sql(QStringLiteral("update auth.users set email_confirmed_at = null where id = $1"), {m_names["unconfirmed"]});
}

QString ConsentTest::resolve(QString text) const
{
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// Invites the address as the company's owner and returns the invitation's id. An answer without an
// id gives an empty string, which the caller must check; the logged status and body then tell why.
QString ConsentTest::invite(const QString &email)
{
    BackendTestClient client;
    // The role is what answer() later expects on the membership, once the invitation is accepted.
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/functions/v1/invite-company-user"),
                                            {{"company_id", m_names["A"]}, {"email", email}, {"role", "technician"},
                                             {"first_name", "Ada"}, {"last_name", "Neri"}, {"permissions", QJsonObject()}},
                                            m_tokens["owner"]);
    if (reply.status != 200)
        qWarning() << "invite answered" << reply.status << reply.body;
    return reply.object().value(QStringLiteral("invitation_id")).toString();
}

void ConsentTest::invitingARegisteredAddress_addsNobody()
{
    // The address is sent in capitals although the account was registered as uniqueEmail() gave
    // it. The invitation must still reach the account, which the list read below proves.
    BackendTestClient client;
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/functions/v1/invite-company-user"),
                                            {{"company_id", m_names["A"]}, {"email", m_names["inviteeEmail"].toUpper()},
                                             {"role", "admin"}, {"permissions", QJsonObject()}},
                                            m_tokens["owner"]);
    QVERIFY2(reply.status == 200, reply.body.constData());
    QCOMPARE(reply.object().value(QStringLiteral("status")).toString(), QStringLiteral("invited"));
    // Counted without looking at the active flag, so that a membership added in an inactive state
    // would fail the test as well.
    QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*) from company_members where company_id = $1 and user_id = $2"),
                                   {m_names["A"], m_names["invitee"]})),
             QStringLiteral("0"));
    // The invited account sees it, with the company's name; the outsider sees nothing.
    const HttpReply mine = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/list_my_company_invitations"), {}, m_tokens["invitee"]);
    QCOMPARE(mine.status, 200);
    // Exactly one: this test has made a single invitation for the account so far.
    QCOMPARE(mine.array().size(), 1);
    QCOMPARE(mine.array()[0].toObject().value(QStringLiteral("company_name")).toString(), QStringLiteral("Consent A"));
    const HttpReply others = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/list_my_company_invitations"), {}, m_tokens["outsider"]);
    QCOMPARE(others.status, 200);
    // The outsider is signed in and still gets 200; the list is empty rather than refused.
    QCOMPARE(others.array().size(), 0);
    // Without a token the call must be refused, and either status counts as a refusal.
    const HttpReply anonymous = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/list_my_company_invitations"), {});
    QVERIFY(anonymous.status == 401 || anonymous.status == 404);
}

// In the first two rows a stranger answers. In the third the invited account itself answers, so
// the withdrawn confirmation is what differs from the last row. All three get 404 and must leave
// the invitation pending.
void ConsentTest::answer_data()
{
    QTest::addColumn<QString>("invited");   // whose address the invitation names
    QTest::addColumn<QString>("principal"); // who answers
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("membership"); // the invited account's active memberships in A afterwards
    QTest::addColumn<QString>("invitation"); // the invitation's status afterwards

    QTest::newRow("another account accepts") << "invitee" << "outsider" << "accept_company_invitation" << 404 << "0" << "pending";
    QTest::newRow("another account refuses") << "invitee" << "outsider" << "refuse_company_invitation" << 404 << "0" << "pending";
    QTest::newRow("unconfirmed address accepts") << "unconfirmed" << "unconfirmed" << "accept_company_invitation" << 404 << "0" << "pending";
    // The two answers succeed with different statuses, 204 for a refusal and 200 for an
    // acceptance, and a refusal adds no membership.
    QTest::newRow("invited account refuses") << "invitee" << "invitee" << "refuse_company_invitation" << 204 << "0" << "refused";
    QTest::newRow("invited account accepts") << "invitee" << "invitee" << "accept_company_invitation" << 200 << "1" << "accepted";
}

void ConsentTest::answer()
{
    QFETCH(QString, invited);
    QFETCH(QString, principal);
    QFETCH(QString, procedure);
    QFETCH(int, status);
    QFETCH(QString, membership);
    QFETCH(QString, invitation);
    BackendTestClient client;
    // Removes what an earlier case may have left: after an acceptance the account would already be
    // a member, and a count of "0" could not be reached.
    client.sql(QStringLiteral("delete from company_members where company_id = $1 and user_id = $2"), {m_names["A"], m_names[invited]});
    // A new invitation for each case, so that none starts from one already accepted or refused.
    const QString id = invite(m_names[invited + QStringLiteral("Email")]);
    QVERIFY(!id.isEmpty());
    const HttpReply reply = client.sendJson("POST", QStringLiteral("/rest/v1/rpc/") + procedure, {{"p_invitation_id", id}}, m_tokens[principal]);
    QVERIFY2(reply.status == status, reply.body.constData());
    // Counts active memberships only, and always for the invited account, even when another
    // account sent the answer.
    QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*) from company_members where company_id = $1 and user_id = $2 and active"),
                                   {m_names["A"], m_names[invited]})),
             membership);
    QCOMPARE(firstValue(client.sql(QStringLiteral("select status from company_invitations where id = $1"), {id})), invitation);
    // True for the accepting row alone, where there is a membership whose details can be compared.
    if (membership == QLatin1String("1")) {
        // The invitation's role and rights, and answered once only.
        QCOMPARE(firstValue(client.sql(QStringLiteral("select role from company_members where company_id = $1 and user_id = $2"),
                                       {m_names["A"], m_names[invited]})),
                 QStringLiteral("technician"));
        // One row of rights is expected although the invitation carried an empty permissions
        // object.
        QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*) from company_member_permissions where company_id = $1 and user_id = $2"),
                                       {m_names["A"], m_names[invited]})),
                 QStringLiteral("1"));
        // The same account that has just accepted now tries to refuse: an invitation already
        // answered is treated as not found.
        QCOMPARE(client.sendJson("POST", QStringLiteral("/rest/v1/rpc/refuse_company_invitation"), {{"p_invitation_id", id}},
                                 m_tokens[principal]).status,
                 404);
    }
}

#include "moc_consent_test.cpp"
