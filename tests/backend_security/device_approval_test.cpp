/*
 * Checks that a session reads and changes a company's data only when the device behind it is
 * approved for that company. The set-up builds sessions that are all active administrators of
 * company A but differ in their device: none, pending, revoked, approved for company B, or
 * approved for A. companyData() then sends each of them through a table read, a file download and
 * a function call. The order of the set-up matters: the owner signs in first, and the owner's
 * session is needed to revoke a device and to store the logo.
 */
#include "device_approval_test.h"

#include "backend_test_client.h"

#include <QTest>

void DeviceApprovalTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    // Runs an insert that ends in "returning id" and gives back that id, the first value of the
    // answer.
    auto insertId = [&client](const QString &sql, const QStringList &params = {}) { return firstValue(client.sql(sql, params)); };
    const QString a = insertId(QStringLiteral("insert into companies (name) values ('Devices A') returning id"));
    const QString b = insertId(QStringLiteral("insert into companies (name) values ('Devices B') returning id"));
    m_names[QStringLiteral("A")] = a;
    // Creates an account with one active membership, keeps its id under the principal's name and
    // returns the address. It does not sign in: the caller does, so that the membership exists
    // before the session and each principal can have its own kind of device.
    auto member = [&](const QString &principal, const QString &company, const QString &role) {
        const QString email = client.uniqueEmail(principal.toLower());
        const QString id = client.createUser(email, kTestPassword);
        client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, $3, true)"),
                   {company, id, role});
        m_names[principal] = id;
        return email;
    };
    auto tokenOf = [](const QJsonObject &session) { return session.value(QLatin1String("access_token")).toString(); };

    // The owner's device is the company's first administrator device: approved by the backend.
    m_tokens["owner"] = tokenOf(client.signIn(member("owner", a, "owner"), kTestPassword));
    // Signs in after the owner, with the device a normal sign-in brings; this is the one principal
    // that companyData() expects to be let through.
    m_tokens["approved"] = tokenOf(client.signIn(member("approved", a, "admin"), kTestPassword));
    // A valid session and an administrator's role, but no device at all.
    m_tokens["noDevice"] =
        tokenOf(client.signIn(member("noDevice", a, "admin"), kTestPassword, SignInDevice::None));

    // Signs in without a device and registers one by hand below, so that the device stays
    // undecided instead of being approved.
    m_tokens["pending"] = tokenOf(client.signIn(member("pending", a, "admin"), kTestPassword, SignInDevice::None));
    const HttpReply pending = client.deviceCommand(m_tokens["pending"], QStringLiteral("register"),
                                                   {{"company_id", a},
                                                    {"platform", "windows"},
                                                    {"credential", BackendTestClient::newDeviceCredential()},
                                                    {"label", "windows-PEND01"}});
    // Proves that the state is the intended one; otherwise the later refusals could have another
    // cause.
    QCOMPARE(pending.object().value(QLatin1String("state")).toString(), QStringLiteral("pending"));

    // Starts with an approved device, which the owner then revokes. The token was issued before
    // that and is used unchanged, so the refusal must take hold on a running session.
    m_tokens["revoked"] = tokenOf(client.signIn(member("revoked", a, "admin"), kTestPassword));
    // Stays empty if the owner's list has no device of this account, and the state check below
    // then fails.
    QJsonObject revoked;
    for (const QJsonValue &device : client.deviceCommand(m_tokens["owner"], QStringLiteral("list"), {{"company_id", a}}).array())
        if (device[QLatin1String("user_id")].toString() == m_names["revoked"])
            revoked = device.toObject();
    QCOMPARE(revoked.value(QLatin1String("state")).toString(), QStringLiteral("approved"));
    // Names the device as the list showed it, with its id, its user and its updated_at value.
    const HttpReply revoke = client.deviceCommand(m_tokens["owner"], QStringLiteral("decide"),
                                                  {{"company_id", a},
                                                   {"device_id", revoked.value(QLatin1String("id"))},
                                                   {"user_id", m_names["revoked"]},
                                                   {"updated_at", revoked.value(QLatin1String("updated_at"))},
                                                   {"state", "revoked"}});
    QVERIFY2(revoke.status == 200, revoke.body.constData());

    // An administrator of both companies whose session's approved device is company B's.
    const QString otherEmail = member("otherCompany", b, "owner");
    // member() added the account to company B only; this second membership makes it an
    // administrator of company A too.
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'admin', true)"),
               {a, m_names["otherCompany"]});
    m_tokens["otherCompany"] = tokenOf(client.signIn(otherEmail, kTestPassword, SignInDevice::None));
    // The device is registered for company B, although the account also belongs to A.
    const HttpReply other = client.deviceCommand(m_tokens["otherCompany"], QStringLiteral("register"),
                                                 {{"company_id", b},
                                                  {"platform", "windows"},
                                                  {"credential", BackendTestClient::newDeviceCredential()},
                                                  {"label", "windows-OTHER1"}});
    // Approved, so the later refusals in company A cannot come from the device's state, only from
    // the company it was approved for.
    QCOMPARE(other.object().value(QLatin1String("state")).toString(), QStringLiteral("approved"));

    // The single customer of company A, which makes the expected size of the table read 1 or 0.
    insertId(QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Verdi') returning id"), {a});
    // 64 bytes of "x", which companyData() compares with what it downloads. Only the declared type
    // says that this is an image.
    const HttpReply logo = client.send("POST", QStringLiteral("/storage/v1/object/company-branding/%1/logo").arg(a), QByteArray(64, 'x'),
                                       m_tokens["owner"], {{"Content-Type", "image/png"}});
    QVERIFY2(logo.status == 200, logo.body.constData());
}

