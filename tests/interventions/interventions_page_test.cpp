/*
 * Drives the interventions page through real widgets and a real local backend, with fakes standing
 * in for the clock, preferences, URL launcher and printing. A backend test seeds a new company and
 * its rows through SQL, then signs in and opens the page in a new window, waiting for the first
 * read before the checks begin. Checks go to the page's own accessors, to its widgets, and to what
 * the fakes or the database recorded. Backend and fakes are shared by the whole run, so cleanup()
 * drops the window and resets the fakes' records between tests. Editor and target dialogs are
 * replaced by coroutines that note the call and return at once.
 */
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_printing.h"
#include "support/fake_url_launcher.h"
#include "support/ids_of.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "main/section_printing.h"
#include "models/company/company.h"
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_filter.h"
#include "models/interventions/intervention_time.h"
#include "pages/interventions/interventions_page.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/interventions/intervention_service.h"
#include "utils/app_exception.h"
#include "theme/morvane_theme.h"
#include "utils/web_map_link.h"
#include "widgets/interventions/intervention_map_action.h"
#include "widgets/interventions/interventions_calendar.h"
#include "widgets/lists/card_list_area.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTimeZone>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds an intervention in memory, without the backend, for tests that need the model alone. The
// customer defaults to "Cliente", so a caller that wants none has to pass std::nullopt explicitly.
// The request time is a fixed UTC instant and does not depend on the day the test runs.
Intervention intervention(const QString &id, const QString &status, std::optional<QDateTime> scheduledAt = {},
                          std::optional<QString> customer = QStringLiteral("Cliente"),
                          std::optional<QString> system = {}, const QString &description = QStringLiteral("Guasto"))
{
    Intervention::Fields fields;
    fields.id = id;
    fields.companyId = QStringLiteral("c");
    fields.customerId = QStringLiteral("k");
    fields.status = status;
    fields.requestReceivedAt = QDateTime(QDate(2025, 1, 1), QTime(8, 0), Qt::UTC);
    fields.scheduledAt = std::move(scheduledAt);
    fields.customerName = std::move(customer);
    fields.systemName = std::move(system);
    fields.description = description;
    return Intervention(fields);
}

// For comparisons where the order does not matter. Duplicate ids collapse in a set, so a row
// listed twice would go unnoticed here; checks on order or count use idsOf() or size() instead.
QSet<QString> setOf(const QList<Intervention> &interventions)
{
    const QStringList ids = idsOf(interventions);
    return QSet<QString>(ids.cbegin(), ids.cend());
}

// Keeps the entries' order, so a comparison with a literal list checks the sequence of the menu as
// well as its content.
QStringList actionLabels(const QList<InterventionsPage::ActionEntry> &entries)
{
    QStringList labels;
    for (const InterventionsPage::ActionEntry &entry : entries)
        labels.append(entry.label);
    return labels;
}

} // namespace

