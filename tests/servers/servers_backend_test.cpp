/*
 * Runs server activation, heartbeats and the architecture mode end to end: company members act
 * through client services, an installation acts through the relay's HTTP routes, and SQL inspects
 * or alters rows directly. The helpers build on one another: a code from newCode feeds activate,
 * the node_token it answers feeds beat, and onlineServer chains the three. One backend serves all
 * test functions, so each of them, and each row of refusals, creates its own company and counts
 * only that company's rows. The relay and SQL calls go through m_backend, which initTestCase has
 * to create first.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/documents/document_service.h"
#include "services/servers/architecture_mode_service.h"
#include "services/servers/company_server_service.h"
#include "support/await.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>

// The company's servers, activation codes and architecture mode against the local backend: the
// procedures' refusals and rules, and the relay's stand-in of a server installation.
class ServersBackendTest : public QObject
{
    Q_OBJECT

private:
    // What remains of a relay call once its QNetworkReply is gone. Status is 0 when no HTTP answer
    // arrived, because the missing attribute converts to 0, and body is an empty object when the
    // answer was not a JSON object.
    struct Reply
    {
        int status = 0;
        QJsonObject body;
    };

    std::unique_ptr<TestBackend> m_backend;
    // Platform holds the address of this member, so it has to stay alive until cleanupTestCase
    // takes it out again.
    FakePreferences m_preferences;
    QNetworkAccessManager m_network;

    // Sends one request and blocks in a local event loop until it has finished, so that tests can
    // read the answer as a plain value. Refusals such as 401 or 404 are not raised; they come back
    // in status and the caller has to compare it.
    Reply relay(const QByteArray &method, const QString &path, const QJsonObject &body, const QString &token = {},
                const QUrlQuery &query = {})
    {
        // The paths passed in begin with a slash, so resolving them keeps the relay's scheme, host
        // and port and replaces any path of its own.
        QUrl url = m_backend->relayUrl().resolved(QUrl(path));
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Activation goes out without an Authorization header, since an installation has no token
        // until its code has been accepted.
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // The body is sent with every method, so the GET in destinations carries an empty JSON
        // object.
        QNetworkReply *reply = m_network.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Status and body are copied out before the reply is released; nothing returned refers to
        // it.
        Reply answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     QJsonDocument::fromJson(reply->readAll()).object()};
        reply->deleteLater();
        return answer;
    }

    // The columns the first row of a listing procedure answers (under `key` when the answer is a map).
    QStringList listedKeys(const TestCompany &company, const QString &procedure, const QString &key)
    {
        // Calls the procedure directly instead of through CompanyServerService, so that a column
        // the model classes do not expose would still show up here.
        const QJsonValue answer = awaitTask(
            company.admin.client->rpc(procedure, QJsonObject{{"p_company_id", company.id}}).execute());
        const QJsonArray rows = key.isEmpty() ? answer.toArray() : answer.toObject().value(key).toArray();
        // QJsonObject keeps its keys sorted, so callers compare with an alphabetical list. No rows
        // gives an empty list, which would satisfy a check that a column is absent, so such a
        // check needs a row to exist first.
        return rows.isEmpty() ? QStringList() : rows.first().toObject().keys();
    }

    // Asks as the owner and returns the code's text, or an empty string when the service answers
    // without a code. A refusal is not caught here and surfaces in the calling test. Each code
    // stays pending until it is used, revoked or expired, and counts towards the limit checked in
    // codeLifecycle.
    QString newCode(const TestCompany &company, int minutes = 30)
    {
        CompanyServerService service(company.owner.client.get());
        const auto generated = awaitTask(service.generateCode(company.id, QStringLiteral("Morvane Server"), minutes));
        return generated ? generated->code() : QString();
    }

    // Plays the installation's side of linking, with fixed machine details. On status 200 the body
    // carries company_id, server_id and node_token, the last being what beat has to present.
    Reply activate(const QString &code, const QString &machine = QStringLiteral("srv-01"))
    {
        return relay("POST", QStringLiteral("/servers/v1/activate"),
                     {{"code", code}, {"machine_name", machine}, {"operating_system", "Windows Server 2022"},
                      {"local_ip", "192.168.1.20"}, {"version", "2.1.0"}, {"build_number", "210"}});
    }

    // Reports in as the server that node_token belongs to. Tests read the status: 200 for an
    // enabled server, 401 for an unknown token or one whose server was disabled or deleted.
    Reply beat(const QString &token, bool tunnel)
    {
        return relay("POST", QStringLiteral("/servers/v1/heartbeat"), {{"version", "2.1.1"}, {"tunnel_up", tunnel}}, token);
    }

    // An activated server of the company that has just beaten with its tunnel up: {server id, token}.
    std::pair<QString, QString> onlineServer(const TestCompany &company)
    {
        const Reply activated = activate(newCode(company));
        // QVERIFY returns without a value and so cannot be used in a function that returns a pair.
        // qFatal ends the run here instead of letting later checks fail on an empty token.
        if (activated.status != 200)
            qFatal("activation failed: %d", activated.status);
        const QString token = activated.body.value(QLatin1String("node_token")).toString();
        if (beat(token, true).status != 200)
            qFatal("heartbeat failed");
        return {activated.body.value(QLatin1String("server_id")).toString(), token};
    }

    // The modes the backend offers the owner at this moment, asked anew on each call so that tests
    // can compare before and after a step.
    QStringList selectable(const TestCompany &company)
    {
        ArchitectureModeService service(company.owner.client.get());
        return awaitTask(service.getCapabilities(company.id)).selectableModes();
    }

    // The ids of the servers the relay itself names as storage for the company. It is asked with
    // the owner's session token, not with a node token, and an answer without a servers array
    // gives an empty list.
    QStringList destinations(const TestCompany &company)
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("companyId"), company.id);
        const Reply reply = relay("GET", QStringLiteral("/hybrid/v1/storage"), {},
                                  company.owner.client->currentSession()->accessToken, query);
        QStringList ids;
        for (const QJsonValue &server : reply.body.value(QLatin1String("servers")).toArray())
            ids.append(server.toObject().value(QLatin1String("id")).toString());
        return ids;
    }

    // The backend's SQLSTATE of a refused call; empty when it succeeded.
    template <typename T>
    static QString refusal(QCoro::Task<T> task)
    {
        // Only a BackendException becomes a return value. Anything else thrown passes through, so
        // a failure of another kind is not mistaken for a refusal.
        try {
            awaitTask(std::move(task));
        } catch (const BackendException &error) {
            return error.code();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        m_backend = std::make_unique<TestBackend>();
        // The relay's address comes from the running backend, so the variable can only be set once
        // m_backend exists.
        qputenv("MORVANE_RELAY_URL", m_backend->relayUrl().toString().toUtf8());
    }

    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    // What a page only hides, the backend refuses too.
    void refusals_data()
    {
        // The kind picks the branch in refusals and the code is the SQLSTATE expected from it.
        // 42501 is PostgreSQL's insufficient_privilege, for callers who may not act; 22023 is
        // invalid_parameter_value, for an admin who may act but names a mode that cannot be set.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("code");
        QTest::newRow("technician generates a code") << "technician_generates" << "42501";
        QTest::newRow("another company's admin disables a server") << "foreign_admin_disables" << "42501";
        QTest::newRow("member without servers.manage reads") << "unpermitted_reads" << "42501";
        QTest::newRow("admin on an unapproved device revokes") << "unapproved_revokes" << "42501";
        QTest::newRow("admin sets on_premise") << "mode_on_premise" << "22023";
        QTest::newRow("admin sets hybrid without a server online") << "mode_hybrid_offline" << "22023";
        QTest::newRow("admin sets an unknown mode") << "mode_unknown" << "22023";
    }

    void refusals()
    {
        QFETCH(QString, kind);
        QFETCH(QString, code);
        TestCompany company = m_backend->createCompany();
        // Every row starts with one pending code. It is the company's only code at this point, so
        // the first row of the query is the right one; its id serves the revoke branch and its
        // survival is checked at the end.
        const QString codeId = [&] {
            newCode(company);
            return m_backend->sql(QStringLiteral("select id::text as id from public.server_activation_codes where company_id = $1::uuid"),
                                  {company.id}).value(0).value("id").toString();
        }();
        if (kind == u"technician_generates") {
            CompanyServerService service(company.technician.client.get());
            QCOMPARE(refusal(service.generateCode(company.id, QStringLiteral("x"), 30)), code);
        } else if (kind == u"foreign_admin_disables") {
            // This creates and uses up a second code. The final count leaves out used codes, so it
            // still expects 1, the code made above.
            const QString serverId = onlineServer(company).first;
            TestCompany other = m_backend->createCompany();
            CompanyServerService service(other.admin.client.get());
            // Here the caller names a company it does not belong to and is refused outright. In
            // the next call it names its own, where it may act, but the server is not found there,
            // hence false and no exception.
            QCOMPARE(refusal(service.disableServer(company.id, serverId)), code);
            // Naming its own company does not reach the other company's server either.
            QCOMPARE(awaitTask(service.disableServer(other.id, serverId)), false);
            // An answer of false would not prove that the row was left alone, so the table is read
            // as well.
            QVERIFY(m_backend->sql(QStringLiteral("select disabled_at from public.server_nodes where id = $1::uuid"), {serverId})
                        .value(0).value("disabled_at").isNull());
        } else if (kind == u"unpermitted_reads") {
            // Replaces the technician's whole permission object with one that denies
            // servers.manage. Both listings must then refuse, not answer an empty list.
            m_backend->sql(QStringLiteral("update public.company_member_permissions set feature_permissions ="
                                          " jsonb_build_object('servers.manage', false) where company_id = $1::uuid and user_id = $2::uuid"),
                           {company.id, company.technician.user.id});
            CompanyServerService service(company.technician.client.get());
            QCOMPARE(refusal(service.servers(company.id)), code);
            QCOMPARE(refusal(service.pendingCodes(company.id)), code);
        } else if (kind == u"unapproved_revokes") {
            // Same admin and same password, but signed in with no device, so the refusal comes
            // from the device and not from the person's role.
            auto client = m_backend->newClient();
            m_backend->signIn(*client, company.admin.user.email, company.admin.user.password, TestDevice::None);
            CompanyServerService service(client.get());
            QCOMPARE(refusal(service.revokeCode(company.id, codeId)), code);
        } else {
            // Any kind not handled above ends up here, and an unlisted one would be sent as
            // mainframe. A new row of another sort therefore needs its own branch before this one.
            const QString mode = kind == u"mode_on_premise" ? QStringLiteral("on_premise")
                                 : kind == u"mode_hybrid_offline" ? QStringLiteral("hybrid")
                                                                   : QStringLiteral("mainframe");
            ArchitectureModeService service(company.admin.client.get());
            QCOMPARE(refusal(service.setActiveMode(company.id, mode)), code);
        }
        // Nothing a refused caller asked for happened.
        QCOMPARE(m_backend->sql(QStringLiteral("select count(*)::int as n from public.server_activation_codes"
                                               " where company_id = $1::uuid and revoked_at is null and used_at is null"), {company.id})
                     .value(0).value("n").toInt(), 1);
        // The entitlement row must exist for this to pass, since a missing one would read as an
        // empty string and not as cloud.
        QCOMPARE(m_backend->sql(QStringLiteral("select active_mode from public.company_architecture_entitlements"
                                               " where company_id = $1::uuid"), {company.id})
                     .value(0).value("active_mode").toString(), QStringLiteral("cloud"));
    }

    // A code is shown once in its own format, kept only as a hash, lasts at most 30 minutes,
    // and links exactly one installation.
    void codeLifecycle()
    {
        TestCompany company = m_backend->createCompany();
        CompanyServerService service(company.admin.client.get());
        const auto generated = awaitTask(service.generateCode(company.id, QStringLiteral("Morvane Server"), 60));
        QVERIFY(generated);
        const QString code = generated->code();
        // Four groups of four characters, upper-case letters and digits without the easily
        // confused I, O, 0 and 1, for example ABCD-EFGH-JKLM-NPQR.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){3}$")).match(code).hasMatch(),
                 qPrintable(code));
        const QJsonObject stored = m_backend->sql(QStringLiteral(
            "select code_sha256, extract(epoch from expires_at - created_at)::int as seconds from public.server_activation_codes"
            " where company_id = $1::uuid"), {company.id}).value(0);
        // 30 * 60 is 1800 seconds: a longer request is shortened, not refused. Both timestamps
        // come from the row, so the time the test takes does not matter.
        QCOMPARE(stored.value("seconds").toInt(), 30 * 60); // 60 minutes asked
        // The selected row holds just the hash column and the seconds, so this checks that the
        // hash column does not contain the code in its dashless form.
        QVERIFY(!QJsonDocument(stored).toJson().contains(QString(code).remove(u'-').toUtf8()));

        const QList<ServerActivationCode> pending = awaitTask(service.pendingCodes(company.id));
        QCOMPARE(pending.size(), 1);
        QCOMPARE(listedKeys(company, QStringLiteral("company_pending_server_codes"), {}),
                 (QStringList{"expires_at", "id", "name"})); // never the code
        QCOMPARE(pending.first().expiresAt(), generated->expiresAt());

        // Typed in lower case and without dashes it still links; a second time it does not.
        const Reply first = activate(code.toLower().remove(u'-'));
        QCOMPARE(first.status, 200);
        QCOMPARE(first.body.value("company_id").toString(), company.id);
        // Typed with its dashes this is the same code as above. A used code gets 404, the same
        // status as the revoked and expired ones below.
        QCOMPARE(activate(code).status, 404);
        QVERIFY(awaitTask(service.pendingCodes(company.id)).isEmpty());
        QCOMPARE(awaitTask(service.revokeCode(company.id, pending.first().id())), false); // already used

        const QList<CompanyServer> servers = awaitTask(service.servers(company.id));
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first().machineName(), QStringLiteral("srv-01"));
        QCOMPARE(servers.first().id(), first.body.value("server_id").toString());
        // One server was counted above, so the absent column cannot be due to an empty listing.
        QVERIFY(!listedKeys(company, QStringLiteral("company_server_infrastructure"), QStringLiteral("servers"))
                     .contains(QLatin1String("token_sha256")));

        // Revoked, or expired by the database clock: refused, and revoking again answers false.
        const QString revoked = newCode(company);
        // The first code is used and no longer pending, so the only entry is the one just
        // generated.
        const QString revokedId = awaitTask(service.pendingCodes(company.id)).first().id();
        QCOMPARE(awaitTask(service.revokeCode(company.id, revokedId)), true);
        QCOMPARE(awaitTask(service.revokeCode(company.id, revokedId)), false);
        QCOMPARE(activate(revoked).status, 404);
        const QString expired = newCode(company);
        // Moving the expiry into the past saves waiting for it. The conditions leave the used and
        // the revoked code alone, so only the last one is changed.
        m_backend->sql(QStringLiteral("update public.server_activation_codes set expires_at = now() - interval '1 second'"
                                      " where company_id = $1::uuid and used_at is null and revoked_at is null"), {company.id});
        QCOMPARE(activate(expired).status, 404);
        QVERIFY(awaitTask(service.pendingCodes(company.id)).isEmpty());

        // At most ten codes wait at once.
        for (int i = 0; i < 10; ++i)
            newCode(company);
        // The used, revoked and expired codes no longer wait, so the loop takes the number from 0
        // to 10 and this request is the eleventh. Any SQLSTATE will do.
        QVERIFY(!refusal(service.generateCode(company.id, QStringLiteral("x"), 30)).isEmpty());

        const QList<QJsonObject> events = m_backend->sql(QStringLiteral(
            "select event_type from public.audit_events where company_id = $1::uuid and event_type like 'server.%'"
            " order by created_at"), {company.id});
        QCOMPARE(events.first().value("event_type").toString(), QStringLiteral("server.code_created"));
        QVERIFY(std::any_of(events.begin(), events.end(),
                            [](const QJsonObject &e) { return e.value("event_type").toString() == u"server.code_revoked"; }));
    }

    // Hybrid can be chosen with exactly one enabled server online with its tunnel up; the switch
    // makes it the relay's destination; disabling takes it out while stored files stay reachable.
    void hybridThroughTheStandIn()
    {
        TestCompany company = m_backend->createCompany();
        QCOMPARE(selectable(company), QStringList{"cloud"});
        // The steps of onlineServer are taken singly here, so that the offered modes can be
        // checked after activation, after a beat with the tunnel down and after one with it up.
        const Reply activated = activate(newCode(company));
        const QString serverId = activated.body.value("server_id").toString();
        const QString token = activated.body.value("node_token").toString();
        QCOMPARE(selectable(company), QStringList{"cloud"}); // no heartbeat yet
        QCOMPARE(beat(token, false).status, 200);
        QCOMPARE(selectable(company), QStringList{"cloud"}); // tunnel down
        QCOMPARE(beat(token, true).status, 200);
        QCOMPARE(selectable(company), (QStringList{"cloud", "hybrid"}));
        QCOMPARE(beat(QStringLiteral("not-a-token"), true).status, 401);

        // A second server online makes the destination ambiguous.
        const auto second = onlineServer(company);
        QCOMPARE(selectable(company), QStringList{"cloud"});
        CompanyServerService servers(company.owner.client.get());
        // Deleting answers true once and false when the row is already gone. The deleted server's
        // token stops working at once, and with a single candidate left hybrid is offered again.
        QCOMPARE(awaitTask(servers.deleteServer(company.id, second.first)), true);
        QCOMPARE(awaitTask(servers.deleteServer(company.id, second.first)), false);
        QCOMPARE(beat(second.second, true).status, 401);
        QCOMPARE(selectable(company), (QStringList{"cloud", "hybrid"}));

        ArchitectureModeService modes(company.owner.client.get());
        // This has to happen while exactly one server is online; without one the same call is
        // refused with 22023, as the refusals rows show.
        awaitTask(modes.setActiveMode(company.id, QStringLiteral("hybrid")));
        QCOMPARE(awaitTask(modes.getCapabilities(company.id)).activeMode(), QStringLiteral("hybrid"));
        QCOMPARE(destinations(company), QStringList{serverId});
        QCOMPARE(m_backend->sql(QStringLiteral("select count(*)::int as n from public.audit_events where company_id = $1::uuid"
                                               " and event_type = 'architecture.mode_change'"), {company.id})
                     .value(0).value("n").toInt(), 1);

        // A line of 16 bytes repeated 8 times gives 128 bytes, later compared one for one with the
        // download.
        const QByteArray bytes = QByteArray("%PDF-1.4 ibrido\n").repeated(8);
        DocumentService documents(*company.owner.client);
        const AppDocument stored = awaitTask(documents.uploadDocument(
            company.id, {QStringLiteral("schema.pdf"), bytes, QStringLiteral("application/pdf"), QStringLiteral("upload"),
                         std::nullopt, std::nullopt},
            QStringLiteral("Schema"), QStringLiteral("schema"), {}));
        // The prefix followed by the document's id marks a file stored while hybrid was active.
        QCOMPARE(stored.storagePath(), QStringLiteral("hybrid/") + stored.id());

        QCOMPARE(awaitTask(servers.disableServer(company.id, serverId)), true);
        QCOMPARE(awaitTask(servers.disableServer(company.id, serverId)), false);
        QCOMPARE(beat(token, true).status, 401);
        QCOMPARE(selectable(company), QStringList{"cloud"});
        QVERIFY(destinations(company).isEmpty());
        // The server is disabled and the destination list is empty by now, so reading an earlier
        // file must not depend on either.
        QCOMPARE(awaitTask(documents.downloadDocument(stored)), bytes);
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included below, after
// the definition.
MORVANE_TEST_MAIN(ServersBackendTest)
#include "servers_backend_test.moc"
