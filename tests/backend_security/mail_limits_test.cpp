#include "mail_limits_test.h"

#include "backend_test_client.h"
#include "security_backend.h"

#include <QJsonArray>
#include <QTest>
#include <QUrl>

namespace {

const QString kLimitText = QStringLiteral("Limite di invio email raggiunto. Riprova più tardi.");

struct MailOwner
{
    QString company;
    QString email;
    QString token;
};

// A company whose owner is signed in, with these administration addresses stored.
MailOwner ownerWithAddresses(BackendTestClient &client, const QStringList &addresses)
{
    MailOwner owner;
    owner.email = client.uniqueEmail(QStringLiteral("mail-owner"));
    const QString user = client.createUser(owner.email, kTestPassword);
    owner.company = firstValue(client.sql(QStringLiteral("insert into companies (name) values ('Posta') returning id")));
    client.sql(QStringLiteral("insert into company_members (company_id, user_id, role, active) values ($1, $2, 'owner', true)"),
               {owner.company, user});
    client.sql(QStringLiteral("insert into company_notification_settings (company_id, admin_emails) values ($1, $2::text[])"),
               {owner.company, QStringLiteral("{") + addresses.join(u',') + QStringLiteral("}")});
    owner.token = client.signIn(owner.email, kTestPassword).value(QStringLiteral("access_token")).toString();
    return owner;
}

int mailsTo(BackendTestClient &client, const QString &address, const QString &kind)
{
    return firstValue(client.sql(QStringLiteral("select count(*)::text from local.outbox where to_email = $1 and kind = $2"),
                                 {address, kind}))
        .toInt();
}

HttpReply call(BackendTestClient &client, const QString &function, const QJsonObject &body, const QString &token)
{
    return client.sendJson("POST", QStringLiteral("/functions/v1/") + function, body, token);
}

} // namespace

void MailLimitsTest::administrationAddressesConfirmBeforeTheyGetMail()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString first = client.uniqueEmail(QStringLiteral("amministrazione"));
    const QString second = client.uniqueEmail(QStringLiteral("contabilita"));
    const MailOwner owner = ownerWithAddresses(client, {first, second});

    // Nobody confirmed yet: the test mail goes to the owner; the addresses get their links only.
    const HttpReply before = call(client, QStringLiteral("send-test-email"), {{"company_id", owner.company}}, owner.token);
    QCOMPARE(before.status, 200);
    QCOMPARE(before.object().value(QStringLiteral("recipients")).toInt(), 1);
    QCOMPARE(mailsTo(client, owner.email, QStringLiteral("test_email")), 1);
    QCOMPARE(mailsTo(client, first, QStringLiteral("test_email")) + mailsTo(client, second, QStringLiteral("test_email")), 0);
    QCOMPARE(mailsTo(client, first, QStringLiteral("address_confirmation")), 1);
    QCOMPARE(mailsTo(client, second, QStringLiteral("address_confirmation")), 1);

    // A forged link confirms nothing; the mailed one confirms its address, once.
    QCOMPARE(client.send("GET", QStringLiteral("/functions/v1/confirm-mail-address?token=forged")).status, 403);
    const QUrl link(firstValue(client.sql(QStringLiteral("select link from local.outbox where to_email = $1 and kind = 'address_confirmation'"),
                                          {first})));
    QCOMPARE(client.send("GET", link.path() + QLatin1Char('?') + link.query()).status, 200);
    QCOMPARE(client.send("GET", link.path() + QLatin1Char('?') + link.query()).status, 403);

    // Now the confirmed address alone gets the test mail; the other is not asked again the same day.
    const HttpReply after = call(client, QStringLiteral("send-test-email"), {{"company_id", owner.company}}, owner.token);
    QCOMPARE(after.status, 200);
    QCOMPARE(mailsTo(client, first, QStringLiteral("test_email")), 1);
    QCOMPARE(mailsTo(client, owner.email, QStringLiteral("test_email")), 1);
    QCOMPARE(mailsTo(client, second, QStringLiteral("test_email")), 0);
    QCOMPARE(mailsTo(client, second, QStringLiteral("address_confirmation")), 1);
}

void MailLimitsTest::mailPastTheBudgetIsRefused_data()
{
    QTest::addColumn<QString>("kind"); // invitations (several addresses) or test mails (one address)
    QTest::addColumn<int>("accepted");
    // The server of these cases: 3 mails per company and 2 per address in an hour.
    QTest::newRow("invitations past the company's budget") << "invite" << 3;
    QTest::newRow("test mails past one address's budget") << "test" << 2;
}

void MailLimitsTest::mailPastTheBudgetIsRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, accepted);
    BackendTestClient fixture;
    QVERIFY(fixture.isReady());
    SecurityBackend backend;
    QString error;
    QVERIFY2(backend.start(fixture.pgConninfo(),
                           {QStringLiteral("--mails-per-company"), QStringLiteral("3"), QStringLiteral("--mails-per-recipient"),
                            QStringLiteral("2")},
                           error),
             qPrintable(error));
    UseBackend use(backend.envFile());
    BackendTestClient client;
    const QString address = client.uniqueEmail(QStringLiteral("confermato"));
    const MailOwner owner = ownerWithAddresses(client, {address});
    client.sql(QStringLiteral("insert into company_mail_addresses (company_id, email, verified_at) values ($1, $2, now())"),
               {owner.company, address});
    QStringList invited;
    auto send = [&](int index) {
        if (kind == QLatin1String("test"))
            return call(client, QStringLiteral("send-test-email"), {{"company_id", owner.company}}, owner.token);
        invited.append(client.uniqueEmail(QStringLiteral("invito%1-").arg(index)));
        return call(client, QStringLiteral("invite-company-user"),
                    {{"company_id", owner.company}, {"email", invited.last()}, {"role", "technician"}}, owner.token);
    };
    for (int i = 0; i < accepted; ++i) {
        const HttpReply reply = send(i);
        QVERIFY2(reply.status == 200, reply.body.constData());
    }
    const HttpReply refused = send(accepted);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.object().value(QStringLiteral("error")).toString(), kLimitText);
    QVERIFY(refused.headers.value("retry-after").toInt() > 0);
    // The refused call left nothing behind: no mail, no invitation.
    if (kind == QLatin1String("test")) {
        QCOMPARE(mailsTo(client, address, QStringLiteral("test_email")), accepted);
    } else {
        QCOMPARE(mailsTo(client, invited.last(), QStringLiteral("invite")), 0);
        QCOMPARE(firstValue(client.sql(QStringLiteral("select count(*)::text from company_invitations where company_id = $1"),
                                       {owner.company})),
                 QString::number(accepted));
    }
}

