/*
 * Drives the calendar page against a test backend and checks what leaves it: the bytes of the .ics
 * file, the link given to the URL launcher and the printed table. initTestCase connects the client
 * and puts fakes for clock, file selector, launcher and printing into Platform. Each test then
 * calls openPage, which seeds the company on first use, signs in as its owner and builds a new
 * window. Tests act through menu entries or the page's public methods and read the outcome from
 * the fakes or from the visible message. The seeded rows are shared by the whole run, so a test
 * must not change them; cleanup resets the window and the fakes in between.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_printing.h"
#include "support/fake_url_launcher.h"
#include "support/rome_time_zone.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/calendar/calendar_page.h"
#include "pdf/section_print_table.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"

#include <QJsonDocument>
#include <QMenu>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <ctime>
#include <memory>

namespace {

// The save dialog confirms a path and the write fails, as a full disk or a folder without rights.
class FailingFileSelector final : public FileSelector
{
public:
    // Only saveFile matters to failedWrite; the other overrides just answer with nothing chosen.
    QCoro::Task<std::optional<QString>> openFile(QString, QStringList) override { co_return std::nullopt; }
    QCoro::Task<QStringList> openFiles(QString, QStringList) override { co_return QStringList(); }
    QCoro::Task<std::optional<QString>> saveFile(QString, QString, QByteArray, Access) override
    {
        throw AppException(QStringLiteral("Disco pieno"));
        // Unreachable, yet the co_return is what makes this function a coroutine. The exception is
        // therefore stored in the task and reaches the caller when it awaits; without this line it
        // would be thrown by the call itself.
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> directory(QString) override { co_return std::nullopt; }
};

// A file's events, each its properties by name with their unfolded, still escaped values.
QList<QMap<QString, QString>> eventsOf(const QByteArray &bytes)
{
    // Unfolding must come before the split: a long value continues after CR LF and a blank, so
    // "SUMMARY:ab", CR LF, " c" has to become "SUMMARY:abc" before lines are told apart.
    const QString text = QString::fromUtf8(bytes).replace(QLatin1String("\r\n "), QString());
    QList<QMap<QString, QString>> events;
    // The file ends with CR LF, which would otherwise leave an empty last part.
    for (const QString &line : text.split(QLatin1String("\r\n"), Qt::SkipEmptyParts)) {
        // Header lines are dropped because no event is open yet. The key is all that precedes the
        // first colon, parameters included, so an all-day start is found under
        // "DTSTART;VALUE=DATE"; later colons stay in the value. A name repeated within one event
        // would keep just its last value.
        if (line == QLatin1String("BEGIN:VEVENT"))
            events.append(QMap<QString, QString>());
        else if (!events.isEmpty() && line != QLatin1String("END:VEVENT") && line != QLatin1String("END:VCALENDAR"))
            events.last().insert(line.section(QLatin1Char(':'), 0, 0), line.section(QLatin1Char(':'), 1));
    }
    return events;
}

// An event without SUMMARY adds an empty string, so the list keeps the number and order of the
// events.
QStringList summaries(const QList<QMap<QString, QString>> &events)
{
    QStringList found;
    for (const auto &event : events)
        found.append(event.value(QStringLiteral("SUMMARY")));
    return found;
}

// Today in these tests: Monday 5 January 2026, 10:00 in Rome.
const QDate kExportToday(2026, 1, 5);

} // namespace

// What the calendar hands outside: its period or one intervention as a calendar file, an
// intervention as the provider's event-template link, the period as a printed table.
class CalendarExportTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test's static hook for work that must precede the application object. The expected local
    // times, such as 09:00 for a row stored as 08:00Z, depend on this zone.
    static void initMain() { useRomeTimeZone(); }

private:
    // Built in initTestCase rather than here, so that an exception from its constructor can be
    // reported as a test failure.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    FakeFileSelector m_files;
    FakeUrlLauncher m_launcher;
    FakePrinting m_printing;
    std::unique_ptr<QWidget> m_window;
    // Null outside a test that has opened a page; snack() then answers with an empty string.
    MessageHost *m_messages = nullptr;
    // Filled by the first company() call and kept across tests; cleanup leaves it alone.
    std::optional<TestCompany> m_company;

    // The event travels as compact JSON text in a bound parameter and is cast to jsonb by the
    // database, so titles need no quoting in the SQL.
    void addAppointment(const QString &companyId, const QJsonObject &event)
    {
        m_backend->sql(QStringLiteral("insert into public.calendar_entries (company_id, source, event)"
                                      " values ($1::uuid, 'appointment', $2::jsonb)"),
                       {companyId, QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact))});
    }

    // The time decides the state: an empty `at` gives status 'awaiting_schedule' and, through
    // nullif, a null scheduled_at; any other value gives 'scheduled' and is cast to a timestamp.
    // The minutes are stored in both cases.
    void addIntervention(const QString &companyId, const QString &customerId, const QString &at, int minutes,
                         const QString &description)
    {
        m_backend->sql(QStringLiteral("insert into public.interventions (company_id, customer_id, status,"
                                      " request_received_at, scheduled_at, scheduled_duration_minutes, description)"
                                      " values ($1::uuid, $2::uuid, case when $3 = '' then 'awaiting_schedule'"
                                      " else 'scheduled' end, now(), nullif($3, '')::timestamptz, $4::int, $5)"),
                       {companyId, customerId, at, QString::number(minutes), description});
    }

    // The week of Monday 5 January 2026: an intervention at 09:00 for an hour, one planned for
    // 0 minutes, a survey, an all-day appointment and one over the night of the 9th; the next
    // week only another 0-minute intervention; one intervention still to schedule; over the
    // night into February one appointment.
    const TestCompany &company()
    {
        // Seeds once per run. Inserting again for a second test would double the rows, and checks
        // such as the four exported events would fail.
        if (m_company)
            return *m_company;
        m_company = m_backend->createCompany();
        const TestCompany &company = *m_company;
        // The new row's id comes back as text, ready to be bound again as the customer of the four
        // interventions below.
        const QString rossi =
            m_backend
                ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, address)"
                                     " values ($1::uuid, 'company', 'Rossi & Figli', 'Via Roma 1, Torino')"
                                     " returning id::text as id"),
                      {company.id})
                .first()
                .value("id")
                .toString();
        // January in Rome is one hour ahead of UTC, so 08:00Z is the 09:00 seen on the page, and
        // 60 minutes end it at 09:00Z.
        addIntervention(company.id, rossi, QStringLiteral("2026-01-05T08:00:00Z"), 60, QStringLiteral("Sirena guasta"));
        // With 0 minutes the end equals the start. The export leaves such an entry out and counts
        // it, while the printed table still lists it as 09:00 to 09:00.
        addIntervention(company.id, rossi, QStringLiteral("2026-01-06T08:00:00Z"), 0, QStringLiteral("Senza durata"));
        // The only entry between 12 and 18 January, so that week has something to show but nothing
        // to write to a file.
        addIntervention(company.id, rossi, QStringLiteral("2026-01-13T08:00:00Z"), 0, QStringLiteral("Senza durata"));
        // No time at all: it belongs to no week, and providerLink uses it as the intervention that
        // yields no link.
        addIntervention(company.id, rossi, QString(), 60, QStringLiteral("Da fissare"));
        // No duration is given for the survey; the printed table expects one hour, 11:00 to 12:00
        // in Rome for 10:00Z. The comma in the request is there to be escaped in the file.
        m_backend->sql(
            QStringLiteral("insert into public.site_surveys (company_id, company_name, contact_name,"
                           " scheduled_at, status, created_by, request, address, city)"
                           " values ($1::uuid, 'Bianchi Casa', 'Bianchi', '2026-01-07T10:00:00Z', 'scheduled',"
                           " $2::uuid, 'Allarme, secondo piano', 'Via Po 2', 'Torino')"),
            {company.id, company.owner.user.id});
        // The end date is exclusive: from the 8th to the 9th is the single day 8 January, and the
        // table prints that date alone.
        addAppointment(company.id, {{"title", "Fiera"},
                                    {"start", "2026-01-08"},
                                    {"end", "2026-01-09"},
                                    {"allDay", true},
                                    {"description", "Stand 4"},
                                    {"location", "Lingotto"},
                                    {"deleted", false}});
        // Written by another program: no description or location.
        addAppointment(company.id, {{"title", "Turno notte"},
                                    {"start", "2026-01-09T20:00:00.000Z"},
                                    {"end", "2026-01-10T08:00:00.000Z"},
                                    {"allDay", false},
                                    {"deleted", false}});
        // From 21:00 on 31 January to 09:00 on 1 February in Rome: it overlaps February without
        // starting in it, which periodsWithoutAFile relies on.
        addAppointment(company.id, {{"title", "Inventario"},
                                    {"start", "2026-01-31T20:00:00.000Z"},
                                    {"end", "2026-02-01T08:00:00.000Z"},
                                    {"allDay", false},
                                    {"deleted", false}});
        return company;
    }

    // Returns null when the registry gives no calendar page, so callers check the pointer first.
    // The data and the sign-in come before the page is created, since its loading needs both.
    CalendarPage *openPage()
    {
        const TestCompany &shown = company();
        m_backend->signIn(BackendClient::instance(), shown.owner.user.email, shown.owner.user.password);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1500, 900);
        m_window->show();
        auto *page = qobject_cast<CalendarPage *>(
            SectionRegistry::instance().create(QStringLiteral("calendar"), Company(shown.id, shown.name, "owner")));
        if (!page)
            return nullptr;
        navigator->setFirstPage(page);
        // On timeout the macro leaves its function with a plain return, which a function returning
        // a pointer cannot contain. Inside the lambda it ends only the wait: the failure is
        // recorded and the page is still returned.
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown() && page->isVisible(), 20000);
        }();
        return page;
    }

    // The first visible message, or an empty string when there is none, so a test can also check
    // that nothing was reported.
    QString snack() const { return m_messages ? m_messages->visibleTexts().value(0) : QString(); }

    // Runs the page menu's entry as the toolbar does.
    static void choose(CalendarPage *page, const QString &label)
    {
        // Entries are matched by their visible label, and one without an action is passed over. If
        // none fits, QFAIL records the failure but returns only from choose, so the caller goes on
        // to its next check.
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            if (entry.label == label && entry.onSelected) {
                // The entry's task is awaited, which lets callers look at the fakes right after
                // choose.
                awaitTask(entry.onSelected());
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no menu entry ") + label));
    }

    // Searches by description because the ids are assigned by the database. The first match wins,
    // which matters for "Senza durata", used by two rows. Null means not found, and callers verify
    // that before dereferencing.
    static const Intervention *intervention(CalendarPage *page, const QString &description)
    {
        for (const Intervention &item : page->schedule().interventions())
            if (item.description() == description)
                return &item;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // A backend that cannot start becomes a failure with its own text instead of an exception
        // leaving the slot. Qt Test runs no test function once initTestCase has failed.
        try {
            m_backend = std::make_unique<TestBackend>();
            // The client is one shared instance, so it must know the test backend's address and
            // key before openPage signs in through it.
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // 09:00 UTC is 10:00 in Rome. The date makes 5 to 11 January the week each new page opens
        // on, and the period steps in the tests count from there.
        m_clock = std::make_unique<FakeClock>(QDateTime(kExportToday, QTime(9, 0), Qt::UTC));
        Platform::setClock(m_clock.get());
        Platform::setFileSelector(&m_files);
        Platform::setUrlLauncher(&m_launcher);
        Platform::setPrinting(&m_printing);
        MorvaneTheme::light().applyToApplication();
    }

    // The fakes are members of this object, so Platform has to let go of them before they are
    // destroyed.
    void cleanupTestCase()
    {
        Platform::setClock(nullptr);
        Platform::setFileSelector(nullptr);
        Platform::setUrlLauncher(nullptr);
        Platform::setPrinting(nullptr);
    }

    // Qt Test runs this after each test function and each data row, even when a check has failed
    // and the test returned early.
    void cleanup()
    {
        // Cleared before the window goes, so snack() cannot reach a host whose window is gone.
        m_messages = nullptr;
        m_window.reset();
        m_files.calls.clear();
        m_files.saved.clear();
        m_files.saveAnswers.clear();
        m_launcher.launched.clear();
        // providerLink sets this to false to make the launcher refuse.
        m_launcher.opens = true;
        m_printing.jobs.clear();
        // failedWrite points Platform at a selector on its own stack, which no longer exists here;
        // the shared one must be back before the next test.
        Platform::setFileSelector(&m_files);
    }

    // The week's entries in their order, each kind with its own identifier and texts; the
    // 0-minute intervention is left out and counted, the others are saved.
    void exportThePeriod()
    {
        CalendarPage *page = openPage();
        QVERIFY(page);
        // One answer for the one save dialog this export should open.
        m_files.saveAnswers = {QStringLiteral("/tmp/chosen.ics")};
        choose(page, QStringLiteral("Esporta file calendario (.ics)"));
        QCOMPARE(m_files.calls.size(), 1);
        QCOMPARE(m_files.calls.first().title, QStringLiteral("Esporta appuntamenti del periodo (.ics)"));
        QCOMPARE(m_files.calls.first().suggestedName, QStringLiteral("Morvane_calendario.ics"));
        QVERIFY(m_files.calls.first().extensions.isEmpty());
        QCOMPARE(m_files.saved.size(), 1);
        const QByteArray bytes = m_files.saved.first().bytes;
        QVERIFY(bytes.startsWith("BEGIN:VCALENDAR\r\n")); // no byte-order mark
        const auto events = eventsOf(bytes);
        // The order follows the start: 5, 7, 8 and 9 January. The intervention of the 6th is the
        // missing one.
        QCOMPARE(summaries(events), (QStringList{"Morvane - Rossi & Figli", "Morvane - Sopralluogo - Bianchi Casa",
                                                 "Fiera", "Turno notte"}));
        const Intervention *planned = intervention(page, QStringLiteral("Sirena guasta"));
        QVERIFY(planned);
        // The UID is derived from the row's id, so exporting the same intervention again gives the
        // same UID.
        QCOMPARE(events.at(0).value("UID"), planned->id() + "@morvane");
        QCOMPARE(events.at(0).value("DTSTART"), QStringLiteral("20260105T080000Z"));
        QCOMPARE(events.at(0).value("DTEND"), QStringLiteral("20260105T090000Z"));
        // eventsOf does not undo escaping, so the comma still has its backslash.
        QCOMPARE(events.at(0).value("LOCATION"), QStringLiteral("Via Roma 1\\, Torino"));
        QVERIFY(events.at(1).value("UID").startsWith("survey-"));
        QCOMPARE(events.at(1).value("DESCRIPTION"), QStringLiteral("Allarme\\, secondo piano"));
        // Address and city are joined with a comma and a blank first, and the joined text is then
        // escaped.
        QCOMPARE(events.at(1).value("LOCATION"), QStringLiteral("Via Po 2\\, Torino"));
        // The parameter is part of the key here; a lookup of plain "DTSTART" would find nothing
        // for an all-day event.
        QCOMPARE(events.at(2).value("DTSTART;VALUE=DATE"), QStringLiteral("20260108"));
        QCOMPARE(events.at(2).value("DTEND;VALUE=DATE"), QStringLiteral("20260109"));
        QCOMPARE(events.at(2).value("DESCRIPTION"), QStringLiteral("Stand 4"));
        // QMap::value also gives an empty string for a missing key, so contains() is needed to
        // tell a property written empty from one left out.
        QVERIFY(events.at(3).contains("DESCRIPTION") && events.at(3).value("DESCRIPTION").isEmpty());
        QVERIFY(events.at(3).contains("LOCATION") && events.at(3).value("LOCATION").isEmpty());
        // Counts the 0-minute intervention of the 6th only; the one of the 13th lies outside the
        // period.
        QCOMPARE(snack(), QStringLiteral("Eventi senza durata esclusi dall\u2019esportazione: 1."));
    }

    // From the tile's "Calendario esterno" menu: an intervention still to schedule exports the
    // whole period; a scheduled one is exported alone.
    void exportOneIntervention()
    {
        CalendarPage *page = openPage();
        QVERIFY(page);
        auto *external = page->findChild<QToolButton *>(QStringLiteral("calendarExternal"));
        QVERIFY(external && external->menu());
        QAction *file = external->menu()->findChild<QAction *>(QStringLiteral("apple"));
        QVERIFY(file);
        // One answer for each of the two saves, in order.
        m_files.saveAnswers = {QStringLiteral("/tmp/a.ics"), QStringLiteral("/tmp/b.ics")};
        // trigger() returns no task to await, so the list of saved files is polled until the
        // export has finished.
        file->trigger();
        QTRY_COMPARE(m_files.saved.size(), 1);
        // Four events, as many as the export of the whole week gives.
        QCOMPARE(eventsOf(m_files.saved.first().bytes).size(), 4);

        const Intervention *planned = intervention(page, QStringLiteral("Sirena guasta"));
        QVERIFY(planned);
        page->showNextPeriod(); // the period plays no part
        awaitTask(page->exportCalendar(*planned));
        QCOMPARE(m_files.saved.size(), 2);
        QCOMPARE(summaries(eventsOf(m_files.saved.at(1).bytes)), QStringList{"Morvane - Rossi & Figli"});
    }

    // The month holds an entry that starts the evening before it; a week with nothing, or only
    // with entries without duration, opens no dialog.
    void periodsWithoutAFile()
    {
        CalendarPage *page = openPage();
        QVERIFY(page);
        // The page starts in January, so a single step forward shows February.
        page->setView(CalendarView::Month);
        page->showNextPeriod(); // February
        m_files.saveAnswers = {QStringLiteral("/tmp/february.ics")};
        awaitTask(page->exportCalendar());
        // Entries are chosen by overlap with the period, not by their start. value(0) gives an
        // empty file if nothing was saved, so the comparison fails instead of reading past the
        // list.
        QCOMPARE(summaries(eventsOf(m_files.saved.value(0).bytes)), QStringList{"Inventario"});

        page->setView(CalendarView::Week);
        // Leaves February for the week of 5 January, from which the next two steps are counted.
        page->showToday();
        page->showNextPeriod(); // 12 January: one 0-minute intervention
        awaitTask(page->exportCalendar());
        // Still the one dialog of the February export: the page found nothing to write before
        // asking for a path.
        QCOMPARE(m_files.calls.size(), 1);
        QCOMPARE(snack(), QStringLiteral("Eventi senza durata esclusi dall\u2019esportazione: 1."));
        // snack() reads the first visible message, so the old one must go before the next check.
        m_messages->removeAll();

        page->showNextPeriod(); // 19 January: nothing
        awaitTask(page->exportCalendar());
        QCOMPARE(m_files.calls.size(), 1);
        QCOMPARE(snack(), QStringLiteral("Nessun appuntamento nel periodo selezionato."));
    }

    // The exception thrown while saving does not leave the export: the page shows its own prefix
    // followed by the exception's text.
    void failedWrite()
    {
        CalendarPage *page = openPage();
        QVERIFY(page);
        FailingFileSelector failing;
        Platform::setFileSelector(&failing);
        awaitTask(page->exportCalendar());
        QCOMPARE(snack(), QStringLiteral("Errore esportazione calendario: Disco pieno"));
    }

    // Keys in their order, form-encoded: "&" and blanks in the title cannot break the query.
    void providerLink()
    {
        CalendarPage *page = openPage();
        QVERIFY(page);
        const Intervention *planned = intervention(page, QStringLiteral("Sirena guasta"));
        QVERIFY(planned);
        auto *external = page->findChild<QToolButton *>(QStringLiteral("calendarExternal"));
        QVERIFY(external && external->menu() && external->menu()->findChild<QAction *>(QStringLiteral("google")));

        awaitTask(page->addToGoogleCalendar(*planned));
        QCOMPARE(m_launcher.launched.size(), 1);
        const QUrl url = m_launcher.launched.first();
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/calendar/render"));
        // Compared in encoded form, since decoding would hide the difference between a separating
        // "&" and one inside a value. "Rossi & Figli" becomes "Rossi+%26+Figli", the slash between
        // the two dates "%2F" and the comma in the address "%2C".
        QCOMPARE(
            url.query(QUrl::FullyEncoded),
            QStringLiteral("action=TEMPLATE&text=Morvane+-+Rossi+%26+Figli&dates=20260105T080000Z%2F20260105T090000Z"
                           "&details=Sirena+guasta&location=Via+Roma+1%2C+Torino"));

        const Intervention *unscheduled = intervention(page, QStringLiteral("Da fissare"));
        QVERIFY(unscheduled);
        awaitTask(page->addToGoogleCalendar(*unscheduled));
        // Without a planned time nothing is launched: the count stays at the one link opened
        // above, and no message appears.
        QCOMPARE(m_launcher.launched.size(), 1);
        QVERIFY(snack().isEmpty());

        // The launcher now reports that it could not open the link, which the page has to pass on
        // to the user.
        m_launcher.opens = false;
        awaitTask(page->addToGoogleCalendar(*planned));
        QCOMPARE(snack(), QStringLiteral("Impossibile aprire Google Calendar."));

        // The provider's origin is a setting.
        qputenv("MORVANE_CALENDAR_TEMPLATE_URL", "https://calendario.example.test/base/");
        // The guard unsets the variable even if the check below returns early; otherwise it would
        // stay set for the tests that follow.
        const auto restore = qScopeGuard([] { qunsetenv("MORVANE_CALENDAR_TEMPLATE_URL"); });
        // The setting is read when the link is built, as the links above had no "/base" in their
        // path. Its trailing slash is not doubled before "calendar/render".
        QVERIFY(CalendarPage::providerLink(*planned)->toString().startsWith(
            QStringLiteral("https://calendario.example.test/base/calendar/render?action=TEMPLATE&")));
    }

    // The period's rows with the view's filters; an entry over two days names its first date
    // twice; the note tells the period, whatever the rows.
    void printTable_data()
    {
        // Weeks to step forward from that of 5 January.
        QTest::addColumn<int>("weeksOn");
        QTest::addColumn<bool>("surveys");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("note");
        // Times are local. The 0-minute intervention stays in, unlike in the calendar file, while
        // the entries of 13 and 31 January and the unscheduled intervention are absent.
        const QList<QStringList> week{
            {"05/01/2026 09:00 \u2013 10:00", "Intervento", "Rossi & Figli"},
            {"06/01/2026 09:00 \u2013 09:00", "Intervento", "Rossi & Figli"},
            {"07/01/2026 11:00 \u2013 12:00", "Sopralluogo", "Bianchi Casa"},
            {"08/01/2026 - Giornata intera", "Appuntamento", "Fiera"},
            {"09/01/2026 09/01/2026 21:00 \u2013 10/01/2026 09:00", "Appuntamento", "Turno notte"}};
        QTest::newRow("week") << 0 << true << week << "Periodo: 05/01/2026 - 11/01/2026. Filtri della vista applicati.";
        QList<QStringList> withoutSurveys = week;
        // Index 2 is the survey of 7 January; the remaining rows keep their order.
        withoutSurveys.removeAt(2);
        QTest::newRow("surveys off") << 0 << false << withoutSurveys
                                     << "Periodo: 05/01/2026 - 11/01/2026. Filtri della vista applicati.";
        // Two steps from 5 January give the week of the 19th, which holds no entry.
        QTest::newRow("empty week") << 2 << true << QList<QStringList>()
                                    << "Periodo: 19/01/2026 - 25/01/2026. Filtri della vista applicati.";
    }

    void printTable()
    {
        QFETCH(int, weeksOn);
        QFETCH(bool, surveys);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, note);
        CalendarPage *page = openPage();
        QVERIFY(page);
        // Each data row opens a new page, so the steps start from the current week every time.
        for (int i = 0; i < weeksOn; ++i)
            page->showNextPeriod();
        page->setShowSurveys(surveys);
        const SectionPrintTable table = page->printTable();
        QCOMPARE(table.columns(), (QStringList{"Data e orario", "Tipo", "Cliente / appuntamento"}));
        // One width for each of the three columns, in the same order.
        QCOMPARE(table.widths(), (std::optional<QList<double>>(QList<double>{2.5, 1.4, 4.0})));
        QCOMPARE(table.rows(), rows);
        QCOMPARE(table.subtitle(), std::optional<QString>(note));
        QVERIFY(!table.title());
    }

    // The menu's entry reaches the print dialog with the calendar's document.
    void printFromTheMenu()
    {
        CalendarPage *page = openPage();
        QVERIFY(page);
        choose(page, QStringLiteral("Stampa / Esporta PDF"));
        QCOMPARE(m_printing.jobs.size(), 1);
        QVERIFY(m_printing.jobs.first().name.startsWith(QStringLiteral("Calendario")));
        // PDF files begin with these bytes; this shows that a document was rendered, not what is
        // on it.
        QVERIFY(m_printing.jobs.first().pdf.startsWith("%PDF"));
    }
};

// The class has Q_OBJECT in a .cpp, so moc's output is included after it, where the full class is
// known.
MORVANE_TEST_MAIN(CalendarExportTest)
#include "calendar_export_test.moc"