// The interventions page as a widget on the offscreen platform against the local backend, its
// directions button and its agenda; local time is Europe/Rome (set in main).
class InterventionsPageTest : public QObject
{
    Q_OBJECT

public:
    // Local days of the agenda and the counters are Rome's.
    static void initMain()
    {
        // Both variables have to be set before the application object exists, because Qt chooses
        // its platform plugin while that object is built. Rome is one hour ahead of UTC in winter
        // and two in summer; the day boundaries checked in agenda() rest on this.
        qputenv("TZ", "Europe/Rome");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private:
    // Created once in initTestCase() and kept for the whole run. Rows of earlier tests stay in the
    // database, and tests keep apart because fixture() makes a new company each time.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    FakePreferences m_preferences;
    FakeUrlLauncher m_launcher;
    FakePrinting m_printing;
    // Owns the widget tree. m_navigator and m_messages below are plain pointers into the current
    // window's setup; openWindow() sets them again each time, and they must not be used between
    // cleanup() and the next openWindow().
    std::unique_ptr<QWidget> m_window;
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    struct Fixture
    {
        // The owner, administrator and technician used for signing in come from here, and its id
        // ties the seeded rows together.
        TestCompany company;
        QString customerId;  // "Rossi & Figli S.r.l.", with an e-mail
        QString customerEmail;
        QString bareCustomerId; // "Bianchi", without an e-mail
    };

    // The query has to return at least one row and name its column "v": first() on an empty list
    // is not allowed, and another column name would yield an empty string. This is why the inserts
    // end in "returning id::text as v".
    QString scalar(const QString &query, const QStringList &params)
    {
        return m_backend->sql(query, params).first().value("v").toString();
    }

    // Seeds what the backend tests share. The e-mail address is unique per call because
    // sendReport() later counts the mails sent to it, and a fixed address would also match mails
    // from earlier runs.
    Fixture fixture()
    {
        // The two customer ids start empty and are filled by the inserts below, which need the
        // company's id first.
        Fixture f{m_backend->createCompany(), {}, TestBackend::uniqueEmail(QStringLiteral("rossi")), {}};
        f.customerId = scalar(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                                             " email, address) values ($1::uuid, 'company', 'Rossi & Figli S.r.l.',"
                                             " $2, 'Via Roma 1, Città') returning id::text as v"),
                              {f.company.id, f.customerEmail});
        // No e-mail and no address on purpose: sendReport() needs a customer that cannot be
        // mailed, and switchedCardsActOnTheirNewRow() one that cannot be navigated to.
        f.bareCustomerId = scalar(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                                 " values ($1::uuid, 'company', 'Bianchi') returning id::text as v"),
                                  {f.company.id});
        // Both the technician and the administrator go out on interventions.
        m_backend->sql(QStringLiteral("update public.company_members set is_technician = true, first_name = 'Tino'"
                                      " where company_id = $1::uuid and user_id in ($2::uuid, $3::uuid)"),
                       {f.company.id, f.company.technician.user.id, f.company.admin.user.id});
        return f;
    }

    // Empty texts are null; a closed one is validated.
    QString add(const Fixture &f, const QString &status, const QString &scheduledAt = {},
                const QString &technician = {}, const QString &description = QStringLiteral("Sirena"),
                const QString &customerId = {})
    {
        // nullif turns an empty technician or time into SQL null before the cast, since '' is
        // neither a valid uuid nor a valid timestamp. The two case expressions fill the timestamps
        // from the status: "awaiting_validation" gets a completion time only, "closed" gets
        // completion and validation, and "scheduled" gets neither.
        return scalar(
            QStringLiteral("insert into public.interventions (company_id, customer_id, status, technician_user_id,"
                           " request_received_at, scheduled_at, description, technician_completed_at, validated_at)"
                           " values ($1::uuid, $2::uuid, $3, nullif($4, '')::uuid, '2025-03-01T08:00:00Z',"
                           " nullif($5, '')::timestamptz, $6,"
                           " case when $3 in ('awaiting_validation', 'closed') then now() end,"
                           " case when $3 = 'closed' then now() end) returning id::text as v"),
            {f.company.id, customerId.isEmpty() ? f.customerId : customerId, status, technician, scheduledAt,
             description});
    }

    // The technician may see interventions but not change them.
    void viewOnly(const Fixture &f, bool view = true)
    {
        // An upsert, so it works whether or not the technician already has a permissions row, and
        // can be called again in the same test to change the view right. oneTimeOpenings() does
        // so: first view without edit, then neither.
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_interventions, can_edit_interventions) values ($1::uuid, $2::uuid,"
                                      " $3::boolean, false) on conflict (company_id, user_id) do update set"
                                      " can_view_interventions = $3::boolean, can_edit_interventions = false"),
                       {f.company.id, f.company.technician.user.id, view ? "true" : "false"});
    }

    // Replaces the window of an earlier call, which destroys that window's page too. A test that
    // opens several pages must therefore take the new page pointer each time.
    void openWindow(int width)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        // The fake clock keeps a snack bar's time from running out, so a message can be read
        // without racing its timeout. It also means a message stays until it is hidden or the
        // window goes.
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
    }

    // The page as the catalogue makes it for `request`; the dialogs' seams are set before its
    // first read lands.
    InterventionsPage *open(const Fixture &f, const TestMember &member, SectionRequest request = {},
                            int width = 1100, InterventionsPage::EditorOpener editor = {},
                            InterventionsPage::TargetChooser chooser = {})
    {
        // Signing in comes first because the page reads through the shared client, and what it may
        // see depends on who is signed in.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        openWindow(width);
        auto *page = qobject_cast<InterventionsPage *>(SectionRegistry::instance().create(
            QStringLiteral("interventions"), Company(f.company.id, f.company.name, member.role), request));
        // Null if the registry's widget is not an InterventionsPage, so callers check the pointer
        // before using it.
        if (!page)
            return nullptr;
        // Set only when the caller passes one; otherwise the page keeps its own dialogs.
        if (editor)
            page->setEditorOpener(std::move(editor));
        if (chooser)
            page->setTargetChooser(std::move(chooser));
        m_navigator->setFirstPage(page);
        // Loaded, and its body shown unless the read was refused.
        [&] {
            // QTRY_VERIFY contains a bare "return;", which does not compile in a function
            // returning a pointer, hence the lambda around it. A timeout marks the test as failed
            // but leaves only the lambda, so open() still returns the page. An error counts as
            // loaded, which lets tests open a page whose read is refused.
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && (page->error() || page->gate()->isBodyShown()), 15000);
        }();
        return page;
    }

    // Gives the first visible message, or an empty string for none. An older message that is still
    // showing would hide a newer one from the check, so tests that expect two messages hide the
    // first.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // Looks the entry up by its label at the moment of the call and returns a copy. Tests wrap it
    // in QTRY_VERIFY because the toolbar takes over a new state a little after the page does.
    static std::optional<UnifiedSectionActions::Entry> entry(InterventionsPage *page, const QString &label)
    {
        for (const UnifiedSectionActions::Entry &each : page->toolbar()->entries())
            if (each.label == label)
                return each;
        return std::nullopt;
    }

    // Returns a copy taken from the page's current list. After a reload it has to be called again
    // to see new values, as sendReport() does while waiting for the sent date. A missing id
    // throws, since there is no empty intervention to return.
    static Intervention find(InterventionsPage *page, const QString &id)
    {
        for (const Intervention &each : page->interventions())
            if (each.id() == id)
                return each;
        throw std::runtime_error("not listed");
    }

    // Opens the editor by recording what it was given and answering `saved`.
    struct EditorCalls
    {
        // In the order of the calls, so first() is the earliest opening and last() the latest.
        QList<InterventionDialog::Inputs> inputs;
    };
    // The calls are held by a shared pointer because the page keeps the opener while the test goes
    // on reading the list. The coroutine awaits nothing, so the inputs are recorded as soon as the
    // page calls it. The default answer, false, means that nothing was saved.
    static InterventionsPage::EditorOpener recorder(std::shared_ptr<EditorCalls> calls, bool saved = false)
    {
        return [calls, saved](InterventionDialog::Inputs inputs, QWidget *) -> QCoro::Task<bool> {
            calls->inputs.append(std::move(inputs));
            co_return saved;
        };
    }

