/*
 * Runs the systems list page, its edit dialog and the pages reached from it against a test
 * backend, with rows put in place by SQL and real sign-ins. The client is pointed at a gateway
 * that forwards requests and counts reads and updates of systems, so a case can tell from the
 * counters whether something was sent. Cases about the page go through open(), which signs a
 * member in, builds a fresh window with navigator and message host, and waits for the first load
 * to end. Cases that only read share one company with seven active systems, and cases that store
 * something create their own, so the expected numbers hold in whatever order they run. The window
 * goes after each case, while backend, gateway, clock and shared company stay for the whole run.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/screenshots.h"
#include "support/shared_company.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/hardware/hardware_identify_page.h"
#include "pages/imports/import_data_page.h"
#include "pages/systems/edit_system_dialog.h"
#include "pages/systems/system_detail_page.h"
#include "pages/systems/systems_page.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Passes everything on, counting the requests that read or change systems.
class SystemsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Counts requests, not loads: a load read in several pages adds one per page. The counters are
    // not reset between cases, so tests note a value first and compare against it.
    int systemReads = 0;
    int systemWrites = 0;

protected:
    // Runs for requests on their way to the backend. It only looks at method and target, and the
    // empty answer lets the request go on.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // A prefix test, because the target carries its query string after the path.
        if (target.startsWith("/rest/v1/systems")) {
            if (method == "GET")
                ++systemReads;
            else if (method == "PATCH")
                ++systemWrites;
        }
        return std::nullopt;
    }
};

} // namespace

// Qt Test runs the private slots as cases: initTestCase() once at the start, cleanup() after each
// case and each data row, and a slot ending in _data supplies the rows for the slot it is named
// after.
class SystemsPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void searchAndOrder_data();
    void searchAndOrder();
    void menuFollowsThePermission();
    void linesPerCard_data();
    void linesPerCard();
    void printFollowsSearchAndOrder();
    void unreadableCustomerAndOpening();
    void failedLoadAndStaleLoad();
    void everyRowInPagesOfAThousand();
    void editDialogKeepsWhatItDoesNotOffer();
    void editFromTheCardMovesTheSystem();
    void pictures();

private:
    // The returned page lives in m_window, so the next open() or cleanup() destroys it. An empty
    // reader leaves the page's own way of reading in place.
    SystemsPage *open(const TestCompany &company, const TestMember &member, int width = 900,
                      SystemsPage::RowReader reader = {}, bool dark = false);
    const TestCompany &shared();
    // A null QString is stored as SQL null, while an empty or blank one is stored as it stands.
    QString addCustomer(const QString &companyId, const QString &type, const QString &first, const QString &last,
                        const QString &companyName, bool active = true);
    QString addSystem(const QString &companyId, const QString &customerId, const QString &name,
                      const QString &type = QStringLiteral("intrusion"), const QString &extra = {});
    // Renders rows as "customer/system", for example "Mario Rossi/casa", so that one comparison
    // checks both content and order.
    static QStringList labels(const QList<SystemListRow> &rows);
    QString snack() const;
    QStringList menuLabels(const SystemsPage *page) const;

    // Members are destroyed in reverse order, so the window goes before the clock its message host
    // was given, and the gateway before the backend it forwards to. Keep that order when adding
    // fields.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<SystemsGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    // Filled by the first call of shared() and kept afterwards, so the reference that shared()
    // returns stays valid for the whole run.
    std::optional<TestCompany> m_shared;
    std::unique_ptr<QWidget> m_window;
    // Plain pointers that belong to the current window. They are set again with each new window
    // and not cleared by cleanup(), so use them only after the window of the running case has been
    // built.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
};

void SystemsPageTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    // The gateway needs the backend's address, so the backend has to be started first.
    m_gateway = std::make_unique<SystemsGateway>(m_backend->url());
    m_clock = std::make_unique<FakeClock>();
    // The client gets the gateway's address, not the backend's; otherwise requests would bypass
    // the counters.
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
}

void SystemsPageTest::cleanup()
{
    // Deletes the window with its child widgets while the clock and the client are still there for
    // them.
    m_window.reset();
}

QString SystemsPageTest::addCustomer(const QString &companyId, const QString &type, const QString &first,
                                     const QString &last, const QString &companyName, bool active)
{
    // The parameters travel as text, so null needs a marker: QString() becomes '<null>', which
    // nullif() in the statement turns back into SQL null, while " " passes unchanged. The test is
    // isNull(), since isEmpty() would also turn "" into null.
    const auto orNull = [](const QString &text) { return text.isNull() ? QStringLiteral("<null>") : text; };
    return m_backend
        ->sql(
            QStringLiteral(
                "insert into public.customers (company_id, customer_type, first_name, last_name, company_name, active)"
                " values ($1::uuid, $2, nullif($3, '<null>'), nullif($4, '<null>'), nullif($5, '<null>'),"
                " $6::boolean) returning id::text as id"),
            {companyId, type, orNull(first), orNull(last), orNull(companyName),
             active ? QStringLiteral("true") : QStringLiteral("false")})
        .first()
        .value("id")
        .toString();
}

QString SystemsPageTest::addSystem(const QString &companyId, const QString &customerId, const QString &name,
                                   const QString &type, const QString &extra)
{
    // `extra`: "column = value" assignments applied after the insert.
    const QString id =
        m_backend
            ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                 " values ($1::uuid, $2::uuid, $3, $4) returning id::text as id"),
                  {companyId, customerId, type, name})
            .first()
            .value("id")
            .toString();
    // The assignments become part of the statement text, as column names cannot be bound as
    // parameters; only the id is bound. With nothing to assign, "set where" would not be valid
    // SQL, hence the check.
    if (!extra.isEmpty())
        m_backend->sql(QStringLiteral("update public.systems set ") + extra + QStringLiteral(" where id = $1::uuid"),
                       {id});
    return id;
}

// One company for the read-only cases: customers whose names exercise every fallback and the
// order by code unit.
const TestCompany &SystemsPageTest::shared()
{
    if (m_shared)
        return *m_shared;
    m_shared = m_backend->createCompany();
    const QString id = m_shared->id;
    const QString mario = addCustomer(id, "private", "Mario", "Rossi", QString());
    // "Ufficio" and "casa" belong to the same customer and differ in case on purpose: by raw code
    // unit "U" (0x55) comes before "c" (0x63), so "casa" comes first only if names are lower-cased
    // before comparing.
    addSystem(id, mario, "Ufficio", "cctv", "brand = 'Acme', model = 'K2', address = 'Via Po 1', city = 'Torino'");
    addSystem(id, mario, "casa", "intrusion", "serial_number = 'SN-4455-X'");
    // The blanks around the name are stored, and the tests expect "Alfa Srl" without them.
    addSystem(id, addCustomer(id, "company", QString(), QString(), "  Alfa Srl "), "Magazzino", "fire",
              "brand = 'Acme'");
    // A company name made only of blanks counts as missing, and the row appears under "Azienda".
    addSystem(id, addCustomer(id, "company", QString(), QString(), "   "), "Deposito", "network");
    // A private customer with a null first name and a blank last name falls back to "Cliente".
    addSystem(id, addCustomer(id, "private", QString(), " ", QString()), "Box", "other");
    // Lower-cased, the name starts with "é" (U+00E9), which is above "z" (U+007A), so it sorts
    // even after "zeta srl".
    addSystem(id, addCustomer(id, "company", QString(), QString(), "Éclair Spa"), "Vetrina", "voice");
    addSystem(id, addCustomer(id, "company", QString(), QString(), "zeta srl"), "Negozio", "access_control");
    // An eighth system, then made inactive: the tests expect seven rows, so it must not turn up in
    // the list.
    const QString retired = addSystem(id, mario, "Dismesso");
    m_backend->sql(QStringLiteral("update public.systems set active = false where id = $1::uuid"), {retired});
    return *m_shared;
}

SystemsPage *SystemsPageTest::open(const TestCompany &company, const TestMember &member, int width,
                                   SystemsPage::RowReader reader, bool dark)
{
    // The session has to belong to the member before the page exists, since what the page may read
    // and offer depends on who is signed in.
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    // Assigning the new window destroys the one before it, so page pointers from an earlier open()
    // in the same case are no longer valid.
    m_window = std::make_unique<QWidget>();
    (dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    QWidget *made =
        SectionRegistry::instance().create(QStringLiteral("systems"), Company(company.id, company.name, member.role));
    auto *page = qobject_cast<SystemsPage *>(made); // the sidebar's entry opens this page
    // A null return tells the caller that the section key led to a different page type.
    if (!page)
        return nullptr;
    m_navigator->setFirstPage(page);
    // The given reader is installed first and a load started explicitly, so that the rows or the
    // error come from it. The task is not awaited here; the wait further down covers it.
    if (reader) {
        page->setRowReader(std::move(reader));
        page->loadSystems();
    }
    m_window->resize(width, 800);
    m_window->show();
    // On a timeout QTRY_VERIFY executes a bare return, which would not compile in a function that
    // returns a pointer, so it sits in a lambda returning void. A timeout is recorded as a
    // failure, but open() itself still goes on and returns the page.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000); }();
    QCoreApplication::processEvents(); // the toolbar takes the page's controls on the next turn
    return page;
}

QStringList SystemsPageTest::labels(const QList<SystemListRow> &rows)
{
    QStringList result;
    for (const SystemListRow &row : rows)
        result.append(row.customerName + QLatin1Char('/') + row.name.value_or(QString()));
    return result;
}

QString SystemsPageTest::snack() const
{
    // With no message showing the result is a null string, so comparing it with an expected text
    // fails instead of reading from an empty list.
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

QStringList SystemsPageTest::menuLabels(const SystemsPage *page) const
{
    QStringList result;
    for (const MobileSectionMenuAction &action : page->sectionMenu().actions)
        result.append(action.label);
    return result;
}

void SystemsPageTest::searchAndOrder_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("expected");
    // By lower-cased customer, then lower-cased system name; an accented name after every plain one.
    const QStringList all{"Alfa Srl/Magazzino",  "Azienda/Deposito", "Cliente/Box",       "Mario Rossi/casa",
                          "Mario Rossi/Ufficio", "zeta srl/Negozio", "Éclair Spa/Vetrina"};
    QStringList reversed = all;
    // The whole list is turned round, so the systems of one customer change places too: "Mario
    // Rossi/Ufficio" comes before "Mario Rossi/casa".
    std::reverse(reversed.begin(), reversed.end());
    QTest::newRow("everything") << "" << false << all;
    QTest::newRow("Z-A reverses customers and systems") << "" << true << reversed;
    QTest::newRow("part of a surname, other case, blanks around")
        << "  ROSS " << false << QStringList{"Mario Rossi/casa", "Mario Rossi/Ufficio"};
    // The stored serial is "SN-4455-X", so a match in the middle of the value is enough.
    QTest::newRow("part of a serial") << "4455" << false << QStringList{"Mario Rossi/casa"};
    // Two customers have a system of brand "Acme". Descending order puts Mario Rossi before Alfa
    // Srl, which shows that filter and order work together.
    QTest::newRow("brand, both orders") << "acme" << true << QStringList{"Mario Rossi/Ufficio", "Alfa Srl/Magazzino"};
    QTest::newRow("city") << "torin" << false << QStringList{"Mario Rossi/Ufficio"};
    // The stored company name is only blanks, so "azienda" can match only through the name shown
    // in its place.
    QTest::newRow("fallback name is searched") << "azienda" << false << QStringList{"Azienda/Deposito"};
    // Lower-casing "Éclair" gives "éclair", which does not contain "eclair", so the result is
    // empty and the empty text has to appear.
    QTest::newRow("no accent folding") << "eclair" << false << QStringList{};
    QTest::newRow("a type label is not searched") << "domotica" << false << QStringList{};
}

void SystemsPageTest::searchAndOrder()
{
    QFETCH(QString, query);
    QFETCH(bool, descending);
    QFETCH(QStringList, expected);
    SystemsPage *page = open(shared(), shared().owner);
    QVERIFY(page);
    QCOMPARE(page->rows().size(), 7); // the inactive one is not read
    if (descending)
        page->toggleOrder();
    // The entry names the order it would switch to, not the current one: while the list runs Z-A
    // it offers "Ordina A-Z".
    QCOMPARE(menuLabels(page).first(), descending ? QStringLiteral("Ordina A-Z") : QStringLiteral("Ordina Z-A"));
    if (!query.isEmpty()) {
        // The search is opened and filled through real clicks and keys, so the link from button to
        // field to filter is tested as well.
        QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
        QVERIFY(page->isSearchOpen());
        QTest::keyClicks(page->searchField(), query);
    }
    QCOMPARE(labels(page->filteredSystems()), expected);
    auto *empty = page->findChild<Text *>(QStringLiteral("systemsEmpty"));
    QVERIFY(empty);
    // The text for an empty list exists in either case; only its visibility follows the number of
    // matches.
    QCOMPARE(empty->isVisible(), expected.isEmpty());
    if (!query.isEmpty()) {
        // Closing the search empties it.
        page->toggleSearch();
        // Seven rows again, whatever the query had left over.
        QCOMPARE(page->filteredSystems().size(), 7);
        QVERIFY(page->searchField()->text().isEmpty());
    }
}

void SystemsPageTest::menuFollowsThePermission()
{
    const TestCompany &company = shared();
    const QStringList editor{"Ordina Z-A", "Importa impianti", "Identifica hardware", "Aggiorna"};
    const QStringList reader{"Ordina Z-A", "Aggiorna"};

    // Until the first load lands nobody is offered the editing entries.
    bool release = false;
    // The reader below captures this service and the flag by reference, so both must outlive the
    // page that uses it.
    SystemService service(BackendClient::instance());
    // This part signs in by hand, because open() waits until loading has finished and here the
    // load must be caught halfway.
    m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    // Built without a parent and never shown, so the test has to delete it itself.
    auto *waiting = new SystemsPage(SessionContext(Company(company.id, company.name, QStringLiteral("owner")), std::nullopt));
    waiting->setRowReader([&](const QString &companyId) -> QCoro::Task<QList<SystemListRow>> {
        // The rows are really read, then held back in steps of 10 ms until the flag is set; the
        // sleep keeps the event loop running meanwhile.
        auto reading = service.getSystemList(companyId);
        QList<SystemListRow> rows = co_await std::move(reading);
        while (!release)
            co_await QCoro::sleepFor(10ms);
        co_return rows;
    });
    auto slow = waiting->loadSystems();
    // The load is still held back, so even the owner gets the short menu and there is no
    // permission yet.
    QCOMPARE(menuLabels(waiting), reader);
    QVERIFY(!waiting->permission());
    release = true;
    awaitTask(std::move(slow), 15000);
    QCOMPARE(menuLabels(waiting), editor);
    // Deleted while the locals its reader refers to still exist.
    delete waiting;

    SystemsPage *page = open(company, company.owner);
    QCOMPARE(menuLabels(page), editor);
    // The card's end holds the actions button for editors (the list names it by its slot).
    QTRY_VERIFY(!page->findChildren<QToolButton *>(QStringLiteral("systemTrailing")).isEmpty());
    QStringList entries;
    for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
        entries.append(entry.label);
    // The toolbar puts two entries of its own before the four of the section menu. Only the first
    // six are compared, so further entries do not disturb the check.
    QCOMPARE(entries.mid(0, 6), (QStringList{"Visualizzazione", "Stampa / Esporta PDF", "Ordina Z-A",
                                             "Importa impianti", "Identifica hardware", "Aggiorna"}));

    // The import opens for systems; closing it reloads the list.
    const int readsBefore = m_gateway->systemReads;
    // The task finishes only after the import page has been closed, so it is kept here and awaited
    // after pop(); awaiting it at once would block.
    auto importing = page->openImport();
    auto *import = qobject_cast<ImportDataPage *>(m_navigator->currentPage());
    QVERIFY(import);
    QCOMPARE(SectionRegistry::sectionOf(import), QStringLiteral("import_data"));
    QVERIFY(import->entityType() == ImportEntityType::systems);
    m_navigator->pop();
    awaitTask(std::move(importing), 15000);
    QVERIFY(m_gateway->systemReads > readsBefore);

    // Hardware identification opens with the company alone.
    auto identifying = page->identifyHardware();
    auto *identify = qobject_cast<HardwareIdentifyPage *>(m_navigator->currentPage());
    QVERIFY(identify);
    QCOMPARE(identify->company().id(), company.id);
    // Opened from the list, so no system, customer or type is filled in beforehand.
    QVERIFY(!identify->systemId() && !identify->customerId() && !identify->systemType());
    m_navigator->pop();
    awaitTask(std::move(identifying), 15000);

    // A technician reads systems but edits none: no editing entries, a chevron on each card.
    SystemsPage *technicianPage = open(company, company.technician);
    QVERIFY(technicianPage->permission() && !technicianPage->permission()->canEditSystems());
    QCOMPARE(menuLabels(technicianPage), reader);
    // Chevron and actions button share one object name, so the widget type in the lookup tells
    // them apart: a QLabel for readers, a QToolButton for editors.
    QTRY_VERIFY(!technicianPage->findChildren<QLabel *>(QStringLiteral("systemTrailing")).isEmpty());
    QVERIFY(technicianPage->findChildren<QToolButton *>(QStringLiteral("systemTrailing")).isEmpty());
    // Refused even when asked directly.
    awaitTask(technicianPage->identifyHardware());
    // The request ends without opening anything, so the list is still the current page.
    QCOMPARE(m_navigator->currentPage(), technicianPage);
}

void SystemsPageTest::linesPerCard_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("nameShown");
    QTest::addColumn<bool>("detailsShown");
    QTest::newRow("1: the customer only") << 1 << false << false;
    QTest::newRow("2: and the system's name") << 2 << true << false;
    // The flags build on one another: each further line adds one label to the card and keeps those
    // above it.
    QTest::newRow("3: and the details") << 3 << true << true;
}

void SystemsPageTest::linesPerCard()
{
    QFETCH(int, lines);
    QFETCH(bool, nameShown);
    QFETCH(bool, detailsShown);
    SystemsPage *page = open(shared(), shared().owner);
    // Two lines is what a new page starts with; this is checked before the setting is changed.
    QCOMPARE(page->linesPerCard(), 2);
    page->setLinesPerCard(lines);
    // Gives the list time to rebuild its cards for the new density before they are looked up.
    QTest::qWait(20);
    QCOMPARE(int(page->list()->density()), lines);
    // The box of the company without a name, whose type is outside the table.
    const QList<ListCard *> cards = page->list()->visibleCards();
    // "Cliente" is third in the order, after "Alfa Srl" and "Azienda", so three cards are the
    // fewest that can include it.
    QVERIFY(cards.size() >= 3);
    ListCard *box = nullptr;
    for (ListCard *card : cards)
        if (card->findChild<Text *>(QStringLiteral("systemCustomer"))->text() == QStringLiteral("Cliente"))
            box = card;
    QVERIFY(box);
    auto *name = box->findChild<Text *>(QStringLiteral("systemName"));
    auto *details = box->findChild<Text *>(QStringLiteral("systemDetails"));
    // A label that is not shown may be either absent or hidden; this expression accepts both.
    QCOMPARE(name && name->isVisible(), nameShown);
    QCOMPARE(details && details->isVisible(), detailsShown);
    if (nameShown)
        QCOMPARE(name->text(), QStringLiteral("Box"));
    // The system has type "other" and neither brand nor model, so the details consist of the
    // type's label alone.
    if (detailsShown)
        QCOMPARE(details->text(), QStringLiteral("Altro"));
}

void SystemsPageTest::printFollowsSearchAndOrder()
{
    SystemsPage *page = open(shared(), shared().owner);
    // Order and filter are both changed from their defaults, so a table built from the unfiltered
    // rows would not match.
    page->toggleOrder();
    QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
    QTest::keyClicks(page->searchField(), QStringLiteral("acme"));
    QCoreApplication::processEvents();
    // Fetched after the query has been typed, since the menu carries the table for the list as it
    // stands at that moment.
    const MobileSectionMenu menu = page->sectionMenu();
    QCOMPARE(menu.documentTitle, QStringLiteral("Elenco impianti"));
    QCOMPARE(menu.companyId, std::optional<QString>(shared().id));
    QVERIFY(menu.table);
    QCOMPARE(menu.table->columns(), (QStringList{"Impianto", "Cliente", "Marca / modello", "Indirizzo"}));
    // Brand and model share a cell: "Acme" and "K2" give "Acme K2", and without a model "Acme"
    // stands alone. The address cell leaves out the city, although "Torino" is stored, and a
    // missing address gives an empty cell.
    QCOMPARE(menu.table->rows(), (QList<QStringList>{{"Ufficio", "Mario Rossi", "Acme K2", "Via Po 1"},
                                                     {"Magazzino", "Alfa Srl", "Acme", ""}}));
    QCOMPARE(menu.table->subtitle(),
             std::optional<QString>(QStringLiteral("Elenco con i filtri e l’ordinamento della schermata.")));
}

void SystemsPageTest::unreadableCustomerAndOpening()
{
    // A company of its own, because this case changes a member's permissions and the other cases
    // rely on the shared ones.
    const TestCompany company = m_backend->createCompany();
    const QString customer = addCustomer(company.id, "private", "Lia", "Neri", QString());
    addSystem(company.id, customer, "Villa");
    // A member who sees systems but not customers gets the rows without their customer.
    m_backend->sql(
        QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_view_customers,"
                       " can_view_systems) values ($1::uuid, $2::uuid, false, true) on conflict (company_id, user_id)"
                       " do update set can_view_customers = false, can_view_systems = true"),
        {company.id, company.technician.user.id});
    SystemsPage *page = open(company, company.technician);
    QCOMPARE(page->rows().size(), 1);
    QCOMPARE(labels(page->filteredSystems()), QStringList{"Cliente non disponibile/Villa"});
    // openSystem() finishes without navigating: the detail page needs a customer, so a message
    // appears and the depth stays at 1.
    awaitTask(page->openSystem(page->rows().first()));
    QCOMPARE(snack(), QStringLiteral("Impossibile aprire l’impianto: cliente non disponibile."));
    QCOMPARE(m_navigator->depth(), 1);

    // With the customer, a click on the card opens the system's detail with both identifiers.
    m_messages->removeAll();
    // The owner may read customers, so the same row now comes with its customer and can be opened.
    SystemsPage *ownerPage = open(company, company.owner);
    const int reads = m_gateway->systemReads;
    ListCard *card = nullptr;
    // value(0) gives null while there are no cards yet, so the macro keeps trying until the first
    // one appears.
    QTRY_VERIFY((card = ownerPage->list()->visibleCards().value(0)));
    // The click lands near the card's upper left corner, away from the actions button at its end.
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(40, 10));
    QTRY_COMPARE(m_navigator->depth(), 2);
    auto *detail = qobject_cast<SystemDetailPage *>(m_navigator->currentPage());
    QVERIFY(detail);
    QCOMPARE(SectionRegistry::sectionOf(detail), QStringLiteral("system_detail"));
    QCOMPARE(detail->customer().id(), customer);
    QCOMPARE(detail->system().id(), ownerPage->rows().first().row.value("id").toString());
    m_navigator->pop();
    QTRY_VERIFY(m_gateway->systemReads > reads && !ownerPage->isLoading()); // back from the detail: read again
}

void SystemsPageTest::failedLoadAndStaleLoad()
{
    const TestCompany &company = shared();
    bool fail = true;
    // The co_return makes the lambda a coroutine even when it throws first, so the exception is
    // kept in the task and appears when the page awaits it, as with a failed request.
    SystemsPage *page = open(company, company.owner, 900, [&](const QString &) -> QCoro::Task<QList<SystemListRow>> {
        if (fail)
            throw AppException(QStringLiteral("Servizio non raggiungibile"));
        co_return QList<SystemListRow>{};
    });
    QVERIFY(page->error());
    // Built with the same function the user's text goes through, so the test does not depend on
    // its exact wording.
    const QString failure = errorMessage(AppException(QStringLiteral("Servizio non raggiungibile")));
    QCOMPARE(snack(), QStringLiteral("Errore caricamento impianti: ") + failure);
    QTRY_VERIFY(page->findChild<QWidget *>(QStringLiteral("systemsError"))->isVisible());
    QCOMPARE(page->findChild<Text *>(QStringLiteral("systemsErrorText"))->text(), failure);
    QVERIFY(!page->list()->isVisible());

    // "Riprova" loads again; an older load that answers late is not applied over it.
    SystemService service(BackendClient::instance());
    bool release = false;
    int calls = 0;
    int answered = 0;
    page->setRowReader([&](const QString &companyId) -> QCoro::Task<QList<SystemListRow>> {
        // A local copy in the coroutine, so that each run keeps its own number while the shared
        // counter goes on.
        const int call = ++calls;
        auto reading = service.getSystemList(companyId);
        QList<SystemListRow> rows = co_await std::move(reading);
        // Only the first call is held back; the second returns as soon as its rows are there.
        while (call == 1 && !release)
            co_await QCoro::sleepFor(10ms);
        if (call == 1)
            rows.clear(); // the stale answer would empty the list
        ++answered;
        co_return rows;
    });
    page->findChild<QPushButton *>(QStringLiteral("systemsRetry"))->click();
    // Waits until the retry has entered the reader, so that it is certainly call 1 and the load
    // started next is call 2.
    QTRY_COMPARE(calls, 1);
    // The newer load finishes while the older one is still held, and its seven rows are in place
    // before the late answer comes.
    awaitTask(page->loadSystems(), 15000);
    QCOMPARE(page->rows().size(), 7);
    release = true;
    // Both readers answered: the stale one has landed (and was dropped), and neither outlives this
    // function's locals it reads.
    QTRY_COMPARE_WITH_TIMEOUT(answered, 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 5000);
    // Had the late answer been applied, the list would now be empty, because that call clears its
    // rows.
    QCOMPARE(page->rows().size(), 7);
    QVERIFY(!page->error());
    QVERIFY(page->list()->isVisible());
}

void SystemsPageTest::everyRowInPagesOfAThousand()
{
    const TestCompany company = m_backend->createCompany();
    const QString customer = addCustomer(company.id, "private", "Ugo", "Tanti", QString());
    // Many rows share one creation time: only the id keeps the pages apart.
    m_backend->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name, created_at)"
                                  " select $1::uuid, $2::uuid, 'cctv', 'Impianto ' || g,"
                                  " timestamptz '2024-01-01' + ((g / 500) || ' seconds')::interval"
                                  " from generate_series(1, 2345) g"),
                   {company.id, customer});
    m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    const int before = m_gateway->systemReads;
    SystemsPage *page = open(company, company.owner);
    // Three pages, then the stretch the order puts last (rows without a creation time), found empty.
    QCOMPARE(m_gateway->systemReads - before, 4);
    QCOMPARE(page->rows().size(), 2345);
    // The row count alone would not notice one row read twice and another lost, so the distinct
    // ids are counted too.
    QSet<QString> ids;
    for (const SystemListRow &row : page->rows())
        ids.insert(row.row.value("id").toString());
    QCOMPARE(ids.size(), 2345);
    QCOMPARE(page->filteredSystems().size(), 2345);
}

void SystemsPageTest::editDialogKeepsWhatItDoesNotOffer()
{
    const TestCompany company = m_backend->createCompany();
    // An inactive customer that still owns the system: the dialog does not list it, yet must not
    // lose it on saving.
    const QString gone = addCustomer(company.id, "private", "Ex", "Cliente", QString(), false);
    const QString other = addCustomer(company.id, "company", QString(), QString(), "Nuova Srl");
    const QString system = addSystem(company.id, gone, "Casa", "other", "brand = 'Acme', notes = 'nota'");
    m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    // Reads the stored row by SQL, not through the client, so it shows what was really saved and
    // leaves the gateway's counters alone.
    const auto row = [&] {
        return m_backend
            ->sql(QStringLiteral(
                      "select id::text as id, company_id::text as company_id, customer_id::text as customer_id,"
                      " site_id::text as site_id, system_type, name, brand, model, serial_number, address,"
                      " city, province, postal_code, notes from public.systems where id = $1::uuid"),
                  {system})
            .first();
    };
    const Customer customer = Customer::fromMap(
        m_backend
            ->sql(QStringLiteral("select id::text as id, company_id::text as company_id, customer_type, first_name,"
                                 " last_name from public.customers where id = $1::uuid"),
                  {gone})
            .first());
    m_window = std::make_unique<QWidget>();
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    m_window->resize(900, 800);
    m_window->show();

    // Starts from the row as stored at that moment, so the second dialog opens with what the first
    // one saved.
    const auto openDialog = [&] {
        auto *dialog = new EditSystemDialog(Company(company.id, company.name, QStringLiteral("owner")), customer,
                                            SecuritySystem::fromMap(row()), m_window.get());
        dialog->show();
        return dialog;
    };
    EditSystemDialog *dialog = openDialog();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 10000);
    QCOMPARE(dialog->customerBox()->count(), 1); // the active customer only
    // Nothing is preselected, because the stored customer is not in the list; picking the first
    // entry instead would move the system without anyone asking. The same goes for the type
    // "other" further down.
    QCOMPARE(dialog->customerBox()->currentIndex(), -1);
    QCOMPARE(dialog->typeBox()->count(), 7);
    QCOMPARE(dialog->typeBox()->currentIndex(), -1);

    // A blank name is refused before anything is sent.
    const int writes = m_gateway->systemWrites;
    dialog->nameField()->setText(QStringLiteral("   "));
    dialog->saveButton()->click();
    QVERIFY(dialog->findChild<Text *>(QStringLiteral("nameError"))->isVisible());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("nameError"))->text(), QStringLiteral("Campo obbligatorio"));
    QCOMPARE(m_gateway->systemWrites, writes);

    // Saved untouched: the stored type and customer go back as they were; two presses, one update.
    dialog->nameField()->setText(QStringLiteral(" Casa al mare "));
    dialog->findChild<QLineEdit *>(QStringLiteral("brand"))->setText(QStringLiteral("  "));
    // The spy must be in place before the click, or it could miss the signal.
    QSignalSpy done(dialog, &QDialog::accepted);
    dialog->saveButton()->click();
    QVERIFY(dialog->isSaving() && !dialog->saveButton()->isEnabled());
    // The second press calls save() directly, since a click on the disabled button would do
    // nothing and prove nothing.
    dialog->save();
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    // Exactly one more update than before, although saving was asked for twice.
    QCOMPARE(m_gateway->systemWrites, writes + 1);
    QJsonObject stored = row();
    QCOMPARE(stored.value("system_type").toString(), QStringLiteral("other"));
    QCOMPARE(stored.value("customer_id").toString(), gone);
    // The name is stored without the blanks around it, while a brand of only blanks is stored as
    // null instead of an empty text.
    QCOMPARE(stored.value("name").toString(), QStringLiteral("Casa al mare"));
    QVERIFY(stored.value("brand").isNull());
    // The notes were not touched in this test and must come back unchanged.
    QCOMPARE(stored.value("notes").toString(), QStringLiteral("nota"));
    delete dialog;

    // Choosing moves the system and sets the type.
    dialog = openDialog();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingCustomers(), 10000);
    // Finds the entry by customer id; findData() gives -1 when the customer is not offered.
    const int target = dialog->customerBox()->findData(other);
    QVERIFY(target >= 0);
    dialog->customerBox()->setCurrentIndex(target);
    // QComboBox sends activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test sends it itself to stand for that choice.
    emit dialog->customerBox()->activated(target);
    const int fire = dialog->typeBox()->findData(QStringLiteral("fire"));
    dialog->typeBox()->setCurrentIndex(fire);
    emit dialog->typeBox()->activated(fire);
    QSignalSpy moved(dialog, &QDialog::accepted);
    dialog->saveButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(moved.size(), 1, 10000);
    stored = row();
    QCOMPARE(stored.value("customer_id").toString(), other);
    QCOMPARE(stored.value("system_type").toString(), QStringLiteral("fire"));
    delete dialog;
}

void SystemsPageTest::editFromTheCardMovesTheSystem()
{
    const TestCompany company = m_backend->createCompany();
    const QString first = addCustomer(company.id, "private", "Anna", "Prima", QString());
    const QString second = addCustomer(company.id, "private", "Bruno", "Secondo", QString());
    addSystem(company.id, first, "Villa");
    // Signed in as admin, a role that gets the actions button as the owner does.
    SystemsPage *page = open(company, company.admin);
    QCOMPARE(labels(page->filteredSystems()), QStringList{"Anna Prima/Villa"});
    QToolButton *actions = nullptr;
    // Waits for the button and for its menu, since the next lines use both.
    QTRY_VERIFY((actions = page->findChild<QToolButton *>(QStringLiteral("systemTrailing"))) && actions->menu());
    QCOMPARE(actions->toolTip(), QStringLiteral("Azioni impianto"));
    QAction *edit = actions->menu()->actions().value(0);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("Modifica impianto"));
    edit->trigger();
    EditSystemDialog *dialog = nullptr;
    // The customers have to be loaded before one can be chosen, or the lookup by id would find
    // nothing.
    QTRY_VERIFY((dialog = m_window->findChild<EditSystemDialog *>()) && !dialog->isLoadingCustomers());
    const int target = dialog->customerBox()->findData(second);
    dialog->customerBox()->setCurrentIndex(target);
    emit dialog->customerBox()->activated(target);
    dialog->saveButton()->click();
    // The test starts no reload of its own, so the new customer can appear only if the page
    // refreshes after the dialog has saved.
    QTRY_COMPARE_WITH_TIMEOUT(labels(page->filteredSystems()), QStringList{"Bruno Secondo/Villa"}, 10000);
}

void SystemsPageTest::pictures()
{
    for (const bool dark : {true, false}) {
        SystemsPage *page = open(shared(), shared().owner, 1100, {}, dark);
        page->setLinesPerCard(3);
        // Leaves time to lay out and paint the taller cards before the picture is taken.
        QTest::qWait(50);
        QVERIFY(page->isVisible());
        QCOMPARE(page->filteredSystems().size(), 7);
        QVERIFY(
            saveScreenshot(m_window.get(), dark ? QStringLiteral("systems_dark") : QStringLiteral("systems_light")));
        // The first row is "Alfa Srl". Its customer can be dereferenced because the owner may read
        // customers; for a member without that right it would be missing.
        EditSystemDialog::open(Company(shared().id, shared().name, QStringLiteral("owner")),
                               Customer::fromMap(*page->rows().first().customer),
                               SecuritySystem::fromMap(page->rows().first().row), page);
        EditSystemDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<EditSystemDialog *>()) && !dialog->isLoadingCustomers());
        QTest::qWait(50);
        QVERIFY(
            saveScreenshot(dialog, dark ? QStringLiteral("edit_system_dark") : QStringLiteral("edit_system_light")));
        // Closes without saving, so the shared company stays as the other cases expect it.
        dialog->reject();
        // Ends the round with no window left, so the search for a dialog in the next theme cannot
        // find this one.
        m_window.reset();
    }
}

// The class with Q_OBJECT is declared in a source file, so its moc code has to be included at the
// end of that same file.
MORVANE_TEST_MAIN(SystemsPageTest)
#include "systems_page_test.moc"
