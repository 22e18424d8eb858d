/*
 * Switches real pages, the sidebar and bare Text widgets from Italian to English, then searches
 * the visible widgets for stored names and page literals. One backend, clock and company serve the
 * whole run: initTestCase creates them and plants the member and customer rows that the page tests
 * look for. Each test gets a new Italian controller and scope from init, and cleanup takes them
 * down after the window. A page test signs in, opens its page, waits for loading to end, switches
 * the language and only then compares. The table-driven tests need no page and call Text and the
 * translation functions directly.
 */
#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "l10n/translate_ui_literal.h"
#include "models/company/company.h"
#include "models/customers/customer.h"
#include "pages/account/account_info_page.h"
#include "pages/customers/customers_page.h"
#include "pages/shell/persistent_navigation_shell.h"
#include "pages/team/team_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "services/session/session_context.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

// Stored values that begin with words the literal table translates ("Nuova", "Nuovo cliente",
// "Nessun") stay exactly as stored in English, on real pages against the local backend, while
// the page's own literals beside them are translated.
class DataTextTest : public QObject
{
    Q_OBJECT

private:
    static inline const QString kCompanyName = QStringLiteral("Nuova Sicurezza Srl");
    // Stored elsewhere as two halves, "Nuova" and "Assistenza": in the SQL of initTestCase and in
    // the metadata of accountPage. A change here must be made in both places.
    static inline const QString kMemberName = QStringLiteral("Nuova Assistenza");
    static inline const QString kCustomerName = QStringLiteral("Nuovo cliente"); // an exact row of the table
    static inline const QString kCustomerAddress = QStringLiteral("Nuova Via Emilia 12");
    static inline const QString kCustomerPhone = QStringLiteral("Nessun fisso");

    std::unique_ptr<TestBackend> m_backend;
    // Platform and each MessageHost receive this as a raw pointer, so it has to outlive the
    // windows.
    std::unique_ptr<FakeClock> m_clock;
    FakePreferences m_preferences;
    // Empty until initTestCase has a backend to create the company with; the tests dereference it
    // unchecked, as Qt Test runs none of them when initTestCase fails.
    std::optional<TestCompany> m_company;
    std::unique_ptr<AppLocaleController> m_locale;
    std::unique_ptr<AppLocaleScope> m_localeScope;
    std::unique_ptr<QWidget> m_window;

