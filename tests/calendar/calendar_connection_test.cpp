/*
 * Drives the calendar services and the calendar-sync function end to end, then checks both sides:
 * the rows in the database through SQL and the resources on the CalDAV server through curl.
 * initTestCase fills the shared backend, the server's settings and two companies before the first
 * test; the tests that run a cycle make a company of their own. They follow one pattern: write on
 * one or both sides, run a cycle through synchronize, synchronizeCall or cleanCycle, and compare
 * what each side then holds. Account A serves discovery and plain linking, while account B's
 * calendars are also written by hand as the second client. A link starts switched off, so
 * linkedToBruno and link switch it on after connecting.
 */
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
#include <QRegularExpression>
#include <QUuid>
#include <QTest>

#include <memory>
#include <optional>

// Linking CalDAV calendars against the local backend and the fixture's Radicale server: discovery,
// what is stored, switching and unlinking, and who is refused.
class CalendarConnectionTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the companies, so it is destroyed after them: members go in reverse order of
    // declaration.
    std::unique_ptr<TestBackend> m_backend;
    // Settings returned by useCalDavServer, read by key: the server's URL, the CA file curl checks
    // it with, and a user and password for each of the accounts A and B.
    QHash<QString, QString> m_dav;
    // Optional because a company can be created only once m_backend exists. Several tests share
    // this one, and two of them count its links, so a test that links it has to unlink it before
    // it ends.
    std::optional<TestCompany> m_a;
    // Lends its owner to hostileCallers as somebody with full rights in a different company.
    std::optional<TestCompany> m_b;

    // Callers append paths that begin with a slash, such as "/alice/lavoro/", so the value is used
    // as a base without one at its end.
    QString davUrl() const { return m_dav.value("CALDAV_URL"); }

    // Runs one connectCalDav step as account A. The action is "discover" or "connect"; the latter
    // also needs the calendar's address in `calendarId`. An empty `server` means the fixture's
    // own, so a test passes one just to try an address that must be turned down. Failures come out
    // as exceptions.
    QJsonObject call(BackendClient &client, const QString &action, const QString &companyId, const QString &password,
                     const QJsonValue &calendarId = QJsonValue::Null, QString server = {})
    {
        CalendarConnectionService service(client);
        return awaitTask(service.connectCalDav(action, companyId, QStringLiteral("nextcloud"),
                                               server.isEmpty() ? davUrl() : server, m_dav.value("CALDAV_USER_A"),
                                               password, calendarId),
                         60000);
    }

    // Tries a discovery, which needs no calendar chosen, and turns its failure into a bool. A
    // StateException alone counts as a refusal: any other exception leaves this method and fails
    // the test, so a crash or a wrong type of error is not taken for a proper refusal.
    bool refused(BackendClient &client, const QString &companyId, const QString &password, QString server = {})
    {
        try {
            call(client, QStringLiteral("discover"), companyId, password, QJsonValue::Null, server);
        } catch (const StateException &) {
            return true;
        }
        return false;
    }

    // Links account A's "Lavoro" as the company's owner and returns the connection's id, or an
    // empty string when the answer carries none. The link stays switched off.
    QString linkLavoro(const TestCompany &company)
    {
        const QString calendar = davUrl() + QStringLiteral("/alice/lavoro/");
        return call(*company.owner.client, QStringLiteral("connect"), company.id, m_dav.value("CALDAV_PASSWORD_A"),
                    calendar)
            .value("id")
            .toString();
    }

    // Rows of `table` that belong to a connection. calendar_connections is searched by its own id
    // and the other tables by connection_id, so count("calendar_conflicts", id) asks "... from
    // public.calendar_conflicts where connection_id = $1::uuid". A table or column name cannot be
    // a bound parameter, hence the formatting; the id is bound. count(*) gives one row even with
    // no match, so first() has something to take.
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
                   const QString &calendar = QStringLiteral("lavoro"), const QStringList &headers = {})
    {
        // curl is run without a switch that makes an HTTP error a failure, and the status is not
        // returned: a missing resource gives the server's error page as the body. Callers
        // therefore look for text in the answer, and deleting something that is not there passes
        // quietly.
        QProcess curl;
        QStringList arguments{QStringLiteral("-s"),
                              QStringLiteral("--cacert"),
                              m_dav.value("CALDAV_CA_FILE"),
                              QStringLiteral("-u"),
                              m_dav.value("CALDAV_USER_B") + QLatin1Char(':') + m_dav.value("CALDAV_PASSWORD_B"),
                              QStringLiteral("-X"),
                              method};
        // The body goes through standard input ("@-"). --data-binary is needed because plain
        // --data drops line breaks when it reads from a file, and iCalendar lines must end in
        // CRLF. The type is given since curl would otherwise announce a web form.
        if (!body.isEmpty())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: text/calendar")
                      << QStringLiteral("--data-binary") << QStringLiteral("@-");
        for (const QString &header : headers)
            arguments << QStringLiteral("-H") << header;
        // With calendar "lavoro" and name "remoto.ics" the address ends in
        // /bruno/lavoro/remoto.ics; with an empty name it ends in /bruno/lavoro/, the collection
        // itself.
        arguments << davUrl() + QStringLiteral("/bruno/") + calendar + QLatin1Char('/') + name;
        curl.start(QStringLiteral("curl"), arguments);
        curl.write(body);
        // Closing the channel is what tells curl that its input has ended. Left open, a call with
        // a body would wait for more until the 20 seconds below ran out.
        curl.closeWriteChannel();
        curl.waitForFinished(20000);
        return curl.readAllStandardOutput();
    }

    // One call of calendar-sync as `client`: its answer.
    QJsonObject synchronize(BackendClient &client, const QString &companyId)
    {
        // Keeps just the JSON object of the answer, for tests that look at its counts. Where the
        // HTTP status matters too, synchronizeCall is the one to use.
        FunctionsClient functions = client.functions();
        const FunctionResponse response = awaitTask(
            functions.invoke(QStringLiteral("calendar-sync"), QJsonObject{{QStringLiteral("companyId"), companyId}}),
            60000);
        return response.data.toObject();
    }

    QList<QJsonObject> entries(const QString &companyId)
    {
        // The event is fetched as text and parsed below, so each row ends up holding a real JSON
        // object under "event". Removed entries are included: a removal is a "deleted" flag inside
        // the event, not a missing row. The oldest entry comes first.
        QList<QJsonObject> rows = m_backend->sql(QStringLiteral("select id::text as id, revision::int as revision,"
                                                                " event::text as event from public.calendar_entries"
                                                                " where company_id = $1::uuid order by created_at"),
                                                 {companyId});
        for (QJsonObject &row : rows)
            row.insert(QStringLiteral("event"),
                       QJsonDocument::fromJson(row.value("event").toString().toUtf8()).object());
        return rows;
    }

    // The oldest entry with this exact title, removed ones included, or an empty object when there
    // is none. Tests rely on both: they find a removed entry by its title and check absence with
    // isEmpty().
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
        // These are the names syncRoundTrips and syncConflict write in "lavoro", which outlives a
        // single run. A test that puts another fixed name there has to add it here, or its
        // leftovers would be taken in by the next company linked. Deleting a name that does not
        // exist does no harm, as dav ignores the status.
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
        // The link is made with "lavoro" and then pointed elsewhere by SQL, because connecting
        // accepts just the calendars that discovery offers. This is how syncReadOnlyCalendar gets
        // a connection to a calendar it could not have linked.
        if (calendar != QLatin1String("lavoro"))
            m_backend->sql(
                QStringLiteral("update public.calendar_connections set calendar_ref = $2 where id = $1::uuid"),
                {id, davUrl() + QStringLiteral("/bruno/") + calendar + QLatin1Char('/')});
        // A new link is stored switched off, so without this call the cycles would have no enabled
        // connection to work on.
        awaitTask(service.setSyncEnabled(id, true));
        return {std::move(company), id};
    }

    // A calendar of Bruno's made for one test alone: the tests writing his calendars run beside
    // each other. `anyComponent`: it takes tasks too, not only events.
    QString newCalendar(bool anyComponent = false)
    {
        // Twelve hexadecimal digits of a fresh UUID, giving a name like prova-3f2a9c0d17be, keep
        // tests that run at the same time, and later runs, from meeting in one calendar.
        const QString name = QStringLiteral("prova-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        QProcess curl;
        // The answer's body is thrown away and the status printed in its place, so standard output
        // holds nothing but the three digits compared below. By default the request restricts the
        // calendar to VEVENT; with `anyComponent` it names no restriction, which lets a VTODO be
        // stored as well.
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("-w"), QStringLiteral("%{http_code}"), QStringLiteral("--cacert"),
                    m_dav.value("CALDAV_CA_FILE"), QStringLiteral("-u"),
                    m_dav.value("CALDAV_USER_B") + QLatin1Char(':') + m_dav.value("CALDAV_PASSWORD_B"),
                    QStringLiteral("-X"), QStringLiteral("MKCALENDAR"), QStringLiteral("-H"),
                    QStringLiteral("Content-Type: application/xml"), QStringLiteral("--data"),
                    anyComponent
                        ? QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><C:mkcalendar xmlns:D=\"DAV:\""
                                         " xmlns:C=\"urn:ietf:params:xml:ns:caldav\"/>")
                        : QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><C:mkcalendar xmlns:D=\"DAV:\""
                                         " xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:set><D:prop><C:supported-"
                                         "calendar-component-set><C:comp name=\"VEVENT\"/></C:supported-calendar-"
                                         "component-set></D:prop></D:set></C:mkcalendar>"),
                    davUrl() + QStringLiteral("/bruno/") + name + QLatin1Char('/')});
        curl.waitForFinished(20000);
        // 201 is the answer to a calendar created. A curl that failed or timed out prints
        // something else or nothing and ends here too. qFatal stops the whole run, since the
        // QVERIFY family returns without a value and cannot be used in a method that returns a
        // string.
        if (curl.readAllStandardOutput() != "201")
            qFatal("the calendar %s was not made", qPrintable(name));
        return name;
    }

    // `company` linked to Bruno's `calendar`, the synchronisation on: the connection's id.
    QString link(const TestCompany &company, const QString &calendar)
    {
        // Unlike linkedToBruno it takes a company that already exists, leaves the calendar's
        // content alone and connects to the calendar directly. It can thus link a second calendar
        // to a company, or the same one again after an unlinking.
        CalendarConnectionService service(*company.owner.client);
        const QString id =
            awaitTask(service.connectCalDav(QStringLiteral("connect"), company.id, QStringLiteral("nextcloud"),
                                            davUrl(), m_dav.value("CALDAV_USER_B"), m_dav.value("CALDAV_PASSWORD_B"),
                                            davUrl() + QStringLiteral("/bruno/") + calendar + QLatin1Char('/')),
                      60000)
                .value("id")
                .toString();
        awaitTask(service.setSyncEnabled(id, true));
        return id;
    }

    // Hands back status, body and data together, so that a test can tell a cycle that failed (502)
    // from one that went through with conflicts or skipped events (200).
    FunctionResponse synchronizeCall(BackendClient &client, const QString &companyId)
    {
        FunctionsClient functions = client.functions();
        return awaitTask(
            functions.invoke(QStringLiteral("calendar-sync"), QJsonObject{{QStringLiteral("companyId"), companyId}}),
            60000);
    }

    // The second writer's resources of Bruno's `calendar`: name → the resource, lines unfolded.
    QMap<QString, QString> resources(const QString &calendar)
    {
        // "Depth: 1" asks for the collection and its direct members. Each member found is then
        // fetched with a GET of its own, so this costs one request plus one for each resource.
        const QByteArray answer =
            dav(QStringLiteral("PROPFIND"), QString(), QByteArray(), calendar, {QStringLiteral("Depth: 1")});
        QMap<QString, QString> found;
        // The namespace prefix is optional, as servers choose it freely.
        // "<D:href>/bruno/prova-1/a.ics</D:href>" captures "/bruno/prova-1/a.ics", of which the
        // part after the last slash, "a.ics", is kept. The collection's own href ends in a slash
        // and so does not match.
        static const QRegularExpression href(QStringLiteral("<[a-zA-Z0-9]*:?href>([^<]*\\.ics)</"));
        for (const QRegularExpressionMatch &match : href.globalMatch(QString::fromUtf8(answer))) {
            const QString name = match.captured(1).section(QLatin1Char('/'), -1);
            // iCalendar breaks long lines with CRLF and a space. Joining them again lets the tests
            // search for a whole value, such as a description of 12,000 characters, wherever the
            // server's copy was folded.
            found.insert(name, QString::fromUtf8(dav(QStringLiteral("GET"), name, {}, calendar))
                                   .replace(QStringLiteral("\r\n "), QString()));
        }
        // QMap keeps its keys in order, which makes keys(), first() and firstKey() predictable for
        // the callers.
        return found;
    }

    // Takes the title from the first line that starts with "SUMMARY:" and undoes the escaped
    // comma, the one escape these titles use: "SUMMARY:Collaudo\, dall'ufficio" gives "Collaudo,
    // dall'ufficio". Without such a line the result is empty, and an empty title then shows up in
    // titlesThere and breaks the comparison.
    static QString summaryOf(const QString &resource)
    {
        static const QRegularExpression summary(QStringLiteral("(?:^|\\n)SUMMARY:([^\\r\\n]*)"));
        return summary.match(resource).captured(1).replace(QStringLiteral("\\,"), QStringLiteral(","));
    }

    // The appointments' titles here and the events' titles there, each sorted: one copy of each
    // event on each side.
    QStringList titlesHere(const QString &companyId)
    {
        // Duplicates stay in the list, so an event taken in twice makes it longer and the
        // comparison fails. An entry whose event has no "deleted" field counts as present.
        QStringList titles;
        for (const QJsonObject &row : entries(companyId))
            if (!row.value("event").toObject().value("deleted").toBool())
                titles << row.value("event").toObject().value("title").toString();
        // Entries come in order of creation and resources in order of name; sorting both makes the
        // two lists comparable with each other and with the expected titles, which must be written
        // in sorted order.
        titles.sort();
        return titles;
    }

    // Works from the server's present state, not from what the sync recorded, and gives one title
    // for each resource, repeated ones included.
    QStringList titlesThere(const QString &calendar)
    {
        QStringList titles;
        for (const QString &resource : resources(calendar))
            titles << summaryOf(resource);
        titles.sort();
        return titles;
    }

    // Wraps `lines` in a calendar with a single event. Each line has to end in CRLF, the last one
    // too, because END:VEVENT follows directly. Writing the same name again replaces the resource,
    // which is how the tests play an edit by the other client; the UID should then stay the same.
    void putEvent(const QString &calendar, const QString &name, const QByteArray &uid, const QByteArray &lines)
    {
        dav(QStringLiteral("PUT"), name,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Secondo client//IT\r\nBEGIN:VEVENT\r\nUID:" + uid
                + "\r\nDTSTAMP:20260301T000000Z\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n",
            calendar);
    }

    // Edits an entry as a user would: it reads the row afresh, changes the title alone and saves
    // with the revision just read. The other fields go back as they were, so what the next cycle
    // sends differs from the last by the title.
    void saveTitled(const TestCompany &company, const QString &title, const QString &newTitle)
    {
        const QJsonObject row = entryTitled(company.id, title);
        // Were the entry missing, the save below would go out with an empty id, which is how the
        // tests create an entry.
        QVERIFY2(!row.isEmpty(), qPrintable(title));
        QJsonObject changed = row.value("event").toObject();
        changed.insert(QStringLiteral("title"), newTitle);
        CalendarSyncService appointments(*company.owner.client);
        awaitTask(appointments.saveEntry(company.id, row.value("id").toString(), row.value("revision"), changed));
    }

    // A cycle that must go through: 200, no error, nothing refused.
    void cleanCycle(const TestCompany &company)
    {
        // Conflicts and skipped events are not looked at here; a test that expects none checks
        // them itself. A failed check shows the answer's body and returns from this helper, with
        // the test already marked as failed.
        const FunctionResponse answer = synchronizeCall(*company.owner.client, company.id);
        const QJsonValue error = answer.data.toObject().value("error");
        QVERIFY2(answer.status == 200 && (error.isNull() || error.isUndefined()), answer.body.constData());
    }

    // A complete timed event, from 08:00 to 09:00 UTC on 12 March 2026. syncRoundTrips looks for
    // that start on the server as DTSTART:20260312T080000Z, so the two have to change together.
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
    // Qt Test runs this once before the first test. The order matters: the CalDAV fixture is set
    // up on a backend that exists, and the companies come after both.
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
        // The account's read-only calendar, "archivio", must be missing from the answer;
        // refusedAccounts then checks that naming it outright does not help.
        const QJsonObject answer =
            call(*m_a->owner.client, QStringLiteral("discover"), m_a->id, m_dav.value("CALDAV_PASSWORD_A"));
        QStringList found;
        // Name and address are joined into one string, so the comparison also proves that each
        // name goes with its own address. Sorting makes the order of the answer irrelevant.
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
        // Parsed for its port alone, from which the addresses below are built so that each differs
        // from the fixture's in one respect.
        const QUrl url(davUrl());
        QVERIFY(refused(*m_a->owner.client, m_a->id, QStringLiteral("sbagliata")));
        // The neighbouring port: 8000 gives 8001. At 65535 the next number would not be a valid
        // port, so 1 is taken.
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("https://127.0.0.1:%1/").arg(url.port() == 65535 ? 1 : url.port() + 1)));
        // The right port on a different spelling of the same machine: the host has to match as
        // written, not by where it leads.
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("https://localhost:%1/").arg(url.port())));
        // Host and port are right and the scheme alone is wrong.
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("http://127.0.0.1:%1/").arg(url.port())));
        // Everything matches except a user name written into the address, which is refused as well
        // even though the password passed beside it is correct.
        QVERIFY(refused(*m_a->owner.client, m_a->id, m_dav.value("CALDAV_PASSWORD_A"),
                        QStringLiteral("https://alice@127.0.0.1:%1/").arg(url.port())));
        // The read-only calendar was not offered, so it cannot be linked either.
        QVERIFY_THROWS_EXCEPTION(StateException,
                                 call(*m_a->owner.client, QStringLiteral("connect"), m_a->id,
                                      m_dav.value("CALDAV_PASSWORD_A"), davUrl() + QStringLiteral("/alice/archivio/")));
        // Holds after the connect attempt above as well as the discoveries. The company is shared,
        // and connectToggleDisconnect, which does link it, comes later and unlinks at its end.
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
        // The owner makes the link, while the administrator reads, switches and removes it below:
        // it belongs to the company and not to the person who made it.
        const QString id = linkLavoro(a);
        QVERIFY(!id.isEmpty());
        CalendarConnectionService service(*a.admin.client);
        const QList<CalendarConnection> rows = awaitTask(service.connections(a.id));
        // Exactly one row, so a link left on this company by another test would show here.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().calendarName(), QStringLiteral("Lavoro"));
        QCOMPARE(rows.first().provider(), QStringLiteral("nextcloud"));
        QCOMPARE(rows.first().accountLabel(), m_dav.value("CALDAV_USER_A"));
        QCOMPARE(rows.first().syncEnabled(), false);

        // Read by SQL because clients cannot select from this table, as hiddenTables checks.
        // value(0) gives an empty object when there is no row, so a missing secret ends in the
        // failed isEmpty() check below.
        const QString sealed = m_backend
                                   ->sql(QStringLiteral("select sealed from public.calendar_connection_secrets"
                                                        " where connection_id = $1::uuid"),
                                         {id})
                                   .value(0)
                                   .value("sealed")
                                   .toString();
        QVERIFY(!sealed.isEmpty());
        // The password must not stand in the stored text as it is, nor, by the next check, appear
        // once the base64url is decoded: encoding alone would not pass for sealing.
        QVERIFY(!sealed.contains(m_dav.value("CALDAV_PASSWORD_A")));
        QVERIFY(!QByteArray::fromBase64(sealed.toLatin1(), QByteArray::Base64UrlEncoding)
                     .contains(m_dav.value("CALDAV_PASSWORD_A").toUtf8()));

        // Read back through the service, so both the change and its being visible to the
        // administrator are tested.
        awaitTask(service.setSyncEnabled(id, true));
        QCOMPARE(awaitTask(service.connections(a.id)).first().syncEnabled(), true);
        // A cycle holds the connection: switching is refused and nothing changes.
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = now() +"
                                      " interval '1 minute' where id = $1::uuid"),
                       {id});
        // The lease set above ends a minute from now and plays a cycle in progress, without one
        // having to run. Reading the flag afterwards shows that the refused call left it on.
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.setSyncEnabled(id, false)));
        QCOMPARE(awaitTask(service.connections(a.id)).first().syncEnabled(), true);
        // The lease is dropped by hand; until it is gone or has passed, the switching off below
        // would be refused in the same way.
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = null"
                                      " where id = $1::uuid"),
                       {id});
        awaitTask(service.setSyncEnabled(id, false));
        QCOMPARE(awaitTask(service.connections(a.id)).first().syncEnabled(), false);

        // An entry, a link row and a conflict row are written by SQL so that each table checked
        // after the unlinking really had something to lose. No cycle runs in this test, so the
        // remote id needs no resource behind it.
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
        // The columns are entry first and connection second, while the parameters come the other
        // way round, hence $2 before $1.
        m_backend->sql(QStringLiteral("insert into public.calendar_conflicts (entry_id, connection_id) values"
                                      " ($2::uuid, $1::uuid)"),
                       {id, entry});
        // One call has to clear the connection, its secret, its links and its conflicts. A row
        // left in any of the four tables fails the loop under that table's name.
        awaitTask(service.disconnect(id));
        for (const QString &table :
             {QStringLiteral("calendar_connections"), QStringLiteral("calendar_connection_secrets"),
              QStringLiteral("calendar_entry_links"), QStringLiteral("calendar_conflicts")})
            QVERIFY2(count(table, id) == 0, qPrintable(table));
        // The appointment belongs to the company and not to the link, so it outlives the
        // unlinking.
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
        // A reference into the company held by this test, valid as long as `company` is in scope.
        BackendClient &owner = *company.owner.client;
        // A zone named only by TZID (the zone database answers), an escaped comma, a folded line.
        const QByteArray remote =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:remoto-1\r\n"
            "DTSTAMP:20260301T000000Z\r\nDTSTART;TZID=Europe/Rome:20260310T090000\r\n"
            "DTEND;TZID=Europe/Rome:20260310T103000\r\nSUMMARY:Riunione\\, cantiere\r\n"
            "DESCRIPTION:Portare il progetto dell'impianto e le chiavi del quadro elettr\r\n ico del magazzino\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n";
        dav(QStringLiteral("PUT"), QStringLiteral("remoto.ics"), remote);
        // Repeats weekly, so it is not to be taken in. It accounts for the one skipped event
        // expected below.
        dav(QStringLiteral("PUT"), QStringLiteral("ricorrente.ics"),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:ricorrente-1\r\n"
            "DTSTAMP:20260301T000000Z\r\nDTSTART:20260311T080000Z\r\nDTEND:20260311T090000Z\r\n"
            "RRULE:FREQ=WEEKLY\r\nSUMMARY:Settimanale\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        CalendarSyncService appointments(owner);
        // An empty id with a null revision creates a new entry; an existing one is saved with its
        // id and the revision last read.
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Locale"))));

        QJsonObject answer = synchronize(owner, company.id);
        // The default is true, so an answer without the field fails instead of passing as "not
        // pending".
        QCOMPARE(answer.value("pending").toBool(true), false);
        QCOMPARE(answer.value("skipped").toInt(), 1);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        const QJsonObject taken = entryTitled(company.id, QStringLiteral("Riunione, cantiere"));
        QVERIFY(!taken.isEmpty());
        const QJsonObject takenEvent = taken.value("event").toObject();
        // Rome is one hour ahead of UTC on 10 March: 09:00 there is 08:00Z, and the end at 10:30
        // is 09:30Z.
        QCOMPARE(takenEvent.value("start").toString(), QStringLiteral("2026-03-10T08:00:00.000Z"));
        QCOMPARE(takenEvent.value("end").toString(), QStringLiteral("2026-03-10T09:30:00.000Z"));
        // The description was sent folded as "elettr", a line break, a space and "ico"; it has to
        // come back as "elettrico", with neither the break nor the space.
        QCOMPARE(takenEvent.value("description").toString(),
                 QStringLiteral("Portare il progetto dell'impianto e le chiavi del quadro elettrico del magazzino"));
        QVERIFY(entryTitled(company.id, QStringLiteral("Settimanale")).isEmpty());
        const QJsonObject local = entryTitled(company.id, QStringLiteral("Locale"));
        // An entry made here is written there under its own id, so its resource can be fetched
        // without listing the calendar.
        const QByteArray sent = dav(QStringLiteral("GET"), local.value("id").toString() + QStringLiteral(".ics"));
        QVERIFY2(sent.contains("SUMMARY:Locale") && sent.contains("DTSTART:20260312T080000Z"), sent.constData());
        const QJsonObject connection = m_backend
                                           ->sql(QStringLiteral("select last_error, last_synced_at::text as at from"
                                                                " public.calendar_connections where id = $1::uuid"),
                                                 {connectionId})
                                           .first();
        // A cycle that went through leaves its time on the connection and no error.
        QVERIFY(connection.value("last_error").isNull());
        QVERIFY(!connection.value("at").toString().isEmpty());

        // An unchanged cycle writes nothing.
        const int revision = entryTitled(company.id, QStringLiteral("Riunione, cantiere")).value("revision").toInt();
        // The revision would rise if the entry were written again. Its staying the same shows that
        // the cycle recognises an event it has already taken in.
        synchronize(owner, company.id);
        QCOMPARE(entryTitled(company.id, QStringLiteral("Riunione, cantiere")).value("revision").toInt(), revision);

        // Edited here, removed there.
        QJsonObject edited = event(QStringLiteral("Locale spostato"));
        // The revision read after the first cycle is still the current one, since the cycle in
        // between wrote nothing.
        awaitTask(appointments.saveEntry(company.id, local.value("id").toString(), local.value("revision"), edited));
        dav(QStringLiteral("DELETE"), QStringLiteral("remoto.ics"));
        // The two changes concern different events, so they cross in one cycle without a conflict.
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        QVERIFY(dav(QStringLiteral("GET"), local.value("id").toString() + QStringLiteral(".ics"))
                    .contains("SUMMARY:Locale spostato"));
        // The row stays, marked as deleted and still found under its title.
        const QJsonObject removed = entryTitled(company.id, QStringLiteral("Riunione, cantiere"));
        QCOMPARE(removed.value("event").toObject().value("deleted").toBool(), true);

        // Removed here: removed there.
        const QJsonObject moved = entryTitled(company.id, QStringLiteral("Locale spostato"));
        edited.insert(QStringLiteral("deleted"), true);
        awaitTask(appointments.saveEntry(company.id, moved.value("id").toString(), moved.value("revision"), edited));
        synchronize(owner, company.id);
        // dav gives no status, so the removal is recognised by an answer that no longer holds an
        // event.
        QVERIFY(!dav(QStringLiteral("GET"), local.value("id").toString() + QStringLiteral(".ics"))
                     .contains("BEGIN:VEVENT"));
    }

    // Changed on both sides: one conflict holding the remote version; settled with it, the entry
    // takes it and nothing is sent back.
    void syncConflict()
    {
        auto [company, connectionId] = linkedToBruno();
        BackendClient &owner = *company.owner.client;
        // The same UID each time, so a second PUT on the same name is a new version of one event.
        // `extra` takes whole lines, each ending in CRLF, and adds the repetition rule at the end
        // of the test.
        const auto remoteEvent = [](const QByteArray &title, const QByteArray &extra = {}) {
            return QByteArray(
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prova//IT\r\nBEGIN:VEVENT\r\nUID:doppio-1\r\n"
                       "DTSTAMP:20260301T000000Z\r\nDTSTART;VALUE=DATE:20260310\r\nDTEND;VALUE=DATE:20260311\r\n")
                   + extra + "SUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        };
        dav(QStringLiteral("PUT"), QStringLiteral("doppio.ics"), remoteEvent("Collaudo"));
        synchronize(owner, company.id);
        const QJsonObject entry = entryTitled(company.id, QStringLiteral("Collaudo"));
        // An all-day event keeps plain dates, with no time and no zone. DTEND is the first day
        // after the event, so from the 10th to the 11th is a single day, and both dates are stored
        // as sent.
        QCOMPARE(entry.value("event").toObject().value("start").toString(), QStringLiteral("2026-03-10"));
        QCOMPARE(entry.value("event").toObject().value("end").toString(), QStringLiteral("2026-03-11"));
        QCOMPARE(entry.value("event").toObject().value("allDay").toBool(), true);

        // Written there and then saved here with no cycle in between: the next one finds both
        // copies changed since the last version they shared.
        dav(QStringLiteral("PUT"), QStringLiteral("doppio.ics"), remoteEvent("Collaudo remoto"));
        QJsonObject mine = entry.value("event").toObject();
        mine.insert(QStringLiteral("title"), QStringLiteral("Collaudo locale"));
        CalendarSyncService appointments(owner);
        // The save itself is accepted, as the entry's revision has not moved. The clash is found
        // by the cycle, not by the save.
        awaitTask(appointments.saveEntry(company.id, entry.value("id").toString(), entry.value("revision"), mine));
        QJsonObject answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 1);
        QList<CalendarConflict> conflicts = awaitTask(appointments.conflicts(company.id));
        QCOMPARE(conflicts.size(), 1);
        // An absent remote version becomes an empty object, whose title does not match, so the
        // check fails without a special case.
        QCOMPARE(conflicts.first().remoteEvent.value_or(QJsonObject()).value("title").toString(),
                 QStringLiteral("Collaudo remoto"));
        // A second cycle finds the same conflict, not another one.
        QCOMPARE(synchronize(owner, company.id).value("conflicts").toInt(), 1);

        // The resource's properties include its ETag, which changes when it is written. Comparing
        // the whole answer before and after needs no parsing.
        const QByteArray before = dav(QStringLiteral("PROPFIND"), QStringLiteral("doppio.ics"));
        awaitTask(appointments.resolveConflict(conflicts.first().id, conflicts.first().revision,
                                               QStringLiteral("remote")));
        // The entry has the remote title as soon as the conflict is settled, before any further
        // cycle.
        QCOMPARE(entryTitled(company.id, QStringLiteral("Collaudo remoto")).isEmpty(), false);
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 0);
        QCOMPARE(dav(QStringLiteral("PROPFIND"), QStringLiteral("doppio.ics")), before); // same ETag: not sent back

        // Becoming recurring there asks for a review.
        dav(QStringLiteral("PUT"), QStringLiteral("doppio.ics"),
            remoteEvent("Collaudo remoto", "RRULE:FREQ=DAILY\r\n"));
        // In syncRoundTrips a recurring event not yet linked is just skipped. This one already has
        // an entry here, so the change has to be put to somebody instead.
        answer = synchronize(owner, company.id);
        QCOMPARE(answer.value("conflicts").toInt(), 1);
        QCOMPARE(awaitTask(appointments.conflicts(company.id)).first().reason.value_or(QString()),
                 QStringLiteral("recurrence_requires_review"));
    }

    // A calendar the account may only read: the cycle stops with "forbidden".
    void syncReadOnlyCalendar()
    {
        auto [company, connectionId] = linkedToBruno(QStringLiteral("archivio"));
        CalendarSyncService appointments(*company.owner.client);
        // Without something to send, the cycle would have no reason to write to the calendar, and
        // the refusal would not come up.
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Da inviare"))));
        synchronize(*company.owner.client, company.id);
        // The outcome is read from the connection, where it is recorded; the answer of the call is
        // not used.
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
        // A lease that has not run out stands for another cycle at work on this connection.
        m_backend->sql(QStringLiteral("update public.calendar_connections set sync_lease_until = now() +"
                                      " interval '1 minute' where id = $1::uuid"),
                       {connectionId});
        CalendarSyncService appointments(*company.owner.client);
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("In attesa"))));
        // An entry is waiting to be sent, so there was work to do and it was put off. The absence
        // of link rows below confirms that nothing went out in the meantime.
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
        // Each value selects a branch of hostileCallers, except "technician", which has none and
        // keeps the client chosen there by default.
        QTest::addColumn<QString>("who");
        QTest::newRow("technician") << "technician";
        QTest::newRow("administrator without the right") << "admin without right";
        QTest::newRow("another company's owner") << "other owner";
        QTest::newRow("owner on an unapproved device") << "unapproved owner";
    }

    // Each row works on its own company with a real link, so that there is something to read,
    // switch or remove. The caller is then swapped, and the same series of attempts has to fail
    // for each of them.
    void hostileCallers()
    {
        QFETCH(QString, who);
        const TestCompany company = m_backend->createCompany();
        const QString id = linkLavoro(company);
        // Declared outside the branches because `client` may point into it until the end of the
        // test.
        std::optional<TestCompany> other;
        // The starting value serves the technician's row; the other rows replace it.
        BackendClient *client = company.technician.client.get();
        if (who == QLatin1String("admin without right")) {
            // The administrator keeps the role and loses one right. A permissions row that already
            // exists is overwritten, so the result does not depend on what createCompany stored.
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
            // Membership and role are made valid here, which leaves the device that was never
            // registered as the reason for the refusal.
            m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active)"
                                          " values ($1::uuid, $2::uuid, 'admin', true)"),
                           {company.id, other->owner.user.id});
            client = other->owner.client.get();
        }
        CalendarConnectionService service(*client);
        QVERIFY(refused(*client, company.id, m_dav.value("CALDAV_PASSWORD_A")));
        // Reading gives an empty list and no error, while the calls that change something throw.
        QCOMPARE(awaitTask(service.connections(company.id)).size(), 0);
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.setSyncEnabled(id, true)));
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(service.disconnect(id)));
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            awaitTask(service.finishOAuth(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("x"))));
        // Asked by SQL, beyond the caller's rights: the link still exists and is still off, so the
        // refused calls had no effect. A missing value counts as true and would fail.
        const QList<QJsonObject> stored = m_backend->sql(
            QStringLiteral("select sync_enabled from public.calendar_connections where id = $1::uuid"), {id});
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value("sync_enabled").toBool(true), false);
    }

    // Two writers on one calendar, the application and another client (plain WebDAV here): what
    // each does reaches the other side, with one copy of each event on each side.
    void twoWriters_data()
    {
        // The story selects a branch of twoWriters. The titles are compared with sorted lists, so
        // they have to be given in sorted order.
        QTest::addColumn<QString>("story");
        QTest::addColumn<QStringList>("titles"); // on both sides at the end
        QTest::newRow("an imported event edited in the application")
            << "imported edited" << QStringList{"Riunione spostata"};
        QTest::newRow("unlinked and linked again") << "relinked" << QStringList{"A cambiato qui", "B", "C cambiato là"};
        QTest::newRow("a recurring event made single again") << "single again" << QStringList{"Singolo, qui"};
        QTest::newRow("made single again after an edit here")
            << "single again, edited here" << QStringList{"Singolo, qui"};
        QTest::newRow("floating and DST times") << "local times"
                                                << QStringList{"Cambio d'ora", "Fluttuante", "Ora doppia"};
        QTest::newRow("a property added there, then an edit here")
            << "property added" << QStringList{"Locale, promemoria aggiunto"};
        QTest::newRow("two linked calendars") << "two calendars" << QStringList{"Collaudo, dall'ufficio"};
    }

    // Each story starts from a new company and a new calendar of its own, which lets the shared
    // checks at the end compare complete lists of titles on both sides.
    void twoWriters()
    {
        QFETCH(QString, story);
        QFETCH(QStringList, titles);
        const TestCompany company = m_backend->createCompany();
        const QString calendar = newCalendar();
        QString connectionId = link(company, calendar);
        CalendarSyncService appointments(*company.owner.client);
        // 09:00 to 10:30 in Rome, with the zone named but not defined in the resource.
        const QByteArray rome = "DTSTART;TZID=Europe/Rome:20260310T090000\r\nDTEND;TZID=Europe/Rome:20260310T103000\r\n";
        const QByteArray longText = QByteArray(12000, 'd');

        if (story == QLatin1String("imported edited")) {
            // Richer there than an appointment: alarm, categories, link, a client's own property,
            // a description past the 10,000 characters kept here.
            putEvent(calendar, QStringLiteral("riunione.ics"), "scritto-altrove",
                     rome + "SUMMARY:Riunione\r\nDESCRIPTION:" + longText
                         + "\r\nCATEGORIES:Cantiere\r\nURL:https://example.it/lavori/7\r\nX-ALTRO:verde\r\n"
                           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Avviso\r\nEND:VALARM\r\n");
            cleanCycle(company);
            // A change of title alone. Whatever else differs in the resource afterwards would be
            // the sync's own doing.
            saveTitled(company, QStringLiteral("Riunione"), QStringLiteral("Riunione spostata"));
            cleanCycle(company);
            const QString written = resources(calendar).value(QStringLiteral("riunione.ics"));
            // The edit has to go into the existing resource and not replace it with what the
            // application knows. The UID, the zone, the alarm and the unknown property stay, and
            // the description keeps its 12,000 characters though fewer are held here. The event
            // had no SEQUENCE, which counts as 0, so the first edit makes it 1.
            for (const QString &kept :
                 {QStringLiteral("UID:scritto-altrove"), QStringLiteral("CATEGORIES:Cantiere"),
                  QStringLiteral("URL:https://example.it/lavori/7"), QStringLiteral("X-ALTRO:verde"),
                  QStringLiteral("TRIGGER:-PT15M"), QStringLiteral("DTSTART;TZID=Europe/Rome:20260310T090000"),
                  QStringLiteral("SEQUENCE:1"), QStringLiteral("LAST-MODIFIED:"),
                  QStringLiteral("DESCRIPTION:") + QString::fromLatin1(longText)})
                QVERIFY2(written.contains(kept), qPrintable(kept.left(40)));
        } else if (story == QLatin1String("relinked")) {
            // Two events come from there, one timed and one all-day, and C goes the other way, so
            // both directions are linked before the unlinking.
            putEvent(calendar, QStringLiteral("a.ics"), "evento-a",
                     "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nSUMMARY:A\r\n");
            putEvent(calendar, QStringLiteral("b.ics"), "evento-b",
                     "DTSTART;VALUE=DATE:20260311\r\nDTEND;VALUE=DATE:20260312\r\nSUMMARY:B\r\n");
            awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("C"))));
            cleanCycle(company);
            // The only repair the connections page offers for an expired authorization.
            awaitTask(CalendarConnectionService(*company.owner.client).disconnect(connectionId));
            // The new link has an id of its own, and the check of last_error at the end has to ask
            // about that one.
            connectionId = link(company, calendar);
            cleanCycle(company);
            // Unlinking removed the records of which entry goes with which resource, while both
            // copies stayed. If the new cycle did not pair them again, A, B and C would each stand
            // twice on a side.
            QCOMPARE(titlesHere(company.id), (QStringList{"A", "B", "C"}));
            QCOMPARE(titlesThere(calendar), (QStringList{"A", "B", "C"}));
            // Both kinds of copy are the entries' again: an edit on either side goes through.
            saveTitled(company, QStringLiteral("A"), QStringLiteral("A cambiato qui"));
            // C was created here, so its resource bears the entry's id. That name still has to be
            // right after the second linking.
            const QString exported = entryTitled(company.id, QStringLiteral("C")).value("id").toString();
            // Not const, since replace() works in place. Only the title line is changed, as
            // another client editing this event would do.
            QString copy = resources(calendar).value(exported + QStringLiteral(".ics"));
            dav(QStringLiteral("PUT"), exported + QStringLiteral(".ics"),
                copy.replace(QStringLiteral("SUMMARY:C"), QStringLiteral("SUMMARY:C cambiato là")).toUtf8(), calendar);
            cleanCycle(company);
            // A's edit reached the resource first written by the other client, with its UID
            // intact, and not a new one made from the entry.
            QCOMPARE(resources(calendar).value(QStringLiteral("a.ics")).contains(QStringLiteral("UID:evento-a")), true);
        } else if (story.startsWith(QLatin1String("single again"))) {
            // Taken in first as a single event, so that an entry exists when the repetition
            // appears.
            putEvent(calendar, QStringLiteral("s.ics"), "evento-s",
                     "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nSUMMARY:Settimanale\r\n");
            cleanCycle(company);
            putEvent(calendar, QStringLiteral("s.ics"), "evento-s",
                     "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Settimanale\r\n");
            QCOMPARE(synchronizeCall(*company.owner.client, company.id).data.toObject().value("conflicts").toInt(), 1);
            QCOMPARE(awaitTask(appointments.conflicts(company.id)).first().reason.value_or(QString()),
                     QStringLiteral("recurrence_requires_review"));
            const bool editedHere = story.endsWith(QLatin1String("edited here"));
            if (editedHere)
                saveTitled(company, QStringLiteral("Settimanale"), QStringLiteral("Singolo, qui"));
            // The rule is gone again and the title is new, so this version can be read as an
            // ordinary event.
            putEvent(calendar, QStringLiteral("s.ics"), "evento-s",
                     "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nSUMMARY:Singolo\r\n");
            // The two variants part here: with the entry untouched the cycle can settle the matter
            // alone, but with an edit waiting it cannot choose between the versions.
            const QJsonObject answer = synchronizeCall(*company.owner.client, company.id).data.toObject();
            const QList<CalendarConflict> open = awaitTask(appointments.conflicts(company.id));
            if (editedHere) {
                // Both sides changed: the review has become a choice, and nothing was sent.
                QCOMPARE(open.size(), 1);
                // With the event single again, the reason for the review no longer applies; what
                // stays open is the plain choice between two versions, the remote one offered
                // alongside.
                QVERIFY(open.first().row.value("reason").isNull());
                QCOMPARE(open.first().remoteEvent.value_or(QJsonObject()).value("title").toString(),
                         QStringLiteral("Singolo"));
                // Settled with the version here, which the cycle after the branches then sends.
                awaitTask(appointments.resolveConflict(open.first().id, open.first().revision, QStringLiteral("local")));
            } else {
                // With nothing changed here, the conflict closes by itself and the entry takes the
                // title "Singolo".
                QCOMPARE(answer.value("conflicts").toInt(), 0);
                QVERIFY(open.isEmpty());
                QVERIFY(!entryTitled(company.id, QStringLiteral("Singolo")).isEmpty());
                // The entry's own edits go out again.
                saveTitled(company, QStringLiteral("Singolo"), QStringLiteral("Singolo, qui"));
            }
            cleanCycle(company);
        } else if (story == QLatin1String("local times")) {
            // Three starts that need care: one with neither Z nor zone, one in the hour skipped in
            // spring and one in the hour repeated in autumn.
            putEvent(calendar, QStringLiteral("fluttuante.ics"), "fluttuante",
                     "DTSTART:20260310T090000\r\nDTEND:20260310T100000\r\nSUMMARY:Fluttuante\r\n");
            putEvent(calendar, QStringLiteral("salto.ics"), "salto",
                     "DTSTART;TZID=Europe/Rome:20260329T023000\r\nDTEND;TZID=Europe/Rome:20260329T040000\r\n"
                     "SUMMARY:Ora saltata\r\n");
            putEvent(calendar, QStringLiteral("doppia.ics"), "doppia",
                     "DTSTART;TZID=Europe/Rome:20261025T023000\r\nDTEND;TZID=Europe/Rome:20261025T033000\r\n"
                     "SUMMARY:Ora doppia\r\n");
            cleanCycle(company);
            const auto startOf = [&](const QString &title) {
                return entryTitled(company.id, title).value("event").toObject().value("start").toString();
            };
            // A time without a zone is read one hour ahead of UTC, as Rome is in March: 09:00
            // becomes 08:00Z.
            QCOMPARE(startOf(QStringLiteral("Fluttuante")), QStringLiteral("2026-03-10T08:00:00.000Z"));
            // On 29 March 2026 Rome's clocks go from 02:00 to 03:00, so 02:30 does not exist. It
            // is read with the offset before the change, +01:00, which gives 01:30Z, shown as
            // 03:30 on the clock.
            QCOMPARE(startOf(QStringLiteral("Ora saltata")), QStringLiteral("2026-03-29T01:30:00.000Z"));
            // On 25 October 2026 02:30 comes twice. The first occurrence counts, still in summer
            // time at +02:00, hence 00:30Z.
            QCOMPARE(startOf(QStringLiteral("Ora doppia")), QStringLiteral("2026-10-25T00:30:00.000Z"));
            // An edit of the title leaves the times there as they were written.
            saveTitled(company, QStringLiteral("Ora saltata"), QStringLiteral("Cambio d'ora"));
            cleanCycle(company);
            // The skipped hour is still written as 02:30: the start has not been rewritten as
            // 03:30 or in UTC.
            QVERIFY(resources(calendar).value(QStringLiteral("salto.ics"))
                        .contains(QStringLiteral("DTSTART;TZID=Europe/Rome:20260329T023000")));
        } else if (story == QLatin1String("property added")) {
            awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Locale"))));
            cleanCycle(company);
            // The id gives the name of the resource the cycle has just created.
            const QString id = entryTitled(company.id, QStringLiteral("Locale")).value("id").toString();
            QString copy = resources(calendar).value(id + QStringLiteral(".ics"));
            QVERIFY(!copy.isEmpty());
            // There is one event in the resource, so the alarm goes in once, just before the event
            // closes.
            copy.replace(QStringLiteral("END:VEVENT"), QStringLiteral("BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT1H\r\n"
                                                                      "DESCRIPTION:Avviso\r\nEND:VALARM\r\nEND:VEVENT"));
            dav(QStringLiteral("PUT"), id + QStringLiteral(".ics"), copy.toUtf8(), calendar);
            // This cycle sees a resource changed in a part the entry does not hold. It has to go
            // through, and the edit that follows must build on this newer version, or the alarm
            // would be lost.
            cleanCycle(company);
            saveTitled(company, QStringLiteral("Locale"), QStringLiteral("Locale, promemoria aggiunto"));
            cleanCycle(company);
            QVERIFY(resources(calendar).value(id + QStringLiteral(".ics")).contains(QStringLiteral("TRIGGER:-PT1H")));
        } else if (story == QLatin1String("two calendars")) {
            // A second calendar linked to the same company. Its connection id is not kept, so the
            // check of last_error at the end concerns the first.
            const QString office = newCalendar();
            link(company, office);
            putEvent(calendar, QStringLiteral("collaudo.ics"), "collaudo-1",
                     "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\nSUMMARY:Collaudo\r\n");
            cleanCycle(company); // taken in from the first, copied to the second
            QCOMPARE(titlesThere(office), QStringList{"Collaudo"});
            // The check above leaves one resource in this calendar, so the first key is that one;
            // its name is read instead of assumed.
            const QString name = resources(office).firstKey();
            QString copy = resources(office).value(name);
            // The copy carries the UID of the original, so both calendars speak of the same event.
            QVERIFY(copy.contains(QStringLiteral("UID:collaudo-1")));
            // A comma in iCalendar text is written with a backslash, which the C++ string doubles.
            // summaryOf removes it again before the titles are compared.
            dav(QStringLiteral("PUT"), name,
                copy.replace(QStringLiteral("SUMMARY:Collaudo"), QStringLiteral("SUMMARY:Collaudo\\, dall'ufficio"))
                    .toUtf8(),
                office);
            cleanCycle(company);
            // Taken in by the second calendar's cycle, which runs after the first's: the first
            // calendar gets it at the next.
            cleanCycle(company);
            QCOMPARE(titlesThere(office), titles);
            // The change came back to the original resource, under its first name and with its
            // first UID.
            QVERIFY(resources(calendar).value(QStringLiteral("collaudo.ics")).contains(QStringLiteral("UID:collaudo-1")));
        } else {
            QFAIL("unknown story");
        }
        // The common end of the stories: the same titles on both sides, with no copy missing or
        // doubled, and no error left on the connection.
        QCOMPARE(titlesHere(company.id), titles);
        QCOMPARE(titlesThere(calendar), titles);
        QVERIFY(m_backend
                    ->sql(QStringLiteral("select last_error from public.calendar_connections where id = $1::uuid"),
                          {connectionId})
                    .first()
                    .value("last_error")
                    .isNull());
    }

    // Another client's events as RFC 5545 means them: a cancelled event is a removed one (a new one
    // is not taken in, a linked one goes as when its resource is deleted); an edit here drops that
    // client's copies of the text it changed (an HTML description, a place on a map), which would
    // still show the old one; an event in a zone too costly to read is left there, the rest taken in.
    void remoteEventsAsRead_data()
    {
        // "description" and "location" are also the names of the event fields that the test
        // changes, so they cannot be renamed freely.
        QTest::addColumn<QString>("story");
        QTest::newRow("cancelled, new") << "cancelled new";
        QTest::newRow("cancelled after it was taken in") << "cancelled taken";
        QTest::newRow("cancelled there, edited here") << "cancelled edited";
        QTest::newRow("description edited, its alternate there") << "description";
        QTest::newRow("location edited, its alternates there") << "location";
        QTest::newRow("an event in a costly zone beside another") << "costly zone";
    }

    void remoteEventsAsRead()
    {
        QFETCH(QString, story);
        const TestCompany company = m_backend->createCompany();
        const QString calendar = newCalendar();
        link(company, calendar);
        CalendarSyncService appointments(*company.owner.client);
        const QByteArray times = "DTSTART:20260310T080000Z\r\nDTEND:20260310T090000Z\r\n";
        const QString visit = QStringLiteral("visita.ics");
        // Written before the stories part. It says the same thing in more than one way: the note
        // as text and as HTML, the place as text, as coordinates and as a map reference.
        putEvent(calendar, visit, "visita-1",
                 times
                     + "SUMMARY:Visita\r\nDESCRIPTION:Vecchia nota\r\n"
                       "X-ALT-DESC;FMTTYPE=text/html:<p>Vecchia nota</p>\r\n"
                       "LOCATION:Via Po 2\r\nGEO:45.07;7.68\r\n"
                       "X-APPLE-STRUCTURED-LOCATION;VALUE=URI;X-TITLE=Via Po 2:geo:45.07,7.68\r\n");
        // A new version of the same resource, with the same UID, marked as cancelled and with a
        // higher SEQUENCE: a cancellation and not a deletion, as the resource stays there.
        const auto cancel = [&] {
            putEvent(calendar, visit, "visita-1", times + "SUMMARY:Visita\r\nSTATUS:CANCELLED\r\nSEQUENCE:1\r\n");
        };

        // These two stories are about events met for the first time, so they run before the cycle
        // that would take the visit in, and they return early.
        if (story == QLatin1String("cancelled new") || story == QLatin1String("costly zone")) {
            // The costly zone is written through dav, as putEvent makes a calendar with an event
            // alone and has no place for a zone's definition.
            if (story == QLatin1String("cancelled new")) {
                cancel();
            } else {
                // A yearly rule on every day of every month from 1601: each read of the zone
                // would work out some 150,000 changes of offset.
                dav(QStringLiteral("PUT"), QStringLiteral("fuso.ics"),
                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Secondo client//IT\r\nBEGIN:VTIMEZONE\r\n"
                    "TZID:Liste\r\nBEGIN:STANDARD\r\nDTSTART:16011025T030000\r\nRRULE:FREQ=YEARLY;"
                    "BYMONTH=1,2,3,4,5,6,7,8,9,10,11,12;BYMONTHDAY=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,"
                    "20,21,22,23,24,25,26,27,28\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
                    "BEGIN:DAYLIGHT\r\nDTSTART:16010329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
                    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\n"
                    "UID:fuso-1\r\nDTSTAMP:20260301T000000Z\r\nDTSTART;TZID=Liste:20260310T090000\r\n"
                    "DTEND;TZID=Liste:20260310T100000\r\nSUMMARY:Fuso costoso\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                    calendar);
            }
            // An ordinary event in the same calendar shows that the one left out does not hold up
            // the others.
            putEvent(calendar, QStringLiteral("altro.ics"), "altro-1", times + "SUMMARY:Altro\r\n");
            const bool costly = story == QLatin1String("costly zone");
            // In the zone's story the visit was not cancelled, so it is taken in along with
            // "Altro".
            const QStringList titles = costly ? QStringList{"Altro", "Visita"} : QStringList{"Altro"};
            // The second round has to give the same figures: no event taken in twice, and the
            // skipped one reported again.
            for (int cycle = 0; cycle < 2; ++cycle) {
                const FunctionResponse answer = synchronizeCall(*company.owner.client, company.id);
                QVERIFY2(answer.status == 200, answer.body.constData());
                // A cancelled event is none left there to look at; the costly one is.
                QCOMPARE(answer.data.toObject().value("skipped").toInt(), costly ? 1 : 0);
                // entries counts removed rows too, so the size shows that a cancelled event was
                // not even stored as a removed one.
                QCOMPARE(entries(company.id).size(), titles.size());
                QCOMPARE(titlesHere(company.id), titles);
            }
            return;
        }
        cleanCycle(company);
        // Kept for its revision, against which the later writes are measured.
        const QJsonObject taken = entryTitled(company.id, QStringLiteral("Visita"));
        QVERIFY(!taken.isEmpty());
        if (story == QLatin1String("cancelled taken")) {
            cancel();
            cleanCycle(company);
            const QJsonObject removed = entryTitled(company.id, QStringLiteral("Visita"));
            QCOMPARE(removed.value("event").toObject().value("deleted").toBool(), true);
            // Exactly one more: the removal is written in a single step.
            QCOMPARE(removed.value("revision").toInt(), taken.value("revision").toInt() + 1);
            // Nothing to settle, nothing sent back, and the next cycles leave it.
            QVERIFY(awaitTask(appointments.conflicts(company.id)).isEmpty());
            cleanCycle(company);
            // The cancelled resource is still listed there, and meeting it again must not write
            // the entry once more.
            QCOMPARE(entryTitled(company.id, QStringLiteral("Visita")).value("revision").toInt(),
                     removed.value("revision").toInt());
            // The other client's cancellation is left as it is, neither deleted nor overwritten.
            QVERIFY(resources(calendar).value(visit).contains(QStringLiteral("STATUS:CANCELLED")));
        } else if (story == QLatin1String("cancelled edited")) {
            // Edited here and cancelled there before the next cycle, so neither side can simply
            // win.
            saveTitled(company, QStringLiteral("Visita"), QStringLiteral("Visita spostata"));
            cancel();
            QCOMPARE(synchronize(*company.owner.client, company.id).value("conflicts").toInt(), 1);
            const QList<CalendarConflict> open = awaitTask(appointments.conflicts(company.id));
            QCOMPARE(open.size(), 1);
            // The remote side is nothing but the removal, as if the resource had been deleted; the
            // cancelled event's title and times are not offered.
            QCOMPARE(open.first().remoteEvent.value_or(QJsonObject()), QJsonObject({{"deleted", true}}));
            // Until somebody settles it, the entry keeps its new title and is not removed. A
            // missing flag counts as removed and fails.
            const QJsonObject here = entryTitled(company.id, QStringLiteral("Visita spostata"));
            QCOMPARE(here.value("event").toObject().value("deleted").toBool(true), false);
        } else {
            const bool description = story == QLatin1String("description");
            QJsonObject changed = taken.value("event").toObject();
            // The story's name is the key: "description" or "location" is the one field replaced.
            changed.insert(story, QStringLiteral("Nuovo testo"));
            awaitTask(
                appointments.saveEntry(company.id, taken.value("id").toString(), taken.value("revision"), changed));
            cleanCycle(company);
            const QString written = resources(calendar).value(visit);
            QVERIFY2(written.contains((description ? QStringLiteral("DESCRIPTION:") : QStringLiteral("LOCATION:"))
                                      + QStringLiteral("Nuovo testo")),
                     qPrintable(written));
            // Editing the description drops the HTML copy and, with it, the last trace of the old
            // note, while the coordinates and the map reference stay. Editing the location does
            // the opposite: GEO and the map reference go, and the note stays in both forms.
            QCOMPARE(written.contains(QStringLiteral("X-ALT-DESC")), !description);
            QCOMPARE(written.contains(QStringLiteral("Vecchia nota")), !description);
            QCOMPARE(written.contains(QStringLiteral("GEO:")), description);
            QCOMPARE(written.contains(QStringLiteral("X-APPLE-STRUCTURED-LOCATION")), description);
        }
    }

    // An entry the server refuses (here one without start, as an older version could leave) is
    // kept on record against that entry; the entries after it still go, and the call says it
    // failed until the entry goes through.
    void refusedEntryLeavesTheOthers()
    {
        const TestCompany company = m_backend->createCompany();
        const QString calendar = newCalendar();
        // Kept to recognise this connection in the answer and to count its failure records at the
        // end.
        const QString connectionId = link(company, calendar);
        // The lowest id: the first the cycle sends.
        const QString broken = QStringLiteral("00000000-0000-4000-8000-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        // Written by SQL with neither start nor end, which gives the server an event it answers
        // with 400.
        m_backend->sql(QStringLiteral("insert into public.calendar_entries (id, company_id, source, event) values"
                                      " ($1::uuid, $2::uuid, 'appointment', '{\"title\": \"Senza orario\","
                                      " \"description\": \"\", \"location\": \"\", \"allDay\": false,"
                                      " \"deleted\": false}')"),
                       {broken, company.id});
        CalendarSyncService appointments(*company.owner.client);
        for (const QString &title : {QStringLiteral("Primo"), QStringLiteral("Secondo"), QStringLiteral("Terzo")})
            awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(title)));

        // Run twice to show that the failure is reported again while it lasts, and that the three
        // good entries are not sent a second time.
        for (int cycle = 0; cycle < 2; ++cycle) {
            const FunctionResponse answer = synchronizeCall(*company.owner.client, company.id);
            QCOMPARE(answer.status, 502);
            QCOMPARE(answer.data.toObject().value("error").toString(), QStringLiteral("sync_failed"));
            // One calendar is linked, so the first outcome is its own. It names the connection,
            // the server's answer and how many entries failed, beside the general "sync_failed" of
            // the whole call.
            const QJsonObject outcome = answer.data.toObject().value("connections").toArray().first().toObject();
            QCOMPARE(outcome.value("id").toString(), connectionId);
            QCOMPARE(outcome.value("error").toString(), QStringLiteral("http_400"));
            QCOMPARE(outcome.value("failed").toInt(), 1);
            QCOMPARE(titlesThere(calendar), (QStringList{"Primo", "Secondo", "Terzo"}));
            // The application's own way into the same function turns that answer into an
            // exception, so a partial failure cannot pass unnoticed by the caller.
            QVERIFY_THROWS_EXCEPTION(StateException, awaitTask(appointments.synchronize(company.id)));
        }
        // The record names the entry and not just the connection. Without one, value(0) gives an
        // empty object and the comparison fails.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select error from public.calendar_entry_failures where entry_id = $1::uuid"),
                           {broken})
                     .value(0)
                     .value("error")
                     .toString(),
                 QStringLiteral("http_400"));
        // Mended, it goes at the next cycle, and the record with it.
        m_backend->sql(QStringLiteral("update public.calendar_entries set revision = revision + 1, event = event ||"
                                      " '{\"start\": \"2026-03-13T08:00:00.000Z\", \"end\": \"2026-03-13T09:00:00.000Z\"}'"
                                      " where id = $1::uuid"),
                       {broken});
        cleanCycle(company);
        // The mended entry has joined the others, sorted between "Secondo" and "Terzo", and its
        // failure record is gone.
        QCOMPARE(titlesThere(calendar), (QStringList{"Primo", "Secondo", "Senza orario", "Terzo"}));
        QCOMPARE(count(QStringLiteral("calendar_entry_failures"), connectionId), 0);
    }

    // A create that meets a resource already there under the entry's name (a race with another
    // client; here a task, which the listing of events does not show) takes it as the entry's
    // copy: linked, and left for a look since it cannot be read as an event. Nothing is written
    // over it and the cycle goes through.
    void createMeetingAResource()
    {
        const TestCompany company = m_backend->createCompany();
        // A calendar restricted to events would not accept the task stored below.
        const QString calendar = newCalendar(true);
        link(company, calendar);
        CalendarSyncService appointments(*company.owner.client);
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Visita"))));
        // The id is known before the first cycle, and with it the name under which the entry will
        // be sent.
        const QString id = entryTitled(company.id, QStringLiteral("Visita")).value("id").toString();
        const QByteArray task = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Secondo client//IT\r\nBEGIN:VTODO\r\nUID:"
                                + id.toUtf8()
                                + "\r\nDTSTAMP:20260301T000000Z\r\nSUMMARY:Compito\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        // Placed after the entry is saved and before any cycle, so the sync finds the name taken
        // at the moment it tries to create the resource.
        dav(QStringLiteral("PUT"), id + QStringLiteral(".ics"), task, calendar);
        const FunctionResponse answer = synchronizeCall(*company.owner.client, company.id);
        // Meeting the resource counts as a conflict to look at, not as a failure: the call still
        // answers 200.
        QVERIFY2(answer.status == 200, answer.body.constData());
        QCOMPARE(answer.data.toObject().value("conflicts").toInt(), 1);
        const QList<CalendarConflict> open = awaitTask(appointments.conflicts(company.id));
        QCOMPARE(open.size(), 1);
        QCOMPARE(open.first().reason.value_or(QString()), QStringLiteral("unsupported_event"));
        // resources lists by name and not by type, so it does show the task. One resource, still a
        // VTODO, means that nothing was written over it or beside it.
        QCOMPARE(resources(calendar).keys(), QStringList{id + QStringLiteral(".ics")});
        QVERIFY(resources(calendar).first().contains(QStringLiteral("BEGIN:VTODO")));
        // The link row is what makes the resource the entry's copy, so that later cycles do not
        // try to create it again.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.calendar_entry_links where"
                                          " entry_id = $1::uuid"),
                           {id})
                     .first()
                     .value("n")
                     .toInt(),
                 1);
    }

    // With two calendars linked, one that fails makes the call fail, each calendar's outcome
    // under its id; the other still synchronises.
    void failedCalendarIsReported()
    {
        const TestCompany company = m_backend->createCompany();
        const QString calendar = newCalendar();
        const QString good = link(company, calendar);
        const QString gone = link(company, newCalendar());
        // Linked properly first and then pointed by SQL at a calendar that does not exist, since
        // connecting takes just the calendars offered.
        m_backend->sql(QStringLiteral("update public.calendar_connections set calendar_ref = $2 where id = $1::uuid"),
                       {gone, davUrl() + QStringLiteral("/bruno/non-esiste/")});
        CalendarSyncService appointments(*company.owner.client);
        awaitTask(appointments.saveEntry(company.id, QString(), QJsonValue(), event(QStringLiteral("Visita"))));
        const FunctionResponse answer = synchronizeCall(*company.owner.client, company.id);
        QCOMPARE(answer.status, 502);
        // Collected by connection id, so the order of the outcomes does not matter.
        QMap<QString, QJsonValue> errors;
        for (const QJsonValue &one : answer.data.toObject().value("connections").toArray())
            errors.insert(one["id"].toString(), one["error"]);
        // Checked before the lookups, because QMap answers a missing id with a null value, which
        // would pass for a calendar without errors.
        QCOMPARE(errors.size(), 2);
        QVERIFY(errors.value(good).isNull());
        QVERIFY(errors.value(gone).isString());
        // The working calendar received the entry although the call as a whole answered 502.
        QCOMPARE(titlesThere(calendar), QStringList{"Visita"});
        QVERIFY_THROWS_EXCEPTION(StateException, awaitTask(appointments.synchronize(company.id)));
    }

    // No API role reads or writes the hidden tables, nor writes the links directly.
    void hiddenTables()
    {
        // The owner, who may manage the company's calendars, is the caller here: a refusal cannot
        // be put down to a lesser role.
        BackendClient &owner = *m_a->owner.client;
        for (const QString &table : {QStringLiteral("calendar_connection_secrets"),
                                     QStringLiteral("calendar_entry_links"), QStringLiteral("calendar_oauth_requests")})
            QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(owner.from(table).select(QStringLiteral("*")).rows()));
        // Unlike the tables above, this one can be read by those entitled to it, yet a row cannot
        // be put in directly: a link has to come from the connecting call, which checks the
        // account and the address.
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 awaitTask(owner.from(QStringLiteral("calendar_connections"))
                                               .insert(QJsonObject{{"company_id", m_a->id},
                                                                   {"provider", "nextcloud"},
                                                                   {"calendar_ref", "https://example.com/"}})
                                               .execute()));
    }
};

// The .moc include after this line is needed because a class with Q_OBJECT is declared in a .cpp:
// its meta-object code, through which Qt Test finds the private slots, has to be included here or
// the program does not link.
MORVANE_TEST_MAIN(CalendarConnectionTest)
#include "calendar_connection_test.moc"
