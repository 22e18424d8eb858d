/*
 * Drives the customer detail page against a test backend and checks what it shows and what ends up
 * in the database. A typical case inserts a company and a customer through SQL, signs in as one of
 * the company's members, pushes the page on a navigator and then acts through its widgets. Each
 * test builds its own company, so rows left by one case are not counted by another. The backend,
 * the fake clock and the client set-up are shared by the whole run, while the window with its
 * navigator lasts for one case. Waits poll the page's loading state, its load counter or the
 * active modal widget, because loads and dialogs finish asynchronously.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "support/watch_push.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/customers/customer.h"
#include "pages/contracts/contract_checks_page.h"
#include "pages/customers/customer_detail_page.h"
#include "pages/customers/customer_form.h"
#include "pages/customers/edit_customer_dialog.h"
#include "pages/customers/new_system_dialog.h"
#include "pages/documents/documents_page.h"
#include "pages/systems/system_detail_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "theme/morvane_theme.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds a customer without the backend, for the static helpers of the page. The base row is a
// private customer with a name and nothing else, so a case lists just the columns it is about.
Customer customerOf(const QJsonObject &fields)
{
    QJsonObject row{{"id", "c1"}, {"company_id", "k1"}, {"customer_type", "private"}, {"first_name", "Lia"},
                    {"last_name", "Neri"}};
    // QJsonObject::insert replaces an existing key, so a case may also override a base value such
    // as last_name.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    return Customer::fromMap(row);
}

} // namespace

// Qt Test finds the test functions as private slots and calls the matching _data() slot first to
// fill the table. Helpers belong in the plain private section, or they would be run as tests.
class CustomerDetailPageTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void infoRows_data();
    void infoRows();
    void infoLabelsShowWhole_data();
    void infoLabelsShowWhole();
    void tabs_data();
    void tabs();
    void editShowsTheReturnedRecord();
    void deletion_data();
    void deletion();
    void systemsTabReadOnly();
    void documentsTabReadsAgainWhenShown();
    void newSystemDialog();

private:
    // The customer is kept as the raw row that the database returned, so tests can take the
    // generated id from it and open() can build the model from it.
    struct Fixture
    {
        TestCompany company;
        QJsonObject customerRow;
    };

    // Both strings are spliced into the SQL text, not bound as parameters. Each must be empty or
    // begin with a comma, and they must name as many values as columns.
    Fixture makeFixture(const QString &extraColumns = {}, const QString &extraValues = {});
    void setPermission(const Fixture &fixture, const TestMember &member, const QString &columns,
                       const QString &values);
    CustomerDetailPage *open(const Fixture &fixture, const TestMember &member);
    QString snack() const;
    int count(const QString &query, const QStringList &params);

    std::unique_ptr<TestBackend> m_backend;
    // Declared before the window, so it is destroyed after it: the message host in the window is
    // given a raw pointer to this clock.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // Set anew by each open(). The window's layout owns the navigator, so this pointer is stale
    // once cleanup() has run.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    // The outer pointer is shared with the push watcher; the optional inside stays empty until the
    // page hands back a result. deletion() reads it to tell a closed page from one that is still
    // open.
    std::shared_ptr<std::optional<QVariant>> m_result;
};

// Runs once before all tests. The client is a single instance, so open() only signs in another
// member on it and does not initialise it again.
void CustomerDetailPageTest::initTestCase()
{
    m_backend = std::make_unique<TestBackend>();
    m_clock = std::make_unique<FakeClock>();
    awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
}

// Qt Test calls this after every test function and every data row, also when a check failed and
// the function returned early.
void CustomerDetailPageTest::cleanup()
{
    // A case that failed halfway can leave its dialog open. The next case looks for its own dialog
    // through activeModalWidget() and could pick up the old one, so it is closed before the window
    // goes.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    m_window.reset();
}

// Creates a new company with one customer in it. Columns passed in are appended to both lists: ",
// city, country" with ", 'Lucca', 'Italia'" gives a customer who lives in Lucca.
CustomerDetailPageTest::Fixture CustomerDetailPageTest::makeFixture(const QString &extraColumns,
                                                                     const QString &extraValues)
{
    Fixture fixture{m_backend->createCompany(), {}};
    // Returning the whole row as JSON also brings back the generated id and the column defaults,
    // so no second query is needed.
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name")
            + extraColumns + QStringLiteral(") values ($1::uuid, 'private', 'Lia', 'Neri'") + extraValues
            + QStringLiteral(") returning row_to_json(customers)::text as row"),
        {fixture.company.id});
    fixture.customerRow = QJsonDocument::fromJson(rows.first().value("row").toString().toUtf8()).object();
    return fixture;
}

// Inserts the member's permission row or, if there is one already, changes the given column and
// leaves the others as they are.
void CustomerDetailPageTest::setPermission(const Fixture &fixture, const TestMember &member, const QString &columns,
                                           const QString &values)
{
    // `columns` and `values`: one column and its value, each starting with a comma.
    const QString column = columns.mid(1).trimmed();
    // The column name is used again in the update part without its comma: ", can_view_systems"
    // becomes "can_view_systems = excluded.can_view_systems". Two columns in one call would make
    // that clause invalid SQL.
    m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id") + columns
                       + QStringLiteral(") values ($1::uuid, $2::uuid") + values
                       + QStringLiteral(") on conflict (company_id, user_id) do update set ") + column
                       + QStringLiteral(" = excluded.") + column,
                   {fixture.company.id, member.user.id});
}

// The query must return one row with the number as text in a column called n, hence the
// count(*)::text in the callers. Text that is not a number would read as 0.
int CustomerDetailPageTest::count(const QString &query, const QStringList &params)
{
    return m_backend->sql(query, params).first().value("n").toString().toInt();
}

// Signs in, shows the page in a fresh window and returns once its first load is over. Call it
// after the SQL that the first load should see, and at most once per case, since it replaces the
// window, the navigator and the result.
CustomerDetailPage *CustomerDetailPageTest::open(const Fixture &fixture, const TestMember &member)
{
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    // An empty page lies underneath, so the customer page is a pushed page that can be popped and
    // can return a result.
    m_navigator->setFirstPage(new QWidget);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    // The fixed size matters to the label test, which measures widths and line counts in the
    // laid-out page.
    m_window->resize(1000, 800);
    m_window->show();
    auto *page = new CustomerDetailPage(Company(fixture.company.id, fixture.company.name, member.role),
                                        Customer::fromMap(fixture.customerRow));
    m_result = std::make_shared<std::optional<QVariant>>();
    watchPush(m_navigator, page, m_result);
    // On failure the QTRY macros execute a bare return, which does not compile in a function that
    // returns a pointer; the lambda gives them a void function to leave. A timeout is therefore
    // recorded as a failure, but open() still goes on and returns the page.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000); }();
    return page;
}

// Returns the first visible message, or an empty string when none is shown, so a test can compare
// without checking the list first.
QString CustomerDetailPageTest::snack() const
{
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

void CustomerDetailPageTest::infoRows_data()
{
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<bool>("rental");
    QTest::addColumn<QStringList>("rows"); // "label=value"
    QTest::addColumn<bool>("map");
    // The two fields differ on purpose: an empty e-mail still gets its row, with no value, while a
    // tax code of blanks gets none.
    QTest::newRow("e-mail stored empty, tax code of blanks")
        << QJsonObject{{"email", ""}, {"tax_code", "   "}} << false
        << QStringList{"Assistenza=Nessun contratto", "Email="} << false;
    // A type of blanks counts as missing and falls back to "Attivo". The fee row appears with a
    // placeholder because there is a contract.
    QTest::newRow("blank contract type, no fee")
        << QJsonObject{{"has_assistance_contract", true}, {"assistance_contract_type", "  "}} << false
        << QStringList{"Assistenza=Attivo", "Canone annuo IVA esclusa=Canone non inserito"} << false;
    // " Full " is shown as "Full", and an explicit null fee gives the same placeholder as a
    // missing one. The rental row stands between the contract and its fee.
    QTest::newRow("contract type trimmed, rental")
        << QJsonObject{{"has_assistance_contract", true}, {"assistance_contract_type", " Full "},
                       {"assistance_contract_annual_fee", QJsonValue::Null}}
        << true << QStringList{"Assistenza=Full", "Noleggio=Attivo", "Canone annuo IVA esclusa=Canone non inserito"}
        << false;
    // The address keeps its outer blanks, unlike the contract type. It is enough for the map even
    // without a city.
    QTest::newRow("address without city: map, no Comune")
        << QJsonObject{{"address", " Via Roma 1 "}} << false
        << QStringList{"Assistenza=Nessun contratto", "Indirizzo= Via Roma 1 "} << true;
    // "Pisa", " " and "PI" give "Pisa PI": the blank postal code leaves no double space. Notes of
    // blanks give no row, and a city alone is enough for the map.
    QTest::newRow("Comune joins the non-blank parts")
        << QJsonObject{{"city", "Pisa"}, {"postal_code", " "}, {"province", "PI"}, {"notes", "  "}} << false
        << QStringList{"Assistenza=Nessun contratto", "Comune=Pisa PI"} << true;
}

// Works on the page's static functions, so neither a window nor a sign-in is needed. Comparing
// whole lists checks the order of the rows as well as their text.
void CustomerDetailPageTest::infoRows()
{
    QFETCH(QJsonObject, fields);
    QFETCH(bool, rental);
    QFETCH(QStringList, rows);
    QFETCH(bool, map);
    QStringList shown;
    for (const auto &[label, value] : CustomerDetailPage::infoRows(customerOf(fields), rental))
        shown.append(label + u'=' + value);
    QCOMPARE(shown, rows);
    QCOMPARE(CustomerDetailPage::showsMap(customerOf(fields)), map);
}

void CustomerDetailPageTest::infoLabelsShowWhole_data()
{
    QTest::addColumn<QString>("language");
    for (const char *language : {"it", "en", "fr", "de"})
        QTest::newRow(language) << QString::fromLatin1(language);
}

// The labels' column grows with the language: "Steuernummer" is not cut to "Steuernumm", and
// "Jahresgebühr ohne MwSt." takes two lines, not three.
void CustomerDetailPageTest::infoLabelsShowWhole()
{
    QFETCH(QString, language);
    FakePreferences preferences;
    Platform::setPreferences(&preferences);
    // Covers the early return of a failed check. Being declared after the preferences, it runs
    // before they are destroyed, so the platform does not keep a pointer to a dead object.
    const auto restore = qScopeGuard([] { Platform::setPreferences(nullptr); });
    AppLocaleController locale(language);
    // The scope must be in place before the page is opened, because the labels are built in the
    // language current at that time.
    AppLocaleScope scope(&locale);
    const Fixture fixture = makeFixture(
        QStringLiteral(", has_assistance_contract, assistance_contract_annual_fee, tax_code, vat_number, email"),
        QStringLiteral(", true, 480, 'NRELIA80A41H501U', '01234567890', 'lia@example.invalid'"));
    CustomerDetailPage *page = open(fixture, fixture.company.owner);
    const QList<Text *> labels = page->findChildren<Text *>(QStringLiteral("infoLabel"));
    // Five filled columns, five labels. The check also keeps the loop from passing on an empty
    // list.
    QCOMPARE(labels.size(), 5);
    for (Text *label : labels) {
        // Equal widths show that the labels share one column, sized for all of them and not for
        // each alone.
        QCOMPARE(label->width(), labels.first()->width());
        const QFontMetricsF metrics(label->font());
        // Wrapping at spaces cannot help a single word that is wider than the column, so each word
        // is measured by itself.
        for (const QString &word : label->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            QVERIFY2(metrics.horizontalAdvance(word) <= label->contentsRect().width(),
                     qPrintable(QStringLiteral("\"%1\" cut at %2 px").arg(word).arg(label->contentsRect().width())));
        // At the largest possible width nothing wraps, so this is the height of one line including
        // the label's margins.
        const int oneLine = label->heightForWidth(QWIDGETSIZE_MAX);
        // Subtracting the one-line height cancels the margins and leaves only the added lines.
        // With a one-line height of 20, a spacing of 18 and an actual height of 38, this gives 1 +
        // 18 / 18 = 2 lines.
        const int lines = 1
                          + qRound(double(label->heightForWidth(label->width()) - oneLine)
                                   / QFontMetrics(label->font()).lineSpacing());
        QVERIFY2(lines <= 2, qPrintable(QStringLiteral("%1: %2 lines").arg(label->text()).arg(lines)));
    }
    Platform::setPreferences(nullptr);
}

void CustomerDetailPageTest::tabs_data()
{
    QTest::addColumn<bool>("assistance");
    QTest::addColumn<QString>("rentalStatus"); // empty: no rental contract
    QTest::addColumn<QString>("permissionColumns"); // empty: no stored row
    QTest::addColumn<QString>("permissionValues");
    QTest::addColumn<QStringList>("labels");
    const QStringList five{"Anagrafica", "Impianti", "Interventi", "Controlli", "Documenti"};
    QTest::newRow("no stored row, assistance") << true << QString() << QString() << QString() << five;
    // Only the Impianti tab goes; the other four keep their order.
    QTest::newRow("systems view off") << true << QString() << ", can_view_systems" << ", false"
                                      << QStringList{"Anagrafica", "Interventi", "Controlli", "Documenti"};
    // Controlli needs an assistance contract or an active rental. Here the rental alone brings it
    // in, and in the next case a closed rental does not.
    QTest::newRow("active rental only") << false << "active" << QString() << QString() << five;
    QTest::newRow("rental not active") << false << "closed" << QString() << QString()
                                       << QStringList{"Anagrafica", "Impianti", "Interventi", "Documenti"};
    // The customer has an assistance contract, yet Controlli disappears together with Interventi:
    // the permission outweighs the contract.
    QTest::newRow("interventions off hides Controlli") << true << QString() << ", can_view_interventions"
                                                       << ", false"
                                                       << QStringList{"Anagrafica", "Impianti", "Documenti"};
}

// Sets up the contracts and the permission row before opening the page, then compares the tab
// labels, order included. An admin is used because the cases switch single view permissions of
// that role on or off.
void CustomerDetailPageTest::tabs()
{
    QFETCH(bool, assistance);
    QFETCH(QString, rentalStatus);
    QFETCH(QString, permissionColumns);
    QFETCH(QString, permissionValues);
    QFETCH(QStringList, labels);
    const Fixture fixture = makeFixture(QStringLiteral(", has_assistance_contract"),
                                        assistance ? QStringLiteral(", true") : QStringLiteral(", false"));
    if (!rentalStatus.isEmpty())
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year,"
                                      " title, status) values ($1::uuid, $2::uuid, 2026, 'Noleggio', $3)"),
                       {fixture.company.id, fixture.customerRow.value("id").toString(), rentalStatus});
    if (!permissionColumns.isEmpty())
        setPermission(fixture, fixture.company.admin, permissionColumns, permissionValues);
    else // the role's defaults apply
        m_backend->sql(QStringLiteral("delete from public.company_member_permissions where company_id = $1::uuid"
                                      " and user_id = $2::uuid"),
                       {fixture.company.id, fixture.company.admin.user.id});
    CustomerDetailPage *page = open(fixture, fixture.company.admin);
    QVERIFY(!page->loadError());
    QCOMPARE(page->tabLabels(), labels);
    // indexOf() gives -1 for the cases that expect no Controlli tab, and the block is skipped.
    // Otherwise the position in the expected list is also the tab's index, since the labels were
    // just found equal.
    QCOMPARE(page->tabs()->currentIndex(), 0);
    // The tab holds the customer's checks page, opened for this customer.
    if (const qsizetype index = labels.indexOf(QStringLiteral("Controlli")); index >= 0) {
        auto *checks = qobject_cast<ContractChecksPage *>(page->tabs()->widget(int(index)));
        QVERIFY(checks);
        QCOMPARE(checks->customer().id(), fixture.customerRow.value("id").toString());
        // The nested page loads on its own, so the end of the customer page's load says nothing
        // about it. Its error is meaningful only after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(!checks->isLoading(), 15000);
        QVERIFY(!checks->error());
    }
}

// Edits the customer through the real dialog and checks that the page takes over the saved record,
// loads its related data again and returns to the first tab.
void CustomerDetailPageTest::editShowsTheReturnedRecord()
{
    const Fixture fixture = makeFixture();
    const QString customerId = fixture.customerRow.value("id").toString();
    CustomerDetailPage *page = open(fixture, fixture.company.owner);
    QVERIFY(page->systems().isEmpty());
    // Leaves the first tab, so that finding index 0 at the end proves the page went back to it.
    page->tabs()->setCurrentWidget(page->systemsTab());
    // Added behind the page's back: the reload after the edit must read it.
    m_backend->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                  " values ($1::uuid, $2::uuid, 'cctv', 'Negozio')"),
                   {fixture.company.id, customerId});
    // Taken before the dialog opens. isLoading() is also false before the reload starts, so only a
    // higher count shows that a new load has run.
    const int loads = page->loadCount();
    page->openEditCustomerDialog();
    EditCustomerDialog *dialog = nullptr;
    // The dialog may appear only after some turns of the event loop. The assignment inside the
    // condition keeps the pointer from the attempt that succeeded.
    QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<EditCustomerDialog *>(QApplication::activeModalWidget())), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->saveButton()->isEnabled(), 10000);
    dialog->form()->lastName->setText(QStringLiteral("Bianchi"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->loadCount() > loads && !page->isLoading(), 10000);
    QCOMPARE(page->customer().lastName().value_or(QString()), QStringLiteral("Bianchi"));
    QVERIFY(page->customer().displayName().contains(QStringLiteral("Bianchi")));
    // The list was empty after the first load, so this one system can only come from the reload.
    QCOMPARE(page->systems().size(), 1);
    QCOMPARE(page->tabs()->currentIndex(), 0);
    QCOMPARE(page->tabLabels().first(), QStringLiteral("Anagrafica"));
}

void CustomerDetailPageTest::deletion_data()
{
    QTest::addColumn<QString>("member"); // owner or technician
    QTest::addColumn<bool>("rental");
    QTest::addColumn<QString>("outcome"); // deleted, deactivated, refused
    QTest::newRow("owner deletes") << "owner" << false << "deleted";
    // The rental contract still refers to the customer, so the row stays and the customer is
    // deactivated instead.
    QTest::newRow("kept by its rental contract") << "owner" << true << "deactivated";
    // Editing customers is not enough to delete them: the technician is offered the action and the
    // attempt fails.
    QTest::newRow("technician who may edit customers") << "technician" << false << "refused";
}

// Confirms the deletion through the dialog and checks three things for each outcome: the page's
// result, the message shown and whether the row still exists.
void CustomerDetailPageTest::deletion()
{
    QFETCH(QString, member);
    QFETCH(bool, rental);
    QFETCH(QString, outcome);
    const Fixture fixture = makeFixture();
    const QString customerId = fixture.customerRow.value("id").toString();
    if (rental)
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year,"
                                      " title, status) values ($1::uuid, $2::uuid, 2026, 'Noleggio', 'active')"),
                       {fixture.company.id, customerId});
    const TestMember &who = member == QLatin1String("owner") ? fixture.company.owner : fixture.company.technician;
    if (member != QLatin1String("owner"))
        setPermission(fixture, who, QStringLiteral(", can_edit_customers"), QStringLiteral(", true"));
    CustomerDetailPage *page = open(fixture, who);
    QVERIFY(page->mayEditCustomers());
    QStringList entries;
    for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
        entries.append(entry.label);
    QVERIFY(entries.contains(QStringLiteral("Elimina cliente")));
    // The technician has the edit permission but does not get this entry, so it depends on more
    // than that permission.
    QCOMPARE(entries.contains(QStringLiteral("Self Ticketing")), member == QLatin1String("owner"));

    page->confirmDeleteCustomer();
    QDialog *question = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((question = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 10000);
    auto *confirm = question->findChild<QPushButton *>(QStringLiteral("confirmButton"));
    QVERIFY(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton);

    const QString left = QStringLiteral("select count(*)::text as n from public.customers where id = $1::uuid");
    if (outcome == QLatin1String("refused")) {
        // Only the fixed start of the message is compared; the error text after it is left open.
        QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith(QStringLiteral("Errore eliminazione cliente: ")), 10000);
        QVERIFY(!page->isDeleting());
        // After a refusal the page must stay usable: still on top, no longer busy, with no result
        // returned and the row in place.
        QCOMPARE(m_navigator->currentPage(), page);
        QVERIFY(!m_result->has_value());
        QCOMPARE(count(left, {customerId}), 1);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(m_result->has_value(), 10000);
    // Deactivation returns true just as deletion does. The caller cannot tell them apart from the
    // result, only the message and the remaining row can.
    QCOMPARE(m_result->value(), QVariant(true));
    if (outcome == QLatin1String("deleted")) {
        QCOMPARE(count(left, {customerId}), 0);
        QVERIFY(snack().isEmpty());
    } else {
        QCOMPARE(count(left, {customerId}), 1);
        QVERIFY(snack().contains(QStringLiteral("disattivato perché ancora collegato ad altri dati")));
    }
}

// Checks the systems tab for a technician without the edit permission: the card shows a chevron in
// place of its actions, there is no button for a new system, and the card still opens the system.
void CustomerDetailPageTest::systemsTabReadOnly()
{
    const Fixture fixture = makeFixture();
    // The type is deliberately one that the page has no name for, which exercises the "Altro"
    // fallback of systemSubtitle().
    m_backend->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                  " values ($1::uuid, $2::uuid, 'made_up', 'Casa')"),
                   {fixture.company.id, fixture.customerRow.value("id").toString()});
    setPermission(fixture, fixture.company.technician, QStringLiteral(", can_edit_systems"), QStringLiteral(", false"));
    CustomerDetailPage *page = open(fixture, fixture.company.technician);
    QWidget *tab = page->systemsTab();
    QVERIFY(tab);
    QCOMPARE(tab->findChildren<QWidget *>(QStringLiteral("systemChevron")).size(), 1);
    QVERIFY(tab->findChildren<QWidget *>(QStringLiteral("systemActions")).isEmpty());
    QVERIFY(!tab->findChild<QPushButton *>(QStringLiteral("new_system")));
    QCOMPARE(CustomerDetailPage::systemSubtitle(page->systems().first()), QStringLiteral("Altro"));

    // Tapping the card opens the system; closing it without an edit reloads nothing.
    page->tabs()->setCurrentWidget(tab);
    auto *card = tab->findChild<QWidget *>(QStringLiteral("systemCard"));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY(qobject_cast<SystemDetailPage *>(m_navigator->currentPage()));
    const int loads = page->loadCount();
    m_navigator->pop();
    QTRY_COMPARE(m_navigator->currentPage(), page);
    // A reload would start from the event loop, so the loop gets some time before the count is
    // compared. Without the wait an unwanted reload could go unnoticed.
    QTest::qWait(50);
    QCOMPARE(page->loadCount(), loads);
}

// A document filed from another tab (a signed check's report) is listed once the Documenti tab
// is shown again, without opening the customer anew.
void CustomerDetailPageTest::documentsTabReadsAgainWhenShown()
{
    const Fixture fixture = makeFixture();
    CustomerDetailPage *page = open(fixture, fixture.company.owner);
    const int index = int(page->tabLabels().indexOf(QStringLiteral("Documenti")));
    // Rejects -1, the missing tab, and also 0, because the test leaves the tab by switching to
    // index 0.
    QVERIFY(index > 0);
    auto *documents = qobject_cast<DocumentsPage *>(page->tabs()->widget(index));
    QVERIFY(documents);
    page->tabs()->setCurrentIndex(index);
    QTRY_VERIFY_WITH_TIMEOUT(!documents->isLoading(), 15000);
    // The empty first read has to be complete before the row is added. Otherwise that read could
    // find the document and the test would pass without a second one.
    QCOMPARE(documents->documents().size(), 0);
    page->tabs()->setCurrentIndex(0);
    // Inserted while another tab is in front, so only showing Documenti again can bring it into
    // the list.
    m_backend->sql(QStringLiteral("insert into public.documents (company_id, customer_id, category, title, file_name,"
                                  " storage_path, created_by) values ($1::uuid, $2::uuid, 'controllo_tecnico',"
                                  " 'Controllo tecnico', 'controllo.pdf', $1 || '/controllo.pdf', $3::uuid)"),
                   {fixture.company.id, fixture.customerRow.value("id").toString(), fixture.company.owner.user.id});
    page->tabs()->setCurrentIndex(index);
    QTRY_COMPARE_WITH_TIMEOUT(documents->documents().size(), 1, 15000);
}

// Takes the dialog through three attempts, one cancelled, one with a blank name and one saved, and
// compares the load counter and the stored row.
void CustomerDetailPageTest::newSystemDialog()
{
    const Fixture fixture = makeFixture(QStringLiteral(", city, country"), QStringLiteral(", 'Lucca', 'Italia'"));
    const QString customerId = fixture.customerRow.value("id").toString();
    CustomerDetailPage *page = open(fixture, fixture.company.owner);
    QVERIFY(page->systemsTab()->findChild<QPushButton *>(QStringLiteral("new_system")));
    const QString systems = QStringLiteral("select count(*)::text as n from public.systems where customer_id = $1::uuid");

    // Cancelled: nothing is reloaded.
    int loads = page->loadCount();
    page->openNewSystemDialog();
    NewSystemDialog *dialog = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<NewSystemDialog *>(QApplication::activeModalWidget())), 10000);
    // The city comes from the customer. The fixture sets no address, province or postal code, so
    // those fields and the name must start empty.
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("city"))->text(), QStringLiteral("Lucca"));
    for (const char *empty : {"address", "province", "postalCode", "name"})
        QVERIFY(dialog->findChild<QLineEdit *>(QString::fromLatin1(empty))->text().isEmpty());
    dialog->findChild<QPushButton *>(QStringLiteral("cancel"))->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTest::qWait(50);
    // The count has not moved, so the same value still serves as the baseline for the save below.
    QCOMPARE(page->loadCount(), loads);

    // A blank name sends nothing; a named one is saved and the page reloads, still on the systems tab.
    page->tabs()->setCurrentWidget(page->systemsTab());
    page->openNewSystemDialog();
    QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<NewSystemDialog *>(QApplication::activeModalWidget())), 10000);
    dialog->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QTRY_COMPARE(snack(), QStringLiteral("Inserisci il nome dell’impianto."));
    // The message alone would not show that the request was held back; the counter does. The
    // dialog stays open, and the same one is used for the valid name.
    QCOMPARE(dialog->createCount(), 0);
    QVERIFY(dialog->isVisible());
    dialog->findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral(" Villa "));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("save")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->loadCount() > loads && !page->isLoading(), 10000);
    // Unlike an edit of the customer, which ends on the first tab, adding a system keeps the tab.
    // systemsTab() is asked again after the reload instead of reusing an earlier pointer.
    QCOMPARE(page->tabs()->currentWidget(), page->systemsTab());
    QCOMPARE(page->systems().size(), 1);
    QCOMPARE(count(systems, {customerId}), 1);
    const QJsonObject row = m_backend->sql(QStringLiteral("select name, system_type, city, address from public.systems"
                                                          " where customer_id = $1::uuid"),
                                           {customerId})
                                .first();
    // Entered as " Villa " and stored without the outer blanks. The type is the dialog's own
    // preset, as the test selects none.
    QCOMPARE(row.value("name").toString(), QStringLiteral("Villa"));
    QCOMPARE(row.value("system_type").toString(), QStringLiteral("intrusion"));
    QCOMPARE(row.value("city").toString(), QStringLiteral("Lucca"));
    // An address left empty is stored as null, not as an empty string. isNull() is false for a
    // missing key, so the column must also be in the select list.
    QVERIFY(row.value("address").isNull());
}

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included here, after
// the class. Qt Test finds the slots through that meta-object.
MORVANE_TEST_MAIN(CustomerDetailPageTest)
#include "customer_detail_page_test.moc"