void MailLimitsTest::completionMailGoesOncePerCompletion()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const MailOwner owner = ownerWithAddresses(client, {});
    const QString customerEmail = client.uniqueEmail(QStringLiteral("cliente"));
    const QString customer = firstValue(client.sql(
        QStringLiteral("insert into customers (company_id, last_name, email) values ($1, 'Neri', $2) returning id"), {owner.company, customerEmail}));
    const QString intervention = firstValue(client.sql(
        QStringLiteral("insert into interventions (company_id, customer_id, status, description) values ($1, $2, 'in_progress', 'Guasto')"
                       " returning id"),
        {owner.company, customer}));
    auto notify = [&] {
        return call(client, QStringLiteral("notify-intervention-customer-completion"), {{"intervention_id", intervention}}, owner.token);
    };
    auto mails = [&] { return mailsTo(client, customerEmail, QStringLiteral("intervention_customer_completion")); };

    // Not completed yet: nothing goes.
    QCOMPARE(notify().status, 200);
    QCOMPARE(mails(), 0);
    QCOMPARE(client.sendJson("PATCH", QStringLiteral("/rest/v1/interventions?id=eq.") + intervention,
                             {{"status", "awaiting_validation"},
                              {"started_at", "2025-03-05T08:00:00Z"},
                              {"completed_at", "2025-03-05T09:00:00Z"},
                              {"work_performed", "Sostituita la batteria"},
                              {"signed_by_name", "Anna Neri"},
                              {"signature_base64", "iVBORw0KGgo="}},
                             owner.token)
                 .status,
             204);
    QCOMPARE(notify().status, 200);
    QCOMPARE(notify().status, 200);
    QCOMPARE(mails(), 1);
}

void MailLimitsTest::senderNamesArePlainText_data()
{
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QString>("fromName"); // {company}: the company's own name
    QTest::newRow("plain") << "Impianti Rossi S.r.l." << "Impianti Rossi S.r.l.";
    QTest::newRow("a link") << "Your Bank - verify your account at http://evil.example/login" << "{company}";
    QTest::newRow("an address") << "support@bank.example" << "{company}";
    QTest::newRow("a bare domain") << "Assistenza banca-sicura.it" << "{company}";
    QTest::newRow("an address in brackets") << "Banca <info" << "{company}";
    QTest::newRow("too long") << QString(65, u'a') << "{company}";
    QTest::newRow("the longest") << QString(64, u'a') << QString(64, u'a');
    QTest::newRow("a domain with a full-width dot") << "Banca - accedi su evil。com" << "{company}";
    QTest::newRow("a domain with a full-width full stop") << "Banca - accedi su evil．com" << "{company}";
    QTest::newRow("an internationalised domain") << "Accedi su банка.рф" << "{company}";
    QTest::newRow("a raw IPv4 address") << "Banca - accedi su 203.0.113.7" << "{company}";
    QTest::newRow("a raw IPv6 address") << "Banca [2001:db8::7]" << "{company}";
    QTest::newRow("accents and hours stay") << "Società Sicurezza, 9.30-18.00" << "Società Sicurezza, 9.30-18.00";
    QTest::newRow("a free number to call") << "Assistenza Banca - chiama 800 123 456" << "{company}";
    QTest::newRow("a number written together") << "Banca, chiama 800123456" << "{company}";
    QTest::newRow("an international number") << "Banca +39 (02) 1234-5678" << "{company}";
    QTest::newRow("a number with no-break spaces") << "Banca chiama 800\u00a0123\u00a0456" << "{company}";
    QTest::newRow("a number in full-width digits") << "Banca ８００１２３４５６" << "{company}";
    QTest::newRow("a year and a short number stay") << "Impianti Rossi dal 1998, 24/7" << "Impianti Rossi dal 1998, 24/7";
}

// Confirmation links leave under the company's sender name only when it reads as plain text: no
// address or link, at most 64 characters; else under the company's own name.
void MailLimitsTest::senderNamesArePlainText()
{
    QFETCH(QString, senderName);
    QFETCH(QString, fromName);
    BackendTestClient client;
    QVERIFY(client.isReady());
    const QString address = client.uniqueEmail(QStringLiteral("mittente"));
    const MailOwner owner = ownerWithAddresses(client, {address});
    client.sql(QStringLiteral("update company_notification_settings set sender_display_name = $2 where company_id = $1"),
               {owner.company, senderName});
    QCOMPARE(call(client, QStringLiteral("send-test-email"), {{"company_id", owner.company}}, owner.token).status, 200);
    QCOMPARE(firstValue(client.sql(QStringLiteral("select from_name from local.outbox where to_email = $1"
                                                  " and kind = 'address_confirmation'"),
                                   {address})),
             fromName == QLatin1String("{company}") ? QStringLiteral("Posta") : fromName);
}

#include "moc_mail_limits_test.cpp"
