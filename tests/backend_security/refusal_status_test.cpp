/*
 * Asks the server for rows that are missing, belong to another company or carry an outdated stamp,
 * and checks both the status and the Italian text of the refusal. initTestCase fills m_names and
 * m_tokens once from two fresh companies. Each data row is then a single string with placeholders,
 * which refusals() fills in, splits and sends as a device command or a procedure call.
 */
#include "refusal_status_test.h"

#include "backend_test_client.h"
#include "security_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

void RefusalStatusTest::initTestCase()
{
    BackendTestClient client;
    QVERIFY(client.isReady());
    const LoadOwner owner = ownerOfNewCompany(client, QStringLiteral("refusal-owner"));
    const LoadOwner other = ownerOfNewCompany(client, QStringLiteral("refusal-other"));
    m_tokens["owner"] = owner.token;
    m_names["{company}"] = owner.company;
    m_names["{owner}"] = owner.user;
    // This customer exists, but in the second company, so the 404 shows that a foreign row is
    // answered as a missing one.
    m_names["{otherCustomer}"] = firstValue(
        client.sql(QStringLiteral("insert into customers (company_id, last_name) values ($1, 'Verdi') returning id"), {other.company}));
    m_names["{nobody}"] = newId();
    // The owner's own device, as listed: its stamp is the one a decision must name.
    for (const QJsonValue &device : client.deviceCommand(owner.token, QStringLiteral("list"), {{"company_id", owner.company}}).array())
        if (device[QLatin1String("user_id")].toString() == owner.user)
            m_names["{device}"] = device[QLatin1String("id")].toString();
    // An empty id would still be substituted into the device case, which would then be refused for
    // another reason than the stamp.
    QVERIFY(!m_names["{device}"].isEmpty());
}

void RefusalStatusTest::refusals_data()
{
    QTest::addColumn<QString>("principal");
    QTest::addColumn<QString>("request"); // "rpc <procedure>" or "device <action>", then its JSON input
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("another company's customer")
        << "owner" << R"(rpc customer_data_sim {"p_company_id":"{company}","p_customer_id":"{otherCustomer}"})" << 404
        << "Cliente non trovato";
    // Ids and user match the listed device; the 2001 stamp alone is stale, hence 409 and not 404.
    QTest::newRow("a device changed meanwhile")
        << "owner"
        << R"(device decide {"company_id":"{company}","device_id":"{device}","user_id":"{owner}","updated_at":"2001-01-01T00:00:00Z","state":"revoked"})"
        << 409 << "Il dispositivo è cambiato nel frattempo: aggiorna l’elenco.";
    QTest::newRow("a member who is not one")
        << "owner" << R"(rpc remove_company_member {"p_company_id":"{company}","p_user_id":"{nobody}"})" << 404
        << "Membro non trovato.";
    QTest::newRow("an invitation that is not there")
        << "owner" << R"(rpc cancel_company_invitation {"p_invitation_id":"{nobody}"})" << 404 << "Invito non trovato.";
}

void RefusalStatusTest::refusals()
{
    QFETCH(QString, principal);
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    // The keys include their braces, so the JSON's own braces stay untouched.
    for (auto it = m_names.cbegin(); it != m_names.cend(); ++it)
        request.replace(it.key(), it.value());
    const QStringList parts = request.split(QLatin1Char(' '));
    const QString kind = parts.value(0);
    const QString name = parts.value(1);
    // Everything after the second space is the input, so spaces inside the JSON survive, which
    // parts would have cut up.
    const QJsonObject input = QJsonDocument::fromJson(request.section(QLatin1Char(' '), 2).toUtf8()).object();
    BackendTestClient client;
    const HttpReply reply = kind == QLatin1String("device")
                                ? client.deviceCommand(m_tokens[principal], name, input)
                                : client.sendJson("POST", QStringLiteral("/rest/v1/rpc/") + name, input, m_tokens[principal]);
    QVERIFY2(reply.status == status, reply.body.constData());
    QCOMPARE(reply.object().value(QLatin1String("message")).toString(), message);
}

#include "moc_refusal_status_test.cpp"
