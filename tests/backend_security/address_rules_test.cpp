/*
 * Checks that sign-up, recovery, invitation and the SQL function agree on which email addresses
 * are valid. The setup creates one company, whose id and owner token are shared by every row for
 * the invitation route. Each data row gives an address shape and the expected verdict; the test
 * fills in a fresh local part, sends the address through the three routes in turn, then asks the
 * database for its own verdict and for the rows that were stored.
 */
#include "address_rules_test.h"

#include "backend_test_client.h"
#include "security_support.h"

#include <QJsonObject>
#include <QTest>
#include <QUuid>

void AddressRulesTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("indirizzi"));
    m_company = owner.company;
    m_ownerToken = owner.token;
    // QtTest runs no test function once initTestCase has failed, so a missing token stops here
    // rather than showing up as a refused invitation in each row.
    QVERIFY(!m_ownerToken.isEmpty());
}

void AddressRulesTest::everyRouteReadsAnAddressAlike_data()
{
    // "{}" becomes a local part of the row's own, so that no row meets another's limits or rows.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("{}@esempio.it") << true;
    QTest::newRow("letters outside ASCII") << QStringLiteral("{}-andrè@società.it") << true;
    QTest::newRow("a next line (U+0085)") << QStringLiteral("{}\u0085x@esempio.it") << false;
    QTest::newRow("a line separator (U+2028)") << QStringLiteral("{}@esempio\u2028.it") << false;
    QTest::newRow("a paragraph separator (U+2029)") << QStringLiteral("{}\u2029@esempio.it") << false;
    QTest::newRow("a zero-width space (U+200B)") << QStringLiteral("{}\u200b@esempio.it") << false;
    QTest::newRow("a byte-order mark") << QStringLiteral("\ufeff{}@esempio.it") << false;
    QTest::newRow("a right-to-left override") << QStringLiteral("{}\u202e@esempio.it") << false;
    QTest::newRow("a no-break space") << QStringLiteral("{}@esempio.it\u00a0") << false;
    QTest::newRow("DEL") << QStringLiteral("{}\u007f@esempio.it") << false;
    QTest::newRow("a line feed") << QStringLiteral("{}@esempio.it\nBcc: x@esempio.it") << false;
    QTest::newRow("a blank before") << QStringLiteral(" {}@esempio.it") << false;
    QTest::newRow("a blank after") << QStringLiteral("{}@esempio.it ") << false;
    QTest::newRow("a tab after") << QStringLiteral("{}@esempio.it\t") << false;
    QTest::newRow("a blank inside") << QStringLiteral("{} x@esempio.it") << false;
    QTest::newRow("two @") << QStringLiteral("{}@x@esempio.it") << false;
    QTest::newRow("no dot in the domain") << QStringLiteral("{}@esempio") << false;
    QTest::newRow("nothing after the dot") << QStringLiteral("{}@esempio.") << false;
    // The domain here has a dot with text on both sides, so the empty local part is the only
    // fault.
    QTest::newRow("nothing before the @") << QStringLiteral("@{}.esempio.it") << false;
    // 256 - 36 gives 220 letters: 32 + 1 + 220 + 3 = 256 bytes, one over the longest accepted row
    // below.
    QTest::newRow("256 bytes") << QStringLiteral("{}@") + QString(256 - 36, u'e') + QStringLiteral(".it") << false;
    QTest::newRow("255 bytes") << QStringLiteral("{}@") + QString(255 - 36, u'e') + QStringLiteral(".it") << true;
}

// Sign-up and recovery as anyone, the invitation as the company's owner: each accepts the address
// (200) or refuses it (400), and public.email_address_valid answers the same.
void AddressRulesTest::everyRouteReadsAnAddressAlike()
{
    QFETCH(QString, shape);
    QFETCH(bool, valid);
    BackendTestClient client;
    QVERIFY(client.isReady());
    // 32 hex digits: the length rows count on them (32 + "@" + ".it" around the domain's letters).
    const QString email = QString(shape).replace(QStringLiteral("{}"), QUuid::createUuid().toString(QUuid::Id128));
    const int expected = valid ? 200 : 400;
    const HttpReply signup =
        client.sendJson("POST", QStringLiteral("/auth/v1/signup"), {{"email", email}, {"password", kTestPassword}});
    // QVERIFY2 returns from the function on failure, so the later routes are not tried for that
    // row.
    QVERIFY2(signup.status == expected, qPrintable(QStringLiteral("sign-up: %1 %2").arg(signup.status).arg(QString::fromUtf8(signup.body))));
    const HttpReply recovery = client.sendJson("POST", QStringLiteral("/auth/v1/recover"), {{"email", email}});
    QVERIFY2(recovery.status == expected,
             qPrintable(QStringLiteral("recovery: %1 %2").arg(recovery.status).arg(QString::fromUtf8(recovery.body))));
    // In a valid row the address has already been through sign-up, and the invitation must still
    // answer 200.
    const HttpReply invitation =
        client.sendJson("POST", QStringLiteral("/functions/v1/invite-company-user"),
                        {{"company_id", m_company}, {"email", email}, {"role", "office"}, {"permissions", QJsonObject()}}, m_ownerToken);
    QVERIFY2(invitation.status == expected,
             qPrintable(QStringLiteral("invitation: %1 %2").arg(invitation.status).arg(QString::fromUtf8(invitation.body))));
    // A 400 could have another cause, such as a bad role or company, so the message must show that
    // the address was refused.
    if (!valid)
        QVERIFY2(invitation.body.contains("Indirizzo email non valido."), invitation.body.constData());
    QCOMPARE(firstValue(client.sql(QStringLiteral("select public.email_address_valid($1)::text"), {email})),
             valid ? QStringLiteral("true") : QStringLiteral("false"));
    // What was refused left no row behind.
    QCOMPARE(firstValue(client.sql(QStringLiteral("select (count(*) + (select count(*) from public.company_invitations"
                                                  " where lower(email) = lower($1)))::text from auth.users where lower(email) = lower($1)"),
                                   {email})),
             valid ? QStringLiteral("2") : QStringLiteral("0"));
}

#include "moc_address_rules_test.cpp"
