/*
 * Opens the notification settings page in an offscreen window, types into and clicks its widgets,
 * then compares what the page shows with what the database holds. A page test creates its own
 * company, calls open() to build the window and wait for the first load, and from then on finds
 * widgets by object name. Failures that must come on demand are produced by a gateway placed
 * between client and backend. Backend and clock live for the whole run, while the window and its
 * message host are dropped after each test function. Two table-driven tests check the delivery
 * texts and the recipient count without a window.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/notifications/notification_settings_page.h"
#include "runner/test_entry.h"
#include "services/notifications/company_notification_service.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/forwarding_gateway.h"
#include "support/parse_json.h"
#include "support/screenshots.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"

#include <QDateTime>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>

// Answers chosen requests itself: the settings read, or the test e-mail function.
class FailingGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // May be changed while the gateway is running: failedLoad_showsErrorView_thenRetries() clears
    // it between the failed load and the retry, so the same client then reaches the backend.
    QByteArray failing; // a target prefix; empty: everything goes through
    // The tests in this class leave it at 500, which is the number their fallback text ends with.
    int status = 500;
    QByteArray contentType = "application/json";
    QByteArray body;

protected:
    // An Answer goes to the client in place of the backend's; nullopt lets the request through.
    // The first argument is unused, so the target alone decides, and a read and a write to the
    // same path are caught alike.
    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        // A prefix is compared, not the whole target, so a path followed by a query string still
        // matches. An empty prefix would match everything, hence the separate test for it.
        if (failing.isEmpty() || !target.startsWith(failing))
            return std::nullopt;
        Answer answer;
        answer.status = status;
        answer.contentType = contentType;
        answer.body = body;
        return answer;
    }
};

// The e-mail notification settings page on the offscreen platform against the local backend.
class NotificationSettingsPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Declared before m_window so that it outlives it: members are destroyed in reverse order, and
    // the message host in the window was given this pointer.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    // Belongs to the current window and is replaced by each open(). It is valid until cleanup()
    // drops that window, so snack() needs an open() in the same test function.
    MessageHost *m_messages = nullptr;

    // Returns the page once its first load has ended, whether well or badly. After 15 seconds it
    // only warns and returns anyway, so the caller's next comparison is what fails.
    NotificationSettingsPage *open(const TestCompany &company, BackendClient &client, bool dark = false)
    {
        // The assignment destroys the window of an earlier open() in the same test, and with it
        // the page that call returned.
        m_window = std::make_unique<QWidget>();
        // As the application does: the theme on the application, never on the page.
        (dark ? MorvaneTheme::dark() : MorvaneTheme::light()).applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        // The role is fixed to owner, even when the client is signed in as an administrator, as in
        // save_storesParsedAddresses_andReloads(). The signed-in user comes from the client, not
        // from this text.
        auto *page = new NotificationSettingsPage(Company(company.id, company.name, QStringLiteral("owner")), nullptr,
                                                  &client);
        navigator->setFirstPage(page);
        m_window->resize(1000, 1100);
        m_window->show();
        // qWaitFor keeps the event loop running, which network replies depend on; a plain blocking
        // wait would never see the load end.
        if (!QTest::qWaitFor([page] { return !page->isLoading(); }, 15000))
            qWarning("the page is still loading");
        // Lets events still queued at the end of the load run, such as layout requests, before
        // visibility is checked or a picture is taken.
        QCoreApplication::processEvents();
        return page;
    }

    template <typename Widget>
    Widget *child(const QString &name) const
    {
        // Gives null when no widget has both the name and the type. Callers use the result at
        // once, so the names and types here must follow the page's.
        return m_window->findChild<Widget *>(name);
    }

    // A missing widget counts as not shown, so a negated check passes whether the page hides the
    // widget or has not created it. isVisibleTo() looks for hidden parents up to the window and
    // does not depend on the window being on screen.
    bool shown(const QString &name) const
    {
        QWidget *widget = m_window->findChild<QWidget *>(name);
        return widget && widget->isVisibleTo(m_window.get());
    }

    // An empty text while no message is up lets QTRY_COMPARE poll this until the message appears.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // Keeps the order in which findChildren returns the widgets. The delivery tests rely on it
    // matching the order of the cards, newest first.
    QStringList visibleTexts(const QString &name) const
    {
        QStringList texts;
        for (const Text *text : m_window->findChildren<Text *>(name)) {
            if (text->isVisibleTo(m_window.get()))
                texts.append(text->text());
        }
        return texts;
    }

    // Replaces the four texts and leaves both switches alone, so they keep what the load gave
    // them: on, for a company that has stored nothing.
    void fill(const QString &sender, const QString &replyTo, const QString &admins, const QString &office)
    {
        child<QLineEdit>("notificationSender")->setText(sender);
        child<QLineEdit>("notificationReplyTo")->setText(replyTo);
        child<QPlainTextEdit>("notificationAdmins")->setPlainText(admins);
        child<QLineEdit>("notificationOffice")->setText(office);
    }

    // The addresses took the company's mail through their confirmation links.
    void confirmAddresses(const QString &companyId, const QStringList &addresses)
    {
        for (const QString &address : addresses)
            m_backend->sql(QStringLiteral("insert into public.company_mail_addresses (company_id, email, verified_at)"
                                          " values ($1::uuid, $2, now())"),
                           {companyId, address});
    }

    // Turns the whole row into one JSON text, so column types such as arrays and booleans survive
    // the trip. No row gives an empty object, which the refusal tests use as proof that nothing
    // was stored.
    QJsonObject storedRow(const QString &companyId)
    {
        const QList<QJsonObject> rows =
            m_backend->sql(QStringLiteral("select row_to_json(s)::text as row from public.company_notification_settings s"
                                          " where company_id = $1::uuid"),
                           {companyId});
        return rows.isEmpty() ? QJsonObject() : parseObject(rows[0].value("row").toString());
    }

private slots:
    void initTestCase()
    {
        // An exception must not leave a slot called by QtTest. Turned into a failure of
        // initTestCase(), it keeps the test functions from running without a backend.
        try {
            m_clock = std::make_unique<FakeClock>();
            Platform::setClock(m_clock.get());
            m_backend = std::make_unique<TestBackend>();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // The platform was given a bare pointer, so it is cleared while m_clock still exists.
    void cleanupTestCase() { Platform::setClock(nullptr); }

    // QtTest calls this after every test function and every data row, failed ones included, so no
    // window reaches the next test.
    void cleanup() { m_window.reset(); }

    void delivery_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The icon travels as an int and is cast on both sides, so the enum needs no meta-type
        // declaration.
        QTest::addColumn<int>("icon");
        // Rows carry UTC while the subtitle shows local time. Starting from 09:07 local makes the
        // expected text hold in any time zone: at UTC+1 the row says 08:07Z, and the page turns it
        // back into 09:07.
        const QString created =
            QDateTime(QDate(2026, 3, 5), QTime(9, 7), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
        using Icon = NotificationSettingsPage::DeliveryIcon;
        QTest::newRow("assignment sent")
            << QStringLiteral(R"({"notification_type":"intervention_assignment","status":"sent",
                                  "recipient_email":"t@x.it","created_at":"%1"})").arg(created)
            << "Assegnazione tecnico" << "t@x.it • 05/03/2026 09:07 • Inviata" << int(Icon::Sent);
        // Without a date its separator goes too, leaving only the address and the status.
        QTest::newRow("report failed, no date")
            << R"({"notification_type":"intervention_report_ready","status":"failed","recipient_email":"a@x.it"})"
            << "Rapportino da validare" << "a@x.it • Errore" << int(Icon::Failed);
        // A date that cannot be read is treated like an absent one. A status without a label of
        // its own is shown as it came, with the neutral icon.
        QTest::newRow("test, other status, date unreadable")
            << R"({"notification_type":"test_email","status":"queued","recipient_email":"a@x.it","created_at":"ieri"})"
            << "Test email" << "a@x.it • queued" << int(Icon::Outgoing);
        // An absent address leaves an empty text before the separator, hence the leading blank; an
        // absent status reads "unknown".
        QTest::newRow("everything absent") << "{}" << "" << " • unknown" << int(Icon::Outgoing);
        // A type without a title of its own becomes the title itself, and a null status is handled
        // like an absent one.
        QTest::newRow("unknown type") << R"({"notification_type":"contract_check","status":null})"
                                      << "contract_check" << " • unknown" << int(Icon::Outgoing);
    }

    void delivery()
    {
        QFETCH(QString, row);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(int, icon);
        const NotificationDelivery delivery = NotificationDelivery::fromMap(parseObject(row));
        QCOMPARE(NotificationSettingsPage::deliveryTitle(delivery), title);
        QCOMPARE(NotificationSettingsPage::deliverySubtitle(delivery), subtitle);
        QCOMPARE(int(NotificationSettingsPage::deliveryIcon(delivery)), icon);
    }

    // The count the snack bar names: the function's own when it gives one, else none (the page
    // then counts the addresses it saved).
    void testEmailRecipients_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("recipients");
        // The count is kept as text, so the number 2 becomes "2" and a word passes unchanged. Null
        // and absent both give no value, written "-" in this table.
        QTest::newRow("a number") << R"({"recipients":2})" << "2";
        QTest::newRow("a text as it is") << R"({"recipients":"tre"})" << "tre";
        QTest::newRow("null") << R"({"recipients":null})" << "-";
        QTest::newRow("absent") << R"({"status":"unknown"})" << "-";
    }

    void testEmailRecipients()
    {
        QFETCH(QString, answer);
        QFETCH(QString, recipients);
        QCOMPARE(TestEmailAnswer::fromMap(parseObject(answer)).recipients.value_or(QStringLiteral("-")), recipients);
    }

    // With no row stored, the form is filled from the company's name and the signed-in user's
    // address. The second pass finds the same defaults, so opening the page did not alter them.
    void opens_withDefaults_inBothThemes()
    {
        const TestCompany company = m_backend->createCompany();
        for (const bool dark : {false, true}) {
            NotificationSettingsPage *page = open(company, *company.owner.client, dark);
            QVERIFY(!page->error());
            QCOMPARE(child<QLineEdit>("notificationSender")->text(), company.name);
            QCOMPARE(child<QLineEdit>("notificationReplyTo")->text(), company.owner.user.email);
            QCOMPARE(child<QPlainTextEdit>("notificationAdmins")->toPlainText(), company.owner.user.email);
            QCOMPARE(child<QLineEdit>("notificationOffice")->text(), QString());
            QVERIFY(child<SwitchToggle>("notificationNotifyTechnician")->isChecked());
            QVERIFY(child<SwitchToggle>("notificationNotifyAdministration")->isChecked());
            QVERIFY(shown("notificationNoDeliveries"));
            QVERIFY(!shown("notificationError"));
            QVERIFY(saveScreenshot(m_window.get(), dark ? "settings_empty_dark" : "settings_empty_light"));
        }
    }

    void save_storesParsedAddresses_andReloads()
    {
        const TestCompany company = m_backend->createCompany();
        NotificationSettingsPage *page = open(company, *company.admin.client);
        // One input covers several rules: the blanks around the sender go, the empty reply-to is
        // stored as null, and the list splits at semicolon, comma and line break into three
        // addresses, of which the first two are equal once lower-cased.
        fill(QStringLiteral(" Impianti Valloreno "), QStringLiteral(""), QStringLiteral("A@x.it; a@x.it,\nb@y.it"),
             QStringLiteral("ufficio@valloreno.it"));
        child<SwitchToggle>("notificationNotifyTechnician")->setChecked(false);
        child<QPushButton>("notificationSaveButton")->click();
        QTRY_COMPARE(snack(), QStringLiteral("Impostazioni email salvate."));
        // The message can appear before the reload has ended, so the form is not read until both
        // flags are down.
        QTRY_VERIFY(!page->isLoading() && !page->isSaving());
        const QJsonObject row = storedRow(company.id);
        QCOMPARE(row.value("sender_display_name").toString(), QStringLiteral("Impianti Valloreno"));
        QVERIFY(row.value("reply_to_email").isNull());
        QCOMPARE(row.value("admin_emails").toArray(), QJsonArray({"a@x.it", "b@y.it"}));
        QCOMPARE(row.value("material_requests_email").toString(), QStringLiteral("ufficio@valloreno.it"));
        QCOMPARE(row.value("notify_technician_assignment").toBool(), false);
        // Loaded back as stored.
        QCOMPARE(child<QPlainTextEdit>("notificationAdmins")->toPlainText(), QStringLiteral("a@x.it, b@y.it"));
        // The sender was typed with blanks around it; without them it shows that the field was
        // refilled from the store and not left as typed.
        QCOMPARE(child<QLineEdit>("notificationSender")->text(), QStringLiteral("Impianti Valloreno"));
        QVERIFY(!child<SwitchToggle>("notificationNotifyTechnician")->isChecked());
    }

    // A failed check keeps the form as typed and stores nothing.
    void save_check_showsTheFirstMessage()
    {
        const TestCompany company = m_backend->createCompany();
        NotificationSettingsPage *page = open(company, *company.owner.client);
        // Both the reply-to, which lacks a dot after the at sign, and the office address are
        // invalid. The office is checked first, so its message is the one expected.
        fill(QStringLiteral("Ditta"), QStringLiteral("r@x"), QStringLiteral("a@x.it"), QStringLiteral("ufficio"));
        child<QPushButton>("notificationSaveButton")->click();
        // No wait is needed: the check runs inside the click, before any request is sent.
        QCOMPARE(page->error(), std::optional<QString>(QStringLiteral("Inserisci un indirizzo email valido per la segreteria.")));
        QVERIFY(shown("notificationError"));
        QCOMPARE(visibleTexts("notificationError"), QStringList{"Inserisci un indirizzo email valido per la segreteria."});
        QVERIFY(!page->showsErrorView());
        QCOMPARE(child<QLineEdit>("notificationOffice")->text(), QStringLiteral("ufficio"));
        QVERIFY(storedRow(company.id).isEmpty());
        QVERIFY(saveScreenshot(m_window.get(), "settings_check_light"));
    }

    // Unlike a bad office address, which is reported beside the form, an empty sender replaces the
    // form with the error view. Retry loads again, so the emptied field gets the stored name back.
    void emptySender_showsErrorView_retryLoadsStored()
    {
        const TestCompany company = m_backend->createCompany();
        NotificationSettingsPage *page = open(company, *company.owner.client);
        // Saving the untouched defaults gives the later retry a stored row to load.
        child<QPushButton>("notificationSaveButton")->click();
        QTRY_VERIFY(!page->isSaving() && !page->isLoading());
        child<QLineEdit>("notificationSender")->setText(QString());
        child<QPushButton>("notificationSaveButton")->click();
        QVERIFY(page->showsErrorView());
        QVERIFY(shown("notificationErrorView"));
        QCOMPARE(visibleTexts("notificationErrorViewText"), QStringList{"Inserisci il nome mittente."});
        QVERIFY(saveScreenshot(m_window.get(), "settings_error_view_light"));
        child<QPushButton>("notificationRetry")->click();
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->showsErrorView());
        QCOMPARE(child<QLineEdit>("notificationSender")->text(), company.name);
    }

    // The test e-mail saves the form first; an address Save would refuse is neither stored nor mailed.
    void testEmail_refusesWhatSaveRefuses()
    {
        const TestCompany company = m_backend->createCompany();
        NotificationSettingsPage *page = open(company, *company.owner.client);
        fill(QStringLiteral("Ditta"), QString(), QStringLiteral("a@x.it, b@y"), QString());
        child<QPushButton>("notificationTestButton")->click();
        // The first address passes and b@y has no dot after the at sign, so the message names that
        // one.
        QCOMPARE(page->error(), std::optional<QString>(QStringLiteral("Email amministrazione non valida: b@y")));
        QVERIFY(!page->isSending());
        QVERIFY(storedRow(company.id).isEmpty());
        // Empty administration field: the test's own message, whatever the switch.
        child<SwitchToggle>("notificationNotifyAdministration")->setChecked(false);
        // Only a separator and blanks, which parse to an empty list just as an empty field would.
        child<QPlainTextEdit>("notificationAdmins")->setPlainText(QStringLiteral(" ; "));
        child<QPushButton>("notificationTestButton")->click();
        QCOMPARE(page->error(), std::optional<QString>(QStringLiteral("Inserisci almeno una email amministrativa.")));
    }

    void testEmail_sendsAndShowsDeliveries()
    {
        const TestCompany company = m_backend->createCompany();
        NotificationSettingsPage *page = open(company, *company.owner.client);
        // The mail limit counts per address, so a fixed address could arrive here with mails from
        // other tests already counted.
        const QString first = TestBackend::uniqueEmail("amm");
        const QString second = TestBackend::uniqueEmail("capo");
        confirmAddresses(company.id, {first, second});
        fill(QStringLiteral("Impianti Valloreno"), QStringLiteral("risposte@valloreno.it"), first + ";" + second,
             QString());
        child<QPushButton>("notificationTestButton")->click();
        // Must be read before the event loop runs again: the click only starts the work, and a
        // wait here could miss the time during which sending is on and Save is disabled.
        QVERIFY(page->isSending());
        QVERIFY(!child<QPushButton>("notificationSaveButton")->isEnabled());
        // The click saves the form and then has two mails sent, so it is given longer than
        // QTRY_COMPARE's usual five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Email di test inviata. Destinatari: 2."), 10000);
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(child<QPushButton>("notificationSaveButton")->isEnabled());
        // One delivery is logged per recipient, not one per click.
        QCOMPARE(page->deliveries().size(), 2);
        QCOMPARE(visibleTexts("notificationDeliveryTitle"), QStringList({"Test email", "Test email"}));
        for (const QString &subtitle : visibleTexts("notificationDeliverySubtitle"))
            QVERIFY2(subtitle.endsWith(QStringLiteral(" • Inviata")), qPrintable(subtitle));
        // Save was not clicked, so this row comes from the test button, which stores the form
        // before it sends.
        QCOMPARE(storedRow(company.id).value("admin_emails").toArray(), QJsonArray({first, second}));
        m_window->resize(500, 1100); // narrow: smaller margins, still readable
        QVERIFY(saveScreenshot(m_window.get(), "settings_deliveries_narrow_light"));
    }

    void testEmail_failure_showsPrefixedText_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("error text") << QByteArray("application/json") << QByteArray(R"({"error":"quota"})")
                                    << "Test email: quota";
        QTest::newRow("no object") << QByteArray("text/plain") << QByteArray("boom")
                                   << "Test email: Test email non riuscito (500).";
    }

    void testEmail_failure_showsPrefixedText()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const TestCompany company = m_backend->createCompany();
        FailingGateway gateway(m_backend->url());
        // Loading and saving still go through to the backend; only the send itself gets the
        // prepared answer.
        gateway.failing = "/functions/v1/send-test-email";
        gateway.contentType = contentType;
        gateway.body = body;
        // The company's ready-made client would bypass the gateway, so a second one is pointed at
        // it and signed in as the same owner.
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        NotificationSettingsPage *page = open(company, client);
        // The defaults form a valid form, with the owner as administration address, so the click
        // gets as far as the request.
        child<QPushButton>("notificationTestButton")->click();
        QTRY_VERIFY(!page->isSending());
        QCOMPARE(page->error().value_or("<none>"), error);
        QCOMPARE(visibleTexts("notificationError"), QStringList{error});
        QVERIFY(!page->showsErrorView());
    }

    // Past the address's mail budget the backend refuses with its own text, which the page shows
    // after its prefix.
    void testEmail_pastTheMailLimit_showsTheBackendsText()
    {
        const TestCompany company = m_backend->createCompany();
        const QString address = TestBackend::uniqueEmail("amm");
        confirmAddresses(company.id, {address});
        CompanyNotificationService service(*company.owner.client);
        awaitTask(service.saveSettings(CompanyNotificationSettings(company.id, QStringLiteral("D"), std::nullopt, {address},
                                                                   std::nullopt, true, true)));
        // The fixture's budget: ten mails an hour to one address.
        for (int i = 0; i < 10; ++i)
            awaitTask(service.sendTestEmail(company.id));
        NotificationSettingsPage *page = open(company, *company.owner.client);
        // The eleventh mail to this address within the hour, after the ten sent above, and so the
        // first one refused.
        child<QPushButton>("notificationTestButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSending(), 10000);
        const QString expected = QStringLiteral("Test email: Limite di invio email raggiunto. Riprova più tardi.");
        QCOMPARE(page->error().value_or("<none>"), expected);
        QCOMPARE(visibleTexts("notificationError"), QStringList{expected});
    }

    void failedLoad_showsErrorView_thenRetries()
    {
        const TestCompany company = m_backend->createCompany();
        FailingGateway gateway(m_backend->url());
        gateway.failing = "/rest/v1/company_notification_settings";
        gateway.body = R"({"message":"guasto"})";
        BackendClient client(gateway.url(), m_backend->anonKey(), AuthOptions{});
        m_backend->signIn(client, company.owner.user.email, company.owner.user.password);
        NotificationSettingsPage *page = open(company, client);
        QVERIFY(page->error());
        // A failed load leaves nothing to edit, so the whole form gives way to the error view; a
        // failed test e-mail leaves the form in place.
        QVERIFY(page->showsErrorView());
        QVERIFY(shown("notificationRetry"));
        // Has to come before the click, or the retry would get the same failure again.
        gateway.failing.clear();
        child<QPushButton>("notificationRetry")->click();
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!page->error());
        QVERIFY(!page->showsErrorView());
        QCOMPARE(child<QLineEdit>("notificationSender")->text(), company.name);
    }

    void deliveries_showTheThirtyNewest()
    {
        const TestCompany company = m_backend->createCompany();
        // Address n1 is one minute old and n31 is 31 minutes old, so with a limit of thirty n31 is
        // the one left out.
        m_backend->sql(QStringLiteral("insert into public.notification_deliveries (company_id, notification_type, status,"
                                      " recipient_email, created_at) select $1::uuid, 'intervention_assignment', 'sent',"
                                      " 'n' || g || '@x.it', now() - (g || ' minutes')::interval"
                                      " from generate_series(1, 31) g"),
                       {company.id});
        NotificationSettingsPage *page = open(company, *company.owner.client);
        QCOMPARE(page->deliveries().size(), 30);
        QCOMPARE(m_window->findChildren<QFrame *>("notificationDeliveryCard").size(), 30);
        const QStringList subtitles = visibleTexts("notificationDeliverySubtitle");
        QVERIFY(subtitles.first().startsWith(QStringLiteral("n1@x.it • ")));
        QVERIFY(subtitles.last().startsWith(QStringLiteral("n30@x.it • ")));
    }
};

// The class is declared in a .cpp file, so moc's output for it is included right below; without
// that the meta-object through which QtTest finds the slots would be missing at link time.
MORVANE_TEST_MAIN(NotificationSettingsPageTest)
#include "notification_settings_page_test.moc"
