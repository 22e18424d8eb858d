/*
 * Feeds hand-made exceptions and scripted HTTP answers to the ticketing service and compares the
 * text, flag or failure that comes out. Each request test starts its own server, scripts one path,
 * builds a client on that server's address and runs one call to its end. Failures go through
 * SelfTicketingService::error(), so the tests compare what a user reads and not exception types.
 * After most calls the recorded request body is compared too, which fixes what goes over the wire.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/tickets/self_ticketing_service.h"
#include "support/await.h"
#include "support/scripted_http_server.h"
#include "utils/app_exception.h"

#include <QTest>

#include <memory>

namespace {

// The fallback text. Rows that expect it show that a code was not recognised, so a wording change
// in the service has to be made here as well.
const QString kGeneral = QStringLiteral("Operazione non riuscita. Verifica accesso e connessione, poi riprova.");

} // namespace

// The service's own rules: which failures carry a code the user reads, when an invitation counts
// as sent, and that the technician's notice never fails its caller. The server is scripted: it
// answers what the local backend never would.
class SelfTicketingServiceTest : public QObject
{
    Q_OBJECT

private:
    // The tests keep the returned client in a local declared before the service built on it, so
    // the service is destroyed first.
    std::unique_ptr<BackendClient> clientOf(const QUrl &url)
    {
        return std::make_unique<BackendClient>(url, QStringLiteral("anon"));
    }

private slots:
    void error_data()
    {
        QTest::addColumn<int>("kind"); // 0 procedure, 1 edge function, 2 our own state error, 3 no answer
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("expected");
        // For a procedure failure the message itself is the code, and it is looked up whole. The
        // next three rows change it by one blank, a prefix or a capital letter, and each falls
        // back to the general text.
        QTest::newRow("exact code") << 0 << "closed_ticket"
                                    << ""
                                    << "Il ticket è già chiuso. Riaprilo prima di creare un intervento.";
        QTest::newRow("trailing blank") << 0 << "closed_ticket "
                                        << "" << kGeneral;
        QTest::newRow("prefix") << 0 << "ERROR: closed_ticket"
                                << "" << kGeneral;
        QTest::newRow("other case") << 0 << "Closed_ticket"
                                    << "" << kGeneral;
        QTest::newRow("rate limit") << 0 << "ticket_rate_limited"
                                    << ""
                                    << "Hai raggiunto il limite di richieste nell’ultima ora. Riprova più tardi.";
        // For an edge function the code comes from the "error" member of the JSON in details. The
        // message is "x" here, so it cannot be the source of the match.
        QTest::newRow("function details object") << 1 << "x"
                                                 << "{\"error\": \"invalid_email\"}"
                                                 << "Inserisci un indirizzo email valido.";
        QTest::newRow("function delivery unconfirmed")
            << 1 << "x"
            << "{\"error\": \"email_delivery_unconfirmed\"}"
            << "Invio email non confermato. Il posto rimane riservato: puoi riprovare o annullare l’invito.";
        // Message and details both spell a known code, yet the general text is expected: bare text
        // is not a JSON object, and the message is not consulted for this kind.
        QTest::newRow("function details text") << 1 << "invalid_email"
                                               << "invalid_email" << kGeneral;
        QTest::newRow("function object without error") << 1 << "invalid_email"
                                                       << "{\"message\": \"invalid_email\"}" << kGeneral;
        // A state error's message is not looked up as a code, although the same word is known when
        // a function sends it.
        QTest::newRow("other state error") << 2 << "invalid_email"
                                           << "" << kGeneral;
        // This message is already the sentence to show, so it comes back unchanged.
        QTest::newRow("unconfirmed invitation")
            << 2 << SelfTicketingService::kInviteUnconfirmed << "" << SelfTicketingService::kInviteUnconfirmed;
        // Even a message that spells a known code is ignored when the failure is a network one.
        QTest::newRow("no connection") << 3 << "closed_ticket"
                                       << "" << kGeneral;
    }

    void error()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(QString, expected);
        // The kind picks the exception type, since the type decides where error() looks for a
        // code. Details reach the service only for kind 1; the other rows leave that column empty.
        switch (kind) {
        case 0:
            QCOMPARE(SelfTicketingService::error(PostgrestException(400, QStringLiteral("P0001"), message)), expected);
            break;
        case 1:
            QCOMPARE(SelfTicketingService::error(FunctionException(400, QString(), message, details)), expected);
            break;
        case 2:
            QCOMPARE(SelfTicketingService::error(StateException(message)), expected);
            break;
        default:
            QCOMPARE(SelfTicketingService::error(NetworkException(false, message)), expected);
        }
    }

    void invite_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // empty: success; else the text error() gives
        QTest::newRow("200 sent") << 200 << QByteArray("{\"sent\": true}") << QString();
        QTest::newRow("200 not sent") << 200 << QByteArray("{\"sent\": false}")
                                      << SelfTicketingService::kInviteUnconfirmed;
        // The flag has to be the JSON boolean true; the text "true" does not count as sent.
        QTest::newRow("200 sent as text")
            << 200 << QByteArray("{\"sent\": \"true\"}") << SelfTicketingService::kInviteUnconfirmed;
        QTest::newRow("200 not an object") << 200 << QByteArray("[true]") << SelfTicketingService::kInviteUnconfirmed;
        // The right body is not enough: with 201 in place of 200 the invitation still counts as
        // unconfirmed.
        QTest::newRow("201 sent") << 201 << QByteArray("{\"sent\": true}") << SelfTicketingService::kInviteUnconfirmed;
        QTest::newRow("429 rate limited") << 429 << QByteArray("{\"error\": \"invite_rate_limited\"}")
                                          << QStringLiteral("Attendi due minuti prima di reinviare l’invito.");
    }

    void invite()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        ScriptedHttpServer server;
        server.script("/functions/v1/self-ticketing-invite",
                      ScriptedHttpServer::Reply(status, body, {{"Content-Type", "application/json"}}));
        auto client = clientOf(server.url());
        SelfTicketingService service(*client);
        const QJsonObject request{{QStringLiteral("companyId"), QStringLiteral("c")},
                                  {QStringLiteral("customerId"), QStringLiteral("k")},
                                  {QStringLiteral("email"), QStringLiteral("a@b.it")}};
        // A row can end in three ways: no exception, which needs an empty expected text; a
        // StateException for an answer that does not confirm; or another exception, such as the
        // one for 429, judged by its text.
        try {
            awaitTask(service.invite(request));
            QVERIFY2(expected.isEmpty(), "the invitation counted as sent");
        } catch (const StateException &failure) {
            // The raw message is compared as well as the translated one. In a row that expects
            // success the second comparison fails, because its expected text is empty.
            QCOMPARE(failure.message(), SelfTicketingService::kInviteUnconfirmed);
            QCOMPARE(SelfTicketingService::error(failure), expected);
        } catch (const std::exception &failure) {
            // If a row meant to succeed throws, the exception's own text is printed as the reason.
            QVERIFY2(!expected.isEmpty(), failure.what());
            QCOMPARE(SelfTicketingService::error(failure), expected);
        }
        // Checked after success and failure alike: one call makes one request, so an unconfirmed
        // invitation is not sent again by itself.
        QCOMPARE(server.received().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(server.received().at(0).body).object(), request);
    }

    void notifyAssignment_data()
    {
        QTest::addColumn<int>("status"); // 0: nobody answers
        QTest::addColumn<bool>("expected");
        QTest::newRow("204") << 204 << true;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("500") << 500 << false;
        QTest::newRow("no connection") << 0 << false;
    }

    void notifyAssignment()
    {
        QFETCH(int, status);
        QFETCH(bool, expected);
        auto server = std::make_unique<ScriptedHttpServer>();
        server->script("/functions/v1/notify-intervention-assignment", ScriptedHttpServer::Reply(status));
        // Read before the server may be destroyed below, because the address is still needed
        // afterwards.
        const QUrl url = server->url();
        if (status == 0)
            server.reset(); // the port closes: the request finds nobody
        auto client = clientOf(url);
        SelfTicketingService service(*client);
        // Nothing is caught here: a refusal or a closed port has to come back as false, and an
        // exception would break the test.
        QCOMPARE(awaitTask(service.notifyAssignment(QStringLiteral("i-1"))), expected);
        // In the "no connection" row there is no server left to ask what it received.
        if (server)
            QCOMPARE(QJsonDocument::fromJson(server->received().at(0).body).object(),
                     (QJsonObject{{QStringLiteral("intervention_id"), QStringLiteral("i-1")}}));
    }

    // The list actions need an array of objects; anything else fails and reads as the general text.
    void listRefusesOtherShapes_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A single object is refused and not taken as a list of one, even though the status is
        // 200.
        QTest::newRow("object") << QByteArray("{\"id\": \"t\"}");
        QTest::newRow("array of texts") << QByteArray("[\"t\"]");
    }

    void listRefusesOtherShapes()
    {
        QFETCH(QByteArray, body);
        ScriptedHttpServer server;
        server.script("/rest/v1/rpc/self_ticketing",
                      ScriptedHttpServer::Reply(200, body, {{"Content-Type", "application/json"}}));
        auto client = clientOf(server.url());
        SelfTicketingService service(*client);
        // QFAIL returns from the test, so the request check at the end runs only when the call has
        // thrown.
        try {
            awaitTask(service.portalScopes());
            QFAIL("an answer that is no list of objects was taken");
        } catch (const std::exception &failure) {
            QCOMPARE(SelfTicketingService::error(failure), kGeneral);
        }
        // The action name travels beside its input, and an action without arguments still sends an
        // empty object.
        QCOMPARE(QJsonDocument::fromJson(server.received().at(0).body).object(),
                 (QJsonObject{{QStringLiteral("action"), QStringLiteral("portal")},
                              {QStringLiteral("input"), QJsonObject()}}));
    }
};

// Q_OBJECT stands in a .cpp here, so the moc output has to be included after the class for its
// meta-object to be compiled in.
MORVANE_TEST_GUILESS_MAIN(SelfTicketingServiceTest)
#include "self_ticketing_service_test.moc"
