/*
 * Drives the shared calendar of a company end to end against a local backend: the save and resolve
 * procedures through CalendarSyncService, the two dialogs, and the page with its lists and menu.
 * The application's client is pointed at a gateway in between, which records its requests and can
 * refuse or hold them, so a test can check what was asked as well as what was stored. The backend,
 * gateway, fake clock and three companies are made once in initTestCase and shared, and their rows
 * pile up; tests therefore compare counts before and after, or create a fresh company when the
 * exact contents matter. Page tests go through openPage, which signs the member in before the page
 * is built, and cleanup takes the window down after each test.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/parse_json.h"
#include "support/rome_time_zone.h"
#include "support/test_backend.h"
#include "support/texts_named.h"
#include "support/top_dialog.h"

#include "backend_client/backend_client.h"
#include "backend_client/functions_client.h"
#include "models/company/company.h"
#include "pages/calendar/appointment_dialog.h"
#include "pages/calendar/calendar_conflict_dialog.h"
#include "pages/calendar/calendar_shared_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/calendar/calendar_sync_service.h"
#include "theme/morvane_theme.h"
#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QDeadlineTimer>
#include <QTest>
#include <QVBoxLayout>

#include <ctime>
#include <memory>

namespace {

// Counts what the application asks of the backend, and can refuse the conflicts read.
class ConflictsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Kept in the order of arrival. cleanup() does not empty it, so a test that counts requests
    // clears it just before the action it measures.
    QList<QByteArray> requests; // "GET /rest/v1/calendar_entries?..."
    // Put back to false by cleanup(), so a test that fails halfway does not leave later ones with
    // refused reads.
    bool refuseConflicts = false;

    // Matching by prefix leaves out the query string, which varies from call to call. It also lets
    // one call cover several tables: "GET /rest/v1/calendar" matches the reads of both
    // calendar_entries and calendar_conflicts.
    int count(const QByteArray &prefix) const
    {
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&prefix](const QByteArray &request) { return request.startsWith(prefix); }));
    }

protected:
    // Joins method and target with one space, the form the prefixes given to count() rely on. The
    // body is left out, so tests check what was sent by reading the stored row.
    void observe(const QByteArray &method, const QByteArray &target, const QByteArray &) override
    {
        requests.append(method + ' ' + target);
    }

    // Answers the conflicts read with a 500 while refuseConflicts is set. Other requests, the
    // entries read among them, get no answer here, so a load can fail in one half while the other
    // succeeds.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (refuseConflicts && method == "GET" && target.startsWith("/rest/v1/calendar_conflicts"))
            return Answer{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        return std::nullopt;
    }
};

// A valid event with the seven keys the save procedure is tested on; rows change one or two of
// them to make it invalid. The times are UTC: on 10 March Rome is one hour ahead, so 08:00Z to
// 09:00Z is expected on screen as 09:00 to 10:00.
QJsonObject timedEvent(const QString &title)
{
    return {{"title", title},
            {"description", "Riunione di cantiere"},
            {"location", "Via Roma 1"},
            {"start", "2026-03-10T08:00:00.000Z"},
            {"end", "2026-03-10T09:00:00.000Z"},
            {"allDay", false},
            {"deleted", false}};
}

// What the appointment dialog closed with, once it has.
struct DialogOutcome
{
    // Empty until the dialog closes, and still empty if it was closed by the back action. That is
    // why `closed` is a flag of its own.
    std::optional<bool> result;
    // Set after `result`, so a test that has waited for it can read the result at once.
    bool closed = false;
};

// Runs up to the first suspension and then returns to the test with the dialog open, so the test
// can click in it; the rest runs when the dialog closes. The parameters are taken by value because
// the coroutine outlives the call. The shared outcome also stays valid if the test function has
// already returned after a failed check.
QCoro::Task<> runEditor(std::shared_ptr<DialogOutcome> outcome, QWidget *parent, QString companyId,
                        std::optional<QJsonObject> row)
{
    auto editing = editCalendarAppointment(parent, companyId, row);
    outcome->result = co_await std::move(editing);
    outcome->closed = true;
}

} // namespace

// The shared appointments against the local backend: who may save and settle what, the page's
// lists, its dialogs and what they send.
class CalendarSharedTest : public QObject
{
    Q_OBJECT

public:
    // The texts compared below are local times in Rome, so on a machine in another zone they would
    // not match without this.
    static void initMain() { useRomeTimeZone(); }

private:
    // Members are destroyed in reverse order: the companies' clients first, then the window, the
    // clock its message host uses, the gateway, and the backend last. Keep this order when adding
    // members.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<ConflictsGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window and set anew by openWindow(), so snack() has a meaning only after
    // openWindow() has run in the same test.
    MessageHost *m_messages = nullptr;
    // Optional because a company can be created only once the backend runs. Data rows name these
    // three by letter: "A" is the usual one, "B" the other company whose rows A must not reach,
    // and "C" the one created without a device.
    std::optional<TestCompany> m_a;
    std::optional<TestCompany> m_b;
    std::optional<TestCompany> m_unapproved;

    QString addEntry(const QString &companyId, const QJsonObject &event, int revision = 3)
    {
        // Writes the row by SQL, past the save procedure, so a test can choose the revision and
        // store a deleted event directly. The default revision of 3 leaves 2 for a stale copy and
        // makes 4 the value expected after one accepted change. push_pending is not given, so it
        // starts at the column's default.
        return m_backend
            ->sql(QStringLiteral("insert into public.calendar_entries (company_id, source, revision, event)"
                                 " values ($1::uuid, 'appointment', $2::bigint, $3::jsonb) returning id::text as id"),
                  {companyId, QString::number(revision), oneLineJson(event)})
            .first()
            .value("id")
            .toString();
    }

    // `remote` null: a conflict whose remote event could not be read. The company given is a
    // wrong one on purpose: the row takes its entry's.
    QString addConflict(const QString &entryId, const QJsonValue &remote, const QString &reason = QString())
    {
        // The inner select picks some company other than the entry's, so at least two must exist,
        // as they do after initTestCase. A missing remote event travels as the text "null" and a
        // missing reason as an empty string; nullif turns both into SQL NULL before the cast to
        // jsonb can make a JSON null of the first.
        return m_backend
            ->sql(QStringLiteral("insert into public.calendar_conflicts (company_id, entry_id, remote_event, reason)"
                                 " values ((select id from public.companies where id <> (select company_id from"
                                 " public.calendar_entries where id = $1::uuid) limit 1), $1::uuid,"
                                 " nullif($2, 'null')::jsonb, nullif($3, '')) returning id::text as id"),
                  {entryId, remote.isObject() ? oneLineJson(remote.toObject()) : QStringLiteral("null"), reason})
            .first()
            .value("id")
            .toString();
    }

    // Reads a row by SQL whatever company it belongs to, so a test can also check that another
    // company's entry was left alone. An unknown id gives an empty object, whose revision reads as
    // 0.
    QJsonObject entry(const QString &id)
    {
        const QList<QJsonObject> rows =
            m_backend->sql(QStringLiteral("select revision::int as revision, push_pending, event::text as event from"
                                          " public.calendar_entries where id = $1::uuid"),
                           {id});
        // first() may not be called on an empty list.
        if (rows.isEmpty())
            return {};
        QJsonObject row = rows.first();
        // The text is replaced by the parsed object because jsonb does not keep the order of keys
        // or the spacing; comparing objects ignores both.
        row.insert(QStringLiteral("event"), QJsonDocument::fromJson(row.value("event").toString().toUtf8()).object());
        return row;
    }

    // `from` is pasted into the statement, so it carries the table and the where clause with its
    // placeholders; the values go in `params`.
    int count(const QString &from, const QStringList &params)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from ") + from, params)
            .first()
            .value("n")
            .toInt();
    }

    // A name other than "A" or "B" falls through to the company without an approved device. The
    // rows use "C" for it, and a misspelt letter would land there too.
    const TestCompany &company(const QString &name)
    {
        if (name == QLatin1String("A"))
            return *m_a;
        if (name == QLatin1String("B"))
            return *m_b;
        return *m_unapproved;
    }

    // Splits a name such as "technicianA": the last letter picks the company, the beginning picks
    // the member. What starts with neither "admin" nor "technician" is the owner, so "ownerC" is
    // the owner of the unapproved company.
    BackendClient &client(const QString &who)
    {
        const TestCompany &of = company(who.right(1));
        if (who.startsWith(QLatin1String("admin")))
            return *of.admin.client;
        if (who.startsWith(QLatin1String("technician")))
            return *of.technician.client;
        return *of.owner.client;
    }

    // The window a page or dialog opens in, the application's client signed in as `member`.
    void openWindow(const TestMember &member)
    {
        // The sign-in comes before any widget, so that what is opened in the window already reads
        // as this member.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        // Adding the navigator to the layout makes it a child of the window, which then deletes
        // it.
        layout->addWidget(navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1280, 800);
        m_window->show();
    }

    // Opens the page as the application does and waits until its first load is over. Returns null
    // if the registry has no such page, so callers verify the pointer before using it.
    CalendarSharedPage *openPage(const TestCompany &of, const TestMember &member)
    {
        openWindow(member);
        // Cleared after the sign-in and before the page exists: what is counted later includes the
        // page's first reads but not the sign-in's own requests.
        m_gateway->requests.clear();
        // Made through the registry, so the section's registration is tested along with the page.
        // The member's role goes in with the company; it must match the signed-in user, or the
        // page would offer what the backend refuses.
        auto *page = qobject_cast<CalendarSharedPage *>(SectionRegistry::instance().create(
            QStringLiteral("calendar_shared"), Company(of.id, of.name, member.role)));
        if (!page)
            return nullptr;
        m_window->findChild<Navigator *>()->setFirstPage(page);
        // The QTRY macros leave with a bare `return;`, which does not compile in a function that
        // returns a value; the lambda gives them a void function to leave. After a timeout the
        // test is marked as failed but the page is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && page->isVisible(), 20000); }();
        return page;
    }

    // The first visible message, or an empty string when there is none, so it can be polled with
    // QTRY_COMPARE while the message is still to come.
    QString snack() const { return m_messages ? m_messages->visibleTexts().value(0) : QString(); }

    // The card of the page's list whose title reads `title`.
    static QWidget *card(CalendarSharedPage *page, const QString &name, const QString &title)
    {
        // `name` tells conflict cards from appointment cards, as both use the same name for their
        // title. A hidden card does not count, and null means that no visible card has this exact
        // title, which some tests check for.
        for (QWidget *card : page->findChildren<QWidget *>(name))
            for (const Text *text : card->findChildren<Text *>(QStringLiteral("sharedCardTitle")))
                if (text->text() == title && card->isVisibleTo(page))
                    return card;
        return nullptr;
    }

    // The toolbar is rebuilt just after the page stops being busy: on a slow machine the test may
    // look before that, so it waits for the entry to be enabled, as a user would see it.
    static void chooseMenu(CalendarSharedPage *page, const QString &label)
    {
        // The loop looks once before it waits, so an entry that is ready costs no delay.
        QDeadlineTimer deadline(10000);
        do {
            for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
                if (entry.label == label && entry.onSelected) {
                    // Leaves straight after the call: the choice can start work that rebuilds the
                    // toolbar, and the loop must not go on over the old entries.
                    entry.onSelected();
                    return;
                }
            // qWait runs the event loop, which the page needs in order to rebuild its toolbar; a
            // plain sleep would hold it up until the deadline.
            QTest::qWait(20);
        } while (!deadline.hasExpired());
        // QFAIL returns from this function only. The test is marked as failed, but the caller goes
        // on to its next line.
        QFAIL(qPrintable(QStringLiteral("no menu entry ") + label));
    }

private slots:
    void initTestCase()
    {
        // The exceptions of the setup are caught here to report their text. A failure in
        // initTestCase makes Qt Test skip the test functions, so none of them runs with a missing
        // backend or company.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<ConflictsGateway>(m_backend->url());
            // The client gets the gateway's address, not the backend's. With the backend's own
            // address the requests would go past the recording, and refusing or holding them would
            // have no effect.
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
            m_a = m_backend->createCompany();
            m_b = m_backend->createCompany();
            // Its members have the usual roles but no approved device, so a refusal for them comes
            // from the device and not from the role.
            m_unapproved = m_backend->createCompany(QString(), TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Tuesday 10 March 2026, 10:00 in Rome.
        m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC));
        // The platform is given the bare pointer, so the clock has to live until cleanupTestCase
        // takes it out again.
        Platform::setClock(m_clock.get());
        MorvaneTheme::light().applyToApplication();
    }

    // Without this the platform would keep a pointer to a clock that goes away with the test
    // object.
    void cleanupTestCase() { Platform::setClock(nullptr); }

    void cleanup()
    {
        // A test that failed with a dialog open leaves it modal. It is closed before its window
        // goes, so that the next test does not take it for its own.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
        m_window.reset();
        m_gateway->refuseConflicts = false;
        // Lets go of requests still held when a test stopped between holding and releasing, so
        // that they do not hang into the next one.
        m_gateway->release();
    }

    // What the save procedure takes and refuses. Each row saves over a fresh entry of revision 3
    // (or a new one), as `who`, for the company `sent`.
    void saveProcedure_data()
    {
        // Read by client(): a role followed by the company's letter.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("entryIn"); // empty: a new appointment
        QTest::addColumn<QString>("sent");    // the company named in the call
        // Compared with the stored revision, which is 3 for an entry made by addEntry. New
        // appointments send 0.
        QTest::addColumn<int>("revision");
        QTest::addColumn<QJsonObject>("change"); // merged into a valid event; a null value drops the key
        QTest::addColumn<bool>("accepted");
        const QJsonObject none;
        QTest::newRow("owner, new") << "ownerA"
                                    << ""
                                    << "A" << 0 << none << true;
        QTest::newRow("admin, at its revision") << "adminA"
                                                << "A"
                                                << "A" << 3 << none << true;
        // 304 characters as sent, 300 once the two blanks at each end are gone. It shows that the
        // length is measured after trimming; the row with 301 gives the other side of the limit.
        QTest::newRow("title of 300 trimmed")
            << "ownerA"
            << "A"
            << "A" << 3 << QJsonObject{{"title", "  " + QString(300, u'x') + "  "}} << true;
        // The end of a whole-day event is the day after its last one: from the 10th to the 11th is
        // the 10th alone.
        QTest::newRow("one whole day") << "ownerA"
                                       << "A"
                                       << "A" << 3
                                       << QJsonObject{{"start", "2026-03-10"}, {"end", "2026-03-11"}, {"allDay", true}}
                                       << true;
        // The entry is at 3, so a save that starts from 2 would overwrite a change it has not
        // seen.
        QTest::newRow("stale revision") << "ownerA"
                                        << "A"
                                        << "A" << 2 << none << false;
        // The revision and event are valid, so the role is the one thing left to refuse.
        QTest::newRow("technician") << "technicianA"
                                    << "A"
                                    << "A" << 3 << none << false;
        QTest::newRow("technician, new") << "technicianA"
                                         << ""
                                         << "A" << 0 << none << false;
        // The next two rows reach for B's entry in both ways open to A's owner: under the own
        // company, where the entry does not belong, and under B, where the caller does not.
        QTest::newRow("another company's entry, own company") << "ownerA"
                                                              << "B"
                                                              << "A" << 3 << none << false;
        QTest::newRow("another company's entry, its company") << "ownerA"
                                                              << "B"
                                                              << "B" << 3 << none << false;
        QTest::newRow("unapproved device") << "ownerC"
                                           << "C"
                                           << "C" << 3 << none << false;
        QTest::newRow("unapproved device, new") << "ownerC"
                                                << ""
                                                << "C" << 0 << none << false;
        QTest::newRow("title of 301") << "ownerA"
                                      << "A"
                                      << "A" << 3 << QJsonObject{{"title", QString(301, u'x')}} << false;
        QTest::newRow("blank title") << "ownerA"
                                     << "A"
                                     << "A" << 3 << QJsonObject{{"title", "   "}} << false;
        QTest::newRow("description of 10,001")
            << "ownerA"
            << "A"
            << "A" << 3 << QJsonObject{{"description", QString(10001, u'd')}} << false;
        QTest::newRow("location of 1,001") << "ownerA"
                                           << "A"
                                           << "A" << 3 << QJsonObject{{"location", QString(1001, u'l')}} << false;
        // The start stays at 08:00Z, one hour after this end.
        QTest::newRow("end before start") << "ownerA"
                                          << "A"
                                          << "A" << 3 << QJsonObject{{"end", "2026-03-10T07:00:00.000Z"}} << false;
        // Equal times are refused as well, so the end has to be strictly later than the start.
        QTest::newRow("end equal to start") << "ownerA"
                                            << "A"
                                            << "A" << 3 << QJsonObject{{"end", "2026-03-10T08:00:00.000Z"}} << false;
        // The start becomes a plain date while the end is still a point in time.
        QTest::newRow("mixed forms") << "ownerA"
                                     << "A"
                                     << "A" << 3 << QJsonObject{{"start", "2026-03-10"}} << false;
        // Here start and end agree with each other but not with allDay, which stays false: plain
        // dates are for whole-day events.
        QTest::newRow("dates on a timed event")
            << "ownerA"
            << "A"
            << "A" << 3 << QJsonObject{{"start", "2026-03-10"}, {"end", "2026-03-11"}} << false;
        // Well formed as text, but February has no 30th, so a check of the pattern alone would let
        // it through.
        QTest::newRow("no such day") << "ownerA"
                                     << "A"
                                     << "A" << 3
                                     << QJsonObject{{"start", "2026-02-30"}, {"end", "2026-03-11"}, {"allDay", true}}
                                     << false;
        QTest::newRow("allDay as text") << "ownerA"
                                        << "A"
                                        << "A" << 3 << QJsonObject{{"allDay", "false"}} << false;
        // A default QJsonValue is null, which the test function turns into a removed key.
        QTest::newRow("deleted missing") << "ownerA"
                                         << "A"
                                         << "A" << 3 << QJsonObject{{"deleted", QJsonValue()}} << false;
        QTest::newRow("unknown key") << "ownerA"
                                     << "A"
                                     << "A" << 3 << QJsonObject{{"colour", "red"}} << false;
        QTest::newRow("title a number") << "ownerA"
                                        << "A"
                                        << "A" << 3 << QJsonObject{{"title", 12}} << false;
    }

    void saveProcedure()
    {
        QFETCH(QString, who);
        QFETCH(QString, entryIn);
        QFETCH(QString, sent);
        QFETCH(int, revision);
        QFETCH(QJsonObject, change);
        QFETCH(bool, accepted);
        // The stored and the sent event differ in title even when a row changes nothing, so a save
        // that went through can be told from one that did not.
        const QJsonObject stored = timedEvent(QStringLiteral("Sopralluogo tecnico"));
        // An empty id is how the service is asked for a new appointment.
        const QString id = entryIn.isEmpty() ? QString() : addEntry(company(entryIn).id, stored);
        QJsonObject event = timedEvent(QStringLiteral("Collaudo"));
        // Null serves as the mark for "remove this key", so a row cannot send a JSON null as a
        // value through this table.
        for (auto it = change.constBegin(); it != change.constEnd(); ++it) {
            if (it.value().isNull())
                event.remove(it.key());
            else
                event.insert(it.key(), it.value());
        }
        const QString sentId = company(sent).id;
        // Earlier rows leave their entries in the shared companies, so just the difference from
        // this number says something.
        const int before = count(QStringLiteral("public.calendar_entries where company_id = $1::uuid"), {sentId});
        CalendarSyncService service(client(who));
        bool refused = false;
        try {
            // A refusal arrives as an exception from awaitTask. It is noted rather than reported,
            // since many rows expect it.
            awaitTask(service.saveEntry(sentId, id, revision, event));
        } catch (const std::exception &) {
            refused = true;
        }
        QCOMPARE(!refused, accepted);
        if (id.isEmpty()) {
            // For a new appointment there is no id to look up: an accepted call adds exactly one
            // row to the company, a refused one adds none.
            QCOMPARE(count(QStringLiteral("public.calendar_entries where company_id = $1::uuid"), {sentId}),
                     before + (accepted ? 1 : 0));
            if (accepted) {
                // The new row's id is not known here, so the newest row of the company is taken.
                const QJsonObject made =
                    entry(m_backend
                              ->sql(QStringLiteral("select id::text as id from public.calendar_entries"
                                                   " where company_id = $1::uuid order by created_at"
                                                   " desc limit 1"),
                                    {sentId})
                              .first()
                              .value("id")
                              .toString());
                // Compared without trimming, which holds because the accepted row for a new
                // appointment sends a title with no blanks around it.
                QCOMPARE(made.value("event").toObject(), event);
                QCOMPARE(made.value("revision").toInt(), 1);
            }
            return;
        }
        // Read by SQL and by id, so for the rows aimed at B this looks at B's entry and proves
        // that it did not change.
        const QJsonObject after = entry(id);
        if (!accepted) {
            QCOMPARE(after.value("revision").toInt(), 3);
            QCOMPARE(after.value("event").toObject(), stored);
            return;
        }
        // An accepted save moves the revision from 3 to 4, which makes copies read earlier stale,
        // and marks the entry as waiting to be pushed.
        QCOMPARE(after.value("revision").toInt(), 4);
        QVERIFY(after.value("push_pending").toBool());
        // The title is the one value the procedure may change, by trimming it; the rest must come
        // back as sent.
        QJsonObject expected = event;
        expected.insert(QStringLiteral("title"), event.value("title").toString().trimmed());
        QCOMPARE(after.value("event").toObject(), expected);
    }

    // What settling a conflict takes and refuses. Each row settles a fresh conflict over an entry
    // of revision 3.
    void resolveProcedure_data()
    {
        // Read by client(), as in saveProcedure_data.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("conflictIn");
        // The revision of the conflict's entry as the caller last read it; the entry is at 3.
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("remote"); // a readable remote event, else null
        QTest::addColumn<bool>("accepted");
        QTest::newRow("owner keeps the remote one") << "ownerA"
                                                    << "A" << 3 << "remote"
                                                    << "" << true << true;
        QTest::newRow("admin keeps ours") << "adminA"
                                          << "A" << 3 << "local"
                                          << "" << true << true;
        // A reason does not block the choice by itself. Compare the "unsupported_event" row below,
        // which differs in its reason and is refused.
        QTest::newRow("a reason that lets choose") << "ownerA"
                                                   << "A" << 3 << "remote"
                                                   << "changed_on_both_sides" << true << true;
        // The entry has moved on since the caller saw the conflict, so the choice was made over an
        // outdated version.
        QTest::newRow("stale revision") << "ownerA"
                                        << "A" << 2 << "remote"
                                        << "" << true << false;
        QTest::newRow("technician") << "technicianA"
                                    << "A" << 3 << "remote"
                                    << "" << true << false;
        QTest::newRow("another company's conflict") << "ownerA"
                                                    << "B" << 3 << "local"
                                                    << "" << true << false;
        QTest::newRow("unapproved device") << "ownerC"
                                           << "C" << 3 << "local"
                                           << "" << true << false;
        QTest::newRow("unknown choice") << "ownerA"
                                        << "A" << 3 << "both"
                                        << "" << true << false;
        // The role, revision and remote event are in order here; the reason alone takes the choice
        // away.
        QTest::newRow("review only") << "ownerA"
                                     << "A" << 3 << "remote"
                                     << "unsupported_event" << true << false;
        // Keeping our version is refused too, although it would not need the contents of the
        // remote event.
        QTest::newRow("unreadable remote event") << "ownerA"
                                                 << "A" << 3 << "local"
                                                 << "" << false << false;
    }

    void resolveProcedure()
    {
        QFETCH(QString, who);
        QFETCH(QString, conflictIn);
        QFETCH(int, revision);
        QFETCH(QString, choice);
        QFETCH(QString, reason);
        QFETCH(bool, remote);
        QFETCH(bool, accepted);
        const QJsonObject ours = timedEvent(QStringLiteral("Manutenzione"));
        // The remote version has another title and lies one day later, so the stored event shows
        // which side won.
        QJsonObject theirs = ours;
        theirs.insert(QStringLiteral("title"), QStringLiteral("Manutenzione spostata"));
        theirs.insert(QStringLiteral("start"), QStringLiteral("2026-03-11T08:00:00.000Z"));
        theirs.insert(QStringLiteral("end"), QStringLiteral("2026-03-11T09:00:00.000Z"));
        const QString entryId = addEntry(company(conflictIn).id, ours);
        const QString conflict = addConflict(entryId, remote ? QJsonValue(theirs) : QJsonValue(), reason);
        CalendarSyncService service(client(who));
        bool refused = false;
        try {
            awaitTask(service.resolveConflict(conflict, revision, choice));
        } catch (const std::exception &) {
            refused = true;
        }
        QCOMPARE(!refused, accepted);
        const QJsonObject after = entry(entryId);
        // A settled conflict is deleted, while a refused call must leave it open for another try.
        QCOMPARE(count(QStringLiteral("public.calendar_conflicts where id = $1::uuid"), {conflict}), accepted ? 0 : 1);
        // The revision rises from 3 to 4 for either choice, even when ours is kept and the event
        // itself does not change.
        QCOMPARE(after.value("revision").toInt(), accepted ? 4 : 3);
        QCOMPARE(after.value("event").toObject(), accepted && choice == QLatin1String("remote") ? theirs : ours);
        // Keeping ours leaves something to send to the other calendar. After taking the remote
        // version the two sides agree, so nothing is pending.
        QCOMPARE(after.value("push_pending").toBool(), accepted && choice == QLatin1String("local"));
    }

    // Conflicts are read by owners and administrators of the company only; a row names the
    // company of its entry whatever the writer said.
    void conflictsReadByAdministrators()
    {
        const TestCompany &a = company(QStringLiteral("A"));
        const QString entryId = addEntry(a.id, timedEvent(QStringLiteral("Verifica")));
        const QString conflict = addConflict(entryId, timedEvent(QStringLiteral("Verifica esterna")));
        // Reads company A's conflicts with whichever client is given, so the four checks below
        // differ in the reader alone.
        const auto ids = [&](BackendClient &reader) {
            QStringList found;
            for (const CalendarConflict &conflict : awaitTask(CalendarSyncService(reader).conflicts(a.id)))
                found.append(conflict.id);
            return found;
        };
        QVERIFY(ids(*a.owner.client).contains(conflict));
        QVERIFY(ids(*a.admin.client).contains(conflict));
        // A reader without the right gets a list that lacks the conflict, not an error: a refusal
        // would come out of awaitTask as an exception and end the test.
        QVERIFY(!ids(*a.technician.client).contains(conflict));
        QVERIFY(!ids(*company(QStringLiteral("B")).owner.client).contains(conflict));
        // Refused rows of resolveProcedure leave their conflicts in company A with the title
        // "Manutenzione". The title check below therefore also needs the list to start with the
        // newest conflict.
        const CalendarConflict read = awaitTask(CalendarSyncService(*a.owner.client).conflicts(a.id)).first();
        // addConflict named a different company, so this value can only have come from the entry.
        QCOMPARE(read.row.value("company_id").toString(), a.id);
        // This is the revision of the entry, which is what resolving the conflict sends back.
        QCOMPARE(read.revision.toInt(), 3);
        QCOMPARE(read.title(), QStringLiteral("Verifica"));
    }

    // The synchronisation answers the company's open conflicts, so its message asks for a choice.
    void synchronizeCountsOpenConflicts()
    {
        // Conflicts left in A or B by other tests would change both the number and the message.
        const TestCompany fresh = m_backend->createCompany();
        CalendarSyncService service(*fresh.owner.client);
        // Nothing is linked and no conflict is open yet, which gives the plain message of success.
        QCOMPARE(awaitTask(service.synchronize(fresh.id)), QStringLiteral("Sincronizzazione completata."));
        const QString entryId = addEntry(fresh.id, timedEvent(QStringLiteral("Verifica")));
        addConflict(entryId, timedEvent(QStringLiteral("Altra")));
        // A conflict that leaves no choice to the user still counts as open, so the total below is
        // 2.
        addConflict(entryId, QJsonValue(), QStringLiteral("unsupported_event"));
        // The service returns just a sentence, so the function is called directly to see the
        // number behind it.
        const FunctionResponse answer = awaitTask(fresh.owner.client->functions().invoke(
            QStringLiteral("calendar-sync"), QJsonObject{{"companyId", fresh.id}}));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.data.toObject().value("conflicts").toInt(), 2);
        QCOMPARE(awaitTask(service.synchronize(fresh.id)),
                 QStringLiteral(
                     "Sincronizzazione eseguita. Alcune modifiche richiedono una scelta nella sezione Conflitti."));
    }

    // The conflict dialog's choices by the conflict's reason and remote event.
    void conflictDialogButtons_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("remote"); // 0 none, 1 an event, 2 an event deleted there
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("remoteText");
        const QString unreadable = QStringLiteral("Evento non leggibile o non supportato.");
        // The remote event runs from 09:00Z to 10:00Z, shown in Rome as 10:00 to 11:00, one hour
        // after ours.
        const QString moved =
            QStringLiteral("Esterno\n10/03/2026 10:00 \u2014 10/03/2026 11:00\nVia Roma 1\nRiunione di cantiere");
        // The line with the times gives way to the removal notice; place and description stay.
        const QString removed = QStringLiteral("Esterno\nRimosso dal calendario\nVia Roma 1\nRiunione di cantiere");
        // The lists are compared with their order, so moving a button in the dialog breaks these
        // rows.
        const QStringList all{"Chiudi", "Mantieni Morvane", "Mantieni versione esterna"};
        QTest::newRow("no reason") << "" << 1 << all << moved;
        QTest::newRow("a reason that lets choose") << "changed_on_both_sides" << 1 << all << moved;
        // With the event gone on the other side, keeping ours is not offered.
        QTest::newRow("deleted there") << "" << 2 << QStringList{"Chiudi", "Mantieni versione esterna"} << removed;
        // For the reasons in this and the next four rows the dialog can only be closed, though the
        // remote event is readable and still shown in full.
        QTest::newRow("unsupported event") << "unsupported_event" << 1 << QStringList{"Chiudi"} << moved;
        QTest::newRow("recurrence") << "recurrence_requires_review" << 1 << QStringList{"Chiudi"} << moved;
        QTest::newRow("completed work") << "completed_work_is_protected" << 1 << QStringList{"Chiudi"} << moved;
        QTest::newRow("work without time") << "linked_work_requires_time" << 1 << QStringList{"Chiudi"} << moved;
        QTest::newRow("work duration") << "linked_work_duration_requires_review" << 1 << QStringList{"Chiudi"} << moved;
        // No reason is given here: the unreadable event is enough to take both choices away.
        QTest::newRow("no remote event") << "" << 0 << QStringList{"Chiudi"} << unreadable;
    }

    void conflictDialogButtons()
    {
        QFETCH(QString, reason);
        QFETCH(int, remote);
        QFETCH(QStringList, buttons);
        QFETCH(QString, remoteText);
        QJsonObject theirs = timedEvent(QStringLiteral("Esterno"));
        theirs.insert(QStringLiteral("start"), QStringLiteral("2026-03-10T09:00:00.000Z"));
        theirs.insert(QStringLiteral("end"), QStringLiteral("2026-03-10T10:00:00.000Z"));
        theirs.insert(QStringLiteral("deleted"), remote == 2);
        // Built in the shape of a row read from the backend, with the entry's event and revision
        // nested under the table's name. That lets the dialog be tested without storing anything.
        QJsonObject conflict{
            {"id", "c1"},
            {"calendar_entries", QJsonObject{{"event", timedEvent(QStringLiteral("Nostro"))}, {"revision", 3}}}};
        // Without a reason the key is absent, not empty.
        if (!reason.isEmpty())
            conflict.insert(QStringLiteral("reason"), reason);
        conflict.insert(QStringLiteral("remote_event"), remote ? QJsonValue(theirs) : QJsonValue());
        // The dialog is never shown: its buttons and texts exist once it is constructed.
        CalendarConflictDialog dialog(CalendarConflict::fromMap(conflict));
        QStringList shown;
        for (const QPushButton *button : dialog.findChildren<QPushButton *>())
            shown.append(button->text());
        QCOMPARE(shown, buttons);
        QCOMPARE(dialog.findChild<Text *>(QStringLiteral("conflictRemote"))->text(), remoteText);
        QCOMPARE(dialog.findChild<Text *>(QStringLiteral("conflictLocal"))->text(),
                 QStringLiteral("Nostro\n10/03/2026 09:00 \u2014 10/03/2026 10:00\nVia Roma 1\nRiunione di cantiere"));
    }

    // A member who is neither owner nor administrator reads only that the page is the
    // administrator's; nothing is asked of the backend.
    void othersSeeOnlyTheNotice()
    {
        const TestCompany &a = company(QStringLiteral("A"));
        CalendarSharedPage *page = openPage(a, a.technician);
        QVERIFY(page);
        QVERIFY(page->refusalText()->isVisible());
        QCOMPARE(page->refusalText()->text(), QStringLiteral("Gestione riservata all\u2019amministratore aziendale."));
        QVERIFY(!page->list()->isVisible());
        QVERIFY(!page->progress()->isVisible());
        QVERIFY(!page->actionButton()->isVisible());
        // The menu may hold other entries for this member; just the two that would call the
        // backend must be missing.
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            QVERIFY2(entry.label != QLatin1String("Sincronizza ora") && entry.label != QLatin1String("Aggiorna"),
                     qPrintable(entry.label));
        // That something does not happen cannot be polled for, so a late request gets a moment to
        // show up before the counts are read.
        QTest::qWait(100);
        // What the page could ask: its two reads, the procedures and the synchronisation.
        QCOMPARE(m_gateway->count("GET /rest/v1/calendar"), 0);
        QCOMPARE(m_gateway->count("POST /rest/v1/rpc/calendar"), 0);
        QCOMPARE(m_gateway->count("POST /functions/"), 0);
    }

    // Conflicts first under their heading, then the appointments; without conflicts no conflict
    // heading, without appointments the empty text under "Appuntamenti".
    void listsConflictsThenAppointments()
    {
        // The empty page can only be seen with a company that has no entries yet.
        const TestCompany fresh = m_backend->createCompany();
        CalendarSharedPage *page = openPage(fresh, fresh.owner);
        QVERIFY(page);
        QCOMPARE(textsNamed(page, QStringLiteral("conflictsHeading")), QStringList());
        QCOMPARE(textsNamed(page, QStringLiteral("appointmentsHeading")), QStringList{QStringLiteral("Appuntamenti")});
        QCOMPARE(textsNamed(page, QStringLiteral("appointmentsEmpty")).size(), 1);
        QVERIFY(page->actionButton()->isVisible() && page->actionButton()->isEnabled());

        // Covers the 10th and 11th, as the end day is not included. The card is expected to give
        // the first day and the whole-day note, not the end.
        QJsonObject allDay = timedEvent(QStringLiteral("Fiera"));
        allDay.insert(QStringLiteral("start"), QStringLiteral("2026-03-10"));
        allDay.insert(QStringLiteral("end"), QStringLiteral("2026-03-12"));
        allDay.insert(QStringLiteral("allDay"), true);
        addEntry(fresh.id, allDay);
        const QString timed = addEntry(fresh.id, timedEvent(QStringLiteral("Riunione")));
        // Still a row in the table, so the page has to leave it out: three entries are stored and
        // two are expected.
        QJsonObject removed = timedEvent(QStringLiteral("Tolto"));
        removed.insert(QStringLiteral("deleted"), true);
        addEntry(fresh.id, removed);
        addConflict(timed, timedEvent(QStringLiteral("Riunione esterna")));
        // The rows were written behind the page's back, so it learns of them only by reading
        // again.
        chooseMenu(page, QStringLiteral("Aggiorna"));
        QTRY_VERIFY(!page->isBusy() && page->appointments().size() == 2);
        // Polled separately from the data, since the heading may appear a little after the page
        // has stopped being busy.
        QTRY_COMPARE(textsNamed(page, QStringLiteral("conflictsHeading")),
                     QStringList{QStringLiteral("Conflitti da risolvere (1)")});
        QCOMPARE(textsNamed(page, QStringLiteral("appointmentsEmpty")).size(), 0);
        // The conflict is listed under our title, not under the remote "Riunione esterna".
        QVERIFY(card(page, QStringLiteral("conflictCard"), QStringLiteral("Riunione")));
        QWidget *fair = card(page, QStringLiteral("appointmentCard"), QStringLiteral("Fiera"));
        QVERIFY(fair);
        QCOMPARE(fair->findChild<Text *>(QStringLiteral("sharedCardSubtitle"))->text(),
                 QStringLiteral("10/03/2026 \u2022 Giornata intera"));
        QWidget *meeting = card(page, QStringLiteral("appointmentCard"), QStringLiteral("Riunione"));
        QVERIFY(meeting);
        QCOMPARE(meeting->findChild<Text *>(QStringLiteral("sharedCardSubtitle"))->text(),
                 QStringLiteral("10/03/2026 09:00 \u2014 10/03/2026 10:00"));
        QVERIFY(!card(page, QStringLiteral("appointmentCard"), QStringLiteral("Tolto")));
    }

    // "Chiudi" sends nothing and reads nothing again; a choice is sent and the lists come again;
    // a refused choice says so and leaves the lists as they were.
    void resolveFromThePage()
    {
        const TestCompany fresh = m_backend->createCompany();
        const QString entryId = addEntry(fresh.id, timedEvent(QStringLiteral("Manutenzione")));
        QJsonObject theirs = timedEvent(QStringLiteral("Manutenzione spostata"));
        addConflict(entryId, theirs);
        CalendarSharedPage *page = openPage(fresh, fresh.admin);
        QVERIFY(page);
        // The click returns with the dialog open, so the test can go on to press its buttons. If
        // the card is not found nothing is clicked, and the check on the dialog that follows each
        // call reports it.
        const auto openConflict = [page] {
            QWidget *found = card(page, QStringLiteral("conflictCard"), QStringLiteral("Manutenzione"));
            if (found)
                QTest::mouseClick(found, Qt::LeftButton);
            return topDialog<CalendarConflictDialog>();
        };
        // Drops the page's first reads, so that a read counted after "Chiudi" can only be a new
        // one.
        m_gateway->requests.clear();
        CalendarConflictDialog *dialog = openConflict();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Leaves time for a request that should not come.
        QTest::qWait(100);
        // Only the calendar's calls count: the session may refresh its token or check its device
        // meanwhile on a slow machine.
        QVERIFY2(m_gateway->count("POST /rest/v1/rpc/calendar_conflict_resolve") == 0
                     && m_gateway->count("GET /rest/v1/calendar_") == 0
                     && m_gateway->count("POST /functions/v1/calendar-sync") == 0,
                 m_gateway->requests.join(' ').constData());

        // Changed elsewhere since it was read: the choice is refused.
        m_backend->sql(QStringLiteral("update public.calendar_entries set revision = revision + 1 where id = $1::uuid"),
                       {entryId});
        dialog = openConflict();
        QVERIFY(dialog && dialog->remoteButton());
        QTest::mouseClick(dialog->remoteButton(), Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("La situazione è cambiata o una sincronizzazione è in corso. Aggiorna "
                                             "l\u2019elenco e riprova."));
        // One call since the list was cleared above: the refusal is not retried on its own.
        QCOMPARE(m_gateway->count("POST /rest/v1/rpc/calendar_conflict_resolve"), 1);
        // A refused choice does not read the lists again; that is left to "Aggiorna", as the
        // message says.
        QCOMPARE(m_gateway->count("GET /rest/v1/calendar_entries"), 0);

        // Brings the new revision to the page. The same click that was refused before is now
        // accepted.
        chooseMenu(page, QStringLiteral("Aggiorna"));
        QTRY_VERIFY(!page->isBusy());
        dialog = openConflict();
        QVERIFY(dialog && dialog->remoteButton());
        QTest::mouseClick(dialog->remoteButton(), Qt::LeftButton);
        // The settled conflict disappears without another "Aggiorna", so the page has read its
        // lists again by itself.
        QTRY_VERIFY(!page->isBusy() && page->conflicts().isEmpty());
        QCOMPARE(entry(entryId).value("event").toObject(), theirs);
        QCOMPARE(textsNamed(page, QStringLiteral("conflictsHeading")), QStringList());
        QVERIFY(card(page, QStringLiteral("appointmentCard"), QStringLiteral("Manutenzione spostata")));
    }

    // "Sincronizza ora": the backend's message, then the lists read again.
    void synchronizeFromThePage()
    {
        const TestCompany fresh = m_backend->createCompany();
        // An open conflict gives the longer of the two messages, so the text below shows that the
        // backend's answer reached the page.
        addConflict(addEntry(fresh.id, timedEvent(QStringLiteral("Verifica"))), timedEvent(QStringLiteral("Altra")));
        CalendarSharedPage *page = openPage(fresh, fresh.owner);
        QVERIFY(page);
        m_gateway->requests.clear();
        chooseMenu(page, QStringLiteral("Sincronizza ora"));
        // Checked with no event loop in between: the page turns busy within the call, and the
        // button is disabled before the user could start anything else.
        QVERIFY(page->isBusy());
        QVERIFY(!page->actionButton()->isEnabled());
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(snack(),
                 QStringLiteral(
                     "Sincronizzazione eseguita. Alcune modifiche richiedono una scelta nella sezione Conflitti."));
        QCOMPARE(m_gateway->count("POST /functions/v1/calendar-sync"), 1);
        // The count was cleared after the first load, so this one read comes from the
        // synchronisation having finished.
        QCOMPARE(m_gateway->count("GET /rest/v1/calendar_conflicts"), 1);
        QVERIFY(page->actionButton()->isEnabled());
    }

    // A linked calendar whose cycle fails makes "Sincronizza ora" say so, not "completata".
    void failedSynchronizationFromThePage()
    {
        const TestCompany fresh = m_backend->createCompany();
        // Linked, but its credentials are not there to open: its cycle fails.
        m_backend->sql(QStringLiteral("insert into public.calendar_connections (company_id, provider, calendar_ref,"
                                      " sync_enabled) values ($1::uuid, 'nextcloud',"
                                      " 'https://calendario.example.it/dav/', true)"),
                       {fresh.id});
        CalendarSharedPage *page = openPage(fresh, fresh.owner);
        QVERIFY(page);
        chooseMenu(page, QStringLiteral("Sincronizza ora"));
        QTRY_COMPARE(snack(),
                     QStringLiteral("Sincronizzazione non completata. Verifica lo stato in Calendari collegati e riprova."));
        // The stored error shows that the linked calendar's own cycle failed, and not, for
        // example, the request to the function.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select last_error from public.calendar_connections where company_id ="
                                          " $1::uuid"),
                           {fresh.id})
                     .first()
                     .value("last_error")
                     .toString(),
                 QStringLiteral("configuration"));
    }

    // A failed read says so in the list and leaves what was read before.
    void failedLoadKeepsTheLists()
    {
        const TestCompany fresh = m_backend->createCompany();
        addEntry(fresh.id, timedEvent(QStringLiteral("Riunione")));
        CalendarSharedPage *page = openPage(fresh, fresh.owner);
        QVERIFY(page);
        QVERIFY(!page->errorLabel()->isVisible());
        // Refuses one of the two reads. The entries still arrive, but the page has to treat the
        // load as failed.
        m_gateway->refuseConflicts = true;
        chooseMenu(page, QStringLiteral("Aggiorna"));
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(page->errorLabel()->isVisible());
        QCOMPARE(page->errorLabel()->text(),
                 QStringLiteral("Impossibile caricare gli appuntamenti condivisi. Verifica che "
                                "il nuovo aggiornamento sia disponibile."));
        // The first load's appointment is still there: the error is shown next to the old lists,
        // not in their place.
        QCOMPARE(page->appointments().size(), 1);
        QVERIFY(card(page, QStringLiteral("appointmentCard"), QStringLiteral("Riunione")));
    }

    // A load that finishes after a later one lands nothing.
    void onlyTheLatestLoadLands()
    {
        const TestCompany fresh = m_backend->createCompany();
        CalendarSharedPage *page = openPage(fresh, fresh.owner);
        QVERIFY(page);
        // Leaves the first load hanging on its conflicts read. The wait for one held request makes
        // sure it got that far before the new entry is written.
        m_gateway->holdUntilReleased("GET", "/rest/v1/calendar_conflicts");
        page->load();
        QTRY_COMPARE(m_gateway->heldCount(), 1);
        addEntry(fresh.id, timedEvent(QStringLiteral("Nuovo")));
        // No request has this target, so the second load passes freely while the one already held
        // stays held.
        m_gateway->holdUntilReleased("GET", "/nothing");
        page->load();
        // The page stops being busy although the first load is still open, so the busy state
        // follows the latest load.
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->appointments().size(), 1);
        m_gateway->release(); // the first load's answer, read before the new appointment
        // Time for the late answer to arrive. If it were used, the list would go back to being
        // empty.
        QTest::qWait(200);
        QCOMPARE(page->appointments().size(), 1);
        QVERIFY(card(page, QStringLiteral("appointmentCard"), QStringLiteral("Nuovo")));
    }

    // The dialog from the floating button to a stored appointment, and from its card to a deletion.
    void createEditAndDeleteFromThePage()
    {
        const TestCompany fresh = m_backend->createCompany();
        CalendarSharedPage *page = openPage(fresh, fresh.owner);
        QVERIFY(page);
        QTest::mouseClick(page->actionButton(), Qt::LeftButton);
        AppointmentDialog *dialog = topDialog<AppointmentDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("appointmentTitle"))->text(),
                 QStringLiteral("Nuovo appuntamento"));
        // There is nothing to delete before the first save.
        QVERIFY(!dialog->deleteButton());
        // Typed with blanks around it, while the card is looked up without them: the title is
        // trimmed on its way to the list.
        QTest::keyClicks(dialog->titleField(), QStringLiteral("  Consegna materiale "));
        // Only the title was filled in, so the dialog's proposed times must form a valid
        // appointment by themselves.
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(card(page, QStringLiteral("appointmentCard"), QStringLiteral("Consegna materiale")));
        QCOMPARE(page->appointments().size(), 1);

        QTest::mouseClick(card(page, QStringLiteral("appointmentCard"), QStringLiteral("Consegna materiale")),
                          Qt::LeftButton);
        // A new dialog: the variable must not be used for the one that closed after the save.
        dialog = topDialog<AppointmentDialog>();
        QVERIFY(dialog && dialog->deleteButton());
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("appointmentTitle"))->text(),
                 QStringLiteral("Modifica appuntamento"));
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        QDialog *question = nullptr;
        // Until the question opens, the active modal widget is the appointment dialog itself,
        // hence the comparison. The assignment inside the condition keeps the pointer found by the
        // last try.
        QTRY_VERIFY((question = qobject_cast<QDialog *>(QApplication::activeModalWidget())) && question != dialog);
        QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(),
                 QStringLiteral("Elimina"));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        QTRY_VERIFY(!page->isBusy() && page->appointments().isEmpty());
        // Deleting keeps the row and sets its `deleted` flag, so one row is still found while the
        // page shows none.
        QCOMPARE(count(QStringLiteral(
                           "public.calendar_entries where company_id = $1::uuid and (event->>'deleted')::boolean"),
                       {fresh.id}),
                 1);
    }

    // The appointment dialog: what it shows of a stored event, what it sends, what it refuses.
    void appointmentDialog_data()
    {
        QTest::addColumn<QJsonObject>("event"); // empty: a new appointment
        QTest::addColumn<QString>("edit");      // "", "timed", "clear title", "end at start"
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("shownStart");
        QTest::addColumn<QString>("shownEnd");
        // False when the dialog refuses the input itself; sentStart and sentEnd are then left
        // empty and not looked at.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("sentStart");
        QTest::addColumn<QString>("sentEnd");
        const auto allDay = [](const char *start, const char *end) {
            return QJsonObject{{"title", "Fiera"}, {"description", ""}, {"location", ""},  {"start", start},
                               {"end", end},       {"allDay", true},    {"deleted", false}};
        };
        // The stored end is the day after the last one. The 12th is shown as the 11th, the day a
        // user would name, and must go back as the 12th; saving without touching anything must not
        // shorten the event.
        QTest::newRow("all day 10 to 12 March")
            << allDay("2026-03-10", "2026-03-12") << "" << false << "Inizio: 10/03/2026"
            << "Fine: 11/03/2026" << true << "2026-03-10"
            << "2026-03-12";
        // The same step of one day across the end of a month: 1 April is shown as 31 March and
        // sent as 1 April.
        QTest::newRow("all day ending on 1 April")
            << allDay("2026-03-30", "2026-04-01") << "" << false << "Inizio: 30/03/2026"
            << "Fine: 31/03/2026" << true << "2026-03-30"
            << "2026-04-01";
        QTest::newRow("one whole day") << allDay("2026-03-10", "2026-03-11") << "" << false << "Inizio: 10/03/2026"
                                       << "Fine: 10/03/2026" << true << "2026-03-10"
                                       << "2026-03-11";
        // The shown days are both the 10th, so turning the whole day into times gives midnight to
        // midnight of the same day. The end is no longer after the start, and saving is refused.
        QTest::newRow("one whole day switched to timed")
            << allDay("2026-03-10", "2026-03-11") << "timed" << false << "Inizio: 10/03/2026 00:00"
            << "Fine: 10/03/2026 00:00" << false << ""
            << "";
        // A deletion sends the whole event and so passes the same check as a save: without a title
        // it is refused too.
        QTest::newRow("title cleared, deleting")
            << allDay("2026-03-10", "2026-03-11") << "clear title" << true << "Inizio: 10/03/2026"
            << "Fine: 10/03/2026" << false << ""
            << "";
        QTest::newRow("timed, deleting") << timedEvent(QStringLiteral("Riunione")) << "" << true
                                         << "Inizio: 10/03/2026 09:00"
                                         << "Fine: 10/03/2026 10:00" << true << "2026-03-10T08:00:00.000Z"
                                         << "2026-03-10T09:00:00.000Z";
        // The title is filled in by the test, so the equal times are the one cause of the refusal.
        QTest::newRow("timed end at its start")
            << QJsonObject() << "end at start" << false << "Inizio: 10/03/2026 14:37"
            << "Fine: 10/03/2026 14:37" << false << ""
            << "";
        // The buttons show minutes, but the seconds and milliseconds are kept: 14:37:12.345 in
        // Rome is sent as 13:37:12.345Z, with the end one hour later.
        QTest::newRow("new at 14:37:12.345") << QJsonObject() << "" << false << "Inizio: 10/03/2026 14:37"
                                             << "Fine: 10/03/2026 15:37" << true << "2026-03-10T13:37:12.345Z"
                                             << "2026-03-10T14:37:12.345Z";
    }

    void appointmentDialog()
    {
        QFETCH(QJsonObject, event);
        QFETCH(QString, edit);
        QFETCH(bool, remove);
        QFETCH(QString, shownStart);
        QFETCH(QString, shownEnd);
        QFETCH(bool, saved);
        QFETCH(QString, sentStart);
        QFETCH(QString, sentEnd);
        const TestCompany &a = company(QStringLiteral("A"));
        openWindow(a.owner);
        // Opened on Tuesday 10 March 2026 at 14:37:12.345 in Rome.
        FakeClock clock(QDateTime(QDate(2026, 3, 10), QTime(13, 37, 12, 345), Qt::UTC));
        // This clock lives on the stack, so it has to be taken out again before the function can
        // return.
        Platform::setClock(&clock);
        std::optional<QJsonObject> row;
        QString id;
        if (!event.isEmpty()) {
            id = addEntry(a.id, event);
            // Same revision as the row just stored, so the save is not refused as stale.
            row = QJsonObject{{"id", id}, {"revision", 3}, {"event", event}, {"source", "appointment"}};
        }
        const int before = count(QStringLiteral("public.calendar_entries where company_id = $1::uuid"), {a.id});
        const auto outcome = std::make_shared<DialogOutcome>();
        // The task is not kept: it goes on by itself and reports through `outcome`.
        runEditor(outcome, m_window.get(), a.id, row);
        AppointmentDialog *dialog = topDialog<AppointmentDialog>();
        // Put back before the first check that can leave the function; a failed check would
        // otherwise leave the platform pointing at a clock that is gone. The dialog has taken its
        // proposed times by now.
        Platform::setClock(m_clock.get());
        QVERIFY(dialog);
        // A new appointment starts without a title, and would be refused for that alone.
        if (event.isEmpty())
            dialog->titleField()->setText(QStringLiteral("Collaudo"));
        if (edit == QLatin1String("timed"))
            dialog->allDaySwitch()->click();
        else if (edit == QLatin1String("clear title"))
            dialog->titleField()->clear();
        else if (edit == QLatin1String("end at start"))
            dialog->setEnd(dialog->start());
        QCOMPARE(dialog->startButton()->text(), shownStart);
        QCOMPARE(dialog->endButton()->text(), shownEnd);
        // Leaves out what opening the window and the dialog asked for, so that a save counted
        // below comes from the click.
        m_gateway->requests.clear();
        QTest::mouseClick(remove ? dialog->deleteButton() : dialog->saveButton(), Qt::LeftButton);
        // The deletion asks first. Its question is a second modal dialog over this one, so the
        // wait skips the appointment dialog.
        if (remove) {
            QDialog *question = nullptr;
            QTRY_VERIFY((question = qobject_cast<QDialog *>(QApplication::activeModalWidget())) && question != dialog);
            QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        }
        if (!saved) {
            QTRY_VERIFY(dialog->errorLabel()->isVisible());
            QCOMPARE(dialog->errorLabel()->text(),
                     QStringLiteral("Inserisci il titolo e una fine successiva all\u2019inizio."));
            // Nothing written (the window behind may read its company meanwhile, on being active again).
            QVERIFY2(m_gateway->count("POST /rest/v1/rpc/calendar_entry_save") == 0,
                     m_gateway->requests.join(", ").constData());
            // A refusal leaves the dialog open for correction, so the coroutine is still waiting.
            QVERIFY(!outcome->closed);
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
            QTRY_VERIFY(outcome->closed);
            // Cancelling gives false, unlike the back action, which gives no value at all.
            QCOMPARE(outcome->result, std::optional<bool>(false));
            QCOMPARE(count(QStringLiteral("public.calendar_entries where company_id = $1::uuid"), {a.id}), before);
            return;
        }
        QTRY_VERIFY(outcome->closed);
        QCOMPARE(outcome->result, std::optional<bool>(true));
        // A new appointment has no id known here, so the newest row of the company is read.
        const QString storedId = id.isEmpty()
                                     ? m_backend
                                           ->sql(QStringLiteral("select id::text as id from public.calendar_entries"
                                                                " where company_id = $1::uuid order by created_at"
                                                                " desc limit 1"),
                                                 {a.id})
                                           .first()
                                           .value("id")
                                           .toString()
                                     : id;
        const QJsonObject stored = entry(storedId).value("event").toObject();
        QCOMPARE(stored.value("start").toString(), sentStart);
        QCOMPARE(stored.value("end").toString(), sentEnd);
        // Saving and deleting use the same call and differ in this flag; the times are sent along
        // in both cases.
        QCOMPARE(stored.value("deleted").toBool(), remove);
        // For a new appointment `event` is empty and this reads as false, which matches the timed
        // event the dialog proposes.
        QCOMPARE(stored.value("allDay").toBool(), event.value("allDay").toBool());
    }

    // Saved over a copy that changed since it was read: the dialog stays open and says so; while
    // it saves, Escape does not close it.
    void staleSaveKeepsTheDialog()
    {
        const TestCompany &a = company(QStringLiteral("A"));
        openWindow(a.owner);
        const QJsonObject event = timedEvent(QStringLiteral("Riunione"));
        // Stored at revision 5, while the dialog below is given 4: the copy on screen is one
        // change behind.
        const QString id = addEntry(a.id, event, 5);
        const auto outcome = std::make_shared<DialogOutcome>();
        runEditor(outcome, m_window.get(), a.id, QJsonObject{{"id", id}, {"revision", 4}, {"event", event}});
        AppointmentDialog *dialog = topDialog<AppointmentDialog>();
        QVERIFY(dialog);
        // Holds the save so that the state in between can be looked at; otherwise the answer could
        // arrive before the checks.
        m_gateway->holdUntilReleased("POST", "/rest/v1/rpc/calendar_entry_save");
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(m_gateway->heldCount(), 1);
        QVERIFY(dialog->isSaving() && dialog->progress()->isVisible() && !dialog->titleField()->isEnabled());
        // Both ways to leave by keyboard are tried while the answer is open. Closing now would
        // lose the message about the refusal.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QTest::keyClick(dialog, Qt::Key_Left, Qt::AltModifier);
        QVERIFY(dialog->isVisible());
        m_gateway->release();
        QTRY_VERIFY(!dialog->isSaving());
        QCOMPARE(dialog->errorLabel()->text(),
                 QStringLiteral("Salvataggio non riuscito. L\u2019appuntamento potrebbe essere "
                                "stato modificato: chiudi e aggiorna l\u2019elenco."));
        QVERIFY(dialog->titleField()->isEnabled());
        QVERIFY(!outcome->closed);
        // Still 5, so the refused save wrote nothing.
        QCOMPARE(entry(id).value("revision").toInt(), 5);
        // Not saving: the back action closes it, with neither true nor false.
        QTest::keyClick(dialog, Qt::Key_Left, Qt::AltModifier);
        QTRY_VERIFY(outcome->closed);
        QVERIFY(!outcome->result);
    }

    // A stored date outside the picker's range opens the picker on its nearest end; a picked day
    // and time set the start with seconds 0, the end untouched.
    void pickerStartsInsideItsRange()
    {
        const TestCompany &a = company(QStringLiteral("A"));
        openWindow(a.owner);
        QJsonObject event = timedEvent(QStringLiteral("Archivio"));
        event.insert(QStringLiteral("start"), QStringLiteral("1850-06-01T08:00:00.000Z"));
        // The id belongs to no stored row. That does not matter, because this test never saves.
        auto *dialog =
            new AppointmentDialog(a.id, QJsonObject{{"id", "x"}, {"revision", 1}, {"event", event}}, m_window.get());
        // The dialog also has the window as its parent. It is destroyed here first, at the end of
        // the function, and a destroyed child leaves its parent's list, so it is not deleted
        // twice.
        const std::unique_ptr<AppointmentDialog> owned(dialog);
        dialog->show();
        // Kept to show at the end that choosing a start does not move the end along.
        const QDateTime end = dialog->end();
        dialog->pickStart();
        DatePickerDialog *picker = topDialog<DatePickerDialog>();
        QVERIFY(picker);
        // The stored day in 1850 lies before the range, so its first day is selected.
        QCOMPARE(picker->calendar()->selectedDate(), AppointmentDialog::kFirstDate);
        picker->calendar()->setSelectedDate(QDate(2026, 3, 12));
        picker->accept();
        QDialog *time = nullptr;
        // The time is asked for after the date. Both earlier dialogs are excluded, as either may
        // still be the active one while the time dialog is on its way.
        QTRY_VERIFY((time = qobject_cast<QDialog *>(QApplication::activeModalWidget())) && time != picker
                    && time != dialog);
        // Accepts the time as proposed; just the day is changed by this test.
        time->accept();
        // Polled because the start is set after the time dialog has closed, not within accept().
        QTRY_COMPARE(dialog->start().date(), QDate(2026, 3, 12));
        QCOMPARE(dialog->start().time().second(), 0);
        QCOMPARE(dialog->end(), end);
    }
};

// The class is declared in a .cpp with Q_OBJECT, so its generated meta-object code has to be
// included here, after the class.
MORVANE_TEST_MAIN(CalendarSharedTest)
#include "calendar_shared_test.moc"
