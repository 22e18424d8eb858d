#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "services/safe/safe_account_store.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_secure_storage.h"
#include "support/scripted_http_server.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include "reserved_crypto_service.h"
#include "runner/test_entry.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_key_pair.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <memory>

// The safe's client against a scripted server: the mode choice, refusals of the edge function,
// paging that must end, what save sends, and the account store's answers. The local backend
// covers the same calls with real rules (safe_backend_test).
class SafeServiceTest : public QObject
{
    Q_OBJECT

private:
    static inline const QString kCompany = QStringLiteral("c0ffee00-0000-4000-8000-000000000001");
    static inline const QString kUser = QStringLiteral("a11ce000-0000-4000-8000-000000000002");
    static inline const QByteArray kBackendId = "0f0e0d0c-0b0a-4908-8706-050403020100";
    static inline const QByteArray kFunction = "/functions/v1/safe-account";
    static inline const QByteArray kAccountProcedure = "/rest/v1/rpc/safe2_command";
    static inline const QByteArray kDeviceProcedure = "/rest/v1/rpc/safe_command";

    std::unique_ptr<ScriptedHttpServer> m_server;
    std::unique_ptr<BackendClient> m_client;

    static ScriptedHttpServer::Reply json(const QJsonValue &value, int status = 200)
    {
        const QByteArray body = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        return ScriptedHttpServer::Reply(status, body, {{"Content-Type", "application/json"}});
    }
    static ScriptedHttpServer::Reply status(const QByteArray &backendId = kBackendId)
    {
        return json(QJsonObject{{QStringLiteral("backend_id"), QString::fromLatin1(backendId)},
                                {QStringLiteral("configured"), false}});
    }

    std::shared_ptr<SafeService> connected()
    {
        m_server->script(kFunction, status());
        return awaitTask(SafeService::connect(*m_client, kCompany, kUser));
    }

    QList<QJsonObject> sent(const QByteArray &path) const
    {
        QList<QJsonObject> bodies;
        for (const auto &request : m_server->received())
            if (request.path() == path)
                bodies.append(QJsonDocument::fromJson(request.body).object());
        return bodies;
    }

    static QString outcome(const std::function<void()> &run)
    {
        try {
            run();
            return QStringLiteral("ok");
        } catch (const SafeLocked &) {
            return QStringLiteral("locked");
        } catch (const PostgrestException &error) {
            return error.message() + QStringLiteral("/") + error.code();
        } catch (const AppException &error) {
            return error.message();
        }
    }

    // An item of a "read" page, sealed as the page's area and key expect.
    static QJsonObject item(const SafeService &service, const SafeSpace &, const morvane::safe::SecureBuffer &key,
                            const QString &id, int keyVersion = 1)
    {
        const morvane::safe::ReservedContent content("Titolo " + id.left(4).toStdString(), "u", "p", "");
        const auto payload = morvane::safe::ReservedCryptoService().encrypt(
            service.backendScope().toStdString(), kCompany.toStdString(), content, {key.data(), key.size()}, keyVersion,
            std::nullopt, id.toStdString());
        return QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("revision"), 3},
            {QStringLiteral("payload"), QJsonDocument::fromJson(QByteArray::fromStdString(payload.dump())).object()}};
    }
    static ScriptedHttpServer::Reply page(QJsonArray items, const QJsonValue &next)
    {
        return json(QJsonObject{{QStringLiteral("items"), items}, {QStringLiteral("next_cursor"), next}});
    }