// Puts ids in place of names in braces: "eq.{A}" becomes "eq." followed by company A's id. The
// text is taken by value, so the caller's stays as it was, and a name that is not in the map is
// left standing.
QString DeviceApprovalTest::resolve(QString text) const
{
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// Five principals by three kinds give fifteen rows, each labelled with both, for example "pending,
// rest".
void DeviceApprovalTest::companyData_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("kind"); // "rest", "storage" or "function"

    // Every principal is an active administrator of company A; only the device differs.
    for (const char *principal : {"noDevice", "pending", "revoked", "otherCompany", "approved"})
        for (const char *kind : {"rest", "storage", "function"})
            QTest::addRow("%s, %s", principal, kind) << QString::fromLatin1(principal) << QString::fromLatin1(kind);
}

void DeviceApprovalTest::companyData()
{
    QFETCH(QString, principal);
    QFETCH(QString, kind);
    const bool allowed = principal == QLatin1String("approved");
    BackendTestClient client;
    const QString token = m_tokens.value(principal);
    // value() gives an empty string for an unknown principal; without this check the request would
    // go out with no session and be refused for that.
    QVERIFY(!token.isEmpty());

    if (kind == QLatin1String("rest")) {
        // A table read is never refused here: rows are left out instead, so the status is 200 for
        // everybody and the number of rows tells the cases apart.
        const HttpReply reply = client.send("GET", resolve(QStringLiteral("/rest/v1/customers?select=last_name&company_id=eq.{A}")), {}, token);
        QVERIFY2(reply.status == 200, reply.body.constData());
        QCOMPARE(reply.array().size(), allowed ? 1 : 0);
    } else if (kind == QLatin1String("storage")) {
        const HttpReply reply = client.send("GET", resolve(QStringLiteral("/storage/v1/object/company-branding/{A}/logo")), {}, token);
        // For a file the refusal looks like a missing object, 404, although the logo was stored in
        // the set-up.
        QVERIFY2(reply.status == (allowed ? 200 : 404), reply.body.constData());
        if (allowed)
            QCOMPARE(reply.body, QByteArray(64, 'x'));
    } else {
        // A new address for each row, so that the count below sees this request's invitation and
        // no other.
        const QString email = client.uniqueEmail(QStringLiteral("invited"));
        const HttpReply reply =
            client.sendJson("POST", QStringLiteral("/functions/v1/invite-company-user"),
                            {{"company_id", m_names["A"]}, {"email", email}, {"role", "technician"}}, token);
        // The function refuses openly with 403. The database is then asked as well, since a
        // refusal must also leave no invitation behind.
        QVERIFY2(reply.status == (allowed ? 200 : 403), reply.body.constData());
        QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*)::text from company_invitations where company_id = $1 and email = $2"),
                                       {m_names["A"], email})),
                 allowed ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

#include "moc_device_approval_test.cpp"
