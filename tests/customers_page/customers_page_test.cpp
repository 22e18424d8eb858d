/*
 * Opens the customers page for a signed-in member and checks what it shows, selects, deletes and
 * prints. The page's client talks to a test backend through a gateway that can drop chosen
 * requests or replace the self-ticketing answer, while rows are prepared and checked by SQL on the
 * backend object. initTestCase sets up the fakes, the client and one shared register; cases that
 * add or delete customers make a company of their own. open() must come before a case uses the
 * page, the navigator or the messages, and cleanup() destroys the window again.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_printing.h"
#include "support/forwarding_gateway.h"
#include "support/screenshots.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pages/customers/customers_page.h"
#include "pages/tickets/self_ticketing_accounts_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/customers/customer_quick_actions.h"
#include "widgets/lists/list_card.h"
#include "widgets/section/member_feature_gate.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "widgets/text/text.h"
#include "models/permissions/member_access_status.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Passes everything on. While `unreachable` is set, requests whose target starts with it find no
// server; while `statuses` is set, it stands in for an accepted self-ticketing status answer.
class CustomersGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Compared with the start of the request target. Empty means that no request is cut off, the
    // state cleanup() restores.
    QByteArray unreachable;
    std::optional<QByteArray> statuses;

protected:
    // Decides before anything is forwarded: closed() cuts the request off, an empty optional lets
    // it go on to the backend.
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        // The emptiness check is needed because every target starts with an empty prefix, which
        // would cut off all requests.
        if (!unreachable.isEmpty() && target.startsWith(unreachable))
            return Answer::closed();
        return std::nullopt;
    }
    // Works on the answer that came back. The body alone changes, and just for a status of 200, so
    // a refusal by the backend still reaches the page even when statuses is set.
    void rework(const QByteArray &target, Answer &answer) override
    {
        if (statuses && answer.status == 200 && target.startsWith("/rest/v1/rpc/customer_ticketing_status"))
            answer.body = *statuses;
    }
};

// The wording expected for a request that found no server; loadFailureKeepsWhatWasShown puts the
// page's own introduction in front of it.
const QString kUnreachable = QStringLiteral("Impossibile raggiungere il server. Controlla la connessione.");

} // namespace

// The backend, the fakes and the shared company live for the whole run, the window for one case or
// data row. The order of the members matters: they are destroyed from the last to the first, so
// the window, whose MessageHost uses m_clock, goes before the clock and the other fakes.
class CustomersPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void searchAndFilter_data();
    void searchAndFilter();
    void sortIgnoresLetterCaseAndFlips();
    void lines_data();
    void lines();
    void threeRowsShowWholeNames();
    void memberWithoutEditRights();
    void memberWithoutViewRightSeesTheGate();
    void loadFailureKeepsWhatWasShown_data();
    void loadFailureKeepsWhatWasShown();
    void selfTicketingStatuses_data();
    void selfTicketingStatuses();
    void keptQuickActionsOpenTheCustomerAsLastRead();
    void quickActionsMovedToAnotherCustomerActOnIt();
    void selectAllTogglesOnlyTheVisible();
    void oneCustomerNamedInTheConfirmation();
    void refusedDeletionKeepsSelectionAndList();
    void selectAndDeleteWithOneDeactivated();
    void staleLoadIsNotApplied();
    void printHoldsTheVisibleRows();
    void pictures();

private:
    CustomersPage *open(const TestCompany &company, const TestMember &member, int width = 900, bool waitForBody = true);
    QString addCustomer(const QString &companyId, const QString &fields);
    QString addPerson(const QString &companyId, const QString &firstName, const QString &lastName);
    QStringList names(const QList<Customer> &customers) const;
    QStringList selectedNames(const CustomersPage *page) const;
    QStringList menuValues(const CustomersPage *page) const;
    QString snack() const;

    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<CustomersGateway> m_gateway;
    std::unique_ptr<FakePrinting> m_printing;
    std::unique_ptr<FakePreferences> m_preferences; // the access check reads the backend mode from them
    std::unique_ptr<FakeClock> m_clock;
    // The shared register of four customers, opened by its owner in every case but
    // memberWithoutEditRights.
    TestCompany m_company;
    QString m_mario;
    std::unique_ptr<QWidget> m_window;
    // Both belong to m_window and are invalid once it is gone; open() sets them anew.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
};

// The order counts: the gateway needs the backend's url and the client needs the gateway's. The
// client is pointed at the gateway and not at the backend, or unreachable and statuses would have
// no effect. The platform fakes are in place before any page exists.
void CustomersPageTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_printing = std::make_unique<FakePrinting>();
    Platform::setPrinting(m_printing.get());
    m_preferences = std::make_unique<FakePreferences>();
    Platform::setPreferences(m_preferences.get());
    m_clock = std::make_unique<FakeClock>();
    m_gateway = std::make_unique<CustomersGateway>(m_backend->url());
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));

    // One register shared by the read-only cases.
    m_company = m_backend->createCompany();
    // The outer blanks in the name must be gone in what the page shows. The letters of the
    // province occur in none of Alfa's other fields, so the "pv" search can hit nothing else.
    addCustomer(m_company.id, QStringLiteral("'company', null, null, '  Alfa Sicurezza S.r.l. ', 'ALFTAX01', 'IT0123', 'info@alfa.it',"
                               " '011 1234', null, 'Via Roma 1', 'Torino', 'PV', '10100', 'Italia', true, 1200.5, null"));
    // The mobile is an empty text, not null, next to a filled phone: lines() relies on this
    // difference. His postal code is the "20100" that the search must not find.
    m_mario = addCustomer(m_company.id, QStringLiteral("'private', 'Mario', 'Rossi', null, 'RSSMRA80A01F205X', null, 'mario@rossi.it',"
                                         " '0123', '', null, 'Milano', null, '20100', null, false, null, null"));
    // Her type is neither company nor private, and "Torino" stands in her notes alone: a search
    // for "tori" that returned her would have read the notes.
    addCustomer(m_company.id, QStringLiteral("'other', 'anna', 'bianchi', null, null, null, null, null, '333 999', null, 'Roma', null,"
                               " null, null, false, null, 'Torino'"));
    addCustomer(m_company.id, QStringLiteral("'company', null, null, 'beta impianti', null, null, null, null, null, null, null, null,"
                               " null, null, true, null, null"));
    // A rental switched off still counts.
    m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year, title, status)"
                                  " values ($1::uuid, $2::uuid, 2024, 'Noleggio', 'inactive')"),
                   {m_company.id, m_mario});
}

// QtTest runs this after each test function and each data row. Resetting the gateway keeps a
// failure set up by one case from reaching the next.
void CustomersPageTest::cleanup()
{
    m_window.reset();
    m_gateway->unreachable.clear();
    m_gateway->statuses.reset();
}

// fields is pasted into the statement as SQL, so it has to give 17 literals in the order of the
// columns from customer_type to notes, with quotes already escaped. The last two columns, the
// contract's type and start date, are set to null here. Returns the new id as text.
QString CustomersPageTest::addCustomer(const QString &companyId, const QString &fields)
{
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name, company_name,"
                       " tax_code, vat_number, email, phone, mobile, address, city, province, postal_code, country,"
                       " has_assistance_contract, assistance_contract_annual_fee, notes, assistance_contract_type,"
                       " assistance_contract_start_date) values ($1::uuid, ")
            + fields + QStringLiteral(", null, null) returning id::text as id"),
        {companyId});
    return rows.first().value(QStringLiteral("id")).toString();
}

// For cases where the name is all that counts. The names are bound as parameters, so unlike in
// addCustomer they may hold quotes; columns not listed take the table's defaults.
QString CustomersPageTest::addPerson(const QString &companyId, const QString &firstName, const QString &lastName)
{
    return m_backend
        ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name)"
                             " values ($1::uuid, 'private', $2, $3) returning id::text as id"),
              {companyId, firstName, lastName})
        .first()
        .value(QStringLiteral("id"))
        .toString();
}

// Signs the member in, builds the window around a new page and waits until the page has loaded and
// the access check has an answer. waitForBody is false for a member who is refused: the body stays
// hidden then, and the wait would run its full ten seconds. The page pointer is good until the
// window is reset.
CustomersPage *CustomersPageTest::open(const TestCompany &company, const TestMember &member, int width, bool waitForBody)
{
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    // The role comes from the member as the test holds it, not from the backend, so a case can
    // change the role in the backend and leave the page with the old one.
    auto *page = new CustomersPage(SessionContext(Company(company.id, company.name, member.role), std::nullopt));
    m_navigator->setFirstPage(page);
    m_window->resize(width, 800);
    m_window->show();
    // QTRY_VERIFY leaves the function around it with a plain return, which a function returning a
    // pointer cannot contain, hence the lambda. After a timeout the failure is recorded and open()
    // still returns the page.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->status()
                                     && (!waitForBody || page->gate()->isBodyShown()),
                                 10000);
    }();
    QCoreApplication::processEvents(); // the toolbar takes the page's controls on the next turn
    return page;
}

QStringList CustomersPageTest::names(const QList<Customer> &customers) const
{
    QStringList result;
    for (const Customer &customer : customers)
        result.append(customer.displayName());
    return result;
}

// Goes through the loaded customers, not the filtered ones, so selected customers that a filter
// hides are counted. The sort puts capitals first and makes the result independent of the page's
// order.
QStringList CustomersPageTest::selectedNames(const CustomersPage *page) const
{
    QStringList result;
    for (const Customer &customer : page->customers())
        if (page->selection().contains(customer.id()))
            result.append(customer.displayName());
    result.sort();
    return result;
}

QStringList CustomersPageTest::menuValues(const CustomersPage *page) const
{
    QStringList values;
    for (const SectionMenuItem &item : page->menuItems())
        if (item.kind == SectionMenuItem::Kind::Item)
            values.append(item.value);
    return values;
}

// An empty text means that no message is visible; with several, the first counts.
QString CustomersPageTest::snack() const
{
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

// filter is the number of a CustomersPage::TypeFilter value, cast back in the test. By the rows, 0
// keeps everybody, 1 the companies, 2 the others, 3 the two with an assistance contract and 4 the
// one with a rental.
void CustomersPageTest::searchAndFilter_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    const QStringList all = {"Alfa Sicurezza S.r.l.", "anna bianchi", "beta impianti", "Mario Rossi"};
    QTest::newRow("everything, by lower-cased name") << 0 << "" << all;
    // Outer blanks are dropped before the search, while the row with two blanks inside shows that
    // inner ones are compared as typed.
    QTest::newRow("part of a city, blanks around") << 0 << "  tori " << QStringList{"Alfa Sicurezza S.r.l."};
    QTest::newRow("tax code in another case") << 0 << "rssmra80" << QStringList{"Mario Rossi"};
    QTest::newRow("part of an e-mail") << 0 << "@rossi.it" << QStringList{"Mario Rossi"};
    QTest::newRow("province alone finds nothing") << 0 << "pv" << QStringList{};
    QTest::newRow("postal code alone finds nothing") << 0 << "20100" << QStringList{};
    QTest::newRow("notes are not searched") << 3 << "" << QStringList{"Alfa Sicurezza S.r.l.", "beta impianti"};
    QTest::newRow("blank inside is kept") << 0 << "mario rossi" << QStringList{"Mario Rossi"};
    QTest::newRow("two blanks inside do not match") << 0 << "mario  rossi" << QStringList{};
    QTest::newRow("mobile is searched") << 0 << "333 9" << QStringList{"anna bianchi"};
    QTest::newRow("companies") << 1 << "" << QStringList{"Alfa Sicurezza S.r.l.", "beta impianti"};
    QTest::newRow("people: any type but company") << 2 << "" << QStringList{"anna bianchi", "Mario Rossi"};
    QTest::newRow("rentals: also a switched-off one") << 4 << "" << QStringList{"Mario Rossi"};
    QTest::newRow("filter and search together") << 1 << "beta" << QStringList{"beta impianti"};
}

void CustomersPageTest::searchAndFilter()
{
    QFETCH(int, filter);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    CustomersPage *page = open(m_company, m_company.owner);
    page->setTypeFilter(CustomersPage::TypeFilter(filter));
    // The filter is set by a call, but the text goes in by key events, through the field that the
    // toolbar's button opens. A row without a text leaves the search closed.
    if (!query.isEmpty()) {
        QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
        QVERIFY(page->isSearchOpen());
        QTest::keyClicks(page->searchField(), query);
    }
    QCOMPARE(names(page->filteredCustomers()), expected);
    if (expected.isEmpty()) {
        auto *empty = page->findChild<Text *>(QStringLiteral("customersEmpty"));
        QVERIFY(empty && empty->isVisible());
    }
}

// The menu entry names what choosing it will do, so while the list runs A to Z it offers Z to A.
// Afterwards the list must be the exact mirror of the first one.
void CustomersPageTest::sortIgnoresLetterCaseAndFlips()
{
    CustomersPage *page = open(m_company, m_company.owner);
    const QStringList ascending = names(page->filteredCustomers());
    QCOMPARE(ascending.first(), QStringLiteral("Alfa Sicurezza S.r.l."));
    const QList<SectionMenuItem> items = page->menuItems();
    const auto sort = std::find_if(items.begin(), items.end(), [](const SectionMenuItem &i) { return i.value == "sort"; });
    QVERIFY(sort != items.end());
    QCOMPARE(*sort->title, QStringLiteral("Ordina Z-A"));
    awaitTask(page->chooseMenuEntry(QStringLiteral("sort")));
    QStringList reversed = ascending;
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(names(page->filteredCustomers()), reversed);
}

// The column holds a kind and a value with a colon between. The fee rows give the number itself,
// the other rows say whose line is meant.
void CustomersPageTest::lines_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fee with groups and cents") << "fee:1234567.5" << "€ 1.234.567,50";
    // The double nearest to 0.005 lies a little above it, so two decimals give 0,01.
    QTest::newRow("fee rounded to the cent") << "fee:0.005" << "€ 0,01";
    QTest::newRow("no fee") << "fee:" << "Canone non inserito";
    // Mario has the phone 0123, but his mobile is an empty text rather than null: it still takes
    // the phone's place and then drops out as blank, leaving the e-mail. The search field's
    // detailLine differs, as there a blank mobile lets the phone through.
    QTest::newRow("blank mobile hides the phone") << "contacts:mario" << "mario@rossi.it";
    // Street, postal code, city and province, in this order; the country, Italia, is left out.
    QTest::newRow("address parts trimmed, blanks dropped") << "address:alfa" << "Via Roma 1 - 10100 - Torino - PV";
}

void CustomersPageTest::lines()
{
    QFETCH(QString, what);
    QFETCH(QString, expected);
    // Splits at the first colon: "fee:1234567.5" gives "fee" and "1234567.5". "fee:" gives an
    // empty value, which is passed on as no fee at all rather than as zero.
    const QString kind = what.section(':', 0, 0);
    const QString value = what.section(':', 1);
    if (kind == "fee") {
        QCOMPARE(CustomersPage::annualFeeText(value.isEmpty() ? std::nullopt : std::optional<double>(value.toDouble())),
                 expected);
        return;
    }
    CustomersPage *page = open(m_company, m_company.owner);
    // Picks the customer by its data: Mario by his first name, and Alfa as the one company with an
    // address, since beta has none.
    for (const Customer &customer : page->customers()) {
        if (kind == "contacts" && customer.firstName() == QStringLiteral("Mario"))
            QCOMPARE(CustomersPage::customerContacts(customer), expected);
        if (kind == "address" && customer.customerType() == "company" && customer.address())
            QCOMPARE(CustomersPage::customerAddress(customer), expected);
    }
    // anna has a null phone and a mobile: the mobile shows.
    for (const Customer &customer : page->customers())
        if (customer.firstName() == QStringLiteral("anna"))
            QCOMPARE(CustomersPage::customerContacts(customer), QStringLiteral("333 999"));
}

// Beside the sidebar of a 1280-pixel window the three-row view lays a card's lines side by side: a long
// name is shown whole and the address and contacts share what is left, each still given room.
void CustomersPageTest::threeRowsShowWholeNames()
{
    const TestCompany company = m_backend->createCompany();
    addCustomer(company.id, QStringLiteral("'company', null, null, 'Impianti Elettrici Bianchi & Figli S.r.l.', null, null,"
                                           " 'info@bianchi-impianti.it', '011 1234567', null, 'Via Giuseppe Garibaldi 128',"
                                           " 'Torino', 'TO', '10122', 'Italia', true, null, null"));
    addCustomer(company.id, QStringLiteral("'private', 'Maria Grazia', 'Colombo Ferraris', null, null, null, null, null, null,"
                                           " null, null, null, null, null, false, null, null"));
    // A window of 1280 pixels less 250 for the sidebar leaves 1030 for the page.
    CustomersPage *page = open(company, company.owner, 1280 - 250);
    page->setDensity(CustomersPage::Density::Complete);
    // Waits until both cards are there; one more turn of the event loop then lets the layout
    // settle before anything is measured.
    QTRY_COMPARE(page->findChildren<QWidget *>(QStringLiteral("customerCard")).size(), 2);
    QCoreApplication::processEvents();
    for (const QWidget *card : page->findChildren<QWidget *>(QStringLiteral("customerCard"))) {
        const auto *name = card->findChild<Text *>(QStringLiteral("customerName"));
        QVERIFY(name);
        // horizontalAdvance is the width the full text needs in this font, so a narrower label
        // would be showing a cut name.
        QVERIFY2(name->width() >= name->fontMetrics().horizontalAdvance(name->text()),
                 qPrintable(QStringLiteral("%1 cut at %2 px").arg(name->text()).arg(name->width())));
        const int nameLine = name->geometry().center().y();
        for (const QString &detail : {QStringLiteral("customerAddress"), QStringLiteral("customerContacts")}) {
            const auto *text = card->findChild<Text *>(detail);
            // The second customer has neither address nor contacts, so there is nothing to measure
            // on that card.
            if (text->text().isEmpty())
                continue;
            QVERIFY2(text->isVisible() && text->width() >= ListCard::kOneRowDetailMinWidth, qPrintable(detail));
            QCOMPARE(text->geometry().center().y(), nameLine); // one row
            // At the height of the name and starting to the right of it: together the two checks
            // rule out a detail wrapped below the name or drawn over it.
            QVERIFY(text->geometry().left() > name->geometry().right());
        }
    }
    QVERIFY(saveScreenshot(m_window.get(), QStringLiteral("customers_three_rows_1280")));
}

void CustomersPageTest::memberWithoutEditRights()
{
    // Updates the member's row if there is one and inserts it otherwise. It stays for the rest of
    // the run, but the other cases on the shared company sign in as its owner.
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_edit_customers)"
                                  " values ($1::uuid, $2::uuid, false) on conflict (company_id, user_id)"
                                  " do update set can_edit_customers = false"),
                   {m_company.id, m_company.technician.user.id});
    CustomersPage *page = open(m_company, m_company.technician);
    QVERIFY(page->permission() && !page->permission()->canEditCustomers());
    // Without the right to edit there is nothing to select, hence no check boxes, and the entries
    // for selecting all and for deleting are missing from the menu below.
    QVERIFY(page->findChildren<QCheckBox *>(QStringLiteral("customerSelect")).isEmpty());
    QStringList values;
    for (const SectionMenuItem &item : page->menuItems())
        if (item.kind == SectionMenuItem::Kind::Item)
            values.append(item.value);
    QCOMPARE(values, (QStringList{"print", "sort"}));
    // Not owner or admin: no self-ticketing control, no statuses read.
    QVERIFY(!page->ticketingStatuses());
    // The quick actions carry no meta-object of their own: find them by name.
    const auto actions = page->findChildren<QWidget *>(QStringLiteral("customerQuickActions"));
    QVERIFY(!actions.isEmpty());
    // The cast is unchecked and rests on the object name: a widget of another class under this
    // name would be read wrongly.
    for (QWidget *row : actions)
        QVERIFY(!static_cast<CustomerQuickActions *>(row)->selfTicketingButton());
    // A long press changes nothing.
    auto *card = page->findChild<QWidget *>(QStringLiteral("customerCard"));
    QVERIFY(card);
    // Held for 650 ms before the release, at a point in the middle of the card and 10 pixels below
    // its top edge.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 10));
    QTest::qWait(650);
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 10));
    QVERIFY(page->selection().isEmpty());
}

// The gate shows its message, the load runs behind it all the same, and the backend itself
// hides the rows from a member without the right.
void CustomersPageTest::memberWithoutViewRightSeesTheGate()
{
    const TestCompany company = m_backend->createCompany();
    addPerson(company.id, QStringLiteral("Nascosto"), QStringLiteral("Cliente"));
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_view_customers)"
                                  " values ($1::uuid, $2::uuid, false) on conflict (company_id, user_id)"
                                  " do update set can_view_customers = false"),
                   {company.id, company.technician.user.id});
    CustomersPage *page = open(company, company.technician, 900, false);
    QCOMPARE(*page->gate()->status(), MemberAccessStatus::denied);
    QVERIFY(!page->gate()->isBodyShown());
    QVERIFY(!page->toolbar());
    auto *message = page->gate()->findChild<Text *>(QStringLiteral("accessMessage"));
    QVERIFY(message && message->isVisible());
    QCOMPARE(message->text(), QString::fromUtf8("Funzione non abilitata per questo account.\n"
                                                "Contatta l’amministrazione per i permessi."));
    QVERIFY(page->permission()); // the load ran
    QVERIFY(!page->permission()->canViewCustomers());
    // Checked apart from the gate: no customers were loaded and no card was built behind it, so
    // the hidden body holds nothing either.
    QVERIFY(page->customers().isEmpty());
    QVERIFY(page->findChildren<QWidget *>(QStringLiteral("customerCard")).isEmpty());
}

// A load that fails at any of its reads applies nothing of itself: the first one leaves the empty
// register and offers no editing; a later one keeps the list, the permission and the selection.
void CustomersPageTest::loadFailureKeepsWhatWasShown_data()
{
    // The column is the gateway's prefix to cut off. The "?" ends the table's name, so targets
    // that merely begin with the same word are not caught.
    QTest::addColumn<QByteArray>("unreachable");
    QTest::addColumn<bool>("firstLoad");
    QTest::newRow("first load, customers") << QByteArray("/rest/v1/customers?") << true;
    QTest::newRow("reload, rentals after the customers") << QByteArray("/rest/v1/rental_contracts?") << false;
}

void CustomersPageTest::loadFailureKeepsWhatWasShown()
{
    QFETCH(QByteArray, unreachable);
    QFETCH(bool, firstLoad);
    const TestCompany company = m_backend->createCompany();
    const QString first = addPerson(company.id, QStringLiteral("Primo"), QStringLiteral("Cliente"));
    const QString message = QStringLiteral("Errore caricamento clienti: ") + kUnreachable;
    if (firstLoad) {
        // Set before open(), so the very first read fails. open() still waits for the body, so the
        // access check has to pass without this read.
        m_gateway->unreachable = unreachable;
        CustomersPage *page = open(company, company.admin);
        QTRY_COMPARE(snack(), message);
        QVERIFY(page->customers().isEmpty());
        QVERIFY(!page->permission());
        // Nothing to keep: the failure shows in place of the register, with "Riprova".
        auto *retry = page->findChild<QPushButton *>(QStringLiteral("customersRetry"));
        QVERIFY(retry && retry->isVisible());
        QVERIFY(!page->list()->isVisible());
        // An admin may edit, but the permission was never read, so the menu is the one of a member
        // without that right.
        QCOMPARE(menuValues(page), (QStringList{"print", "sort"}));
        return;
    }
    CustomersPage *page = open(company, company.admin);
    QVERIFY(page->permission() && page->permission()->canEditCustomers());
    page->toggleSelected(first);
    // Added without the page's knowledge: a load that applied its customers before the rentals
    // failed would show two names instead of one.
    addPerson(company.id, QStringLiteral("Secondo"), QStringLiteral("Cliente"));
    m_gateway->unreachable = unreachable;
    awaitTask(page->loadCustomers(), 15000);
    QCOMPARE(snack(), message);
    QVERIFY(!page->isLoading());
    QCOMPARE(names(page->customers()), QStringList{"Primo Cliente"});
    // Permission, selection and check boxes must still be those of the last load that went
    // through.
    QVERIFY(page->permission() && page->permission()->canEditCustomers());
    QCOMPARE(selectedNames(page), QStringList{"Primo Cliente"});
    QVERIFY(!page->findChildren<QCheckBox *>(QStringLiteral("customerSelect")).isEmpty());
}

// Owners and administrators get a self-ticketing control on every card; the statuses it shows
// come from the procedure when it answers an object, and any failure of it passes in silence.
void CustomersPageTest::selfTicketingStatuses_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("answer"); // "<A>" and "<B>" stand for the two customers' ids; null: the backend's own
    QTest::addColumn<bool>("demoted");   // the member lost the role in the backend after the page took it
    QTest::addColumn<QStringList>("tips"); // Anna, Bruno, Carlo
    // The two texts keep apart a customer without a status, who can be activated, and statuses
    // that could not be read.
    const QString none = QStringLiteral("Attiva Self Ticketing");
    const QString unknown = QStringLiteral("Self Ticketing: stato non disponibile");
    // Carlo is not in the answer and so counts as not activated; "altro" is the id of nobody here
    // and changes no card.
    QTest::newRow("owner, statuses by customer")
        << "owner" << R"({"<A>":"active","<B>":"invited","altro":"active"})" << false
        << QStringList{"Self Ticketing attivo", "Self Ticketing: invito in attesa", none};
    // A null text makes the test leave the backend's own answer in place.
    QTest::newRow("admin, backend's empty answer") << "admin" << QString() << false << QStringList{none, none, none};
    QTest::newRow("answer not an object") << "owner" << R"(["active"])" << false << QStringList{unknown, unknown, unknown};
    // The page was given the admin role and shows the controls, while the backend already holds
    // the member as a technician and refuses.
    QTest::newRow("admin refused by the backend") << "admin" << QString() << true << QStringList{unknown, unknown, unknown};
}

void CustomersPageTest::selfTicketingStatuses()
{
    QFETCH(QString, role);
    QFETCH(QString, answer);
    QFETCH(bool, demoted);
    QFETCH(QStringList, tips);
    const TestCompany company = m_backend->createCompany();
    const QString anna = addPerson(company.id, QStringLiteral("Anna"), QStringLiteral("Uno"));
    const QString bruno = addPerson(company.id, QStringLiteral("Bruno"), QStringLiteral("Due"));
    addPerson(company.id, QStringLiteral("Carlo"), QStringLiteral("Tre"));
    // The ids are known once the customers are inserted, so the placeholders are filled in here,
    // before open() starts the load that reads them.
    if (!answer.isNull())
        m_gateway->statuses = answer.replace("<A>", anna).replace("<B>", bruno).toUtf8();
    const TestMember &member = role == "owner" ? company.owner : company.admin;
    if (demoted)
        m_backend->sql(QStringLiteral("update public.company_members set role = 'technician'"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {company.id, member.user.id});
    CustomersPage *page = open(company, member);
    QCOMPARE(page->customers().size(), 3);
    // An answer without entries still counts as read: ticketingStatuses() holds a value then, and
    // has none after a failure.
    QCOMPARE(page->ticketingStatuses().has_value(), tips.first() != QStringLiteral("Self Ticketing: stato non disponibile"));
    QStringList shown;
    const QStringList order = {"Anna Uno", "Bruno Due", "Carlo Tre"};
    // Looks the cards up by name, so the tooltips come out in the order of tips whatever the order
    // on the page. Cards that are not visible are passed over, and a missing one makes the list
    // too short.
    for (const QString &name : order) {
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("customerCard"))) {
            if (!card->isVisible() || card->findChild<Text *>(QStringLiteral("customerName"))->text() != name)
                continue;
            auto *actions = static_cast<CustomerQuickActions *>(card->findChild<QWidget *>(QStringLiteral("customerQuickActions")));
            QVERIFY(actions && actions->selfTicketingButton());
            shown.append(actions->selfTicketingButton()->toolTip());
        }
    }
    QCOMPARE(shown, tips);
    QCOMPARE(snack(), QString()); // a status failure is never reported
    // Of the data rows, just the owner's with statuses by customer goes on from here.
    if (role != QLatin1String("owner") || demoted || tips.first() == QStringLiteral("Self Ticketing: stato non disponibile"))
        return;
    // The control opens the customer's accounts page.
    for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("customerCard"))) {
        if (card->isVisible() && card->findChild<Text *>(QStringLiteral("customerName"))->text() == QLatin1String("Anna Uno")) {
            static_cast<CustomerQuickActions *>(card->findChild<QWidget *>(QStringLiteral("customerQuickActions")))
                ->selfTicketingButton()
                ->click();
            break;
        }
    }
    SelfTicketingAccountsPage *accounts = nullptr;
    // The new page may come some time after the click, so the assignment is repeated until the
    // navigator shows a page of this type.
    QTRY_VERIFY_WITH_TIMEOUT((accounts = qobject_cast<SelfTicketingAccountsPage *>(m_navigator->currentPage())), 10000);
    QCOMPARE(accounts->scope().value(QStringLiteral("customerId")).toString(), anna);
    QCOMPARE(accounts->findChild<Text *>(QStringLiteral("accountsCustomerName"))->text(), QStringLiteral("Anna Uno"));
}

// A card that stays on screen keeps its quick actions through a keystroke and a reload; they act
// on the customer as the latest load read it, not as it was when they were made.
void CustomersPageTest::keptQuickActionsOpenTheCustomerAsLastRead()
{
    const TestCompany company = m_backend->createCompany();
    const QString anna = addPerson(company.id, QStringLiteral("Anna"), QStringLiteral("Uno"));
    addPerson(company.id, QStringLiteral("Bruno"), QStringLiteral("Due"));
    CustomersPage *page = open(company, company.owner);
    // Finds the quick actions on the visible card that shows this name, or nullptr. Looked up
    // again after each change, since a card may show another customer by then.
    const auto actionsOf = [page](const QString &name) -> CustomerQuickActions * {
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("customerCard")))
            if (card->isVisible() && card->findChild<Text *>(QStringLiteral("customerName"))->text() == name)
                return static_cast<CustomerQuickActions *>(card->findChild<QWidget *>(QStringLiteral("customerQuickActions")));
        return nullptr;
    };
    // A QPointer becomes null when its widget is deleted, so the comparisons below cannot pass for
    // a new widget that happens to get the old address.
    const QPointer<CustomerQuickActions> before = actionsOf(QStringLiteral("Anna Uno"));
    QVERIFY(before);
    page->toggleSearch();
    page->setSearchText(QStringLiteral("anna"));
    QCOMPARE(names(page->filteredCustomers()), QStringList{"Anna Uno"});
    QCOMPARE(actionsOf(QStringLiteral("Anna Uno")), before.data());

    // Changed in the backend alone; the page knows the old last name until the reload. The search
    // for "anna" is still on and matches the new name too.
    m_backend->sql(QStringLiteral("update public.customers set last_name = 'Uno Nuova' where id = $1::uuid"), {anna});
    awaitTask(page->loadCustomers(), 10000);
    QPointer<CustomerQuickActions> after = actionsOf(QStringLiteral("Anna Uno Nuova"));
    QCOMPARE(after.data(), before.data());
    QVERIFY(after->selfTicketingButton());
    // The name on the accounts page tells which record the kept button used: "Anna Uno" would be
    // the one from when it was made.
    after->selfTicketingButton()->click();
    SelfTicketingAccountsPage *accounts = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((accounts = qobject_cast<SelfTicketingAccountsPage *>(m_navigator->currentPage())), 10000);
    QCOMPARE(accounts->findChild<Text *>(QStringLiteral("accountsCustomerName"))->text(), QStringLiteral("Anna Uno Nuova"));
}

// A keystroke that moves another customer onto a card keeps the card's quick actions; they then
// act on the customer the card shows.
void CustomersPageTest::quickActionsMovedToAnotherCustomerActOnIt()
{
    const TestCompany company = m_backend->createCompany();
    addPerson(company.id, QStringLiteral("Anna"), QStringLiteral("Uno"));
    addPerson(company.id, QStringLiteral("Bruno"), QStringLiteral("Due"));
    CustomersPage *page = open(company, company.owner);
    const auto actionsOf = [page](const QString &name) -> CustomerQuickActions * {
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("customerCard")))
            if (card->isVisible() && card->findChild<Text *>(QStringLiteral("customerName"))->text() == name)
                return static_cast<CustomerQuickActions *>(card->findChild<QWidget *>(QStringLiteral("customerQuickActions")));
        return nullptr;
    };
    // A size of 2 means that the two customers had quick actions of their own to begin with.
    const QSet<CustomerQuickActions *> before{actionsOf(QStringLiteral("Anna Uno")), actionsOf(QStringLiteral("Bruno Due"))};
    QCOMPARE(before.size(), 2);
    page->toggleSearch();
    // Each search, by "Bruno" and then by "Anna", leaves one customer on the list. The actions
    // found for it must be among the two noted before, not newly made.
    for (const QString &name : {QStringLiteral("Bruno Due"), QStringLiteral("Anna Uno")}) {
        page->setSearchText(name.section(u' ', 0, 0));
        QCOMPARE(names(page->filteredCustomers()), QStringList{name});
        CustomerQuickActions *actions = actionsOf(name);
        QVERIFY(before.contains(actions));
        QVERIFY(actions->selfTicketingButton() && actions->mapButton());
    }
    // Both names have been on the first card: the last one's button opens its own customer.
    actionsOf(QStringLiteral("Anna Uno"))->selfTicketingButton()->click();
    SelfTicketingAccountsPage *accounts = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((accounts = qobject_cast<SelfTicketingAccountsPage *>(m_navigator->currentPage())), 10000);
    QCOMPARE(accounts->findChild<Text *>(QStringLiteral("accountsCustomerName"))->text(), QStringLiteral("Anna Uno"));
}

// Only the visible customers change; selected ones that the filter hides stay selected.
void CustomersPageTest::selectAllTogglesOnlyTheVisible()
{
    CustomersPage *page = open(m_company, m_company.owner);
    for (QCheckBox *check : page->findChildren<QCheckBox *>(QStringLiteral("customerSelect")))
        if (check->isVisible() && (check->accessibleName() == "anna bianchi" || check->accessibleName() == "Alfa Sicurezza S.r.l."))
            check->click();
    QCOMPARE(selectedNames(page), (QStringList{"Alfa Sicurezza S.r.l.", "anna bianchi"}));
    page->setTypeFilter(CustomersPage::TypeFilter::Companies); // Alfa (selected) and beta (not)
    QVERIFY(menuValues(page).contains("select_all"));

    // beta is visible and not selected, so the entry selects: Alfa stays and beta joins. anna,
    // hidden by the filter, is untouched.
    awaitTask(page->chooseMenuEntry(QStringLiteral("select_all")));
    QCOMPARE(selectedNames(page), (QStringList{"Alfa Sicurezza S.r.l.", "anna bianchi", "beta impianti"}));
    QCoreApplication::processEvents();
    for (QCheckBox *check : page->findChildren<QCheckBox *>(QStringLiteral("customerSelect")))
        if (check->isVisible())
            QVERIFY2(check->isChecked(), qPrintable(check->accessibleName()));

    // Now both visible customers are selected, so the same entry takes them out, and anna remains.
    awaitTask(page->chooseMenuEntry(QStringLiteral("select_all")));
    QCOMPARE(selectedNames(page), QStringList{"anna bianchi"});

    // Nothing visible: nothing to select, and the entry is gone.
    QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
    QTest::keyClicks(page->searchField(), QStringLiteral("nessuno qui"));
    QVERIFY(page->filteredCustomers().isEmpty());
    // select_all depends on what is visible, delete_selected on the selection, which still holds
    // the hidden anna.
    QVERIFY(!menuValues(page).contains("select_all"));
    QVERIFY(menuValues(page).contains("delete_selected"));
}

// One customer: named in the question; "Annulla" changes nothing, "Elimina" removes it.
void CustomersPageTest::oneCustomerNamedInTheConfirmation()
{
    const TestCompany company = m_backend->createCompany();
    const QString carla = addPerson(company.id, QStringLiteral("Carla"), QStringLiteral("Neri"));
    addPerson(company.id, QStringLiteral("Dario"), QStringLiteral("Blu"));
    CustomersPage *page = open(company, company.admin);
    page->toggleSelected(carla);

    // The same page goes through both answers: cancelling must leave the selection ready for the
    // second round, which deletes it.
    for (const char *button : {"cancelButton", "confirmButton"}) {
        // Not awaited yet: the task ends after the dialog is answered, and the answer comes from
        // the lines below. Awaiting it here would wait for a click that cannot come.
        auto task = page->chooseMenuEntry(QStringLiteral("delete_selected"));
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("deleteCustomersDialog"))) && dialog->isVisible());
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmTitle"))->literal(), QStringLiteral("Eliminare il cliente?"));
        QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmText"))->literal(),
                 QString::fromUtf8("Il cliente Carla Neri verrà cancellato definitivamente. In fase di test verranno "
                                   "eliminati anche impianti, siti, interventi, dispositivi e voci Vault collegati. "
                                   "I documenti resteranno archiviati ma senza collegamento al cliente."));
        dialog->findChild<QPushButton *>(QLatin1String(button))->click();
        awaitTask(std::move(task), 15000);
        // Waits for the closed dialog to be gone, or the second round could find the old one by
        // its name.
        QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("deleteCustomersDialog")));
        QVERIFY(!page->isDeleting());
        const bool kept = QLatin1String(button) == QLatin1String("cancelButton");
        QCOMPARE(snack(), kept ? QString() : QStringLiteral("Cliente eliminato."));
        QCOMPARE(selectedNames(page), kept ? QStringList{"Carla Neri"} : QStringList{});
        // customers() is not in display order: Dario Blu comes before Carla Neri here.
        QCOMPARE(names(page->customers()), kept ? (QStringList{"Dario Blu", "Carla Neri"}) : QStringList{"Dario Blu"});
        // Counts the row whether active or not, so 0 means deleted and not just switched off.
        QCOMPARE(m_backend->sql(QStringLiteral("select id from public.customers where id = $1::uuid"), {carla}).size(),
                 kept ? 1 : 0);
    }
}

// The backend refuses the deletion (the member lost the administrator role meanwhile): its reason
// in the snack bar, and the selection and the list stay as they were.
void CustomersPageTest::refusedDeletionKeepsSelectionAndList()
{
    const TestCompany company = m_backend->createCompany();
    addPerson(company.id, QStringLiteral("Ada"), QStringLiteral("Primi"));
    addPerson(company.id, QStringLiteral("Bea"), QStringLiteral("Secondi"));
    CustomersPage *page = open(company, company.admin);
    awaitTask(page->chooseMenuEntry(QStringLiteral("select_all")));
    QCOMPARE(page->selection().size(), 2);
    // Done after the page has loaded, so the page still offers the deletion and the refusal has to
    // come from the backend.
    m_backend->sql(QStringLiteral("update public.company_members set role = 'technician'"
                                  " where company_id = $1::uuid and user_id = $2::uuid"),
                   {company.id, company.admin.user.id});

    auto task = page->chooseMenuEntry(QStringLiteral("delete_selected"));
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("deleteCustomersDialog"))) && dialog->isVisible());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmTitle"))->literal(), QStringLiteral("Eliminare 2 clienti?"));
    dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    awaitTask(std::move(task), 15000);

    QCOMPARE(snack(), QStringLiteral("Errore eliminazione clienti: Il server ha rifiutato la richiesta: "
                                     "Solo titolari e amministratori possono eliminare clienti."));
    QVERIFY(!page->isDeleting());
    QCOMPARE(selectedNames(page), (QStringList{"Ada Primi", "Bea Secondi"}));
    QCOMPARE(page->customers().size(), 2);
    // active is part of the condition, so a customer switched off instead of deleted would fail
    // the count as well.
    QCOMPARE(m_backend->sql(QStringLiteral("select id from public.customers where company_id = $1::uuid and active"),
                            {company.id}).size(),
             2);
}

void CustomersPageTest::selectAndDeleteWithOneDeactivated()
{
    const TestCompany company = m_backend->createCompany();
    const QString kept = addCustomer(company.id, QStringLiteral("'private', 'Carla', 'Neri', null, null, null, null, null, null, null,"
                                                    " null, null, null, null, false, null, null"));
    addCustomer(company.id, QStringLiteral("'private', 'Dario', 'Blu', null, null, null, null, null, null, null, null, null, null,"
                               " null, false, null, null"));
    addCustomer(company.id, QStringLiteral("'private', 'Elio', 'Verdi', null, null, null, null, null, null, null, null, null, null,"
                               " null, false, null, null"));
    // The rental refers to Carla, so she is switched off instead of deleted; Dario has nothing
    // attached and can go.
    m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year, title, status)"
                                  " values ($1::uuid, $2::uuid, 2025, 'Noleggio', 'active')"),
                   {company.id, kept});

    CustomersPage *page = open(company, company.admin);
    QCOMPARE(page->customers().size(), 3);
    // Select two by their check boxes, then search so that only one of them is visible.
    const auto checks = page->findChildren<QCheckBox *>(QStringLiteral("customerSelect"));
    QVERIFY(checks.size() >= 3);
    QStringList chosen;
    for (QCheckBox *check : checks) {
        if (check->accessibleName() == "Carla Neri" || check->accessibleName() == "Dario Blu") {
            check->click();
            chosen.append(check->accessibleName());
        }
    }
    QCOMPARE(page->selection().size(), 2);
    QTest::mouseClick(page->toolbar()->searchButton(), Qt::LeftButton);
    QTest::keyClicks(page->searchField(), QStringLiteral("carla"));
    // Dario is hidden by the search but stays selected: the question must count 2, not the 1 on
    // screen.
    QCOMPARE(page->filteredCustomers().size(), 1);

    auto task = page->chooseMenuEntry(QStringLiteral("delete_selected"));
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = m_window->findChild<QDialog *>(QStringLiteral("deleteCustomersDialog"))) && dialog->isVisible());
    QCOMPARE(dialog->findChild<Text *>(QStringLiteral("confirmTitle"))->literal(), QStringLiteral("Eliminare 2 clienti?"));
    dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    awaitTask(std::move(task), 15000);

    QCOMPARE(snack(), QStringLiteral("1 cliente eliminato, 1 cliente disattivato perché ancora collegato ad altri dati."));
    QVERIFY(page->selection().isEmpty());
    QVERIFY(!page->isDeleting());
    // Carla is gone from the page although her row remains: switched-off customers are not listed.
    QCOMPARE(names(page->customers()), QStringList{"Elio Verdi"});
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select first_name, active from public.customers where company_id = $1::uuid order by first_name"),
        {company.id});
    // Carla and Elio are left, and Dario's row is gone. Ordered by first name, Carla is row 0.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].value("first_name").toString(), QStringLiteral("Carla"));
    QCOMPARE(rows[0].value("active").toBool(), false);
}

void CustomersPageTest::staleLoadIsNotApplied()
{
    const TestCompany company = m_backend->createCompany();
    const QString gone = addCustomer(company.id, QStringLiteral("'private', 'Gino', 'Vecchio', null, null, null, null, null, null,"
                                                    " null, null, null, null, null, false, null, null"));
    addCustomer(company.id, QStringLiteral("'private', 'Ugo', 'Nuovo', null, null, null, null, null, null, null, null, null, null, null,"
                               " false, null, null"));
    CustomersPage *page = open(company, company.owner);
    QCOMPARE(page->customers().size(), 2);

    // The first load reads the old rows at once but answers only after a second, newer load.
    bool release = false;
    int calls = 0;
    // The reader uses this, calls and release by reference. They must live until both loads have
    // ended, which is why the slow one is awaited before the function returns.
    CustomerService service(BackendClient::instance());
    page->setCustomerReader([&](const QString &companyId) -> QCoro::Task<QList<Customer>> {
        // A copy of its own for each read: calls goes on to 2 while the first read is still
        // waiting, and the check for 1 must keep holding there.
        const int call = ++calls;
        auto reading = service.getCustomers(companyId); // starts before the reference can go
        QList<Customer> rows = co_await std::move(reading);
        // The first read holds its rows back in steps of 10 ms until release is set; the second
        // goes straight through. Sleeping by co_await keeps the event loop running.
        while (call == 1 && !release)
            co_await QCoro::sleepFor(10ms);
        co_return rows;
    });
    // Started and kept but not awaited, so that a second load can overtake it.
    auto slow = page->loadCustomers();
    QTRY_COMPARE(calls, 1);
    m_backend->sql(QStringLiteral("delete from public.customers where id = $1::uuid"), {gone});
    awaitTask(page->loadCustomers(), 10000);
    QCOMPARE(names(page->customers()), QStringList{"Ugo Nuovo"});
    release = true;
    // Now the older load may finish. Whatever it read, the names must stay those of the newer one,
    // and the page must not be left in its loading state.
    awaitTask(std::move(slow), 10000);
    QCOMPARE(names(page->customers()), QStringList{"Ugo Nuovo"});
    QVERIFY(!page->isLoading());
}

void CustomersPageTest::printHoldsTheVisibleRows()
{
    // The fake is shared by the whole run, so jobs from earlier cases have to go before the count
    // below.
    m_printing->jobs.clear();
    CustomersPage *page = open(m_company, m_company.owner);
    page->setTypeFilter(CustomersPage::TypeFilter::Companies);
    awaitTask(page->chooseMenuEntry(QStringLiteral("print")), 15000);
    QCOMPARE(m_printing->jobs.size(), 1);
    QTemporaryDir dir;
    QFile file(dir.filePath("list.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_printing->jobs.first().pdf);
    // Closed before pdftotext starts, so that what was written has reached the file.
    file.close();
    QProcess pdftotext;
    // -layout keeps the text as placed on the page, and the last "-" sends it to standard output.
    // If pdftotext cannot be started, the wait below returns false and the case fails.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file.fileName(), QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(10000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    QVERIFY2(text.contains("Elenco clienti"), qPrintable(text));
    QVERIFY(text.contains("Alfa Sicurezza S.r.l."));
    QVERIFY(text.contains("1.200,50")); // the PDF writes the euro sign as EUR
    QVERIFY(text.contains("beta impianti"));
    QVERIFY(text.contains("Canone non inserito"));
    QVERIFY(text.indexOf("Alfa Sicurezza") < text.indexOf("beta impianti"));
    // The two people are filtered out on the page and must be missing from the printed list as
    // well.
    QVERIFY(!text.contains("Mario Rossi"));
    QVERIFY(!text.contains("anna bianchi"));
}

void CustomersPageTest::pictures()
{
    const struct { int width; CustomersPage::Density density; const char *name; } shots[] = {
        {1100, CustomersPage::Density::Complete, "customers_wide_complete"},
        {1100, CustomersPage::Density::Compact, "customers_wide_compact"},
        {420, CustomersPage::Density::Complete, "customers_narrow_complete"},
        {420, CustomersPage::Density::Compact, "customers_narrow_compact"},
    };
    for (const auto &shot : shots) {
        CustomersPage *page = open(m_company, m_company.owner, shot.width);
        page->setDensity(shot.density);
        // The selection goes by id, and with Mario in it the pictures include a selected customer.
        page->toggleSelected(m_mario);
        QTest::qWait(50);
        QVERIFY(page->isVisible());
        QCOMPARE(page->density(), shot.density);
        QVERIFY(names(page->filteredCustomers()).contains(QStringLiteral("Mario Rossi")));
        QVERIFY(saveScreenshot(m_window.get(), QString::fromLatin1(shot.name)));
        // The page pointer is invalid from here on; the next round opens a new window at its own
        // width.
        m_window.reset();
    }
}

// Q_OBJECT in a source file needs the .moc include that follows, placed after the class so that
// the class is complete there.
MORVANE_TEST_MAIN(CustomersPageTest)
#include "customers_page_test.moc"