private slots:
    void initTestCase()
    {
        // Starting the backend or the client can throw. Catching it here reports the reason as a
        // test failure, and a failed initTestCase() keeps the test functions from running.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Platform is handed the addresses of members of this object, which is why
        // cleanupTestCase() sets them back to null before the object goes.
        Platform::setPreferences(&m_preferences);
        Platform::setUrlLauncher(&m_launcher);
        Platform::setPrinting(&m_printing);
        installSectionListPrinter();
    }

    void cleanupTestCase()
    {
        Platform::setPreferences(nullptr);
        Platform::setUrlLauncher(nullptr);
        Platform::setPrinting(nullptr);
    }

    // Runs after every test function and every data row. The window goes first, so that no widget
    // is left to use the fakes while they are reset. "opens" is set back to true because
    // directionsLink() turns it off to provoke a failed launch.
    void cleanup()
    {
        m_window.reset();
        m_launcher.launched.clear();
        m_launcher.opens = true;
        m_printing.jobs.clear();
    }

    // The rows go down the order of preference: customer, then system, then description. The first
    // row has both names and expects "rossi spa", so the customer wins over "Allarme". A null
    // QString stands for a missing value, as a column cannot hold an optional as simply.
    void sortKey_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("key");
        QTest::newRow("customer name, lower case") << "Rossi SpA" << "Allarme" << "rossi spa";
        QTest::newRow("system name without customer") << QString() << "Allarme Casa" << "allarme casa";
        QTest::newRow("description without both") << QString() << QString() << "guasto";
    }

    void sortKey()
    {
        QFETCH(QString, customer);
        QFETCH(QString, system);
        QFETCH(QString, key);
        // isNull() and not isEmpty(): a null string becomes std::nullopt, whereas an empty one
        // would be passed on as a name that is present but blank.
        const Intervention each = intervention(QStringLiteral("a"), QStringLiteral("scheduled"), std::nullopt,
                                               customer.isNull() ? std::nullopt : std::optional(customer),
                                               system.isNull() ? std::nullopt : std::optional(system));
        QCOMPARE(InterventionFilter::sortKey(each), key);
    }

    // The expected queries are form encoded: a space becomes "+", a comma "%2C", a slash "%2F",
    // and "à" its two UTF-8 bytes "%C3%A0". The second row also shows trimming, since the spaces
    // around " Corso Francia 3/b " do not reach the link.
    void directionsLink_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("query"); // empty: disabled
        QTest::newRow("system location before the address")
            << "Via Roma 1, Città" << "Piazza Duomo 2" << "api=1&destination=Via+Roma+1%2C+Citt%C3%A0&dir_action=navigate";
        QTest::newRow("blank location falls back") << "   " << " Corso Francia 3/b "
                                                   << "api=1&destination=Corso+Francia+3%2Fb&dir_action=navigate";
        QTest::newRow("neither") << " " << QString() << QString();
    }

    // Clicks the button on its own, without a page or backend. A row with an empty query ends
    // after the checks of the disabled state, because there is no link to open.
    void directionsLink()
    {
        QFETCH(QString, location);
        QFETCH(QString, address);
        QFETCH(QString, query);
        Intervention::Fields fields = intervention(QStringLiteral("a"), QStringLiteral("scheduled")).fields();
        fields.systemLocation = location;
        fields.customerAddress = address.isNull() ? std::nullopt : std::optional(address);
        // The base address ends in a slash and the expected link has a single slash before "maps",
        // so the join must not double it. The variable is removed again on both ways out, or later
        // tests would inherit it.
        qputenv("MORVANE_MAPS_URL", "https://maps.example/base/");
        openWindow(600);
        auto *button = new InterventionMapAction(Intervention(fields), m_window.get());
        button->show();
        QCOMPARE(button->isEnabled(), !query.isEmpty());
        QCOMPARE(button->toolTip(), query.isEmpty() ? QStringLiteral("Indirizzo non disponibile")
                                                    : QStringLiteral("Apri navigazione"));
        if (query.isEmpty()) {
            qunsetenv("MORVANE_MAPS_URL");
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(m_launcher.launched.size(), 1);
        const QUrl url = m_launcher.launched.first();
        // Compared fully encoded, because QUrl's default text form decodes some of the percent
        // sequences and would hide an encoding mistake.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://maps.example/base/maps/dir/?") + query);
        QVERIFY(snack().isEmpty());

        // A launch that reports failure says so.
        m_launcher.opens = false;
        // The same button is clicked again: a failed launch must leave it usable and is reported
        // by a message, while the successful one above showed none.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("Impossibile aprire la mappa. Riprova."));
        qunsetenv("MORVANE_MAPS_URL");
    }

    // Seeds six interventions, one for each status used, so that every list of the page has
    // something to hold and something to leave out. Technicians are mixed on purpose: two rows
    // belong to the administrator and one to nobody, and these must vanish when the technician's
    // filter is set.
    void viewsFilterAndPrint()
    {
        const Fixture f = fixture();
        const QString tech = f.company.technician.user.id;
        const QString admin = f.company.admin.user.id;
        // Ten in the morning in Rome is 08:00 or 09:00 UTC, the same date in both zones, so the
        // row counts as today's whichever way the day is taken.
        const QString today = QDateTime(QDate::currentDate(), QTime(10, 0)).toUTC().toString(Qt::ISODate);
        const QString waiting = add(f, QStringLiteral("awaiting_schedule"), {}, tech, QStringLiteral("Da fissare"));
        const QString planned = add(f, QStringLiteral("scheduled"), today, tech, QStringLiteral("Sirena rotta"));
        const QString running = add(f, QStringLiteral("in_progress"), {}, admin, QStringLiteral("Cavo tranciato"),
                                    f.bareCustomerId);
        const QString cancelled = add(f, QStringLiteral("cancelled"), today, admin, QStringLiteral("Annullato oggi"));
        const QString closed = add(f, QStringLiteral("closed"), {}, tech, QStringLiteral("Chiuso"));
        const QString pending = add(f, QStringLiteral("awaiting_validation"), {}, {}, QStringLiteral("Da vedere"));

        InterventionsPage *page = open(f, f.company.owner);
        QVERIFY(page);
        QVERIFY(page->gate()->isBodyShown());
        // Kept in a variable because the same four counters are compared again after the filter is
        // set: they describe all interventions and must not follow the selected technician.
        const InterventionsPage::Summary expected{2, 2, 1, 1};
        QCOMPARE(page->currentSummary(), expected);
        QCOMPARE(page->findChild<Text *>(QStringLiteral("summaryValue0"))->text(), QStringLiteral("2"));
        // Ascending by customer name: "bianchi" before "rossi & figli s.r.l.".
        QCOMPARE(idsOf(page->rows().openItems()).first(), running);
        QCOMPARE(setOf(page->rows().openItems()),
                 (QSet<QString>{waiting, planned, running}));
        QCOMPARE(setOf(page->rows().closedItems()),
                 (QSet<QString>{closed, cancelled}));
        // The one waiting for validation has a list of its own and appears in neither the open nor
        // the closed one.
        QCOMPARE(idsOf(page->rows().pendingItems()), QStringList{pending});
        QCOMPARE(page->list()->area()->findChildren<ListCard *>().isEmpty(), false);
        QTest::qWait(100); // the cards and the toolbar settle
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("interventions_open")));

        // "Ordina A-Z" only after the first flip, and then the order turns.
        QTRY_VERIFY(entry(page, QStringLiteral("Ordina Z-A")));
        QVERIFY(!entry(page, QStringLiteral("Ordina A-Z")));
        awaitTask(entry(page, QStringLiteral("Ordina Z-A"))->onSelected());
        QTRY_VERIFY(entry(page, QStringLiteral("Ordina A-Z")));
        // Only the "Bianchi" row sorts apart from the others, so its move from first to last
        // proves the turn.
        QCOMPARE(idsOf(page->rows().openItems()).last(), running);

        // The technician filter: lists and printout change, counters do not.
        QVERIFY(!page->technicianBox()->isVisible());
        awaitTask(entry(page, QStringLiteral("Filtri"))->onSelected());
        QTRY_VERIFY(page->technicianBox()->isVisible());
        const int techIndex = page->technicianBox()->findData(tech);
        // findData() gives -1 for an unknown id, and index 0 is not a match either: the technician
        // has to come after the first entry of the box.
        QVERIFY(techIndex > 0);
        page->technicianBox()->setCurrentIndex(techIndex);
        QCOMPARE(page->technicianFilter(), std::optional(tech));
        // The running one drops out of the open list and the cancelled one out of the closed list,
        // as both are the administrator's.
        QCOMPARE(setOf(page->rows().openItems()),
                 (QSet<QString>{waiting, planned}));
        QCOMPARE(idsOf(page->rows().closedItems()), QStringList{closed});
        QCOMPARE(page->currentSummary(), expected);

        // The printout: four columns, the note, the rows of the current view with the filter.
        QCoreApplication::processEvents(); // the toolbar takes the filtered table
        QVERIFY(entry(page, QStringLiteral("Stampa / Esporta PDF")));
        awaitTask(entry(page, QStringLiteral("Stampa / Esporta PDF"))->onSelected());
        // cleanup() empties the jobs after each test, so exactly one job here is the one just
        // printed.
        QCOMPARE(m_printing.jobs.size(), 1);
        const QString text = pdf_tools::text(m_printing.jobs.first().pdf);
        // Narrow columns wrap and the fonts join "fi": the checks take the parts that stay whole.
        for (const QString &shown : {QStringLiteral("Programmazion"), QStringLiteral("Cliente / impianto"),
                                     QStringLiteral("Descrizione"), QStringLiteral("Stato"),
                                     QStringLiteral("Interventi della vista selezionata, con i "),
                                     QStringLiteral("2 voci"), QStringLiteral("Sirena rotta"),
                                     QStringLiteral("Da programmare"), QStringLiteral("Programmato")})
            QVERIFY2(text.contains(shown), qPrintable(shown));
        // The first is an open intervention removed by the filter; the other two belong to other
        // views. The "2 voci" above are the two open ones of the technician.
        for (const QString &hidden : {QStringLiteral("Cavo tranciato"), QStringLiteral("Chiuso"),
                                      QStringLiteral("Da vedere")})
            QVERIFY2(!text.contains(hidden), qPrintable(hidden));
    }

    // After a view switch each card's buttons act on the intervention the card now shows, and
    // back again.
    void switchedCardsActOnTheirNewRow()
    {
        // One scheduled and one closed intervention, for different customers: each view then shows
        // a single card, and the card's address and menu tell which of the two it is acting on.
        const Fixture f = fixture();
        add(f, QStringLiteral("scheduled"), QStringLiteral("2025-03-05T08:00:00Z")); // Rossi, with an address
        add(f, QStringLiteral("closed"), {}, {}, QStringLiteral("Chiuso"), f.bareCustomerId); // no address
        InterventionsPage *page = open(f, f.company.admin);
        QVERIFY(page && !page->error());
        const auto card = [page]() -> ListCard * {
            // Null unless exactly one card is visible, so the QTRY checks below wait through
            // moments when the list shows none or more than one.
            const QList<ListCard *> cards = page->list()->visibleCards();
            return cards.size() == 1 ? cards.first() : nullptr;
        };
        // The labels of the menu the card's "Azioni" button opens.
        const auto menuOf = [](ListCard *shown) {
            QStringList labels;
            // Queued before the click, so that it fires inside the event loop the open menu runs;
            // code after the click would be reached only once the menu had closed. The labels are
            // captured by reference, which holds because the timer has done its work before the
            // click returns.
            QTimer::singleShot(0, [&labels] {
                auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                if (!menu)
                    return;
                for (QAction *action : menu->actions())
                    labels.append(action->text().section(u'\t', 0, 0));
                menu->close();
            });
            shown->findChild<QToolButton *>(QStringLiteral("interventionActions"))->click();
            return labels;
        };
        QTRY_VERIFY(card());
        // A QPointer turns null when its widget is deleted. Comparing it after the switch
        // therefore proves that the same button lives on, not that a new one was made in its
        // place.
        const QPointer<InterventionMapAction> map = card()->findChild<InterventionMapAction *>();
        QVERIFY(map && map->isEnabled());
        QCOMPARE(map->destination(), QStringLiteral("Via Roma 1, Città"));
        QCOMPARE(menuOf(card()), (QStringList{"Inizia intervento", "Apri / modifica"}));

        page->setView(QStringLiteral("closed"));
        QTRY_VERIFY(card());
        // The card kept its buttons and told them the closed intervention.
        const InterventionMapAction *moved = card()->findChild<InterventionMapAction *>();
        QCOMPARE(moved, map.data());
        QVERIFY(!moved->isEnabled());
        QCOMPARE(moved->toolTip(), QStringLiteral("Indirizzo non disponibile"));
        QCOMPARE(moved->destination(), QString());
        QCOMPARE(menuOf(card()),
                 (QStringList{"Apri / modifica", "Stampa rapportino", "Invia rapportino al cliente"}));

        page->setView(QStringLiteral("open"));
        // Waits for the button and not just for the card, because the card can already be there
        // while its button still shows the closed intervention's disabled state.
        QTRY_VERIFY(card() && card()->findChild<InterventionMapAction *>()->isEnabled());
        QCOMPARE(card()->findChild<InterventionMapAction *>(), map.data());
        QCOMPARE(map->destination(), QStringLiteral("Via Roma 1, Città"));
        QCOMPARE(menuOf(card()), (QStringList{"Inizia intervento", "Apri / modifica"}));
    }

    // Each role adds to the one before: the viewer may only print a closed report, the editor may
    // also start and edit, and the administrator may also send the report to the customer.
    void rights_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QStringList>("scheduled");
        QTest::addColumn<QStringList>("closed");
        QTest::addColumn<bool>("newButton");
        const QStringList none;
        QTest::newRow("viewer") << "viewer" << none << QStringList{"Stampa rapportino"} << false;
        QTest::newRow("editor") << "editor" << QStringList{"Inizia intervento", "Apri / modifica"}
                                << QStringList{"Apri / modifica", "Stampa rapportino"} << true;
        QTest::newRow("administrator")
            << "administrator" << QStringList{"Inizia intervento", "Apri / modifica"}
            << QStringList{"Apri / modifica", "Stampa rapportino", "Invia rapportino al cliente"} << true;
    }

    void rights()
    {
        QFETCH(QString, who);
        QFETCH(QStringList, scheduled);
        QFETCH(QStringList, closed);
        QFETCH(bool, newButton);
        const Fixture f = fixture();
        // Has to happen before open(), as the page learns its rights with the first read. Viewer
        // and editor are the same technician; only this permissions row tells them apart.
        if (who == QLatin1String("viewer"))
            viewOnly(f);
        const QString plannedId = add(f, QStringLiteral("scheduled"), QStringLiteral("2025-03-05T08:00:00Z"));
        const QString closedId = add(f, QStringLiteral("closed"));
        auto calls = std::make_shared<EditorCalls>();
        InterventionsPage *page =
            open(f, who == QLatin1String("administrator") ? f.company.admin : f.company.technician, {}, 1100,
                 recorder(calls));
        QVERIFY(page && !page->error());
        // Compared as ordered lists, so a right that adds an entry in the wrong place fails as
        // well.
        QCOMPARE(actionLabels(page->actionsFor(find(page, plannedId))), scheduled);
        QCOMPARE(actionLabels(page->actionsFor(find(page, closedId))), closed);
        QCOMPARE(page->newButton()->isVisible(), newButton);

        // The tap on the item's card.
        ListCard *card = nullptr;
        // The extra parentheses keep the assignment a single macro argument with a truth value.
        // The page starts on the open view, so the card found belongs to the scheduled
        // intervention.
        QTRY_VERIFY((card = page->list()->area()->findChild<ListCard *>(QStringLiteral("interventionCard"))));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 10));
        QTRY_COMPARE_WITH_TIMEOUT(calls->inputs.size(), newButton ? 1 : 0, 2000);
        if (newButton)
            QCOMPARE(calls->inputs.first().intervention->id(), plannedId);

        if (who != QLatin1String("viewer"))
            return;
        // The backend refuses what the page hides: a viewer's direct start of the intervention.
        InterventionService service(*f.company.technician.client);
        QVERIFY(!failureTextOf(service.startIntervention(find(page, plannedId))).isEmpty());
        QCOMPARE(
            scalar(QStringLiteral("select status as v from public.interventions where id = $1::uuid"), {plannedId}),
            QStringLiteral("scheduled"));
    }

    // Opens four pages in turn on the same two counters. What an earlier page opened stays
    // counted, so a total that does not grow means that the later page opened nothing.
    void oneTimeOpenings()
    {
        const Fixture f = fixture();
        const QString id = add(f, QStringLiteral("scheduled"), QStringLiteral("2025-03-05T08:00:00Z"));
        auto calls = std::make_shared<EditorCalls>();
        auto targets = std::make_shared<int>(0);
        // Counts the call and answers with no target, as when the choice is cancelled. The quick
        // action therefore never reaches the editor, and the single editor call below can come
        // only from the requested item.
        const InterventionsPage::TargetChooser chooser = [targets](Company, QWidget *)
            -> QCoro::Task<std::optional<InterventionTarget>> {
            ++*targets;
            co_return std::nullopt;
        };

        // The dashboard's quick action and a push notice together: each opening happens once.
        SectionRequest request;
        request.openNewAtStart = true;
        request.openItemId = id;
        InterventionsPage *page = open(f, f.company.technician, request, 1100, recorder(calls), chooser);
        QTRY_COMPARE(*targets, 1);
        QTRY_COMPARE(calls->inputs.size(), 1);
        QCOMPARE(calls->inputs.first().intervention->id(), id);
        // A second read must not repeat the openings, which belong to the first load. The short
        // wait gives an opening that is merely queued the time to show itself.
        awaitTask(page->load());
        QTest::qWait(50);
        QCOMPARE(*targets, 1);
        QCOMPARE(calls->inputs.size(), 1);

        // A notice for an intervention outside the list.
        request = {};
        // A well-formed id that no seeded row has, so the page reads its list normally and then
        // fails to find the item in it.
        request.openItemId = QStringLiteral("6f1c1f44-7c56-4bb4-9c55-0c8f5b8d7a11");
        page = open(f, f.company.technician, request, 1100, recorder(calls));
        QTRY_COMPARE(snack(), QStringLiteral("Intervento non disponibile o non autorizzato."));
        QCOMPARE(calls->inputs.size(), 1);

        // A viewer gets the read-only dialog, and no quick action.
        viewOnly(f);
        request = {};
        request.openItemId = id;
        request.openNewAtStart = true;
        page = open(f, f.company.technician, request, 1100, recorder(calls), chooser);
        QDialog *dialog = nullptr;
        // Looked up below the page, not among modal windows. The recorder is set here too, and its
        // unchanged count shows that the viewer's dialog does not pass through the editor.
        QTRY_VERIFY((dialog = page->findChild<QDialog *>(QStringLiteral("interventionReadOnlyDialog"))));
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("interventionReadOnlyTitle"))->text(),
                 QStringLiteral("Rossi & Figli S.r.l."));
        dialog->findChild<QPushButton *>(QStringLiteral("interventionReadOnlyClose"))->click();
        QCOMPARE(calls->inputs.size(), 1);
        QCOMPARE(*targets, 1);

        // Without the view right the read fails and nothing opens.
        viewOnly(f, false);
        page = open(f, f.company.technician, request, 1100, recorder(calls), chooser);
        // The refused read is reported by the page's error. No message appears for the requested
        // item, although it cannot be found: without a list there is nothing to look it up in.
        QCOMPARE(page->error(), std::optional(QStringLiteral("Accesso agli interventi non autorizzato.")));
        QTest::qWait(50);
        QVERIFY(!page->findChild<QDialog *>(QStringLiteral("interventionReadOnlyDialog")));
        QVERIFY(snack().isEmpty());
    }

    // Goes from the refusal for a customer without an e-mail, through the question and the sent
    // mail, to the changed menu entry.
    void sendReport()
    {
        const Fixture f = fixture();
        const QString bare = add(f, QStringLiteral("closed"), {}, {}, QStringLiteral("Senza mail"), f.bareCustomerId);
        const QString closed = add(f, QStringLiteral("closed"), {}, {}, QStringLiteral("Sirena"));
        InterventionsPage *page = open(f, f.company.admin);
        QVERIFY(page && !page->error());

        // No e-mail: refused before the question.
        awaitTask(page->sendReportToCustomer(find(page, bare)));
        QCOMPARE(snack(), QStringLiteral("Il cliente non ha un indirizzo email in anagrafica."));
        QVERIFY(!QApplication::activeModalWidget());
        // The fake clock never lets the message expire, and snack() would go on returning it
        // instead of the confirmation awaited below.
        m_messages->hideCurrentSnackBar();

        QCOMPARE(actionLabels(page->actionsFor(find(page, closed))).last(),
                 QStringLiteral("Invia rapportino al cliente"));
        // Not awaited, unlike the call above: the task cannot end until the question is answered,
        // and the answer is the click further down.
        page->sendReportToCustomer(find(page, closed));
        QDialog *question = nullptr;
        QTRY_VERIFY((question = qobject_cast<QDialog *>(QApplication::activeModalWidget())));
        QPushButton *send = nullptr;
        for (QPushButton *button : question->findChildren<QPushButton *>())
            if (button->text() == QLatin1String("Invia"))
                send = button;
        QVERIFY(send);
        send->click();
        // The long limit leaves room for the report to be made and sent before the message
        // appears.
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Rapportino inviato a ") + f.customerEmail + u'.', 30000);
        const QList<QJsonObject> mails = m_backend->sql(
            QStringLiteral("select attachment_name from local.outbox where to_email = $1"
                           " and kind = 'intervention_customer_report'"),
            {f.customerEmail});
        QCOMPARE(mails.size(), 1);
        // Each run of characters that are not letters or digits becomes one underscore: " & "
        // gives one, every dot of "S.r.l." gives one, and the last dot leaves the underscore
        // before ".pdf".
        QCOMPARE(mails.first().value("attachment_name").toString(), QStringLiteral("Rapportino_Rossi_Figli_S_r_l_.pdf"));
        // The sent date comes from the backend with a later read, so the row is fetched anew on
        // every try. Testing isLoading() first keeps find() from searching the list during a read.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && find(page, closed).customerReportSentAt(), 15000);
        const QList<InterventionsPage::ActionEntry> entries = page->actionsFor(find(page, closed));
        QCOMPARE(entries.last().label, QStringLiteral("Reinvia rapportino al cliente"));
        QCOMPARE(entries.last().secondLine, intervention_time::date(*find(page, closed).customerReportSentAt()));
    }

    // Covers the page as embedded in a customer's detail: the days events fall on, the markers,
    // the selected day and the time proposed for a new intervention.
    void agenda()
    {
        const Fixture f = fixture();
        // 23:30 UTC is already the next day in Rome.
        const QString late = add(f, QStringLiteral("scheduled"), QStringLiteral("2025-03-04T23:30:00Z"));
        add(f, QStringLiteral("cancelled"), QStringLiteral("2025-03-05T10:00:00Z"));
        QStringList busy;
        for (int i = 0; i < 5; ++i)
            busy.append(add(f, QStringLiteral("scheduled"), QStringLiteral("2025-03-06T0%1:00:00Z").arg(i + 1)));
        // Has no time, so it must not show up on any day of the agenda.
        add(f, QStringLiteral("awaiting_schedule"));
        auto calls = std::make_shared<EditorCalls>();
        SectionRequest request; // embedded in the customer's detail
        request.customerId = f.customerId;
        request.embedded = true;
        InterventionsPage *page = open(f, f.company.owner, request, 1100, recorder(calls));
        QVERIFY(page && !page->error());
        // An embedded page has no toolbar and hence no "Filtri" entry, so the technician box is
        // visible from the start.
        QVERIFY(!page->toolbar());
        QVERIFY(page->technicianBox()->isVisible());

        QCOMPARE(idsOf(page->rows().eventsForDay(QDate(2025, 3, 4))), QStringList());
        // The late one falls on 5 March at 00:30 Rome time, and the cancelled one of the same day
        // is left out.
        QCOMPARE(idsOf(page->rows().eventsForDay(QDate(2025, 3, 5))), QStringList{late});
        QCOMPARE(page->rows().eventsForDay(QDate(2025, 3, 6)).size(), 5);

        // New without the agenda: no time proposed, no target dialog (the customer is fixed).
        awaitTask(page->openNew());
        QCOMPARE(calls->inputs.size(), 1);
        QVERIFY(!calls->inputs.last().initialScheduledAt);

        page->setView(QStringLiteral("calendar"));
        InterventionsCalendar *calendar = page->calendar();
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->minimumDate(), QDate(2024, 1, 1));
        QCOMPARE(calendar->maximumDate(), QDate(2035, 12, 31));
        QCOMPARE(calendar->markersFor(QDate(2025, 3, 5)), 1); // the cancelled one draws nothing
        // The day has five events but draws four markers, the most a day shows; the list of the
        // day still holds all five.
        QCOMPARE(calendar->markersFor(QDate(2025, 3, 6)), 4);
        QCOMPARE(calendar->markersFor(QDate(2025, 3, 7)), 0);

        page->selectDay(QDate(2025, 3, 6));
        QCOMPARE(page->findChild<Text *>(QStringLiteral("agendaDayHeading"))->text(),
                 QStringLiteral("Interventi del 06/03/2025"));
        QCOMPARE(setOf(page->selectedDayItems()),
                 QSet<QString>(busy.cbegin(), busy.cend()));
        // In the agenda the printout takes the selected day, not the whole month or the open list.
        QCOMPARE(page->printTable().rows().size(), 5);
        QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("interventions_agenda")));

        // Switching views keeps the days.
        page->setView(QStringLiteral("closed"));
        page->setView(QStringLiteral("calendar"));
        QCOMPARE(page->selectedDay().date(), QDate(2025, 3, 6));
        QCOMPARE(page->focusedDay().date(), QDate(2025, 3, 6));
        QCOMPARE(calendar->monthShown(), 3);

        awaitTask(page->openNew());
        QCOMPARE(calls->inputs.size(), 2);
        // With a day selected, nine o'clock local time on that day is proposed. On 6 March Rome is
        // one hour ahead, so the same instant reads 08:00 in UTC, which the next check confirms.
        QCOMPARE(calls->inputs.last().initialScheduledAt, std::optional(QDateTime(QDate(2025, 3, 6), QTime(9, 0))));
        QCOMPARE(calls->inputs.last().initialScheduledAt->toUTC().time(), QTime(8, 0));
    }

    // The agenda's month and day names follow the application's language, whatever the machine's.
    void agendaSpeaksThePageLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("december");
        QTest::addColumn<Qt::DayOfWeek>("firstDay");
        // The week's first day comes from the language too: "en" without a country is taken by Qt
        // as United States English, where the week starts on Sunday.
        QTest::newRow("Italian") << "it" << "dicembre" << Qt::Monday;
        QTest::newRow("English") << "en" << "December" << Qt::Sunday;
        QTest::newRow("German") << "de" << "Dezember" << Qt::Monday;
    }

    void agendaSpeaksThePageLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, december);
        QFETCH(Qt::DayOfWeek, firstDay);
        // Both are in place before the page is opened, so that the calendar is built under the
        // chosen language. The scope refers to the controller and is declared after it, so it is
        // also destroyed first.
        AppLocaleController locale(language);
        AppLocaleScope scope(&locale);
        const Fixture f = fixture();
        InterventionsPage *page = open(f, f.company.owner);
        QVERIFY(page && !page->error());
        page->setView(QStringLiteral("calendar"));
        InterventionsCalendar *calendar = page->calendar();
        QTRY_VERIFY(calendar->isVisible());
        // Asks the calendar widget's own locale and not the default one, as the default follows
        // the machine and could match by chance.
        QCOMPARE(calendar->locale().standaloneMonthName(12), december);
        QCOMPARE(calendar->firstDayOfWeek(), firstDay);
    }
};

// The test class is declared in this source file, so its generated meta-object code has to be
// included at the end; without it the Q_OBJECT class does not link.
MORVANE_TEST_MAIN(InterventionsPageTest)

#include "interventions_page_test.moc"