private slots:
    void init()
    {
        m_server = std::make_unique<ScriptedHttpServer>();
        m_client = std::make_unique<BackendClient>(m_server->url(), QStringLiteral("anon"));
        m_server->script("/auth/v1/token",
                         json(QJsonObject{{QStringLiteral("access_token"), QStringLiteral("token")},
                                          {QStringLiteral("token_type"), QStringLiteral("bearer")},
                                          {QStringLiteral("expires_in"), 3600},
                                          {QStringLiteral("refresh_token"), QStringLiteral("refresh")},
                                          {QStringLiteral("user"),
                                           QJsonObject{{QStringLiteral("id"), kUser},
                                                       {QStringLiteral("email"), QStringLiteral("a@b.it")}}}}));
        awaitTask(m_client->signInWithPassword(QStringLiteral("a@b.it"), QStringLiteral("password")));
    }

    void connectChoosesTheMode_data()
    {
        QTest::addColumn<int>("functionStatus");
        QTest::addColumn<QByteArray>("backendId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("account") << 200 << kBackendId << "account";
        QTest::newRow("35 characters") << 200 << kBackendId.left(35) << "Identità cassaforte non valida.";
        QTest::newRow("upper case") << 200 << kBackendId.toUpper() << "Identità cassaforte non valida.";
        QTest::newRow("device on 404") << 404 << kBackendId << "device";
        QTest::newRow("device on 501") << 501 << kBackendId << "device";
        QTest::newRow("device without identity")
            << 404 << QByteArray("unresolved") << "Identità della cassaforte non disponibile.";
        QTest::newRow("500 fails") << 500 << kBackendId << "safe_account_unavailable/safe_account";
        QTest::newRow("403 locks") << 403 << kBackendId << "safe_account_unavailable/42501";
    }

    void connectChoosesTheMode()
    {
        QFETCH(int, functionStatus);
        QFETCH(QByteArray, backendId);
        QFETCH(QString, expected);
        m_server->script(kFunction,
                         functionStatus == 200 ? status(backendId) : ScriptedHttpServer::Reply(functionStatus, {}));
        m_server->script(kDeviceProcedure,
                         json(QJsonObject{{QStringLiteral("backend_id"), QString::fromLatin1(backendId)}}));
        std::shared_ptr<SafeService> service;
        const QString result = outcome([&] { service = awaitTask(SafeService::connect(*m_client, kCompany, kUser)); });
        QCOMPARE(service ? (service->accountMode() ? QStringLiteral("account") : QStringLiteral("device")) : result,
                 expected);
        if (service) {
            QCOMPARE(service->backendScope(), QStringLiteral("mvsafe1:") + QString::fromLatin1(backendId));
            QCOMPARE(sent(kDeviceProcedure).size(), service->accountMode() ? 0 : 1);
        }
    }

    void functionRefusalsKeepTheirText_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("403 with error") << 403 << QByteArray("{\"error\":\"safe_pin_incorrect\"}")
                                        << "safe_pin_incorrect/42501";
        QTest::newRow("400 wrong PIN") << 400 << QByteArray("{\"error\":\"safe_pin_incorrect\"}")
                                       << "safe_pin_incorrect/safe_account";
        QTest::newRow("429 wait") << 429 << QByteArray("{\"error\":\"safe_pin_wait\"}") << "safe_pin_wait/safe_account";
        QTest::newRow("500 empty") << 500 << QByteArray() << "safe_account_unavailable/safe_account";
        QTest::newRow("null error") << 409 << QByteArray("{\"error\":null}") << "safe_account_unavailable/safe_account";
        QTest::newRow("number error") << 409 << QByteArray("{\"error\":7}") << "7/safe_account";
    }

    void functionRefusalsKeepTheirText()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const auto service = connected();
        m_server->script(kFunction,
                         ScriptedHttpServer::Reply(httpStatus, body, {{"Content-Type", "application/json"}}));
        QCOMPARE(outcome([&] { awaitTask(service->accountRequest(QStringLiteral("unlock"))); }), expected);
    }

    void accountModeListsNothingBeforeThePin()
    {
        const auto service = connected();
        QVERIFY(awaitTask(service->spaces()).isEmpty());
        QCOMPARE(sent(kAccountProcedure).size(), 0);
        QCOMPARE(sent(kFunction).constLast().value(QStringLiteral("action")).toString(), QStringLiteral("status"));
        // With a lease the procedure answers, and carries it.
        service->setLease(QStringLiteral("lease-1"));
        m_server->script(kAccountProcedure,
                         json(QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("s1")},
                                                     {QStringLiteral("access"), QStringLiteral("edit")},
                                                     {QStringLiteral("owner_id"), QJsonValue()},
                                                     {QStringLiteral("key_version"), 2}}}));
        const QList<SafeSpace> spaces = awaitTask(service->spaces());
        QCOMPARE(spaces.size(), 1);
        QCOMPARE(spaces.constFirst().keyVersion(), 2);
        QVERIFY(spaces.constFirst().writable());
        const QJsonObject input = sent(kAccountProcedure).constFirst().value(QStringLiteral("input")).toObject();
        QCOMPARE(input.value(QStringLiteral("account_lease")).toString(), QStringLiteral("lease-1"));
        QCOMPARE(input.value(QStringLiteral("company_id")).toString(), kCompany);
    }

    void readPagesMustEnd_data()
    {
        QTest::addColumn<int>(
            "fault"); // 0 none, 1 repeated id, 2 repeated cursor, 3 empty page with a cursor, 4 other key version
        QTest::addColumn<QString>("expected");
        QTest::newRow("three pages") << 0 << "ok";
        QTest::newRow("identifier repeated on the second page") << 1 << "Elenco riservato non valido.";
        QTest::newRow("cursor repeated") << 2 << "Elenco riservato non valido.";
        QTest::newRow("empty page with a cursor") << 3 << "Elenco riservato non valido.";
        QTest::newRow("other key version") << 4 << "Elenco riservato non valido.";
    }

    void readPagesMustEnd()
    {
        QFETCH(int, fault);
        QFETCH(QString, expected);
        const auto service = connected();
        service->setLease(QStringLiteral("lease"));
        const SafeSpace space(QStringLiteral("s1"), QStringLiteral("read"), std::nullopt, 1);
        auto key = std::make_shared<morvane::safe::SecureBuffer>(morvane::safe::crypto::randomSecret(32));
        QStringList ids;
        for (int n = 0; n < 5; ++n)
            ids.append(newUuidV4());
        QList<ScriptedHttpServer::Reply> pages{
            page({item(*service, space, *key, ids[0]), item(*service, space, *key, ids[1])}, QStringLiteral("c1")),
            page({item(*service, space, *key, fault == 1 ? ids[0] : ids[2], fault == 4 ? 2 : 1)},
                 fault == 2 ? QStringLiteral("c1") : QStringLiteral("c2")),
            fault == 3 ? page({}, QStringLiteral("c3"))
                       : page({item(*service, space, *key, ids[3]), item(*service, space, *key, ids[4])}, QJsonValue()),
            page({}, QJsonValue()),
        };
        m_server->queue(kAccountProcedure, pages);
        QList<SafeEntry> entries;
        QCOMPARE(outcome([&] { entries = awaitTask(service->read(space, key)); }), expected);
        if (fault != 0)
            return;
        QStringList read;
        for (const SafeEntry &entry : entries)
            read.append(entry.id());
        QCOMPARE(read, QStringList({ids[0], ids[1], ids[2], ids[3], ids[4]}));
        QCOMPARE(entries.constFirst().revision(), 3);
        const QList<QJsonObject> requests = sent(kAccountProcedure);
        QCOMPARE(requests.size(), 3);
        QStringList cursors;
        for (const QJsonObject &request : requests)
            cursors.append(request.value(QStringLiteral("input"))
                               .toObject()
                               .value(QStringLiteral("cursor"))
                               .toString(QStringLiteral("null")));
        QCOMPARE(cursors, QStringList({"null", "c1", "c2"}));
    }

    void saveSendsIdentifierAndRevision()
    {
        const auto service = connected();
        service->setLease(QStringLiteral("lease"));
        m_server->script(kAccountProcedure, json(QJsonObject{}));
        const SafeSpace space(QStringLiteral("s1"), QStringLiteral("edit"), kUser, 1);
        auto key = std::make_shared<morvane::safe::SecureBuffer>(morvane::safe::crypto::randomSecret(32));
        const morvane::safe::ReservedContent content("Posta", "ada", "pw", "");
        awaitTask(service->save(space, key, content, std::nullopt));
        const SafeEntry edited(QStringLiteral("9a8b7c6d-5e4f-4a3b-9c2d-1e0f00112233"), 7, content);
        awaitTask(service->save(space, key, content, edited));
        const QList<QJsonObject> requests = sent(kAccountProcedure);
        QCOMPARE(requests.size(), 2);
        const QJsonObject created = requests[0].value(QStringLiteral("input")).toObject();
        const QJsonObject changed = requests[1].value(QStringLiteral("input")).toObject();
        QVERIFY(isUuid(created.value(QStringLiteral("record_id")).toString()));
        QVERIFY(created.value(QStringLiteral("revision")).isNull());
        QCOMPARE(changed.value(QStringLiteral("record_id")).toString(), edited.id());
        QCOMPARE(changed.value(QStringLiteral("revision")).toInteger(), 7);
        // What was sent opens under the key for that record only.
        const auto payload =
            morvane::safe::Json::parse(QJsonDocument(changed.value(QStringLiteral("payload")).toObject())
                                           .toJson(QJsonDocument::Compact)
                                           .toStdString());
        const auto opened = morvane::safe::ReservedCryptoService().decrypt(
            service->backendScope().toStdString(), kCompany.toStdString(), payload, {key->data(), key->size()},
            kUser.toStdString(), edited.id().toStdString());
        QCOMPARE(opened.title(), std::string_view("Posta"));
    }

    void authorizingSendsGrantOnlyForAnotherUserOfTheCompanyArea_data()
    {
        QTest::addColumn<bool>("personal");
        QTest::addColumn<QString>("rowUser");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("other user, company area")
            << false << "b0b00000-0000-4000-8000-000000000003" << QStringList{"grant", "link_device"};
        QTest::newRow("own second device") << false << kUser << QStringList{"link_device"};
        QTest::newRow("personal area") << true << "b0b00000-0000-4000-8000-000000000003" << QStringList{"link_device"};
    }

    void authorizingSendsGrantOnlyForAnotherUserOfTheCompanyArea()
    {
        QFETCH(bool, personal);
        QFETCH(QString, rowUser);
        QFETCH(QStringList, actions);
        m_server->script(kFunction, ScriptedHttpServer::Reply(404, {}));
        m_server->queue(kDeviceProcedure,
                        {json(QJsonObject{{QStringLiteral("backend_id"), QString::fromLatin1(kBackendId)}})});
        m_server->script(kDeviceProcedure, json(QJsonObject{}));
        const auto service = awaitTask(SafeService::connect(*m_client, kCompany, kUser));
        const SafeSpace space(QStringLiteral("s1"), QStringLiteral("admin"),
                              personal ? std::optional(kUser) : std::nullopt, 1);
        auto key = std::make_shared<morvane::safe::SecureBuffer>(morvane::safe::crypto::randomSecret(32));
        const auto other = morvane::safe::SafeKeyPair::fromSeed({key->data(), key->size()});
        const QJsonObject row{
            {QStringLiteral("id"), newUuidV4()},
            {QStringLiteral("user_id"), rowUser},
            {QStringLiteral("public_key"), QString::fromStdString(morvane::safe::encodeBase64(other.publicKey()))}};
        awaitTask(service->authorizeDevice(space, key, row, QStringLiteral("edit")));
        QStringList sentActions;
        for (const QJsonObject &body : sent(kDeviceProcedure).mid(1))
            sentActions.append(body.value(QStringLiteral("action")).toString());
        QCOMPARE(sentActions, actions);
    }

    void accountUnlockNeedsAWholeSeedAndALease_data()
    {
        QTest::addColumn<QByteArray>("seedBytes");
        QTest::addColumn<QJsonValue>("lease");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << QByteArray(32, 's') << QJsonValue(QStringLiteral("lease")) << "ok";
        QTest::newRow("16-byte seed") << QByteArray(16, 's') << QJsonValue(QStringLiteral("lease"))
                                      << "Accesso cassaforte non valido.";
        QTest::newRow("no lease") << QByteArray(32, 's') << QJsonValue() << "Accesso cassaforte non valido.";
    }

    void accountUnlockNeedsAWholeSeedAndALease()
    {
        QFETCH(QByteArray, seedBytes);
        QFETCH(QJsonValue, lease);
        QFETCH(QString, expected);
        const auto service = connected();
        service->setLease(QStringLiteral("stale"));
        FakeSecureStorage storage;
        FakeClock clock;
        SafeAccountStore store(service, storage, clock);
        m_server->script(kFunction,
                         json(QJsonObject{{QStringLiteral("seed"), QString::fromLatin1(seedBytes.toBase64())},
                                          {QStringLiteral("lease"), lease},
                                          {QStringLiteral("device_id"), QStringLiteral("d1")}}));
        QCOMPARE(outcome([&] { awaitTask(store.unlock(QStringLiteral("123456"))); }), expected);
        QCOMPARE(service->lease().has_value(), expected == QLatin1String("ok"));
        // One installation identifier per binding, kept.
        const QString installation = sent(kFunction).constLast().value(QStringLiteral("installation_id")).toString();
        QVERIFY(isUuid(installation));
        QCOMPARE(awaitTask(store.installation()), installation);
        QCOMPARE(storage.values.size(), 1);
    }

    void recoveryCodeIsSentTrimmed()
    {
        const auto service = connected();
        FakeSecureStorage storage;
        FakeClock clock;
        SafeAccountStore store(service, storage, clock);
        m_server->queue(kFunction, {json(QJsonObject{})});
        m_server->script(kFunction,
                         json(QJsonObject{{QStringLiteral("seed"), QString::fromLatin1(QByteArray(32, 's').toBase64())},
                                          {QStringLiteral("lease"), QStringLiteral("l")},
                                          {QStringLiteral("device_id"), QStringLiteral("d1")}}));
        awaitTask(store.restore(QStringLiteral("123456"), {}, QStringLiteral(" \tab cd\n"), {}));
        QCOMPARE(sent(kFunction).at(1).value(QStringLiteral("code")).toString(), QStringLiteral("ab cd"));
    }

    void signOutLocksRequestsInFlightAndLater_data()
    {
        QTest::addColumn<int>("lateStatus");
        QTest::newRow("answered") << 200;
        QTest::newRow("refused for the ended session") << 401;
    }

    void signOutLocksRequestsInFlightAndLater()
    {
        QFETCH(int, lateStatus);
        const auto service = connected();
        service->setLease(QStringLiteral("lease"));
        m_server->script(kAccountProcedure, ScriptedHttpServer::Reply::silence());
        m_server->answerAll(ScriptedHttpServer::Reply(204, {}));
        auto listing = service->spaces();
        awaitTask(m_client->signOut(SignOutScope::local));
        QVERIFY(m_server->answerSilent(
            lateStatus == 200 ? json(QJsonArray{})
                              : ScriptedHttpServer::Reply(lateStatus, "{\"message\":\"JWT session has ended\"}",
                                                          {{"Content-Type", "application/json"}})));
        QCOMPARE(outcome([&] { awaitTask(std::move(listing)); }), QStringLiteral("locked"));
        const int requests = m_server->received().size();
        QCOMPARE(outcome([&] { awaitTask(service->spaces()); }), QStringLiteral("locked"));
        QCOMPARE(m_server->received().size(), requests);
    }
};

MORVANE_TEST_GUILESS_MAIN(SafeServiceTest)
#include "safe_service_test.moc"
