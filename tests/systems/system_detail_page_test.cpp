/*
 * Drives the system detail page of a Qt Widgets application against a test backend, through a
 * gateway that can fail, rewrite or count particular requests. A test seeds a company, customer
 * and system with SQL, sets the technician's rights, and open() then signs in, builds a window
 * with a navigator and pushes the page under test. Dialogs are found as the active modal widget
 * and operated through their fields and buttons; results are read back from the page, from the
 * message host and from the database. Time on the page moves through a fake clock, so reveal
 * timeouts need no real waiting. The backend, gateway, clock and this computer's key storage last
 * for the whole run, while cleanup() drops the window and resets the gateway's switches after each
 * test. Vault tests need startVault() before addEntry(), because a code can be written only once
 * the company's vault exists.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "support/fake_secure_storage.h"
#include "support/watch_push.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "pages/systems/device_form.h"
#include "pages/systems/edit_device_dialog.h"
#include "pages/systems/edit_system_dialog.h"
#include "pages/systems/edit_vault_entry_dialog.h"
#include "pages/systems/network_port_dialog.h"
#include "pages/systems/network_switch_page.h"
#include "pages/systems/new_device_dialog.h"
#include "pages/systems/new_vault_entry_dialog.h"
#include "pages/systems/system_detail_page.h"
#include "pages/vault/vault_import_page.h"
#include "pages/vault/vault_setup_page.h"
#include "pages/systems/vault_entry_form.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on; can fail the permission read, rewrite its vault level, and counts the
// device reads.
class DetailGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // The switches are read on each request, so a test can set them before open() or flip them
    // between two reads of the same page. cleanup() puts them back, which keeps a failure chosen
    // by one test out of the next.
    bool failPermission = false;
    QByteArray vaultLevel; // empty: as stored
    // The counters run for the whole suite and cleanup() leaves them alone. Tests therefore
    // remember the count before a step and compare with it afterwards, instead of expecting an
    // absolute number.
    int deviceReads = 0;
    int vaultReads = 0;
    bool failVault = false;
    bool failDevices = false;

protected:
    // The signed-in member's rights, as the backend reckons them.
    static bool readsRights(const QByteArray &target)
    {
        // A prefix match is enough because whatever follows the function's name in the target,
        // such as a query string, makes no difference here. Both the failure switch and the
        // rewriting of the vault level go through this one test.
        return target.startsWith("/rest/v1/rpc/member_own_permission");
    }

    // Counting comes first and failing second, so a read answered with an error still counts as a
    // read. Targets are compared by prefix, which lets the filters in the query string vary.
    // Inserts, updates and deletes on the same tables use other HTTP methods and leave the
    // counters unchanged.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (method == "GET" && target.startsWith("/rest/v1/devices"))
            ++deviceReads;
        if (method == "GET" && target.startsWith("/rest/v1/vault_entries"))
            ++vaultReads;
        if ((failPermission && readsRights(target))
            || (failVault && method == "GET" && target.startsWith("/rest/v1/vault_entries"))
            || (failDevices && method == "GET" && target.startsWith("/rest/v1/devices"))) {
            // The made-up answer has the shape of a backend error in JSON, with code, message,
            // details and hint, so the client goes through its ordinary error parsing and not
            // through a connection failure.
            Answer answer;
            answer.status = 500;
            answer.contentType = "application/json";
            answer.body = "{\"code\":\"XX000\",\"message\":\"guasto\",\"details\":null,\"hint\":null}";
            return answer;
        }
        // No answer of its own means the request goes on to the real backend.
        return std::nullopt;
    }

    // Lets a test present a vault level that is not among the stored ones. The tests store "view",
    // and the answer "vault_access":"view" then reaches the client as "vault_access":"superuser".
    // The other rights in the answer keep their real values.
    void rework(const QByteArray &target, Answer &answer) override
    {
        if (!vaultLevel.isEmpty() && readsRights(target)) {
            QString body = QString::fromUtf8(answer.body);
            // The pattern allows blanks around the colon, so it does not depend on how the backend
            // spaces its JSON. It matches a quoted value of lower-case letters; a null would be
            // left as it is.
            body.replace(QRegularExpression(QStringLiteral("\"vault_access\"\\s*:\\s*\"[a-z]*\"")),
                         QStringLiteral("\"vault_access\":\"") + QString::fromUtf8(vaultLevel) + u'"');
            answer.body = body.toUtf8();
        }
    }
};

// Hidden buttons are left out, so a list comparison proves both which buttons a dialog offers and
// that no further one is visible. The order is that of findChildren(), which the expected lists in
// readOnlyMember() follow.
QStringList visibleButtonTexts(const QWidget *root)
{
    QStringList texts;
    for (const QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisible())
            texts.append(button->text());
    return texts;
}

} // namespace

class SystemDetailPageTest final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once before the first test and cleanup() after each test
    // function or data row. The functions ending in _data supply the rows for the test of the same
    // name.
    void initTestCase();
    void cleanup();

    void tabs_data();
    void tabs();
    void editSavedClosesThePage();
    void readOnlyMember();
    void deletion();
    void newDeviceDialog();
    void editKeepsWhatTheUserLeftAlone();
    void portDialog();

    void vaultAccess_data();
    void vaultAccess();
    void revealTimers();
    void vaultCards();
    void vaultRoundTrip();
    void vaultFailures();
    void vaultTitlesInEnglish();
    void vaultReadinessNotice_data();
    void vaultReadinessNotice();
    void vaultRefusedBeforeItStarts_data();
    void vaultRefusedBeforeItStarts();
    void vaultStartedFromTheCodes();

private:
    struct Fixture
    {
        // The company's identifiers and its members, among them the owner, whose client writes the
        // codes, and the technician, for whom most pages are opened.
        TestCompany company;
        QString customerId;
        // The whole row as JSON, in the form Customer::fromMap() and SecuritySystem::fromMap()
        // take, so the page starts from what the database stored, defaults included.
        QJsonObject customerRow;
        QJsonObject systemRow;
        // The owner's computer, which started the company's vault.
        std::shared_ptr<FakeSecureStorage> ownerStorage = std::make_shared<FakeSecureStorage>();
    };

    Fixture makeFixture(const QString &systemType = QStringLiteral("network"));
    // Returns the new device's id as text. The two optional lists must name the same number of
    // columns and values, in the same order.
    QString addDevice(const Fixture &fixture, const QString &name, const QString &columns = {},
                      const QString &values = {});
    // Both rights are written on each call, so leaving out the vault argument also sets the vault
    // level back to "none".
    void setPermission(const Fixture &fixture, bool canEdit, const QString &vault = QStringLiteral("none"));
    // `system`: another system of the fixture's company and customer; empty: the fixture's own.
    SystemDetailPage *open(const Fixture &fixture, const TestMember &member, int width = 1000,
                           const QJsonObject &system = {});
    // Returns an empty object when the device no longer exists, which is how deletion() tells that
    // a delete reached the database.
    QJsonObject deviceRow(const QString &id);
    QString snack() const;
    // Waits until the active modal widget is a T and returns it, or null after ten seconds.
    // Callers must check the pointer with QVERIFY before using it.
    template <typename T> T *waitForDialog();
    // Starts the company's vault on the owner's computer; with `authorise`, the technician's
    // computer (the platform's store) gets the key too.
    void startVault(const Fixture &fixture, bool authorise = true);
    // A code of the fixture's system, written by the owner.
    QString addEntry(const Fixture &fixture, const QString &title, const QString &value,
                     const std::optional<QString> &deviceId = {}, const QString &type = {},
                     const QString &username = {});
    // Another system of the fixture's customer; its row.
    QJsonObject addSystem(const Fixture &fixture, const QString &name);
    // Counts the company's audit events of one type about vault entries. Being per company, the
    // number is not disturbed by what other tests did with their own fixtures.
    int auditCount(const Fixture &fixture, const QString &event);
    // Unlike deviceRow(), this expects the row to exist: deleting a code clears its "active" flag
    // and leaves the row in place.
    QJsonObject entryRow(const QString &id);
    // Finds a visible card by its heading, or returns null. Cards on a tab that is not the current
    // one are hidden, so the vault tab has to be selected first.
    QWidget *vaultCard(SystemDetailPage *page, const QString &title);
    // Which parts of a card are shown, by object name, with their texts.
    QStringList cardTexts(QWidget *card);

    // The order of these members matters on destruction, which runs backwards: the window goes
    // before the clock its page and messages point to, and the gateway before the backend it
    // forwards to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<DetailGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // The navigator and the message host belong to the current window. Both pointers are set anew
    // by open() and are stale once the window is reset.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    // Empty while the page is still open; once the page is popped it holds the value the page was
    // closed with. Each open() makes a new one, so a late result of an earlier page cannot be
    // taken for the current one.
    std::shared_ptr<std::optional<QVariant>> m_result;
    FakeSecureStorage m_storage; // this computer's, where the page's vault service keeps its keys
};

void SystemDetailPageTest::initTestCase()
{
    // The backend has to exist before the gateway, which needs its address. The client is then
    // given the gateway's address with the backend's key, so the page's requests pass the switches
    // and counters.
    m_backend = std::make_unique<TestBackend>();
    m_gateway = std::make_unique<DetailGateway>(m_backend->url());
    m_clock = std::make_unique<FakeClock>();
    awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
    // Set before any page is built, so the vault services the page creates find this store. The
    // tests hold the same object, which is how startVault() can place a key on "this computer".
    Platform::setSecureStorage(&m_storage);
}

// Runs after failed tests too, so it cannot assume the test finished its own steps.
void SystemDetailPageTest::cleanup()
{
    // A test that stopped halfway can leave its dialog open. Left alone, that dialog would be the
    // active modal widget for the next test and waitForDialog() might pick it up.
    if (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    // Deleting the window deletes the widgets inside it while the clock and storage still exist.
    // It is harmless when a test has already reset the window itself.
    m_window.reset();
    m_gateway->failPermission = false;
    m_gateway->failVault = false;
    m_gateway->failDevices = false;
    m_gateway->vaultLevel.clear();
}

// Creates a new company on each call, so tests do not see one another's rows. The customer is
// inserted first because the system's row refers to its id.
SystemDetailPageTest::Fixture SystemDetailPageTest::makeFixture(const QString &systemType)
{
    Fixture fixture{m_backend->createCompany(), {}, {}, {}};
    // The statements return the whole row as JSON text in a single column named "row". The helper
    // takes the first result and parses that text back into an object.
    const auto json = [](const QList<QJsonObject> &rows) {
        return QJsonDocument::fromJson(rows.first().value("row").toString().toUtf8()).object();
    };
    fixture.customerRow = json(m_backend->sql(
        QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name)"
                       " values ($1::uuid, 'private', 'Lia', 'Neri') returning row_to_json(customers)::text as row"),
        {fixture.company.id}));
    fixture.customerId = fixture.customerRow.value("id").toString();
    fixture.systemRow = json(m_backend->sql(
        QStringLiteral(
            "insert into public.systems (company_id, customer_id, system_type, name, brand)"
            " values ($1::uuid, $2::uuid, $3, 'Ufficio', 'Acme') returning row_to_json(systems)::text as row"),
        {fixture.company.id, fixture.customerId, systemType}));
    return fixture;
}

QString SystemDetailPageTest::addDevice(const Fixture &fixture, const QString &name, const QString &columns,
                                        const QString &values)
{
    // `columns` and `values`: further columns, each list starting with a comma.
    return m_backend
        ->sql(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name") + columns
                  + QStringLiteral(") values ($1::uuid, $2::uuid, $3::uuid, $4") + values
                  + QStringLiteral(") returning id::text as id"),
              {fixture.company.id, fixture.customerId, fixture.systemRow.value("id").toString(), name})
        .first()
        .value("id")
        .toString();
}

// An upsert on company and user: the first call inserts the technician's row and later calls
// overwrite it. Tests use this to change the rights while a page is open, when the page still
// holds the rights it read earlier.
void SystemDetailPageTest::setPermission(const Fixture &fixture, bool canEdit, const QString &vault)
{
    m_backend->sql(
        QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_edit_systems,"
                       " vault_access) values ($1::uuid, $2::uuid, $3::boolean, $4)"
                       " on conflict (company_id, user_id) do update set can_edit_systems = $3::boolean,"
                       " vault_access = $4"),
        {fixture.company.id, fixture.company.technician.user.id,
         canEdit ? QStringLiteral("true") : QStringLiteral("false"), vault});
}

QJsonObject SystemDetailPageTest::deviceRow(const QString &id)
{
    const QList<QJsonObject> rows = m_backend->sql(
        QStringLiteral("select name, device_type, module_code, device_role, zone_number, brand from public.devices"
                       " where id = $1::uuid"),
        {id});
    return rows.isEmpty() ? QJsonObject() : rows.first();
}

// Signs in, builds a fresh window and returns the page once its first reads have ended. It may be
// called several times in one test; the earlier window is destroyed then, so a page pointer,
// dialog or card obtained from it must not be used again.
SystemDetailPage *SystemDetailPageTest::open(const Fixture &fixture, const TestMember &member, int width,
                                             const QJsonObject &system)
{
    m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    // The assignment deletes the window of an earlier open() in the same test, together with the
    // navigator and messages inside it.
    m_window = std::make_unique<QWidget>();
    MorvaneTheme::light().applyTo(m_window.get());
    auto *layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator;
    layout->addWidget(m_navigator);
    // An empty page lies at the bottom so that the detail page can be closed. With the detail page
    // on top the depth is 2, and after it closes it is 1, the numbers the tests check.
    m_navigator->setFirstPage(new QWidget);
    m_messages = new MessageHost(m_window.get(), m_clock.get());
    // The width decides between full and compact tab labels; tabs() tries 700 and 699. The window
    // must also be shown, since many checks depend on isVisible(), which is false in a window
    // never shown.
    m_window->resize(width, 800);
    m_window->show();
    auto *page = new SystemDetailPage(
        Company(fixture.company.id, fixture.company.name, member.role), Customer::fromMap(fixture.customerRow),
        SecuritySystem::fromMap(system.isEmpty() ? fixture.systemRow : system), nullptr, m_clock.get());
    m_result = std::make_shared<std::optional<QVariant>>();
    // Pushes the page and records its closing value in m_result.
    watchPush(m_navigator, page, m_result);
    // QTRY_VERIFY leaves its function with a plain "return", which does not compile in a function
    // that returns a value; the lambda gives it a void function to leave. A timeout marks the test
    // as failed, but open() still goes on and returns the page. The vault's readiness is not among
    // the conditions, so tests that need it wait for it themselves.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(!page->isPermissionLoading() && !page->isDevicesLoading() && !page->isEntriesLoading(),
                                 15000);
    }();
    return page;
}

// Gives the first visible message, or an empty string when none is shown. Tests clear the messages
// before a step whose text they compare, because an older message would otherwise come first.
QString SystemDetailPageTest::snack() const
{
    const QStringList texts = m_messages->visibleTexts();
    return texts.isEmpty() ? QString() : texts.first();
}

// Dialogs may open only after a request has been answered, hence the waiting. Each round assigns
// the cast again, so a different modal dialog gives null and the wait goes on.
template <typename T> T *SystemDetailPageTest::waitForDialog()
{
    T *dialog = nullptr;
    [&] { QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<T *>(QApplication::activeModalWidget())), 10000); }();
    return dialog;
}

// Five levels at two widths give ten rows, and the failing permission read adds two more. The
// widths 700 and 699 are the two sides of the limit at which the labels become compact.
void SystemDetailPageTest::tabs_data()
{
    QTest::addColumn<QString>("vault"); // stored, or through the gateway when not a stored level
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<QStringList>("labels");
    const QStringList four{"Dati tecnici", "Dispositivi", "Documenti", "Interventi"};
    const QStringList five{"Dati tecnici", "Codici", "Dispositivi", "Documenti", "Interventi"};
    const QStringList fourCompact{"Dati", "Device", "Doc.", "Interv."};
    const QStringList fiveCompact{"Dati", "Codici", "Device", "Doc.", "Interv."};
    for (const char *level : {"none", "view", "edit", "admin", "superuser"}) {
        // "superuser" counts as not seeing the codes: a level the application does not know must
        // give no access, just as "none" does.
        const bool sees = QByteArray(level) != "none" && QByteArray(level) != "superuser";
        QTest::addRow("%s, 700", level) << level << 700 << false << (sees ? five : four);
        QTest::addRow("%s, 699", level) << level << 699 << false << (sees ? fiveCompact : fourCompact);
    }
    // The stored level is "admin", the highest of the stored ones, yet four tabs are expected. A
    // failed read of the rights must fall back to no rights and not to the ones the member really
    // has.
    QTest::newRow("permission read fails, 700") << "admin" << 700 << true << four;
    QTest::newRow("permission read fails, 699") << "admin" << 699 << true << fourCompact;
}

void SystemDetailPageTest::tabs()
{
    QFETCH(QString, vault);
    QFETCH(int, width);
    QFETCH(bool, failing);
    QFETCH(QStringList, labels);
    // Built by the first row and kept for the later ones, which saves creating a company twelve
    // times. The switch is added within the same block, so each row finds exactly one device.
    static std::optional<Fixture> shared;
    if (!shared) {
        shared = makeFixture();
        addDevice(*shared, QStringLiteral("Switch rack 1"));
    }
    // "superuser" is not written to the database; "view" is stored in its place and the gateway
    // changes the answer on its way to the client.
    const bool stored = vault != QLatin1String("superuser");
    setPermission(*shared, true, stored ? vault : QStringLiteral("view"));
    m_gateway->vaultLevel = stored ? QByteArray() : vault.toUtf8();
    m_gateway->failPermission = failing;
    SystemDetailPage *page = open(*shared, shared->company.technician, width);
    QCOMPARE(page->tabLabels(), labels);
    QCOMPARE(page->tabs()->currentIndex(), 0);
    QStringList entries;
    for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
        entries.append(entry.label);
    // Editing is allowed in every row by the stored rights, so the toolbar entry can be missing
    // only because the permission read failed.
    QCOMPARE(entries.contains(QStringLiteral("Modifica impianto")), !failing);
    QCOMPARE(page->mayEdit(), !failing);
    // The devices are listed whatever the permission read did.
    QCOMPARE(page->devicesTab()->findChildren<QWidget *>(QStringLiteral("deviceCard")).size(), 1);
    QCOMPARE(page->devicesTab()->findChildren<QWidget *>(QStringLiteral("deviceAddButtons")).size(), failing ? 0 : 1);
}

// The page shows the system it was given when it was built. After a save it closes with true so
// that the page below can learn of the change; a cancelled edit leaves it open without a result.
void SystemDetailPageTest::editSavedClosesThePage()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, true);
    // The dialogs below are opened without awaiting the call, since the call cannot finish before
    // the test has answered the dialog.
    SystemDetailPage *page = open(fixture, fixture.company.technician);

    // Cancelled: the page stays, unchanged.
    page->editSystem();
    auto *dialog = waitForDialog<EditSystemDialog>();
    QVERIFY(dialog);
    dialog->reject();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_navigator->currentPage(), page);
    QVERIFY(!m_result->has_value());

    // Saved: the page closes with true.
    page->editSystem();
    dialog = waitForDialog<EditSystemDialog>();
    QVERIFY(dialog);
    // The dialog reads the customers when it opens, and the test saves only after that read has
    // ended.
    QTRY_VERIFY(!dialog->isLoadingCustomers());
    dialog->nameField()->setText(QStringLiteral("Ufficio nuovo"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_result->has_value(), 10000);
    QCOMPARE(m_result->value(), QVariant(true));
    // Depth 1 means the empty bottom page is all that is left, so the detail page was closed once
    // and nothing further was popped.
    QCOMPARE(m_navigator->depth(), 1);
    QCOMPARE(m_backend
                 ->sql(QStringLiteral("select name from public.systems where id = $1::uuid"),
                       {fixture.systemRow.value("id").toString()})
                 .first()
                 .value("name")
                 .toString(),
             QStringLiteral("Ufficio nuovo"));
}

// A member without the right to edit still sees the devices and their details, but no way to
// change them. The four devices cover the choices the details dialog makes by role.
void SystemDetailPageTest::readOnlyMember()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, QStringLiteral("view"));
    addDevice(fixture, QStringLiteral("Centrale"), QStringLiteral(", device_type, module_code, device_role"),
              QStringLiteral(", 'Centrale', 'alarm', 'alarm_control_panel'"));
    addDevice(fixture, QStringLiteral("Switch rack 1"), QStringLiteral(", device_type, device_role"),
              QStringLiteral(", 'hardware', 'network_switch'"));
    // A role with a leading blank and capitals is close to the alarm panel's but not equal to it.
    // It gets no button for areas and zones, and its text is shown as stored, so the role is
    // compared exactly.
    addDevice(fixture, QStringLiteral("Quasi centrale"), QStringLiteral(", device_type, device_role"),
              QStringLiteral(", 'Centrale', ' Alarm_Control_Panel'"));
    addDevice(fixture, QStringLiteral("Vuoto"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    QWidget *tab = page->devicesTab();
    QCOMPARE(tab->findChildren<QWidget *>(QStringLiteral("deviceCard")).size(), 4);
    // Each of the four cards has a chevron in place of the action buttons, the sign that it leads
    // to details and not to changes.
    QCOMPARE(tab->findChildren<QWidget *>(QStringLiteral("deviceChevron")).size(), 4);
    QVERIFY(tab->findChildren<QWidget *>(QStringLiteral("deviceActions")).isEmpty());
    QVERIFY(tab->findChildren<QWidget *>(QStringLiteral("deviceAddButtons")).isEmpty());

    struct Case
    {
        QString name;
        QStringList buttons;
        QStringList values;
    };
    // An empty device has no values at all: fields without content give no line. The known role
    // "alarm_control_panel" is shown as "Centrale allarme", while "network_switch" appears as its
    // raw text.
    const QList<Case> cases{
        {"Centrale", {"Aree e zone", "Chiudi"}, {"Centrale", "Centrale allarme"}},
        {"Switch rack 1", {"Porte", "Chiudi"}, {"hardware", "network_switch"}},
        {"Quasi centrale", {"Chiudi"}, {"Centrale", " Alarm_Control_Panel"}},
        {"Vuoto", {"Chiudi"}, {}},
    };
    for (const Case &item : cases) {
        const auto found = std::find_if(page->devices().begin(), page->devices().end(),
                                        [&](const Device &device) { return device.name() == item.name; });
        QVERIFY(found != page->devices().end());
        page->showDeviceDetails(*found);
        auto *dialog = waitForDialog<QDialog>();
        QVERIFY(dialog);
        QCOMPARE(visibleButtonTexts(dialog), item.buttons);
        QStringList values;
        for (const Text *value : dialog->findChildren<Text *>(QStringLiteral("detailValue")))
            values.append(value->text());
        QCOMPARE(values, item.values);
        // The switch alone goes on to the ports page; for the other devices the dialog is closed
        // here, because an open one would be found again on the next round.
        if (item.name != QLatin1String("Switch rack 1")) {
            dialog->findChild<QPushButton *>(QStringLiteral("detailsClose"))->click();
            QTRY_VERIFY(!QApplication::activeModalWidget());
            continue;
        }
        // The ports open read-only, with the system's devices.
        const int reads = m_gateway->deviceReads;
        dialog->findChild<QPushButton *>(QStringLiteral("detailsPorts"))->click();
        NetworkSwitchPage *ports = nullptr;
        QTRY_VERIFY((ports = qobject_cast<NetworkSwitchPage *>(m_navigator->currentPage())));
        QVERIFY(!ports->canEdit());
        QVERIFY(!ports->findChild<QPushButton *>(QStringLiteral("addPort")));
        QTRY_VERIFY(!ports->isLoading());
        QCOMPARE(ports->findChild<Text *>(QStringLiteral("portsEmpty"))->text(),
                 QStringLiteral("Nessuna porta configurata"));
        m_navigator->pop();
        QCOMPARE(m_navigator->currentPage(), page);
        QCOMPARE(m_gateway->deviceReads, reads); // no reload after the ports page
    }
    // Changing operations do nothing without the right.
    const int reads = m_gateway->deviceReads;
    // Awaiting is possible here because the call returns without asking anything. If it did open
    // its question, the task would wait for an answer that nobody gives.
    awaitTask(page->confirmDeleteDevice(page->devices().first()));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_gateway->deviceReads, reads);
}

// Three passes over the same operation: declined, confirmed, and confirmed after the right was
// withdrawn. Each is checked both on the page and in the database.
void SystemDetailPageTest::deletion()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, true);
    const QString kept = addDevice(fixture, QStringLiteral("Sirena tetto"));
    const QString doomed = addDevice(fixture, QStringLiteral("Sensore ingresso"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    // Returns a copy, which stays valid when the page replaces its list after a reload. A missing
    // id throws, so the mistake shows at the place where it was made.
    const auto device = [page](const QString &id) {
        for (const Device &candidate : page->devices())
            if (candidate.id() == id)
                return candidate;
        throw std::runtime_error("device not listed");
    };

    // Refused by a tap on "Annulla": nothing deleted, nothing read again.
    int reads = m_gateway->deviceReads;
    page->confirmDeleteDevice(device(doomed));
    QDialog *question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_gateway->deviceReads, reads);
    QVERIFY(!deviceRow(doomed).isEmpty());

    // Confirmed: deleted, read again, said.
    page->confirmDeleteDevice(device(doomed));
    question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Dispositivo eliminato"), 10000);
    QVERIFY(deviceRow(doomed).isEmpty());
    QCOMPARE(page->devices().size(), 1);
    // "reads" still dates from before the declined attempt, which was shown to add none, so any
    // increase comes from the reload after the delete.
    QVERIFY(m_gateway->deviceReads > reads);

    // The right taken away meanwhile: the backend refuses, the list stays.
    setPermission(fixture, false);
    m_messages->removeAll();
    reads = m_gateway->deviceReads;
    page->confirmDeleteDevice(device(kept));
    question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith(QStringLiteral("Impossibile eliminare il dispositivo: ")), 10000);
    QVERIFY(!deviceRow(kept).isEmpty());
    QCOMPARE(page->devices().size(), 1);
    QCOMPARE(m_gateway->deviceReads, reads);
}

// Follows one new device from the refused inputs to the stored row. The system is of type "cctv",
// so the form starts on that module and the later change to "alarm" is a real change.
void SystemDetailPageTest::newDeviceDialog()
{
    const Fixture fixture = makeFixture(QStringLiteral("cctv"));
    setPermission(fixture, true);
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    QTRY_VERIFY(page->devicesTab()->findChild<QWidget *>(QStringLiteral("devicesEmpty")));
    page->tabs()->setCurrentWidget(page->devicesTab());
    QPushButton *manual = page->devicesTab()->findChild<QPushButton *>(QStringLiteral("addDevice"));
    QVERIFY(manual);
    manual->click();
    auto *dialog = waitForDialog<NewDeviceDialog>();
    QVERIFY(dialog);
    DeviceForm *form = dialog->form();
    QCOMPARE(form->moduleCode(), QStringLiteral("cctv")); // from the system's type
    QVERIFY(!form->zoneField()->isVisible());

    // Nothing is sent without a name, or without a type.
    form->typeField()->setText(QStringLiteral("Sensore"));
    // Blanks alone count as no name. The type is filled in on purpose, so the message can be about
    // the name only.
    form->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(snack(), QStringLiteral("Inserisci il nome del dispositivo."));

    // Another module empties the type; the chips fill it again.
    const int alarm = form->moduleBox()->findData(QStringLiteral("alarm"));
    form->moduleBox()->setCurrentIndex(alarm);
    // QComboBox emits activated() when a user picks an item and not when code sets the index. The
    // test emits it by hand so that the form reacts as it would to a person's choice.
    emit form->moduleBox()->activated(alarm);
    // The type "Sensore" belonged to the module chosen before and is dropped with it. The zone
    // field appears because the module is now the alarm one.
    QCOMPARE(form->typeField()->text(), QString());
    QVERIFY(form->zoneField()->isVisible());
    form->nameField()->setText(QStringLiteral(" Centrale ingresso "));
    // The message about the name may still be visible, and snack() returns the first one, so it is
    // removed before the next check.
    m_messages->removeAll();
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(snack(), QStringLiteral("Inserisci o seleziona il tipo di dispositivo."));
    QPushButton *panelChip = nullptr;
    for (QPushButton *chip : form->chips()->findChildren<QPushButton *>())
        if (chip->text() == QLatin1String("Centrale"))
            panelChip = chip;
    QVERIFY(panelChip);
    panelChip->click();
    QCOMPARE(form->typeField()->text(), QStringLiteral("Centrale"));
    // Blanks in an optional field are stored as null and not as text, which the last check of this
    // test confirms.
    form->zoneField()->setText(QStringLiteral("  "));

    // Two presses while the save runs: one device.
    const int reads = m_gateway->deviceReads;
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // Emitting the signal reaches the handler even when the button is disabled, which a mouse
    // click would not. The guard against a double save therefore has to be in the dialog itself.
    emit dialog->saveButton()->clicked();
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    // Both conditions are needed: right after the dialog closes the reload may not have begun, and
    // "not loading" alone would then be true with the old list.
    QTRY_VERIFY(m_gateway->deviceReads > reads && !page->isDevicesLoading());
    QCOMPARE(page->devices().size(), 1);
    const QJsonObject row = deviceRow(page->devices().first().id());
    QCOMPARE(row.value("name").toString(), QStringLiteral("Centrale ingresso"));
    QCOMPARE(row.value("module_code").toString(), QStringLiteral("alarm"));
    // The role is never entered; it follows from the module "alarm" and the type "Centrale". The
    // name was typed with blanks at both ends and is stored without them.
    QCOMPARE(row.value("device_role").toString(), QStringLiteral("alarm_control_panel"));
    QVERIFY(row.value("zone_number").isNull());
}

// Module and role are derived from the type when the user changes it, but a stored value that the
// form cannot show must survive an edit of some other field. The "fire" module is such a value:
// the form shows "alarm" for it.
void SystemDetailPageTest::editKeepsWhatTheUserLeftAlone()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, true);
    const QString fire = addDevice(fixture, QStringLiteral("Rivelatore"), QStringLiteral(", device_type, module_code"),
                                   QStringLiteral(", 'Rilevatore fumo', 'fire'"));
    const QString identified =
        addDevice(fixture, QStringLiteral("Switch"), QStringLiteral(", device_type, module_code, device_role"),
                  QStringLiteral(", 'hardware', 'network', 'network_switch'"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    // Opens the dialog for the device as the page lists it at that moment, so each edit starts
    // from what the previous save stored.
    const auto edit = [&](const QString &id) -> EditDeviceDialog * {
        for (const Device &device : page->devices())
            if (device.id() == id)
                page->openEditDeviceDialog(device);
        return waitForDialog<EditDeviceDialog>();
    };
    // Waits for the dialog to close and then for the list to be read again. The next edit() takes
    // its device from that list and must not find the old one.
    const auto save = [&](EditDeviceDialog *dialog) {
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        QTRY_VERIFY(!page->isDevicesLoading());
    };

    struct Case
    {
        QString id;
        QString shownModule;
        QString module;
        QString role; // empty: none
    };
    // Untouched: module and role as stored, whatever the list showed.
    for (const Case &item :
         {Case{fire, "alarm", "fire", ""}, Case{identified, "network", "network", "network_switch"}}) {
        EditDeviceDialog *dialog = edit(item.id);
        QVERIFY(dialog);
        QCOMPARE(dialog->form()->moduleCode(), item.shownModule);
        dialog->form()->notesField()->setPlainText(QStringLiteral("controllato"));
        save(dialog);
        const QJsonObject row = deviceRow(item.id);
        QCOMPARE(row.value("module_code").toString(), item.module);
        // A null role becomes an empty string through toString(), so the empty text in the first
        // case means that still no role is stored.
        QCOMPARE(row.value("device_role").toString(), item.role);
    }

    // Another module keeps the typed type; a changed type derives both anew.
    EditDeviceDialog *dialog = edit(identified);
    QVERIFY(dialog);
    const int voice = dialog->form()->moduleBox()->findData(QStringLiteral("voice"));
    dialog->form()->moduleBox()->setCurrentIndex(voice);
    emit dialog->form()->moduleBox()->activated(voice);
    // Here the type stays when the module changes, whereas the dialog for a new device empties it:
    // an existing device's type is the user's data and not a suggestion.
    QCOMPARE(dialog->form()->typeField()->text(), QStringLiteral("hardware"));
    const int network = dialog->form()->moduleBox()->findData(QStringLiteral("network"));
    dialog->form()->moduleBox()->setCurrentIndex(network);
    emit dialog->form()->moduleBox()->activated(network);
    dialog->form()->typeField()->setText(QStringLiteral("Router 5G"));
    save(dialog);
    // "Router 5G" is not one of the plain type names, yet the role "router" is found from the
    // text. The old role "network_switch" is replaced because the type did change.
    QCOMPARE(deviceRow(identified).value("device_role").toString(), QStringLiteral("router"));

    dialog = edit(fire);
    QVERIFY(dialog);
    dialog->form()->typeField()->setText(QStringLiteral("  "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    // The dialog stays open after the refusal, so the same pointer is used for the next attempt.
    QCOMPARE(snack(), QStringLiteral("Nome e tipo dispositivo sono obbligatori."));
    dialog->form()->typeField()->setText(QStringLiteral("Sensore"));
    save(dialog);
    const QJsonObject row = deviceRow(fire);
    // With the type changed to "Sensore" the module that was kept before, "fire", gives way to
    // "alarm", and a role is set where none was stored.
    QCOMPARE(row.value("module_code").toString(), QStringLiteral("alarm"));
    QCOMPARE(row.value("device_role").toString(), QStringLiteral("alarm_sensor"));
}

// Uses the ports page directly with a device list made by the test, so that it can hold a link
// that is not in the list and a device that does not belong to the company.
void SystemDetailPageTest::portDialog()
{
    const Fixture fixture = makeFixture();
    const Fixture elsewhere = makeFixture();
    setPermission(fixture, true);
    const QString sw = addDevice(fixture, QStringLiteral("Switch rack 1"), QStringLiteral(", device_role"),
                                 QStringLiteral(", 'network_switch'"));
    const QString camera = addDevice(fixture, QStringLiteral("Telecamera"));
    // A device of the company outside the page's list, and one of another company.
    const QString absent =
        m_backend
            ->sql(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name)"
                                 " select company_id, customer_id, id, 'Altrove' from public.systems"
                                 " where id = $1::uuid returning id::text as id"),
                  {fixture.systemRow.value("id").toString()})
            .first()
            .value("id")
            .toString();
    const QString port =
        m_backend
            ->sql(QStringLiteral("insert into public.network_ports (company_id, device_id, port_number,"
                                 " connected_device_id) values ($1::uuid, $2::uuid, 3, $3::uuid)"
                                 " returning id::text as id"),
                  {fixture.company.id, sw, absent})
            .first()
            .value("id")
            .toString();
    // Opened for the signed-in client, the navigator and the devices as the application reads
    // them; the page under test is pushed on top of it.
    SystemDetailPage *detail = open(fixture, fixture.company.technician);
    QList<Device> devices;
    for (const Device &device : detail->devices())
        if (device.id() != absent)
            devices.append(device);
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const Device &d) { return d.id() == sw; });
    QVERIFY(found != devices.end());
    // Appending to the list may move its elements and make the iterator invalid, so the device is
    // copied out first.
    const Device switchDevice = *found; // a copy: the list grows below
    // A device the page should never offer: another company's.
    Device::Fields foreign;
    foreign.id =
        m_backend
            ->sql(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name)"
                                 " values ($1::uuid, $2::uuid, $3::uuid, 'Estraneo') returning id::text as id"),
                  {elsewhere.company.id, elsewhere.customerId, elsewhere.systemRow.value("id").toString()})
            .first()
            .value("id")
            .toString();
    foreign.companyId = elsewhere.company.id;
    foreign.name = QStringLiteral("Estraneo");
    devices.append(Device(foreign));

    auto *page = new NetworkSwitchPage(switchDevice, devices, true);
    m_navigator->push(page);
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 10000);
    QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
    QCOMPARE(page->ports().size(), 1);
    // The link is not in the list: the card shows no device, the dialog no selection.
    QCOMPARE(
        NetworkSwitchPage::portSubtitle(page->ports().first(), page->linked(page->ports().first().connectedDeviceId())),
        QStringLiteral("RJ45 \u00B7 ACCESS"));
    page->edit(page->ports().first());
    auto *dialog = waitForDialog<NetworkPortDialog>();
    QVERIFY(dialog);
    // Index -1 keeps "linked to something not listed" apart from index 0, "Nessun dispositivo",
    // which would remove the link on saving.
    QCOMPARE(dialog->linkBox()->currentIndex(), -1);
    QStringList offered;
    for (int i = 0; i < dialog->linkBox()->count(); ++i)
        offered.append(dialog->linkBox()->itemText(i));
    // The switch is in the list as well but is not offered, since a port is not to be linked to
    // its own device.
    QCOMPARE(offered, (QStringList{"Nessun dispositivo", "Telecamera", "Estraneo"}));

    // Bad numbers are refused without a word; blanks around a good one are not.
    const int reads = m_gateway->deviceReads;
    // Zero, a negative number, a number with a letter before it and an empty field: a port number
    // has to be a whole number from 1 upwards.
    for (const QString &bad : {QStringLiteral("0"), QStringLiteral("-2"), QStringLiteral("x7"), QString()}) {
        dialog->numberField()->setText(bad);
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QCOMPARE(QApplication::activeModalWidget(), dialog);
        QVERIFY(snack().isEmpty());
    }
    QCOMPARE(m_gateway->deviceReads, reads);
    dialog->numberField()->setText(QStringLiteral(" 7 "));
    dialog->vlanField()->setText(QStringLiteral("20"));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    const QJsonObject saved =
        m_backend
            ->sql(QStringLiteral("select port_number, vlan, connected_device_id::text as link from public.network_ports"
                                 " where id = $1::uuid"),
                  {port})
            .first();
    QCOMPARE(saved.value("port_number").toInt(), 7);
    QCOMPARE(saved.value("vlan").toString(), QStringLiteral("20"));
    // The dialog had no selection and the user made none, so the link to the unlisted device comes
    // through the save unchanged.
    QCOMPARE(saved.value("link").toString(), absent); // kept

    // A link to another company's device: the backend refuses, the dialog says so and stays.
    QTRY_VERIFY(!page->isLoading());
    // No port given means a new one.
    page->edit(std::nullopt);
    dialog = waitForDialog<NetworkPortDialog>();
    QVERIFY(dialog);
    dialog->numberField()->setText(QStringLiteral("8"));
    const int estraneo = dialog->linkBox()->findData(foreign.id);
    dialog->linkBox()->setCurrentIndex(estraneo);
    emit dialog->linkBox()->activated(estraneo);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith(QStringLiteral("Errore: ")), 10000);
    QCOMPARE(QApplication::activeModalWidget(), dialog);
    // Linked to a device of the system instead, it is saved.
    const int cameraIndex = dialog->linkBox()->findData(camera);
    dialog->linkBox()->setCurrentIndex(cameraIndex);
    emit dialog->linkBox()->activated(cameraIndex);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTRY_COMPARE(page->ports().size(), 2);
    // The new port 8 stands before port 7, so the list is not in ascending order of port number.
    // The removal below therefore acts on port 8.
    QCOMPARE(page->ports().first().portNumber(), 8);

    // A delete the backend refuses is said, and the list stays.
    setPermission(fixture, false);
    m_messages->removeAll();
    page->remove(page->ports().first());
    QDialog *question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    // The expected text is built with the same errorMessage() the page uses, so the test follows
    // the way messages are worded and fixes just the reason and the prefix.
    QTRY_COMPARE_WITH_TIMEOUT(snack(),
                              QStringLiteral("Errore: ")
                                  + errorMessage(AppException(QStringLiteral("Porta non trovata o non modificabile."))),
                              10000);
    QCOMPARE(page->ports().size(), 2);
}

// Needs a fresh company without a vault. The owner's part works with the owner's client and
// storage; the technician's part uses the application's client and this computer's storage, so the
// two behave like separate machines.
void SystemDetailPageTest::startVault(const Fixture &fixture, bool authorise)
{
    // The fixture is const, but the shared pointer's target is not, so the keys can be written
    // into the owner's store here and read from it by addEntry().
    FakeSecureStorage *owner = fixture.ownerStorage.get();
    VaultCompanyKeyService keys(*fixture.company.owner.client, owner);
    awaitTask(
        keys.initializeOwnerVault(fixture.company.id, awaitTask(VaultDeviceIdentityService(owner).getDeviceName())));
    // Stopping here leaves a vault that exists while this computer has no key for it, the state
    // vaultFailures() and one row of the readiness test are about.
    if (!authorise)
        return;
    const TestUser &technician = fixture.company.technician.user;
    // Registration is done as the technician, and the device must be registered before the owner
    // can authorise it. The client stays signed in as the technician afterwards.
    m_backend->signIn(BackendClient::instance(), technician.email, technician.password);
    VaultDeviceRegistryService registry(BackendClient::instance(), &m_storage);
    const VaultDeviceRecord device = awaitTask(registry.registerCurrentDevice(
        fixture.company.id, awaitTask(VaultDeviceIdentityService(&m_storage).getDeviceName())));
    // The owner's service grants the key to the record just registered. From then on this computer
    // can open the company's codes.
    awaitTask(keys.authorizeDevice(fixture.company.id, device));
}

// Works with the owner's client and storage, so the entry does not depend on the technician's
// level or key. The vault must have been started for this fixture.
QString SystemDetailPageTest::addEntry(const Fixture &fixture, const QString &title, const QString &value,
                                       const std::optional<QString> &deviceId, const QString &type,
                                       const QString &username)
{
    VaultService::CreateArgs args;
    args.companyId = fixture.company.id;
    args.customerId = fixture.customerId;
    args.systemId = fixture.systemRow.value("id").toString();
    args.deviceId = deviceId;
    args.title = title;
    args.credentialType = type;
    args.username = username;
    args.value = value;
    return awaitTask(VaultService(*fixture.company.owner.client, fixture.ownerStorage.get()).createEntry(args));
}

QJsonObject SystemDetailPageTest::addSystem(const Fixture &fixture, const QString &name)
{
    return QJsonDocument::fromJson(
               m_backend
                   ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type,"
                                        " name) values ($1::uuid, $2::uuid, 'intrusion', $3)"
                                        " returning row_to_json(systems)::text as row"),
                         {fixture.company.id, fixture.customerId, name})
                   .first()
                   .value("row")
                   .toString()
                   .toUtf8())
        .object();
}

// The count is cast to a plain integer in SQL so that it arrives as a JSON number that toInt() can
// read; a 64-bit count may be sent as text.
int SystemDetailPageTest::auditCount(const Fixture &fixture, const QString &event)
{
    return m_backend
        ->sql(QStringLiteral("select count(*)::int as n from public.audit_events where company_id = $1::uuid"
                             " and event_type = $2 and entity_type = 'vault_entry'"),
              {fixture.company.id, event})
        .first()
        .value("n")
        .toInt();
}

QJsonObject SystemDetailPageTest::entryRow(const QString &id)
{
    return m_backend
        ->sql(QStringLiteral("select title, device_id::text as device, credential_type, username, active"
                             " from public.vault_entries where id = $1::uuid"),
              {id})
        .first();
}

QWidget *SystemDetailPageTest::vaultCard(SystemDetailPage *page, const QString &title)
{
    // A list that is being rebuilt can briefly hold old cards next to new ones, and the visibility
    // test passes over those already hidden.
    for (QWidget *card : page->vaultTab()->findChildren<QWidget *>(QStringLiteral("vaultCard"))) {
        const Text *heading = card->findChild<Text *>(QStringLiteral("vaultEntryTitle"));
        if (card->isVisible() && heading && heading->text() == title)
            return card;
    }
    return nullptr;
}

// A missing card gives an empty list, so a comparison fails with readable output and does not
// crash on a null pointer.
QStringList SystemDetailPageTest::cardTexts(QWidget *card)
{
    QStringList texts;
    if (!card)
        return texts;
    for (const Text *text : card->findChildren<Text *>())
        if (text->objectName().startsWith(QLatin1String("vaultEntry")))
            texts.append(text->objectName().mid(10) + u'=' + text->text());
    return texts;
}

namespace {

// The mask has twelve bullets for a value of one character as well as for one of four, so it tells
// nothing about the length.
const QString kBullets = QString(12, QChar(0x2022));

// Returns a copy, so the entry can still be passed to the page after a reload has replaced the
// list it came from.
VaultEntry entryTitled(const SystemDetailPage *page, const QString &title)
{
    for (const VaultEntry &entry : page->entries())
        if (entry.title() == title)
            return entry;
    throw std::runtime_error("entry not listed");
}

// Counts what a user would see, so a widget that exists but is hidden counts as absent. The tab
// containing it must be the current one.
int visibleCount(const QWidget *root, const QString &name)
{
    int count = 0;
    for (const QWidget *widget : root->findChildren<QWidget *>(name))
        count += widget->isVisible() ? 1 : 0;
    return count;
}

} // namespace

// Each level adds one right to the one before: view shows and reveals, edit also adds and changes,
// admin also deletes. An unknown text is treated like "none".
void SystemDetailPageTest::vaultAccess_data()
{
    QTest::addColumn<QString>("level"); // stored, or through the gateway when not a stored level
    QTest::addColumn<bool>("sees");
    QTest::addColumn<bool>("edits");
    QTest::addColumn<bool>("deletes");
    QTest::newRow("none") << "none" << false << false << false;
    QTest::newRow("view") << "view" << true << false << false;
    QTest::newRow("edit") << "edit" << true << true << false;
    QTest::newRow("admin") << "admin" << true << true << true;
    QTest::newRow("unknown text") << "superuser" << false << false << false;
}

void SystemDetailPageTest::vaultAccess()
{
    QFETCH(QString, level);
    QFETCH(bool, sees);
    QFETCH(bool, edits);
    QFETCH(bool, deletes);
    // The vault, its code and the second system are made once for the five rows. The key granted
    // to this computer lasts as well, because the storage is not cleared between rows.
    static std::optional<Fixture> listed;
    static QJsonObject empty; // a system without codes
    if (!listed) {
        listed = makeFixture();
        setPermission(*listed, false, QStringLiteral("view"));
        startVault(*listed);
        addEntry(*listed, QStringLiteral("Codice installatore"), QStringLiteral("1234"));
        empty = addSystem(*listed, QStringLiteral("Magazzino"));
    }
    const bool stored = level != QLatin1String("superuser");
    // The right to edit systems is refused in each row, so whatever the codes tab offers comes
    // from the vault level alone.
    setPermission(*listed, false, stored ? level : QStringLiteral("view"));
    m_gateway->vaultLevel = stored ? QByteArray() : level.toUtf8();

    // Each level is tried on a system with one code and on one without, because the button for
    // adding sits in different places: in the tab's list, or in the empty state.
    for (const QJsonObject &system : {listed->systemRow, empty}) {
        const bool hasEntries = system == listed->systemRow;
        const int reads = m_gateway->vaultReads;
        SystemDetailPage *page = open(*listed, listed->company.technician, 1000, system);
        QCOMPARE(page->tabLabels().contains(QStringLiteral("Codici")), sees);
        // The counter proves more than a missing tab would: without the right the page does not
        // even ask for the codes.
        QCOMPARE(m_gateway->vaultReads > reads, sees); // no code is read without the right
        if (!sees) {
            QVERIFY(!page->vaultTab());
            QVERIFY(page->entries().isEmpty());
            continue;
        }
        QWidget *tab = page->vaultTab();
        page->tabs()->setCurrentWidget(tab);
        // Waiting for the first count lets the tab finish its layout after becoming current; the
        // counts that follow can then be compared at once.
        QTRY_COMPARE(visibleCount(tab, QStringLiteral("vaultCard")), hasEntries ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultReveal")), hasEntries ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultEdit")), hasEntries && edits ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultDelete")), hasEntries && deletes ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("new_vault_entry")), hasEntries && edits ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultFabMenu")), hasEntries && edits ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultEmptyTitle")), hasEntries ? 0 : 1);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultEmptyAdd")), !hasEntries && edits ? 1 : 0);
        QCOMPARE(visibleCount(tab, QStringLiteral("vaultActions")), !hasEntries && edits ? 1 : 0);
        if (!hasEntries)
            continue;

        // Every level that sees the codes reveals them.
        const VaultEntry entry = page->entries().first();
        page->revealVaultEntry(entry);
        QTRY_COMPARE_WITH_TIMEOUT(page->revealedValues().value(entry.id()), QStringLiteral("1234"), 10000);

        // What the level does not allow does nothing, even called directly.
        if (!edits) {
            // The buttons are hidden at this level, so the methods are called directly. Each must
            // end by itself, which is why it can be awaited.
            awaitTask(page->openNewVaultEntryDialog());
            awaitTask(page->openEditVaultEntryDialog(entry));
            awaitTask(page->openVaultImport());
            QVERIFY(!QApplication::activeModalWidget());
            // The bottom page and the detail page make 2; an import page would have made it 3.
            QCOMPARE(m_navigator->depth(), 2);
        } else {
            // The import opens for this customer and system; leaving it without an import reloads nothing.
            const int before = m_gateway->vaultReads;
            // The import is reached through the menu's own action, so the test covers the
            // connection from the menu entry to the page as well as the method.
            QAction *importing = page->findChild<QToolButton *>(QStringLiteral("vaultFabMenu"))
                                     ->menu()
                                     ->findChild<QAction *>(QStringLiteral("vaultImport"));
            QVERIFY(importing);
            importing->trigger();
            VaultImportPage *opened = nullptr;
            QTRY_VERIFY((opened = qobject_cast<VaultImportPage *>(m_navigator->currentPage())));
            QCOMPARE(opened->customer()->id(), listed->customerId);
            QCOMPARE(opened->system()->id(), system.value("id").toString());
            m_navigator->pop();
            QCOMPARE(m_navigator->currentPage(), page);
            QCOMPARE(m_gateway->vaultReads, before);
        }
        if (!deletes) {
            awaitTask(page->confirmDeleteVaultEntry(entry));
            QVERIFY(!QApplication::activeModalWidget());
        }
    }
}

// A revealed value is masked again after 30 seconds of the page's clock. The test walks from 0 to
// 50 seconds to show that masking by hand also ends the running timer, and that a second reveal
// gets a full 30 seconds of its own.
void SystemDetailPageTest::revealTimers()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, QStringLiteral("view"));
    startVault(fixture);
    addEntry(fixture, QStringLiteral("Allarme"), QStringLiteral("1111"));
    addEntry(fixture, QStringLiteral("Cancello"), QStringLiteral("2222"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    page->tabs()->setCurrentWidget(page->vaultTab());
    QTRY_VERIFY(vaultCard(page, QStringLiteral("Allarme")) && vaultCard(page, QStringLiteral("Cancello")));
    const VaultEntry alarm = entryTitled(page, QStringLiteral("Allarme"));
    const VaultEntry gate = entryTitled(page, QStringLiteral("Cancello"));
    // Looks the card up on each call and keeps no pointer, since the cards may be built anew when
    // the list changes. The card has to be visible, as the result is not checked for null.
    const auto shown = [&](const QString &title) {
        return vaultCard(page, title)->findChild<Text *>(QStringLiteral("vaultEntryValue"))->text();
    };
    const auto revealButton = [&](const QString &title) {
        return vaultCard(page, title)->findChild<QToolButton *>(QStringLiteral("vaultReveal"));
    };
    // Taken as the starting point, so that the later checks count just the reveals of this test's
    // own steps.
    const int reveals = auditCount(fixture, QStringLiteral("vault.reveal"));

    // 0 s: revealed; while it decrypts the button is disabled and a second press asks nothing more.
    page->revealVaultEntry(alarm);
    // Checked directly after the call, before any event is processed: the button has to be
    // disabled at once and not when the request is on its way.
    QVERIFY(!revealButton(QStringLiteral("Allarme"))->isEnabled());
    QVERIFY(vaultCard(page, QStringLiteral("Allarme"))->findChild<QWidget *>(QStringLiteral("vaultRevealProgress")));
    page->revealVaultEntry(alarm);
    QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("Allarme")), QStringLiteral("1111"), 10000);
    QVERIFY(revealButton(QStringLiteral("Allarme"))->isEnabled());
    QCOMPARE(revealButton(QStringLiteral("Allarme"))->toolTip(), QStringLiteral("Nascondi"));
    QCOMPARE(shown(QStringLiteral("Cancello")), kBullets);
    // Two presses led to one audit event, so the second one sent no request.
    QCOMPARE(auditCount(fixture, QStringLiteral("vault.reveal")), reveals + 1);

    // 10 s: a press masks at once, without a call.
    m_clock->advance(std::chrono::seconds(10));
    page->revealVaultEntry(alarm);
    QCOMPARE(shown(QStringLiteral("Allarme")), kBullets);
    // The clear value is dropped from the page as well, not just covered on the card.
    QVERIFY(page->revealedValues().isEmpty());
    QCOMPARE(auditCount(fixture, QStringLiteral("vault.reveal")), reveals + 1);

    // 20 s: revealed again, it keeps its full time: shown at 45 s, masked at 50 s.
    m_clock->advance(std::chrono::seconds(10));
    page->revealVaultEntry(alarm);
    QTRY_COMPARE_WITH_TIMEOUT(shown(QStringLiteral("Allarme")), QStringLiteral("1111"), 10000);
    // Now at 45 seconds. The first reveal's timer would have run out at 30, so a timer that
    // survived the masking at 10 seconds would already have hidden this value.
    m_clock->advance(std::chrono::seconds(25));
    QCOMPARE(shown(QStringLiteral("Allarme")), QStringLiteral("1111"));
    // At 50 seconds the second reveal is exactly 30 seconds old, which is when it must be masked.
    m_clock->advance(std::chrono::seconds(5));
    QCOMPARE(shown(QStringLiteral("Allarme")), kBullets);
    QVERIFY(page->revealedValues().isEmpty());

    // A reload masks every value, and their timers go with it.
    page->revealVaultEntry(alarm);
    page->revealVaultEntry(gate);
    // Two codes can be open at the same time, each with its own value and timer.
    QTRY_COMPARE_WITH_TIMEOUT(page->revealedValues().size(), 2, 10000);
    awaitTask(page->loadVault());
    QVERIFY(page->revealedValues().isEmpty());
    QTRY_VERIFY(vaultCard(page, QStringLiteral("Allarme")));
    QCOMPARE(shown(QStringLiteral("Allarme")), kBullets);
    QCOMPARE(shown(QStringLiteral("Cancello")), kBullets);
}

// Shows which lines a card has and what happens to a code's device link when the device is in the
// page's list, is missing from it, or the list is empty.
void SystemDetailPageTest::vaultCards()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, QStringLiteral("edit"));
    startVault(fixture);
    const QString keypad = addDevice(fixture, QStringLiteral("Tastiera"));
    const QString bare = addEntry(fixture, QStringLiteral("Solo titolo"), QStringLiteral("1"));
    const QString full = addEntry(fixture, QStringLiteral("Completa"), QStringLiteral("2"), keypad,
                                  QStringLiteral("PIN"), QStringLiteral("tecnico"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    page->tabs()->setCurrentWidget(page->vaultTab());
    // A device added after the page read its devices, and a code linked to it: not in the list.
    const QString siren = addDevice(fixture, QStringLiteral("Sirena"));
    const QString away = addEntry(fixture, QStringLiteral("Altrove"), QStringLiteral("3"), siren);
    awaitTask(page->loadVault());
    QTRY_VERIFY(vaultCard(page, QStringLiteral("Altrove")));
    QCOMPARE(cardTexts(vaultCard(page, QStringLiteral("Solo titolo"))),
             (QStringList{"Title=Solo titolo", "Value=" + kBullets}));
    // Lines for type, device and user appear only when there is something to show; the other two
    // cards have just the title and the masked value. The device line needs a device the page
    // knows by name.
    QCOMPARE(cardTexts(vaultCard(page, QStringLiteral("Completa"))),
             (QStringList{"Title=Completa", "Type=PIN", "Device=Dispositivo: Tastiera", "User=Utente: tecnico",
                          "Value=" + kBullets}));
    QCOMPARE(cardTexts(vaultCard(page, QStringLiteral("Altrove"))),
             (QStringList{"Title=Altrove", "Value=" + kBullets}));

    // The lambdas capture "page" by reference, so after the second open() below they work on the
    // new page.
    const auto edit = [&](const QString &title) {
        page->openEditVaultEntryDialog(entryTitled(page, title));
        return waitForDialog<EditVaultEntryDialog>();
    };
    // Takes the base class, which holds the save button the vault dialogs share.
    const auto save = [&](VaultEntryDialog *dialog) {
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
        QTRY_VERIFY(!page->isEntriesLoading());
    };
    const auto items = [](const QComboBox *box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts.append(box->itemText(i));
        return texts;
    };
    // The link outside the list shows no selection and stays through an edit.
    EditVaultEntryDialog *dialog = edit(QStringLiteral("Altrove"));
    QVERIFY(dialog);
    QCOMPARE(items(dialog->form()->deviceBox()), (QStringList{"Nessun dispositivo", "Tastiera"}));
    // Nothing is selected, and saving in that state leaves the stored link alone. The user has to
    // pick index 0 on purpose to remove it.
    QCOMPARE(dialog->form()->deviceBox()->currentIndex(), -1);
    dialog->form()->notesField()->setPlainText(QStringLiteral("controllato"));
    save(dialog);
    QCOMPARE(entryRow(away).value("device").toString(), siren);
    // "Nessun dispositivo" removes a link.
    dialog = edit(QStringLiteral("Completa"));
    QVERIFY(dialog);
    QCOMPARE(dialog->form()->deviceBox()->currentText(), QStringLiteral("Tastiera"));
    dialog->form()->deviceBox()->setCurrentIndex(0);
    // Emitted by hand because setting the index from code does not tell the dialog that the user
    // chose something.
    emit dialog->form()->deviceBox()->activated(0);
    save(dialog);
    QVERIFY(entryRow(full).value("device").isNull());
    QVERIFY(entryRow(bare).value("device").isNull());

    // No devices listed (here: their read failed): no device field in either dialog, no device
    // line, and an edit keeps the link.
    m_gateway->failDevices = true;
    // A new page is needed, since the devices are read when it opens. The old page and its dialogs
    // are gone after this line.
    page = open(fixture, fixture.company.technician);
    QVERIFY(page->devices().isEmpty());
    page->tabs()->setCurrentWidget(page->vaultTab());
    QTRY_VERIFY(vaultCard(page, QStringLiteral("Altrove")));
    QCOMPARE(cardTexts(vaultCard(page, QStringLiteral("Altrove"))),
             (QStringList{"Title=Altrove", "Value=" + kBullets}));
    page->openNewVaultEntryDialog();
    auto *adding = waitForDialog<NewVaultEntryDialog>();
    QVERIFY(adding);
    QVERIFY(!adding->form()->deviceBox());
    adding->cancelButton()->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    dialog = edit(QStringLiteral("Altrove"));
    QVERIFY(dialog);
    QVERIFY(!dialog->form()->deviceBox());
    dialog->form()->typeField()->setText(QStringLiteral("Codice"));
    // Without a device field the dialog has no choice to store. The type changes, while the link
    // to the siren stays.
    save(dialog);
    QCOMPARE(entryRow(away).value("device").toString(), siren);
    QCOMPARE(entryRow(away).value("credential_type").toString(), QStringLiteral("Codice"));
}

// One code from creation to deletion, with the audit events counted along the way. A reveal is
// logged when the value is shown on the card and also when the edit dialog opens with it.
void SystemDetailPageTest::vaultRoundTrip()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, QStringLiteral("admin"));
    startVault(fixture);
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    page->tabs()->setCurrentWidget(page->vaultTab());
    const auto count = [&](const char *event) { return auditCount(fixture, QString::fromLatin1(event)); };

    // Create: the checks, then three blanks saved as typed, once for two presses.
    QPushButton *add = page->vaultTab()->findChild<QPushButton *>(QStringLiteral("vaultEmptyAdd"));
    QVERIFY(add && add->isVisible());
    add->click();
    auto *adding = waitForDialog<NewVaultEntryDialog>();
    QVERIFY(adding);
    VaultEntryForm *form = adding->form();
    QCOMPARE(form->valueField()->echoMode(), QLineEdit::Password);
    form->eyeAction()->trigger();
    QCOMPARE(form->valueField()->echoMode(), QLineEdit::Normal);
    struct Check
    {
        QString title;
        QString value;
        QString message;
    };
    // The title is checked before the value: the first case has a value but a blank title, the
    // second a title but no value.
    for (const Check &check : {Check{"  ", "x", "Inserisci il titolo della credenziale."},
                               Check{" Centrale ", "", "Inserisci il valore da proteggere."}}) {
        m_messages->removeAll();
        form->titleField()->setText(check.title);
        form->valueField()->setText(check.value);
        QTest::mouseClick(adding->saveButton(), Qt::LeftButton);
        QCOMPARE(snack(), check.message);
        QCOMPARE(QApplication::activeModalWidget(), adding);
    }
    // Three blanks are a valid value. The title is trimmed, but a protected value is kept exactly
    // as typed, because blanks may belong to a password.
    form->valueField()->setText(QStringLiteral("   "));
    QTest::mouseClick(adding->saveButton(), Qt::LeftButton);
    // Read straight after the click, so the dialog must switch to its busy state before it waits
    // for anything.
    QCOMPARE(adding->saveButton()->text(), QStringLiteral("Cifratura..."));
    QVERIFY(!adding->cancelButton()->isEnabled());
    // Goes round the disabled button to reach the handler a second time. The one "vault.create"
    // event below shows that the second press was ignored.
    emit adding->saveButton()->clicked();
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->entries().size(), 1, 10000);
    QCOMPARE(page->entries().first().title(), QStringLiteral("Centrale"));
    QCOMPARE(count("vault.create"), 1);
    const QString id = page->entries().first().id();
    page->revealVaultEntry(page->entries().first());
    QTRY_COMPARE_WITH_TIMEOUT(page->revealedValues().value(id), QStringLiteral("   "), 10000);

    // Closed by Escape (not by its buttons): the value field is emptied, history included; no reload.
    int reads = m_gateway->vaultReads;
    page->openNewVaultEntryDialog();
    adding = waitForDialog<NewVaultEntryDialog>();
    QVERIFY(adding);
    adding->form()->valueField()->setText(QStringLiteral("segreto"));
    // The dialog may already be deleted when the field is checked, and a QPointer turns null in
    // that case where a plain pointer would dangle.
    const QPointer<QLineEdit> typed = adding->form()->valueField();
    QTest::keyClick(adding, Qt::Key_Escape);
    // An empty field is not enough: QLineEdit keeps an undo history from which the value could be
    // brought back, so that must be empty too.
    QVERIFY(typed.isNull() || (typed->text().isEmpty() && !typed->isUndoAvailable()));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_gateway->vaultReads, reads);

    // Edit cancelled: still an audited reveal, and the value is gone from the field.
    page->openEditVaultEntryDialog(page->entries().first());
    auto *editing = waitForDialog<EditVaultEntryDialog>();
    QVERIFY(editing);
    QCOMPARE(editing->form()->valueField()->text(), QStringLiteral("   "));
    QCOMPARE(editing->form()->valueField()->echoMode(), QLineEdit::Password);
    // The first came from the reveal on the card after creation, the second from opening this
    // dialog, which has to decrypt the value to show it.
    QCOMPARE(count("vault.reveal"), 2);
    const QPointer<QLineEdit> shown = editing->form()->valueField();
    editing->cancelButton()->click();
    QVERIFY(shown.isNull() || shown->text().isEmpty());
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_gateway->vaultReads, reads);

    // Edit saved: the empty value is refused, then the new one is stored.
    page->openEditVaultEntryDialog(page->entries().first());
    editing = waitForDialog<EditVaultEntryDialog>();
    QVERIFY(editing);
    editing->form()->titleField()->setText(QStringLiteral("Centrale nuova"));
    // An edit refuses an empty value with its own wording, which differs from the one for a new
    // code.
    editing->form()->valueField()->clear();
    m_messages->removeAll();
    QTest::mouseClick(editing->saveButton(), Qt::LeftButton);
    QCOMPARE(snack(), QStringLiteral("Inserisci il valore della credenziale."));
    editing->form()->valueField()->setText(QStringLiteral("4321"));
    QTest::mouseClick(editing->saveButton(), Qt::LeftButton);
    QCOMPARE(editing->saveButton()->text(), QStringLiteral("Salvataggio..."));
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTRY_VERIFY(m_gateway->vaultReads > reads && !page->isEntriesLoading());
    QCOMPARE(page->entries().first().title(), QStringLiteral("Centrale nuova"));
    // Saving reloads the codes, and a reload masks whatever was open.
    QVERIFY(page->revealedValues().isEmpty());
    page->revealVaultEntry(page->entries().first());
    QTRY_COMPARE_WITH_TIMEOUT(page->revealedValues().value(id), QStringLiteral("4321"), 10000);
    QCOMPARE(count("vault.update"), 1);

    // Delete: refused first, then confirmed.
    m_messages->removeAll();
    page->confirmDeleteVaultEntry(page->entries().first());
    QDialog *question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // The declined question changes nothing in the database. After the confirmed one the row is
    // still there with "active" false, and the page no longer lists it.
    QCOMPARE(entryRow(id).value("active").toBool(), true);
    page->confirmDeleteVaultEntry(page->entries().first());
    question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Credenziale eliminata"), 10000);
    QVERIFY(page->entries().isEmpty());
    QCOMPARE(entryRow(id).value("active").toBool(), false);
    // Four reveals: one on the card after creation, one for each of the two edit dialogs, and one
    // on the card after the edit. Neither question about deleting adds any.
    QCOMPARE(count("vault.reveal"), 4);
    QCOMPARE(count("vault.delete"), 1);
    QCOMPARE(count("vault.create"), 1);
}

// Goes through the ways an operation on a code can fail: no key on this computer, a right
// withdrawn or lacking, and a read that ends in an error. Each must leave the stored code and the
// page's list as they were.
void SystemDetailPageTest::vaultFailures()
{
    // This computer holds no key: neither a reveal nor an edit opens the value.
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, QStringLiteral("admin"));
    // The owner's computer has the key and writes the code, but this one is neither registered nor
    // authorised.
    startVault(fixture, false);
    const QString id = addEntry(fixture, QStringLiteral("Router"), QStringLiteral("admin"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    // The failure's text as every page shows it after its prefix.
    const QString unauthorised =
        errorMessage(AppException(QStringLiteral("Vault non autorizzato su questo dispositivo.")));
    // Ties the sentence written out here to the one the vault code uses, so a change of either is
    // noticed at this line.
    QCOMPARE(unauthorised, errorMessage(AppException(vault_texts::notAuthorised())));
    page->revealVaultEntry(page->entries().first());
    QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Impossibile decifrare la credenziale: ") + unauthorised, 10000);
    // The entry must also leave the set of running reveals, or its button would stay disabled
    // after the failure.
    QVERIFY(page->revealedValues().isEmpty() && page->revealing().isEmpty());
    m_messages->removeAll();
    // The value is decrypted before the dialog is shown, so the failure comes without a dialog and
    // the call can be awaited.
    awaitTask(page->openEditVaultEntryDialog(page->entries().first()));
    QCOMPARE(snack(), QStringLiteral("Errore apertura credenziale: ") + unauthorised);
    QVERIFY(!QApplication::activeModalWidget());

    // The right taken away meanwhile: the backend deactivates nothing, and the page says so.
    setPermission(fixture, false, QStringLiteral("edit"));
    m_messages->removeAll();
    page->confirmDeleteVaultEntry(page->entries().first());
    QDialog *question = waitForDialog<QDialog>();
    QVERIFY(question);
    question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith(QStringLiteral("Errore eliminazione credenziale: ")), 10000);
    QCOMPARE(entryRow(id).value("active").toBool(), true);
    QCOMPARE(page->entries().size(), 1);
    QCOMPARE(auditCount(fixture, QStringLiteral("vault.delete")), 0);
    // An "edit" member has no delete, and a direct deactivation is refused too.
    page = open(fixture, fixture.company.technician);
    QVERIFY(!page->mayDeleteCredentials());
    bool refused = false;
    // The deletion goes past the page, straight to the service with the member's own session. It
    // has to throw, since returning quietly would look like a success to the caller.
    try {
        awaitTask(VaultService(BackendClient::instance(), &m_storage)
                      .deleteEntry(fixture.company.id, page->entries().first()));
    } catch (const std::exception &) {
        refused = true;
    }
    QVERIFY(refused);
    QCOMPARE(entryRow(id).value("active").toBool(), true);

    // A failed read shows its text under the heading, and "Riprova" reads again.
    m_gateway->failVault = true;
    // The level is "edit", which would normally bring the button for adding. It is absent here
    // because of the failed read.
    page = open(fixture, fixture.company.technician);
    QVERIFY(page->entriesError());
    page->tabs()->setCurrentWidget(page->vaultTab());
    const Text *error = page->vaultTab()->findChild<Text *>(QStringLiteral("vaultError"));
    QVERIFY(error && error->isVisible());
    QVERIFY(error->text().startsWith(QStringLiteral("Errore caricamento Codici:\n")));
    // Something must follow the heading, but the wording is not fixed, since it comes from the
    // error answer.
    QVERIFY(error->text().size() > QStringLiteral("Errore caricamento Codici:\n").size());
    QCOMPARE(visibleCount(page->vaultTab(), QStringLiteral("new_vault_entry")), 0);
    // Lifted before "Riprova" is pressed, so the same page recovers without being opened again.
    m_gateway->failVault = false;
    m_gateway->failDevices = false;
    page->vaultTab()->findChild<QPushButton *>(QStringLiteral("vaultRetry"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->isEntriesLoading(), 10000);
    QVERIFY(!page->entriesError());
    QTRY_VERIFY(vaultCard(page, QStringLiteral("Router")));
}

// The application translates known Italian texts for an English user. What people typed must not
// be translated, even where it equals such a text; the names here are chosen to collide with them.
void SystemDetailPageTest::vaultTitlesInEnglish()
{
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, QStringLiteral("view"));
    startVault(fixture);
    const QString keypad = addDevice(fixture, QStringLiteral("Dispositivo: tastiera"));
    // A title, type and device name that begin with, or are, literals of the table stay as stored.
    addEntry(fixture, QStringLiteral("Dispositivo: centrale"), QStringLiteral("1"), keypad,
             QStringLiteral("Nessun dispositivo"));
    // The language has to be in force before the page is opened, because the page builds its texts
    // then.
    AppLocaleController english(QStringLiteral("en"));
    AppLocaleScope scope(&english);
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    page->tabs()->setCurrentWidget(page->vaultTab());
    QTRY_VERIFY(vaultCard(page, QStringLiteral("Dispositivo: centrale")));
    QWidget *card = vaultCard(page, QStringLiteral("Dispositivo: centrale"));
    // Only the label before the device name is translated: "Dispositivo: " becomes "Device: ", and
    // the stored name "Dispositivo: tastiera" follows it untouched.
    QCOMPARE(cardTexts(card), (QStringList{"Title=Dispositivo: centrale", "Type=Nessun dispositivo",
                                           "Device=Device: Dispositivo: tastiera", "Value=" + kBullets}));
    QCOMPARE(card->findChild<QToolButton *>(QStringLiteral("vaultReveal"))->toolTip(), QStringLiteral("Show"));
    // The scope and the controller are locals and end with this function, while cleanup() runs
    // later. The page would otherwise outlive the language it refers to.
    m_window.reset(); // before the language's scope ends
}

namespace {

// The codes tab's notice about the vault, "" while none is shown.
QString readinessNotice(const QWidget *root)
{
    // Works for the tab and for the dialog alike. A hidden row settles the matter; without a row
    // the text is still looked for and must itself be visible.
    const auto *row = root->findChild<QWidget *>(QStringLiteral("vaultReadinessRow"));
    if (row && !row->isVisible())
        return {};
    const auto *text = root->findChild<Text *>(QStringLiteral("vaultReadinessText"));
    return text && text->isVisible() ? text->text() : QString();
}

} // namespace

// Where codes are entered, a vault that cannot take them on this device says so, by whether the
// vault was started, this computer holds the key and the member may start the vault himself.
void SystemDetailPageTest::vaultReadinessNotice_data()
{
    QTest::addColumn<QString>("vault"); // "none", "started" (elsewhere), "authorised" (here too)
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("notice");
    const QString notStarted = QStringLiteral("Il Vault non è ancora inizializzato. ");
    QTest::newRow("not started, vault administrator")
        << "none"
        << "admin" << notStarted + QStringLiteral("Inizializzalo da Chiavi del Vault per salvare i codici.");
    QTest::newRow("not started, edit member")
        << "none"
        << "edit"
        << notStarted + QStringLiteral("Un amministratore del Vault deve inizializzarlo prima di salvare i codici.");
    QTest::newRow("started, no key here") << "started"
                                          << "edit" << QStringLiteral("Vault non autorizzato su questo dispositivo.");
    QTest::newRow("authorised here") << "authorised"
                                     << "view" << QString();
}

// The row "none" leaves the company without a vault, "started" starts it from the owner's computer
// alone, and "authorised" gives this computer the key as well.
void SystemDetailPageTest::vaultReadinessNotice()
{
    QFETCH(QString, vault);
    QFETCH(QString, access);
    QFETCH(QString, notice);
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, access);
    if (vault != QLatin1String("none"))
        startVault(fixture, vault == QLatin1String("authorised"));
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    page->tabs()->setCurrentWidget(page->vaultTab());
    if (notice.isEmpty()) {
        // An absent notice could also mean that the check is still running, so the end of loading
        // has to be awaited before its absence proves anything.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isReadinessLoading(), 10000);
        QCOMPARE(page->vaultReadiness(), VaultReadiness::Ready);
        QVERIFY(!page->vaultTab()->findChild<QPushButton *>(QStringLiteral("vaultKeysButton")));
        QCOMPARE(readinessNotice(page->vaultTab()), QString());
        // The remaining steps open the dialog for a new code, which the "view" level of this row
        // may not do.
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(readinessNotice(page->vaultTab()), notice, 10000);
    auto *keys = page->vaultTab()->findChild<QPushButton *>(QStringLiteral("vaultKeysButton"));
    QVERIFY(keys && keys->isVisible());
    QCOMPARE(keys->text(), QStringLiteral("Chiavi del Vault"));
    // The same notice in the dialog, before anything is typed.
    page->openNewVaultEntryDialog();
    auto *adding = waitForDialog<NewVaultEntryDialog>();
    QVERIFY(adding);
    QCOMPARE(readinessNotice(adding), notice);
    adding->cancelButton()->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// Before the vault's first start nothing is unauthorised: "Cifra e salva" is refused with what the
// notice says to this member, and the dialog stays with everything typed.
void SystemDetailPageTest::vaultRefusedBeforeItStarts_data()
{
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refusal");
    const QString notStarted = QStringLiteral("Il Vault non è ancora inizializzato. ");
    QTest::newRow("vault administrator")
        << "admin" << notStarted + QStringLiteral("Inizializzalo da Chiavi del Vault per salvare i codici.");
    QTest::newRow("edit member")
        << "edit"
        << notStarted + QStringLiteral("Un amministratore del Vault deve inizializzarlo prima di salvare i codici.");
}

// The dialog does not block the attempt in advance: the fields can be filled in and saved, and the
// refusal must cost the user nothing of what was typed.
void SystemDetailPageTest::vaultRefusedBeforeItStarts()
{
    QFETCH(QString, access);
    QFETCH(QString, refusal);
    const Fixture fixture = makeFixture();
    setPermission(fixture, false, access);
    SystemDetailPage *page = open(fixture, fixture.company.technician);
    page->tabs()->setCurrentWidget(page->vaultTab());
    QTRY_COMPARE_WITH_TIMEOUT(readinessNotice(page->vaultTab()), refusal, 10000);
    page->openNewVaultEntryDialog();
    auto *adding = waitForDialog<NewVaultEntryDialog>();
    QVERIFY(adding);
    adding->form()->titleField()->setText(QStringLiteral("Centrale"));
    adding->form()->typeField()->setText(QStringLiteral("Codice installatore"));
    adding->form()->valueField()->setText(QStringLiteral("1234"));
    m_messages->removeAll();
    QTest::mouseClick(adding->saveButton(), Qt::LeftButton);
    // The service's refusal and the notice are compared with the same text, so the two cannot
    // drift apart for either kind of member.
    QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Errore salvataggio credenziale: ") + refusal, 10000);
    QCOMPARE(QApplication::activeModalWidget(), adding);
    QCOMPARE(readinessNotice(adding), refusal);
    QCOMPARE(adding->form()->titleField()->text(), QStringLiteral("Centrale"));
    QCOMPARE(adding->form()->typeField()->text(), QStringLiteral("Codice installatore"));
    QCOMPARE(adding->form()->valueField()->text(), QStringLiteral("1234"));
    // The button has to be usable again, otherwise the user could not retry once the vault is
    // started.
    QVERIFY(adding->saveButton()->isEnabled());
    // Confirms that no half-written code was left behind in the database.
    QCOMPARE(m_backend->sql(QStringLiteral("select count(*)::int as n from public.vault_entries where system_id = $1::uuid"),
                            {fixture.systemRow.value(QStringLiteral("id")).toString()})
                 .value(0)
                 .value(QStringLiteral("n"))
                 .toInt(),
             0);

    // "Chiavi del Vault", then away to another section: the waiting dialog closes for good.
    const QPointer<NewVaultEntryDialog> waiting(adding);
    adding->findChild<QPushButton *>(QStringLiteral("vaultKeysButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<VaultSetupPage *>(m_navigator->currentPage()), 10000);
    // The dialog is hidden and not closed, because it waits for the user to come back from the
    // keys page.
    QVERIFY(waiting && waiting->isHidden());
    m_navigator->popToFirst();
    // Going to the first page removes the detail page the dialog was waiting for. It must be
    // deleted then, with the typed value in it, and not reappear over another section.
    QTRY_VERIFY_WITH_TIMEOUT(waiting.isNull(), 10000);
    QVERIFY(!QApplication::activeModalWidget());
}

// A new owner's first code: the dialog shows the way; "Chiavi del Vault" starts the vault here
// while the dialog waits with what was typed, and back on the codes it shows again without the
// notice and saves the code.
void SystemDetailPageTest::vaultStartedFromTheCodes()
{
    const Fixture fixture = makeFixture();
    // No permission row is written, as the owner's role is enough. The owner works here on this
    // computer's storage, not on the fixture's separate owner storage.
    SystemDetailPage *page = open(fixture, fixture.company.owner);
    page->tabs()->setCurrentWidget(page->vaultTab());
    QTRY_VERIFY_WITH_TIMEOUT(!readinessNotice(page->vaultTab()).isEmpty(), 10000);
    page->openNewVaultEntryDialog();
    auto *adding = waitForDialog<NewVaultEntryDialog>();
    QVERIFY(adding);
    const QPointer<NewVaultEntryDialog> kept(adding);
    adding->form()->titleField()->setText(QStringLiteral("Centrale"));
    adding->form()->typeField()->setText(QStringLiteral("Codice installatore"));
    adding->form()->valueField()->setText(QStringLiteral("segreto"));
    adding->findChild<QPushButton *>(QStringLiteral("vaultKeysButton"))->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    VaultSetupPage *keys = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((keys = qobject_cast<VaultSetupPage *>(m_navigator->currentPage())), 10000);
    QVERIFY(kept && kept->isHidden() && kept->isWaitingForKeys());
    // The keys page reads the vault's state first, and its button to start the vault is looked for
    // only after that.
    QTRY_VERIFY_WITH_TIMEOUT(!keys->isLoading(), 15000);
    auto *initialise = keys->findChild<QPushButton *>(QStringLiteral("vaultInitializeButton"));
    QVERIFY(initialise);
    initialise->click();
    QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Vault inizializzato correttamente."), 15000);
    // Returning to the codes is what brings the waiting dialog back; the test does not open it
    // again.
    m_navigator->goBack();
    QTRY_COMPARE(m_navigator->currentPage(), page);

    // The same dialog again, as it was left, with the vault as it now stands.
    QCOMPARE(waitForDialog<NewVaultEntryDialog>(), kept.data());
    // The notice goes once the readiness has been read again, which can take a moment after the
    // dialog is back.
    QTRY_COMPARE_WITH_TIMEOUT(readinessNotice(adding), QString(), 10000);
    QCOMPARE(adding->form()->titleField()->text(), QStringLiteral("Centrale"));
    QCOMPARE(adding->form()->typeField()->text(), QStringLiteral("Codice installatore"));
    QCOMPARE(adding->form()->valueField()->text(), QStringLiteral("segreto"));
    QCOMPARE(page->vaultReadiness(), VaultReadiness::Ready);
    QCOMPARE(readinessNotice(page->vaultTab()), QString());
    QTest::mouseClick(adding->saveButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!QApplication::activeModalWidget(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(page->entries().size(), 1, 10000);
    QCOMPARE(page->entries().first().title(), QStringLiteral("Centrale"));
    const QString id = page->entries().first().id();
    // Revealing the code proves that the key made on the keys page is the one used for saving and
    // is stored on this computer.
    page->revealVaultEntry(page->entries().first());
    QTRY_COMPARE_WITH_TIMEOUT(page->revealedValues().value(id), QStringLiteral("segreto"), 10000);
}

// The class with Q_OBJECT is declared in a source file, so the generated moc code has to be
// included here, after the class is complete.
MORVANE_TEST_MAIN(SystemDetailPageTest)
#include "system_detail_page_test.moc"
