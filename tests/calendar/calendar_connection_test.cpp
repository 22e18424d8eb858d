#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "services/calendar/calendar_connection_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <memory>
#include <optional>

// Linking CalDAV calendars against the local backend and the fixture's Radicale server: discovery,
// what is stored, switching and unlinking, and who is refused.
class CalendarConnectionTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    QHash<QString, QString> m_dav;
    std::optional<TestCompany> m_a;
    std::optional<TestCompany> m_b;

    QString davUrl() const { return m_dav.value("CALDAV_URL"); }

    QJsonObject call(BackendClient &client, const QString &action, const QString &companyId, const QString &password,
                     const QJsonValue &calendarId = QJsonValue::Null, QString server = {})
    {
        CalendarConnectionService service(client);
        return awaitTask(service.connectCalDav(action, companyId, QStringLiteral("nextcloud"),
                                               server.isEmpty() ? davUrl() : server, m_dav.value("CALDAV_USER_A"),
                                               password, calendarId),
                         60000);
    }

    bool refused(BackendClient &client, const QString &companyId, const QString &password, QString server = {})
    {
        try {
            call(client, QStringLiteral("discover"), companyId, password, QJsonValue::Null, server);
        } catch (const StateException &) {
            return true;
        }
        return false;
    }

    QString linkLavoro(const TestCompany &company)
    {
        const QString calendar = davUrl() + QStringLiteral("/alice/lavoro/");
        return call(*company.owner.client, QStringLiteral("connect"), company.id, m_dav.value("CALDAV_PASSWORD_A"),
                    calendar)
            .value("id")
            .toString();
    }

    int count(const QString &table, const QString &connectionId)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.%1 where %2 = $1::uuid")
                      .arg(table, table == QLatin1String("calendar_connections") ? QStringLiteral("id")
                                                                                 : QStringLiteral("connection_id")),
                  {connectionId})
            .first()
            .value("n")
            .toInt();
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_dav = m_backend->useCalDavServer();
        m_a = m_backend->createCompany();
        m_b = m_backend->createCompany();
    }

    // Only the calendars that take events and that the account may write are offered.
    void discoveryListsWritableCalendars()
    {
        const QJsonObject answer =
            call(*m_a->owner.client, QStringLiteral("discover"), m_a->id, m_dav.value("CALDAV_PASSWORD_A"));
        QStringList found;
        for (const QJsonValue &calendar : answer.value("calendars").toArray())
            found << calendar["name"].toString() + QLatin1Char('=') + calendar["id"].toString();
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral("Lavoro=") + davUrl() + QStringLiteral("/alice/lavoro/"),
                                     QStringLiteral("Ufficio=") + davUrl() + QStringLiteral("/alice/ufficio/")}));
    }

    // A wrong password, an address off the allow-list (another port of the same host) and plain
    // http all end in the one failure; nothing is stored.
    void refusedAccounts()
    {
        const QUrl url(davUrl());
        QVERIFY(refused(*m_a->owner.client, m_a->id, QStringLiteral("sbagliata")));
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("https://127.0.0.1:%1/").arg(url.port() == 65535 ? 1 : url.port() + 1)));
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("https://localhost:%1/").arg(url.port())));
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("http://127.0.0.1:%1/").arg(url.port())));
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("https://alice@127.0.0.1:%1/").arg(url.port())));
        // The read-only calendar was not offered, so it cannot be linked either.
        QVERIFY_THROWS_EXCEPTION(StateException,
                                 call(*m_a->owner.client, QStringLiteral("connect"), m_a->id,
                                      m_dav.value("CALDAV_PASSWORD_A"), davUrl() + QStringLiteral("/alice/archivio/")));
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.calendar_connections where"
                                          " company_id = $1::uuid"),
                           {m_a->id})
                     .first()
                     .value("n")
                     .toInt(),
                 0);
    }

    // A link is stored switched off, with its credentials sealed; switching it on and off and
    // unlinking go through the procedures, and unlinking leaves the appointments.
    void connectToggleDisconnect()
    {
        const TestCompany &a = *m_a;
        const QString id = linkLavoro(a);
        QVERIFY(!id.isEmpty());
        CalendarConnectionService service(*a.admin.client);
        const QList<QJsonObject> rows = awaitTask(service.connections(a.id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("calendar_name").toString(), QStringLiteral("Lavoro"));
        QCOMPARE(rows.first().value("provider").toString(), QStringLiteral("nextcloud"));
        QCOMPARE(rows.first().value("account_label").toString(), m_dav.value("CALDAV_USER_A"));
        QCOMPARE(rows.first().value("sync_enabled").toBool(true), false);

        const QString sealed = m_backend
                                   ->sql(QStringLiteral("select sealed from public.calendar_connection_secrets"
                                                        " where connection_id = $1::uuid"),
                                         {id})
                                   .value(0)
                                   .value("sealed")
                                   .toString();
        QVERIFY(!sealed.isEmpty());
        QVERIFY(!sealed.contains(m_dav.value("CALDAV_PASSWORD_A")));
        QVERIFY(!QByteArray::fromBase64(sealed.toLatin1(), QByteArray::Base64UrlEncoding)
                     .contains(m_dav.value("CALDAV_PASSWORD_A").toUtf8()));

        awaitTask(service.setSyncEnabled(id, true));
        QCOMPARE(awaitTask(service.connections(a.id)).first().value("sync_enabled").toBool(), true);
        // A cycle holds the connection: switching is refused and nothing changes.
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = now() +"
                                      " interval '1 minute' where id = $1::uuid"),
                       {id});
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.setSyncEnabled(id, false)));
        QCOMPARE(awaitTask(service.connections(a.id)).first().value("sync_enabled").toBool(), true);
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = null"
                                      " where id = $1::uuid"),
                       {id});
        awaitTask(service.setSyncEnabled(id, false));
        QCOMPARE(awaitTask(service.connections(a.id)).first().value("sync_enabled").toBool(true), false);

        const QString entry =
            m_backend
                ->sql(QStringLiteral("insert into public.calendar_entries (company_id, event) values ($1::uuid,"
                                     " '{\"title\":\"Sopralluogo\"}') returning id::text as id"),
                      {a.id})
                .first()
                .value("id")
                .toString();
        m_backend->sql(QStringLiteral("insert into public.calendar_entry_links (connection_id, entry_id, remote_id)"
                                      " values ($1::uuid, $2::uuid, 'x.ics')"),
                       {id, entry});
        m_backend->sql(QStringLiteral("insert into public.calendar_conflicts (entry_id, connection_id) values"
                                      " ($2::uuid, $1::uuid)"),
                       {id, entry});
        awaitTask(service.disconnect(id));
        for (const QString &table :
             {QStringLiteral("calendar_connections"), QStringLiteral("calendar_connection_secrets"),
              QStringLiteral("calendar_entry_links"), QStringLiteral("calendar_conflicts")})
            QVERIFY2(count(table, id) == 0, qPrintable(table));
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.calendar_entries where"
                                          " id = $1::uuid"),
                           {entry})
                     .first()
                     .value("n")
                     .toInt(),
                 1);
    }

    // Everyone but an owner or administrator holding "calendar.manage" of an approved device is
    // refused by the function and the procedures and reads no link.
    void hostileCallers_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("technician") << "technician";
        QTest::newRow("administrator without the right") << "admin without right";
        QTest::newRow("another company's owner") << "other owner";
        QTest::newRow("owner on an unapproved device") << "unapproved owner";
    }

    void hostileCallers()
    {
        QFETCH(QString, who);
        const TestCompany company = m_backend->createCompany();
        const QString id = linkLavoro(company);
        std::optional<TestCompany> other;
        BackendClient *client = company.technician.client.get();
        if (who == QLatin1String("admin without right")) {
            m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                          " feature_permissions) values ($1::uuid, $2::uuid,"
                                          " '{\"calendar.manage\": false}'::jsonb) on conflict (company_id, user_id)"
                                          " do update set feature_permissions = excluded.feature_permissions"),
                           {company.id, company.admin.user.id});
            client = company.admin.client.get();
        } else if (who == QLatin1String("other owner")) {
            client = m_b->owner.client.get();
        } else if (who == QLatin1String("unapproved owner")) {
            // The company's owner, signed in again without registering the session's device.
            other.emplace(m_backend->createCompany({}, TestDevice::None));
            m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active)"
                                          " values ($1::uuid, $2::uuid, 'admin', true)"),
                           {company.id, other->owner.user.id});
            client = other->owner.client.get();
        }
        CalendarConnectionService service(*client);
        QVERIFY(refused(*client, company.id, m_dav.value("CALDAV_PASSWORD_A")));
        QCOMPARE(awaitTask(service.connections(company.id)).size(), 0);
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.setSyncEnabled(id, true)));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.disconnect(id)));
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            awaitTask(service.finishOAuth(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("x"))));
        const QList<QJsonObject> stored = m_backend->sql(
            QStringLiteral("select sync_enabled from public.calendar_connections where id = $1::uuid"), {id});
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value("sync_enabled").toBool(true), false);
    }

    // No API role reads or writes the hidden tables, nor writes the links directly.
    void hiddenTables()
    {
        BackendClient &owner = *m_a->owner.client;
        for (const QString &table : {QStringLiteral("calendar_connection_secrets"),
                                     QStringLiteral("calendar_entry_links"), QStringLiteral("calendar_oauth_requests")})
            QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(owner.from(table).select(QStringLiteral("*")).rows()));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 awaitTask(owner.from(QStringLiteral("calendar_connections"))
                                               .insert(QJsonObject{{"company_id", m_a->id},
                                                                   {"provider", "nextcloud"},
                                                                   {"calendar_ref", "https://example.com/"}})
                                               .execute()));
    }
};

QTEST_MAIN(CalendarConnectionTest)
#include "calendar_connection_test.moc"
