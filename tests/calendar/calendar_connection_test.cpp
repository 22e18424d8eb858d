#include "support/await.h"
#include "support/caldav_server.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "runner/test_entry.h"
#include "services/calendar/calendar_connection_service.h"
#include "services/calendar/calendar_sync_service.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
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

    // Bruno's calendar, written by these tests alone: `method` on `name` (a resource of it, or
    // the calendar itself when empty); the answer's body.
    QByteArray dav(const QString &method, const QString &name, const QByteArray &body = {},
                   const QString &calendar = QStringLiteral("lavoro"))
    {
        QProcess curl;
        QStringList arguments{QStringLiteral("-s"),
                              QStringLiteral("--cacert"),
                              m_dav.value("CALDAV_CA_FILE"),
                              QStringLiteral("-u"),
                              m_dav.value("CALDAV_USER_B") + QLatin1Char(':') + m_dav.value("CALDAV_PASSWORD_B"),
                              QStringLiteral("-X"),
                              method};
        if (!body.isEmpty())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: text/calendar")
                      << QStringLiteral("--data-binary") << QStringLiteral("@-");
        arguments << davUrl() + QStringLiteral("/bruno/") + calendar + QLatin1Char('/') + name;
        curl.start(QStringLiteral("curl"), arguments);
        curl.write(body);
        curl.closeWriteChannel();
        curl.waitForFinished(20000);
        return curl.readAllStandardOutput();
    }

    // One call of calendar-sync as `client`: its answer.
    QJsonObject synchronize(BackendClient &client, const QString &companyId)
    {
        FunctionsClient functions = client.functions();
        const FunctionResponse response = awaitTask(
            functions.invoke(QStringLiteral("calendar-sync"), QJsonObject{{QStringLiteral("companyId"), companyId}}),
            60000);
        return response.data.toObject();
    }

    QList<QJsonObject> entries(const QString &companyId)
    {
        QList<QJsonObject> rows = m_backend->sql(QStringLiteral("select id::text as id, revision::int as revision,"
                                                                " event::text as event from public.calendar_entries"
                                                                " where company_id = $1::uuid order by created_at"),
                                                 {companyId});
        for (QJsonObject &row : rows)
            row.insert(QStringLiteral("event"),
                       QJsonDocument::fromJson(row.value("event").toString().toUtf8()).object());
        return rows;
    }

    QJsonObject entryTitled(const QString &companyId, const QString &title)
    {
        for (const QJsonObject &row : entries(companyId))
            if (row.value("event").toObject().value("title").toString() == title)
                return row;
        return {};
    }

    // A company linked to Bruno's calendar with the synchronisation on, the calendar emptied.
    std::pair<TestCompany, QString> linkedToBruno(const QString &calendar = QStringLiteral("lavoro"))
    {
        for (const QString &name :
             {QStringLiteral("remoto.ics"), QStringLiteral("ricorrente.ics"), QStringLiteral("doppio.ics")})
            dav(QStringLiteral("DELETE"), name);
        TestCompany company = m_backend->createCompany();
        CalendarConnectionService service(*company.owner.client);
        const QString id =
            awaitTask(service.connectCalDav(QStringLiteral("connect"), company.id, QStringLiteral("nextcloud"),
                                            davUrl(), m_dav.value("CALDAV_USER_B"), m_dav.value("CALDAV_PASSWORD_B"),
                                            davUrl() + QStringLiteral("/bruno/lavoro/")),
                      60000)
                .value("id")
                .toString();
        if (calendar != QLatin1String("lavoro"))
            m_backend->sql(
                QStringLiteral("update public.calendar_connections set calendar_ref = $2 where id = $1::uuid"),
                {id, davUrl() + QStringLiteral("/bruno/") + calendar + QLatin1Char('/')});
        awaitTask(service.setSyncEnabled(id, true));
        return {std::move(company), id};
    }

    static QJsonObject event(const QString &title)
    {
        return {{"title", title},
                {"description", "Nota"},
                {"location", "Via Po 2"},
                {"start", "2026-03-12T08:00:00.000Z"},
                {"end", "2026-03-12T09:00:00.000Z"},
                {"allDay", false},
                {"deleted", false}};
    }