    // Puts `content` as the first page of a navigator inside a new window with its own message
    // host. Assigning m_window destroys an earlier window along with its child widgets.
    QWidget *openWindow(QWidget *content)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        new MessageHost(m_window.get(), m_clock.get());
        navigator->setFirstPage(content);
        m_window->resize(1400, 900);
        m_window->show();
        return content;
    }

    // Signs in the shared client, so BackendClient must be initialised and m_company filled
    // beforehand.
    void signInOwner()
    {
        m_backend->signIn(BackendClient::instance(), m_company->owner.user.email, m_company->owner.user.password);
    }

    // Returns once the switch is complete. The choice is also stored in m_preferences, which lives
    // for the whole run, but the next test still starts in Italian because init never calls load.
    void switchToEnglish() { awaitTask(m_locale->setLocale(QStringLiteral("en"))); }

    // The visible Text of that name showing `value`; null when none does.
    const Text *shownText(const QString &name, const QString &value) const
    {
        for (const Text *text : m_window->findChildren<Text *>(name)) {
            // isVisibleTo asks whether the Text would show once the window does, so a Text hidden
            // inside the page is passed over without depending on the state of the window itself.
            if (text->isVisibleTo(m_window.get()) && text->text() == value)
                return text;
        }
        return nullptr;
    }

    // A visible Text the page wrote as `literal`, checked to show its English row.
    void checkLiteralTranslated(const QString &literal) const
    {
        // Names the language outright, so the expected text does not depend on the current scope.
        const QString english = translateUiLiteral(literal, QStringLiteral("en"));
        // A literal without a row comes back unchanged, and the comparison below would then pass
        // with nothing translated.
        QVERIFY2(english != literal, qPrintable(literal + QStringLiteral(" has no English row")));
        bool found = false;
        for (const Text *text : m_window->findChildren<Text *>()) {
            // Searches by the Italian source, since text() is already English here. Every visible
            // match must be translated, and at least one must exist. A failed check leaves only
            // this helper, but the test is still marked as failed.
            if (text->isVisibleTo(m_window.get()) && text->literal() == literal) {
                QCOMPARE(text->text(), english);
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(literal));
    }

private slots:
    void initTestCase()
    {
        try {
            m_clock = std::make_unique<FakeClock>();
            Platform::setClock(m_clock.get());
            Platform::setPreferences(&m_preferences);
            m_backend = std::make_unique<TestBackend>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
            m_company = m_backend->createCompany(kCompanyName);
        } catch (const std::exception &error) {
            // An exception from the set-up becomes a readable failure instead of ending the
            // program.
            QFAIL(error.what());
        }
        // Renames the admin rather than the owner, so the owner who signs in on the team page sees
        // this name on another member's row.
        m_backend->sql(QStringLiteral("update public.company_members set first_name = 'Nuova', last_name = 'Assistenza'"
                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                       {m_company->id, m_company->admin.user.id});
        // The first and last name join to "Nuovo cliente", which is also a key of the table;
        // customersPage checks displayName for exactly that.
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, customer_type, first_name, last_name,"
                                      " address, phone, email) values ($1::uuid, 'private', 'Nuovo', 'cliente', $2, $3,"
                                      " 'nuovo.cliente@example.test')"),
                       {m_company->id, kCustomerAddress, kCustomerPhone});
    }

    void cleanupTestCase()
    {
        // Both objects are members of this class, so Platform must drop its pointers before they
        // go.
        Platform::setClock(nullptr);
        Platform::setPreferences(nullptr);
    }

    void init()
    {
        // Italian shows literals as written, so every English text found later comes from the
        // switch inside the test.
        m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
        m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
    }

    void cleanup()
    {
        // From user to used: the window's Texts go first, then the scope, then the controller that
        // the scope points to.
        m_window.reset();
        m_localeScope.reset();
        m_locale.reset();
    }

    // The three paths of Text, built in Italian and then switched to English.
    void textPaths_data()
    {
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("plainEnglish"); // the data shown alone, after the switch
        // The same words appear here as a literal and in the next row as data: only the literal
        // becomes "New customer".
        QTest::newRow("literal alone") << "Nuovo cliente" << QString() << "New customer" << QString();
        QTest::newRow("data alone, exact row")
            << QString() << "Nuovo cliente" << "Nuovo cliente" << "Nuovo cliente";
        QTest::newRow("data alone, prefix row")
            << QString() << "Nuova Sicurezza Srl" << "Nuova Sicurezza Srl" << "Nuova Sicurezza Srl";
        QTest::newRow("literal then data")
            << "Errore: " << "Nuova password rifiutata" << "Error: Nuova password rifiutata"
            << "Nuova password rifiutata";
        // "Annulla" alone has the row "Cancel", yet behind the lead-in it is data and stays
        // Italian.
        QTest::newRow("literal then data that is a row") << "Errore: " << "Annulla" << "Error: Annulla" << "Annulla";
        // Our own sentence for a failed exchange is not data: it follows the language.
        QTest::newRow("literal then a server failure")
            << "Errore: " << "Impossibile raggiungere il server. Controlla la connessione."
            << "Error: The server cannot be reached. Check the connection."
            << "The server cannot be reached. Check the connection.";
        // Two lead-ins are translated, "Errore: " and the refusal sentence; the reason after them,
        // "Permesso negato.", stays as the server sent it.
        QTest::newRow("literal then a refusal with the server's reason")
            << "Errore: " << "Il server ha rifiutato la richiesta: Permesso negato."
            << "Error: The server refused the request: Permesso negato."
            << "The server refused the request: Permesso negato.";
    }

    void textPaths()
    {
        QFETCH(QString, literal);
        QFETCH(QString, data);
        QFETCH(QString, english);
        QFETCH(QString, plainEnglish);
        QWidget window;
        auto *text = new Text(QString(), &window);
        // A row without a literal takes the data-only path; the others pass the literal and the
        // data separately, which is how Text knows which part to translate.
        if (literal.isEmpty())
            text->setPlainText(data);
        else
            text->setText(literal, data);
        const Text *plain = Text::plain(data, &window);
        // In Italian the shown text is just the two parts joined, such as "Errore: " and "Annulla"
        // giving "Errore: Annulla".
        QCOMPARE(text->text(), literal + data);
        switchToEnglish();
        QCOMPARE(text->text(), english);
        QCOMPARE(plain->text(), plainEnglish);
        // Without a widget the function must give the same English, taking the language from the
        // current scope.
        QCOMPARE(translateUiPrefix(literal, data), english);
    }

    // Only our own messages with an exact row are translated; any other text stays whole.
    void errorMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("english");
        QTest::newRow("own message with a row") << "Nessuna azienda associata a questo utente."
                                                << "No company is linked to this user.";
        QTest::newRow("server text on a prefix row") << "Impossibile trovare l'utente" << "Impossibile trovare l'utente";
        QTest::newRow("server text in English") << "Invalid login credentials" << "Invalid login credentials";
        QTest::newRow("server failure sentence") << "Il server non ha risposto in tempo. Riprova."
                                                 << "The server did not answer in time. Try again.";
        QTest::newRow("refusal keeps the server's reason")
            << "Il server ha rifiutato la richiesta: Impossibile trovare l'utente"
            << "The server refused the request: Impossibile trovare l'utente";
    }

    void errorMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, english);
        // Checked before the switch as well: in Italian every message must come back untouched.
        QCOMPARE(translateErrorMessage(message), message);
        switchToEnglish();
        QCOMPARE(translateErrorMessage(message), english);
    }

    void teamPage()
    {
        signInOwner();
        auto *page = new TeamPage(Company(m_company->id, m_company->name, QStringLiteral("owner")), nullptr,
                                  m_company->owner.client.get());
        openWindow(page);
        // Both conditions matter: the searches below count only visible Texts, and a finished load
        // behind a closed gate would leave them hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000);
        // Finding the name before the switch proves that the row is there, so a miss afterwards
        // can be put down to the language change.
        QTRY_VERIFY(shownText(QStringLiteral("memberName"), kMemberName));
        switchToEnglish();
        QVERIFY(shownText(QStringLiteral("teamCompanyName"), kCompanyName));
        QVERIFY(shownText(QStringLiteral("memberName"), kMemberName));
        checkLiteralTranslated(QStringLiteral("Utenti attivi"));
    }

    void customersPage()
    {
        signInOwner();
        auto *page = new CustomersPage(SessionContext(Company(m_company->id, m_company->name, QStringLiteral("owner")), std::nullopt));
        openWindow(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000);
        // The address and contacts are looked up below as visible Texts, so the page is first set
        // to its Complete density.
        page->setDensity(CustomersPage::Density::Complete);
        // Holds because initTestCase inserts a single customer for this company; planting another
        // there means changing this check.
        QCOMPARE(page->customers().size(), 1);
        const Customer customer = page->customers().first();
        QCOMPARE(customer.displayName(), kCustomerName);
        QTRY_VERIFY(shownText(QStringLiteral("customerName"), kCustomerName));
        switchToEnglish();
        QVERIFY(shownText(QStringLiteral("customerName"), kCustomerName));
        QVERIFY(shownText(QStringLiteral("customerAddress"), kCustomerAddress));
        // Built by the page's own function so that its layout is not repeated here; the check that
        // it starts with "Nessun fisso" makes sure the phone was not translated.
        const QString contacts = CustomersPage::customerContacts(customer);
        QVERIFY(contacts.startsWith(kCustomerPhone));
        QVERIFY(shownText(QStringLiteral("customerContacts"), contacts));
        checkLiteralTranslated(QStringLiteral("Clienti"));
    }

    void accountPage()
    {
        QJsonObject metadata;
        metadata.insert(QStringLiteral("first_name"), QStringLiteral("Nuova"));
        metadata.insert(QStringLiteral("last_name"), QStringLiteral("Assistenza"));
        // The name comes from the user's metadata here, not from a member row. This sign-in
        // replaces the one on the shared client, which is why the other page tests each call
        // signInOwner.
        const TestUser user = m_backend->createUser({}, {}, metadata);
        m_backend->signIn(BackendClient::instance(), user.email, user.password);
        // The role "admin" is what the page words as "Amministratore", the literal checked at the
        // end.
        openWindow(new AccountInfoPage(Company(m_company->id, m_company->name, QStringLiteral("admin"))));
        QTRY_VERIFY(shownText(QStringLiteral("displayName"), kMemberName));
        switchToEnglish();
        QVERIFY(shownText(QStringLiteral("displayName"), kMemberName));
        QVERIFY(shownText(QStringLiteral("accountTitle"), kMemberName));
        checkLiteralTranslated(QStringLiteral("Amministratore"));
    }

    void sidebarCompanyName()
    {
        signInOwner();
        auto *navigator = new Navigator;
        // An empty page, so the "Clienti" found at the end can only come from the shell.
        navigator->setFirstPage(new QWidget);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *shell = new PersistentNavigationShell(navigator);
        layout->addWidget(shell);
        m_window->resize(1400, 900);
        m_window->show();
        // The shell is given no company and finds it through the signed-in session, so company()
        // has to be tested before the name is read.
        QTRY_VERIFY_WITH_TIMEOUT(shell->company() && !shell->isLoading(), 15000);
        switchToEnglish();
        // Fetched as a QLabel, not through shownText, which finds only Text widgets.
        const auto *name = shell->findChild<QLabel *>(QStringLiteral("sidebarCompanyName"));
        QVERIFY(name && name->isVisibleTo(m_window.get()));
        // Line breaks in the label are removed with nothing put in their place; the spaces of
        // "Nuova Sicurezza Srl" must still be there for the comparison to hold.
        QCOMPARE(name->text().remove(QLatin1Char('\n')), kCompanyName);
        checkLiteralTranslated(QStringLiteral("Clienti"));
    }
};

MORVANE_TEST_MAIN(DataTextTest)
#include "data_text_test.moc"