private slots:
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        m_dav = useCalDavServer(*m_backend);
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
        const QList<CalendarConnection> rows = awaitTask(service.connections(a.id));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().calendarName(), QStringLiteral("Lavoro"));
        QCOMPARE(rows.first().provider(), QStringLiteral("nextcloud"));
        QCOMPARE(rows.first().accountLabel(), m_dav.value("CALDAV_USER_A"));
        QCOMPARE(rows.first().syncEnabled(), false);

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
        QCOMPARE(awaitTask(service.connections(a.id)).first().syncEnabled(), true);
        // A cycle holds the connection: switching is refused and nothing changes.
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = now() +"
                                      " interval '1 minute' where id = $1::uuid"),
                       {id});
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.setSyncEnabled(id, false)));
        QCOMPARE(awaitTask(service.connections(a.id)).first().syncEnabled(), true);
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = null"
                                      " where id = $1::uuid"),
                       {id});
        awaitTask(service.setSyncEnabled(id, false));
        QCOMPARE(awaitTask(service.connections(a.id)).first().syncEnabled(), false);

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

    // New, changed and removed events both ways; a recurring one left remote and counted.
    void syncRoundTrips()
    {
        auto [company, connectionId] = linkedToBruno();
        BackendClient &owner = *company.owner.client;
        // A zone named only by TZID (the zone database answers), an escaped comma, a folded line.
        const QByteArray remote =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:remoto-1\r\n"
            "DTSTAMP:20260301T000000Z\r\nDTSTART;TZID=Europe/Rome:20260310T090000\r\n"
            "DTEND;TZID=Europe/Rome:20260310T103000\r\nSUMMARY:Riunione\\, cantiere\r\n"
            "DESCRIPTION:Portare il progetto dell'impianto e le chiavi del quadro elettr\r\n ico del magazzino\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n";
        dav(QStringLiteral("PUT"), QStringLiteral("remoto.ics"), remote);
        dav(QStringLiteral("PUT"), QStringLiteral("ricorrente.ics"),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:ricorrente-1\r\n"
            "DTSTAMP:20260301T000000Z\r\nDTSTART:20260311T080000Z\r\nDTEND:20260311T090000Z\r\n"
            "RRULE:FREQ=WEEKLY\r\nSUMMARY:Settimanale\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        CalendarSyncService appointments(owner);
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Locale"))));

        QJsonObject answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("pending").toBool(true), false);
        QCOMPARE(answer.value("skipped").toInt(), 1);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        const QJsonObject taken = entryTitled(company.id, QStringLiteral("Riunione, cantiere"));
        QVERIFY(!taken.isEmpty());
        const QJsonObject takenEvent = taken.value("event").toObject();
        QCOMPARE(takenEvent.value("start").toString(), QStringLiteral("2026-03-10T08:00:00.000Z"));
        QCOMPARE(takenEvent.value("end").toString(), QStringLiteral("2026-03-10T09:30:00.000Z"));
        QCOMPARE(takenEvent.value("description").toString(),
                 QStringLiteral("Portare il progetto dell'impianto e le chiavi del quadro elettrico del magazzino"));
        QVERIFY(entryTitled(company.id, QStringLiteral("Settimanale")).isEmpty());
        const QJsonObject local = entryTitled(company.id, QStringLiteral("Locale"));
        const QByteArray sent = dav(QStringLiteral("GET"), local.value("id").toString() + QStringLiteral(".ics"));
        QVERIFY2(sent.contains("SUMMARY:Locale") && sent.contains("DTSTART:20260312T080000Z"), sent.constData());
        const QJsonObject connection = m_backend
                                           ->sql(QStringLiteral("select last_error, last_synced_at::text as at from"
                                                                " public.calendar_connections where id = $1::uuid"),
                                                 {connectionId})
                                           .first();
        QVERIFY(connection.value("last_error").isNull());
        QVERIFY(!connection.value("at").toString().isEmpty());

        // An unchanged cycle writes nothing.
        const int revision = entryTitled(company.id, QStringLiteral("Riunione, cantiere")).value("revision").toInt();
        synchronize(owner, company.id);
        QCOMPARE(entryTitled(company.id, QStringLiteral("Riunione, cantiere")).value("revision").toInt(), revision);

        // Edited here, removed there.
        QJsonObject edited = event(QStringLiteral("Locale spostato"));
        awaitTask(appointments.saveEntry(company.id, local.value("id").toString(), local.value("revision"), edited));
        dav(QStringLiteral("DELETE"), QStringLiteral("remoto.ics"));
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        QVERIFY(dav(QStringLiteral("GET"), local.value("id").toString() + QStringLiteral(".ics"))
                    .contains("SUMMARY:Locale spostato"));
        const QJsonObject removed = entryTitled(company.id, QStringLiteral("Riunione, cantiere"));
        QCOMPARE(removed.value("event").toObject().value("deleted").toBool(), true);

        // Removed here: removed there.
        const QJsonObject moved = entryTitled(company.id, QStringLiteral("Locale spostato"));
        edited.insert(QStringLiteral("deleted"), true);
        awaitTask(appointments.saveEntry(company.id, moved.value("id").toString(), moved.value("revision"), edited));
        synchronize(owner, company.id);
        QVERIFY(!dav(QStringLiteral("GET"), local.value("id").toString() + QStringLiteral(".ics"))
                     .contains("BEGIN:VEVENT"));
    }

    // Changed on both sides: one conflict holding the remote version; settled with it, the entry
    // takes it and nothing is sent back.
    void syncConflict()
    {
        auto [company, connectionId] = linkedToBruno();
        BackendClient &owner = *company.owner.client;
        const auto remoteEvent = [](const QByteArray &title, const QByteArray &extra = {}) {
            return QByteArray(
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:doppio-1\r\n"
                       "DTSTAMP:20260301T000000Z\r\nDTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260311\r\n")
                   + extra + "SUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        };
        dav(QStringLiteral("PUT"), QStringLiteral("doppio.ics"), remoteEvent("Collaudo"));
        synchronize(owner, company.id);
        const QJsonObject entry = entryTitled(company.id, QStringLiteral("Collaudo"));
        QCOMPARE(entry.value("event").toObject().value("start").toString(), QStringLiteral("2026-03-10"));
        QCOMPARE(entry.value("event").toObject().value("end").toString(), QStringLiteral("2026-03-11"));
        QCOMPARE(entry.value("event").toObject().value("allDay").toBool(), true);

        dav(QStringLiteral("PUT"), QStringLiteral("doppio.ics"), remoteEvent("Collaudo remoto"));
        QJsonObject mine = entry.value("event").toObject();
        mine.insert(QStringLiteral("title"), QStringLiteral("Collaudo locale"));
        CalendarSyncService appointments(owner);
        awaitTask(appointments.saveEntry(company.id, entry.value("id").toString(), entry.value("revision"), mine));
        QJsonObject answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 1);
        QList<QJsonObject> conflicts = awaitTask(appointments.conflicts(company.id));
        QCOMPARE(conflicts.size(), 1);
        QCOMPARE(conflicts.first().value("remote_event").toObject().value("title").toString(),
                 QStringLiteral("Collaudo remoto"));
        // A second cycle finds the same conflict, not another one.
        QCOMPARE(synchronize(owner, company.id).value("conflicts").toInt(), 1);

        const QByteArray before = dav(QStringLiteral("PROPFIND"), QStringLiteral("doppio.ics"));
        awaitTask(appointments.resolveConflict(conflicts.first().value("id").toString(),
                                               conflicts.first().value("calendar_entries").toObject().value("revision"),
                                               QStringLiteral("remote")));
        QCOMPARE(entryTitled(company.id, QStringLiteral("Collaudo remoto")).isEmpty(), false);
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        QCOMPARE(dav(QStringLiteral("PROPFIND"), QStringLiteral("doppio.ics")), before); // same ETag: not sent back

        // Becoming recurring there asks for a review.
        dav(QStringLiteral("PUT"), QStringLiteral("doppio.ics"),
            remoteEvent("Collaudo remoto", "RRULE:FREQ=DAILY\r\n"));
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 1);
        QCOMPARE(awaitTask(appointments.conflicts(company.id)).first().value("reason").toString(),
                 QStringLiteral("recurrence_requires_review"));
    }

    // A calendar the account may only read: the cycle stops with "forbidden".
    void syncReadOnlyCalendar()
    {
        auto [company, connectionId] = linkedToBruno(QStringLiteral("archivio"));
        CalendarSyncService appointments(*company.owner.client);
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Da inviare"))));
        synchronize(*company.owner.client, company.id);
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select last_error from public.calendar_connections where id = $1::uuid"),
                           {connectionId})
                     .first()
                     .value("last_error")
                     .toString(),
                 QStringLiteral("forbidden"));
    }

    // A connection a cycle holds answers "pending" and is left alone.
    void syncHeldConnection()
    {
        auto [company, connectionId] = linkedToBruno();
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = now() +"
                                      " interval '1 minute' where id = $1::uuid"),
                       {connectionId});
        CalendarSyncService appointments(*company.owner.client);
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("In attesa"))));
        QCOMPARE(synchronize(*company.owner.client, company.id).value("pending").toBool(), true);
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.calendar_entry_links where"
                                          " connection_id = $1::uuid"),
                           {connectionId})
                     .first()
                     .value("n")
                     .toInt(),
                 0);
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

MORVANE_TEST_MAIN(CalendarConnectionTest)
#include "calendar_connection_test.moc"
