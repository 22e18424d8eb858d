/*
 * Drives the linked calendars page, the CalDAV dialog and the OAuth dialog through their widgets,
 * and checks both what they show and what they send. Requests go from the client through a
 * recording gateway, which notes each one and then answers it from a test's canned JSON or leaves
 * it to be forwarded to the local backend. One backend, gateway and launcher serve the whole run,
 * while the window, the recorded bodies and the canned answers are dropped after each test, so a
 * test sets its answers before the click that uses them. Some tests need a signed-in member and
 * real servers; others build a dialog directly with a made-up company id and canned answers.
 */
#include "support/await.h"
#include "support/caldav_server.h"
#include "support/forwarding_gateway.h"
#include "support/rome_time_zone.h"
#include "support/test_backend.h"
#include "support/texts_named.h"
#include "support/top_dialog.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/calendar/calendar_connections_page.h"
#include "pages/calendar/calendar_oauth_dialog.h"
#include "pages/calendar/dav_connection_dialog.h"
#include "platform/platform.h"
#include "platform/url_launcher.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <ctime>
#include <memory>

namespace {

// Records what the application asks of the backend; answers `calendar-oauth` and, when told,
// `calendar-connect` itself.
class RecordingGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Only openPage() and linkSwitchUnlink() empty this list; cleanup() does not, so a test that
    // counts requests has to start from one of those clears.
    QList<QByteArray> requests; // "POST /rest/v1/rpc/calendar_sync_toggle"
    QList<QJsonObject> oauthBodies;
    QList<QJsonObject> connectBodies;
    // Each request to `calendar-oauth` takes one entry, whatever its action, so a test must list
    // the answers in the exact order of its clicks.
    QList<QJsonObject> oauthAnswers; // answered in order; none left: a failure
    // Unlike the queue above, this answer is not used up: it serves each `calendar-connect`
    // request until cleanup() resets it. While it is unset, those requests go on to the real
    // function.
    std::optional<QJsonObject> connectAnswer;

    // Matches by prefix, so a query string after the path does not matter: "GET
    // /rest/v1/calendar_connections" also counts a target that continues with "?select=...".
    int count(const QByteArray &prefix) const
    {
        return int(std::count_if(requests.cbegin(), requests.cend(),
                                 [&prefix](const QByteArray &request) { return request.startsWith(prefix); }));
    }

protected:
    // The tests rely on this being called for requests that intercept() answers as well:
    // davFieldChecks() finds its one body here although the answer is canned. A body that is not a
    // JSON object is stored as an empty object, so the number of bodies still equals the number of
    // requests.
    void observe(const QByteArray &method, const QByteArray &target, const QByteArray &body) override
    {
        requests.append(method + ' ' + target);
        if (target.startsWith("/functions/v1/calendar-oauth"))
            oauthBodies.append(QJsonDocument::fromJson(body).object());
        if (target.startsWith("/functions/v1/calendar-connect"))
            connectBodies.append(QJsonDocument::fromJson(body).object());
    }

    std::optional<Answer> intercept(const QByteArray &, const QByteArray &target) override
    {
        if (target.startsWith("/functions/v1/calendar-oauth")) {
            // An empty queue gives a 500 rather than forwarding, so an OAuth request a test did
            // not plan for never reaches the real function.
            if (oauthAnswers.isEmpty())
                return Answer{500, "application/json", "{\"error\":\"unavailable\"}", {}};
            return Answer{200, "application/json", QJsonDocument(oauthAnswers.takeFirst()).toJson(), {}};
        }
        if (connectAnswer && target.startsWith("/functions/v1/calendar-connect"))
            return Answer{200, "application/json", QJsonDocument(*connectAnswer).toJson(), {}};
        // No value means the request is not answered here and the base class handles it.
        return std::nullopt;
    }
};

// Stands in for the browser: it keeps the address and reports success, so a test can check what
// would have been opened.
class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> opened;
    QCoro::Task<bool> launchUrl(QUrl url) override
    {
        opened.append(url);
        co_return true;
    }
};

// The confirmation on top, answered with `button` ("cancelButton" or "confirmButton").
bool answerQuestion(const QString &name, const QString &button)
{
    QDialog *question = nullptr;
    // Polls because the question may appear some time after the click that asks for it. That click
    // has to return before this function can run, so the question must not block inside it. A
    // modal dialog with another name is not accepted, and the wait goes on until the five seconds
    // are over.
    if (!QTest::qWaitFor(
            [&] {
                question = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                return question && question->objectName() == name;
            },
            5000))
        return false;
    auto *pressed = question->findChild<QPushButton *>(button);
    // A missing button leaves the question open; cleanup() closes it after the test has failed.
    if (!pressed)
        return false;
    pressed->click();
    return true;
}

} // namespace

// The linked calendars page and its dialogs, offscreen against the local backend and the
// fixture's Radicale server.
class CalendarConnectionsPageTest : public QObject
{
    Q_OBJECT

public:
    // The expected clock times in statusLine_data() are written for Rome, where 08:07 UTC in March
    // reads 09:07, so the zone must be fixed before any time is formatted.
    static void initMain() { useRomeTimeZone(); }

private:
    // Members are destroyed in reverse order, so the gateway goes before the backend it forwards
    // to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<RecordingGateway> m_gateway;
    std::unique_ptr<QWidget> m_window;
    RecordingLauncher m_launcher;
    QHash<QString, QString> m_dav;

    // Signs the member in before building any widget, so the page created later already has a
    // session. The navigator and the message host both end up as children of the window, the
    // navigator through the layout, and are deleted with it.
    void openWindow(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new Navigator);
        new MessageHost(m_window.get());
        m_window->resize(1280, 800);
        m_window->show();
    }

    // Returns the page once its first load has ended, or nullptr when the registry gives no page
    // of this type; callers check that with QVERIFY.
    CalendarConnectionsPage *openPage(const TestCompany &company, const TestMember &member)
    {
        openWindow(member);
        // Drops what was recorded up to and including the sign-in, so later counts cover only the
        // page's own requests.
        m_gateway->requests.clear();
        auto *page = qobject_cast<CalendarConnectionsPage *>(SectionRegistry::instance().create(
            QStringLiteral("calendar_connections"), Company(company.id, company.name, member.role)));
        if (!page)
            return nullptr;
        m_window->findChild<Navigator *>()->setFirstPage(page);
        // On a timeout the macro executes a bare `return;`, which does not compile in a function
        // returning a pointer, hence the lambda. The failure is recorded, but openPage() itself
        // still goes on and returns the page.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && page->isVisible(), 20000); }();
        return page;
    }

    // Finds a card by its title text and skips hidden ones. It gives nullptr when none matches,
    // which lets a test poll it until the card appears. Titles are assumed to be distinct: the
    // first match wins.
    static QWidget *cardOf(CalendarConnectionsPage *page, const QString &title)
    {
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("connectionCard")))
            for (const Text *text : card->findChildren<Text *>(QStringLiteral("connectionTitle")))
                if (text->text() == title && card->isVisibleTo(page))
                    return card;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // The order matters: the CalDAV settings need the backend, the gateway needs the backend's
        // address, and the client is given the gateway's address, not the backend's, so that its
        // requests are recorded. An exception becomes a test failure with its message, and Qt Test
        // then runs none of the tests.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_dav = useCalDavServer(*m_backend);
            m_gateway = std::make_unique<RecordingGateway>(m_backend->url());
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // The platform gets a plain pointer to a member of this object, so cleanupTestCase() has
        // to take it back before the object is destroyed.
        Platform::setUrlLauncher(&m_launcher);
        MorvaneTheme::light().applyToApplication();
    }

    void cleanupTestCase() { Platform::setUrlLauncher(nullptr); }

    // Runs after each test function and each data row, also after a failed one. That is why a row
    // can expect exactly one recorded body without clearing anything itself.
    void cleanup()
    {
        // A test that failed midway can leave modal dialogs open, possibly one above another. Each
        // is rejected in turn, and the short wait runs the event loop so that code waiting for the
        // dialog can continue before the window is destroyed.
        while (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            dialog->done(QDialog::Rejected);
            QTest::qWait(20);
        }
        m_window.reset();
        m_gateway->oauthAnswers.clear();
        m_gateway->oauthBodies.clear();
        m_gateway->connectBodies.clear();
        m_gateway->connectAnswer.reset();
        m_launcher.opened.clear();
    }

    // The second line of a card: the first rule that applies.
    void statusLine_data()
    {
        QTest::addColumn<QJsonObject>("connection");
        QTest::addColumn<QString>("expected");
        const QString at = QStringLiteral("2026-03-05T08:07:00Z"); // 09:07 in Rome
        QTest::newRow("off, whatever the error")
            << QJsonObject{{"sync_enabled", false}, {"last_error", "forbidden"}} << "Sincronizzazione sospesa";
        // A connection without the `sync_enabled` key counts as switched off.
        QTest::newRow("missing switch") << QJsonObject{} << "Sincronizzazione sospesa";
        QTest::newRow("reauthorize") << QJsonObject{{"sync_enabled", true}, {"last_error", "reauthorize"}}
                                     << "Autorizzazione scaduta: ricollega l\u2019account";
        QTest::newRow("forbidden") << QJsonObject{{"sync_enabled", true}, {"last_error", "forbidden"}}
                                   << "Verifica il permesso di modifica del calendario";
        QTest::newRow("configuration") << QJsonObject{{"sync_enabled", true}, {"last_error", "configuration"}}
                                       << "Configurazione del servizio da completare";
        QTest::newRow("pending") << QJsonObject{{"sync_enabled", true}, {"last_error", "pending"}}
                                 << "Sincronizzazione in corso";
        // An error code with no text of its own gives the retry line, and it wins over the time of
        // the last cycle, which is present here.
        QTest::newRow("another code") << QJsonObject{{"sync_enabled", true},
                                                     {"last_error", "http_500"},
                                                     {"last_synced_at", at}}
                                      << "Sincronizzazione da riprovare";
        // A JSON null in `last_error` means no error, so the line goes on to the last cycle, which
        // is missing.
        QTest::newRow("never synchronised") << QJsonObject{{"sync_enabled", true}, {"last_error", QJsonValue()}}
                                            << "Attiva \u2022 In attesa del primo ciclo";
        // Text that does not parse as a date is treated like a missing one instead of being shown.
        QTest::newRow("not a date") << QJsonObject{{"sync_enabled", true}, {"last_synced_at", "ieri"}}
                                    << "Attiva \u2022 In attesa del primo ciclo";
        // Day and month carry no leading zero while hour and minute do: 2026-03-05T08:07Z becomes
        // "5/3 09:07".
        QTest::newRow("last cycle") << QJsonObject{{"sync_enabled", true}, {"last_synced_at", at}}
                                    << "Attiva \u2022 Ultimo ciclo 5/3 09:07";
        // Also covers a time with fractional seconds and a numeric offset: 22:30 at +00:00 is
        // 23:30 in Rome, which is one hour ahead in November.
        QTest::newRow("two-digit day and month")
            << QJsonObject{{"sync_enabled", true}, {"last_synced_at", "2026-11-25T22:30:00.123+00:00"}}
            << "Attiva \u2022 Ultimo ciclo 25/11 23:30";
    }

    void statusLine()
    {
        QFETCH(QJsonObject, connection);
        QFETCH(QString, expected);
        QCOMPARE(CalendarConnectionsPage::statusLine(CalendarConnection::fromMap(connection)), expected);
    }

    // A member who is not an owner or administrator reads the refusal, even holding the right,
    // and nothing is asked of the backend.
    void othersAreRefused()
    {
        // The right is written straight into the table, as an upsert in case the member already
        // has a row there. With `calendar.manage` set to true, only the role can be the reason for
        // the refusal.
        const TestCompany company = m_backend->createCompany();
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " feature_permissions) values ($1::uuid, $2::uuid,"
                                      " '{\"calendar.manage\": true}'::jsonb) on conflict (company_id, user_id)"
                                      " do update set feature_permissions = excluded.feature_permissions"),
                       {company.id, company.technician.user.id});
        CalendarConnectionsPage *page = openPage(company, company.technician);
        QVERIFY(page);
        // Leaves time for a request that should not come; without the pause the zero counts below
        // could pass simply because they were read too early.
        QTest::qWait(200);
        QVERIFY(page->refusalText()->isVisibleTo(page));
        QCOMPARE(page->refusalText()->text(), QStringLiteral("Sezione riservata all\u2019amministratore aziendale."));
        QCOMPARE(m_gateway->count("GET /rest/v1/calendar_connections"), 0);
        QCOMPARE(m_gateway->count("POST /functions/v1/calendar-oauth"), 0);
    }

    // An owner links a Radicale calendar through the dialog, switches it on (after "Attiva"; not
    // after "Annulla") and off (without a question), and unlinks it.
    void linkSwitchUnlink()
    {
        const TestCompany company = m_backend->createCompany();
        // One answer, for the availability question the page asks while loading. It names only
        // `google`, so the Microsoft button has to stay disabled.
        m_gateway->oauthAnswers = {QJsonObject{{"google", true}}};
        CalendarConnectionsPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QCOMPARE(textsNamed(page, QStringLiteral("connectionsEmpty")), QStringList{"Nessun calendario collegato."});
        // The availability answer enables Google only.
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("connectionsLink_google"))->isEnabled());
        QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("connectionsLink_microsoft365"))->isEnabled());

        page->findChild<QPushButton *>(QStringLiteral("connectionsLink_nextcloud"))->click();
        auto *dialog = topDialog<DavConnectionDialog>();
        QVERIFY(dialog);
        // The added spaces must not reach the backend: the body checked after the verification
        // holds the bare address.
        dialog->serverField()->setText(QStringLiteral("  ") + m_dav.value("CALDAV_URL") + QStringLiteral("  "));
        dialog->userField()->setText(m_dav.value("CALDAV_USER_A"));
        dialog->passwordField()->setText(m_dav.value("CALDAV_PASSWORD_A"));
        dialog->verifyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSaving() && dialog->calendars().size() == 2, 30000);
        QCOMPARE(m_gateway->connectBodies.last().value("server").toString(), m_dav.value("CALDAV_URL"));
        // Two calendars were found but none is chosen yet, and linking needs a choice.
        QVERIFY(!dialog->connectButton()->isEnabled());
        // Typing in a field after a verification asks for another one.
        QTest::keyClick(dialog->userField(), Qt::Key_A);
        QVERIFY(dialog->calendars().isEmpty());
        QVERIFY(!dialog->calendarChoice()->isVisibleTo(dialog));
        // Removes the letter just typed, so the second verification runs with the right user name
        // again.
        QTest::keyClick(dialog->userField(), Qt::Key_Backspace);
        dialog->verifyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSaving() && dialog->calendars().size() == 2, 30000);
        const int lavoro = dialog->calendarChoice()->findText(QStringLiteral("Lavoro"));
        QVERIFY(lavoro >= 0);
        dialog->calendarChoice()->setCurrentIndex(lavoro);
        // QComboBox emits `activated` only for a choice made by the user, not for
        // setCurrentIndex(), so the test emits it by hand to have the dialog take the choice.
        emit dialog->calendarChoice()->activated(lavoro);
        QVERIFY(dialog->connectButton()->isEnabled());
        dialog->connectButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(page, QStringLiteral("Lavoro")), 30000);
        QCOMPARE(m_gateway->connectBodies.last().value("action").toString(), QStringLiteral("connect"));
        // The card can appear before the page has finished its work; the switch is used only once
        // the page is idle.
        QTRY_VERIFY(!page->isBusy());
        QWidget *card = cardOf(page, QStringLiteral("Lavoro"));
        // The first line holds the provider and the user, the second the status line. A new link
        // starts switched off.
        QCOMPARE(card->findChild<Text *>(QStringLiteral("connectionSubtitle"))->text(),
                 QStringLiteral("nextcloud \u2022 ") + m_dav.value("CALDAV_USER_A")
                     + QStringLiteral("\nSincronizzazione sospesa"));

        // On, declined: nothing sent.
        m_gateway->requests.clear();
        card->findChild<SwitchToggle *>(QStringLiteral("connectionSwitch"))->click();
        QVERIFY(answerQuestion(QStringLiteral("connectionEnableQuestion"), QStringLiteral("cancelButton")));
        QTest::qWait(200);
        QCOMPARE(m_gateway->count("POST /rest/v1/rpc/calendar_sync_toggle"), 0);
        QVERIFY(!card->findChild<SwitchToggle *>(QStringLiteral("connectionSwitch"))->isChecked());
        // On, confirmed.
        card->findChild<SwitchToggle *>(QStringLiteral("connectionSwitch"))->click();
        QVERIFY(answerQuestion(QStringLiteral("connectionEnableQuestion"), QStringLiteral("confirmButton")));
        // The size is tested first because first() must not be called on an empty list, which the
        // page may hold for a moment while it reloads.
        QTRY_VERIFY_WITH_TIMEOUT(page->connections().size() == 1 && page->connections().first().syncEnabled(), 20000);
        QTRY_VERIFY(!page->isBusy());
        // Looked up again instead of reusing the earlier pointer, since the page has loaded its
        // connections anew and may show another widget.
        card = cardOf(page, QStringLiteral("Lavoro"));
        QVERIFY(card->findChild<Text *>(QStringLiteral("connectionSubtitle"))
                    ->text()
                    .endsWith(QStringLiteral("Attiva \u2022 In attesa del primo ciclo")));
        // Off, at once.
        card->findChild<SwitchToggle *>(QStringLiteral("connectionSwitch"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->connections().size() == 1 && !page->connections().first().syncEnabled(), 20000);
        QCOMPARE(m_gateway->count("POST /rest/v1/rpc/calendar_sync_toggle"), 2);

        QTRY_VERIFY(!page->isBusy());
        cardOf(page, QStringLiteral("Lavoro"))->findChild<QToolButton *>(QStringLiteral("connectionUnlink"))->click();
        QVERIFY(answerQuestion(QStringLiteral("connectionUnlinkQuestion"), QStringLiteral("confirmButton")));
        QTRY_VERIFY_WITH_TIMEOUT(page->connections().isEmpty() && !page->isBusy(), 20000);
        QCOMPARE(textsNamed(page, QStringLiteral("connectionsEmpty")), QStringList{"Nessun calendario collegato."});
    }

    // The CalDAV dialog's field checks, each shown under its field; nothing is sent.
    void davFieldChecks_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("problemField");
        QTest::addColumn<QString>("problem"); // empty: every check passes
        const QString bad = QStringLiteral("Inserisci un indirizzo HTTPS valido.");
        QTest::newRow("http") << "http://cloud.esempio.it"
                              << "mario"
                              << "pw"
                              << "davServer" << bad;
        // The scheme is right, but three slashes leave the host empty, so HTTPS alone is not
        // enough.
        QTest::newRow("no host") << "https:///remote.php"
                                 << "mario"
                                 << "pw"
                                 << "davServer" << bad;
        QTest::newRow("user information") << "https://mario@cloud.esempio.it"
                                          << "mario"
                                          << "pw"
                                          << "davServer" << bad;
        // A user name of spaces only counts as empty, unlike a password of spaces, which passes in
        // the last row.
        QTest::newRow("blank user") << "https://cloud.esempio.it"
                                    << " "
                                    << "pw"
                                    << "davUser"
                                    << "Campo obbligatorio";
        QTest::newRow("empty password") << "https://cloud.esempio.it"
                                        << "mario"
                                        << ""
                                        << "davPassword"
                                        << "Campo obbligatorio";
        QTest::newRow("blank password passes") << "https://cloud.esempio.it"
                                               << "mario"
                                               << " "
                                               << ""
                                               << "";
    }

    // Two paths: a row with a problem must send nothing and show its text under the named field,
    // while a row without one must send exactly one request. No sign-in or page is needed, as the
    // canned answer covers the request that gets through.
    void davFieldChecks()
    {
        QFETCH(QString, server);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, problemField);
        QFETCH(QString, problem);
        m_gateway->connectAnswer = QJsonObject{{"calendars", QJsonArray{}}};
        DavConnectionDialog dialog(QStringLiteral("c1"), QStringLiteral("nextcloud"));
        dialog.show();
        dialog.serverField()->setText(server);
        dialog.userField()->setText(user);
        dialog.passwordField()->setText(password);
        dialog.verifyButton()->click();
        if (problem.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(m_gateway->connectBodies.size(), 1, 10000);
            QTRY_VERIFY(!dialog.isSaving());
            // The password is sent exactly as typed: the single space of this row must arrive
            // untrimmed.
            QCOMPARE(m_gateway->connectBodies.first().value("password").toString(), password);
            // Found nothing: said so, and nothing to link.
            QCOMPARE(dialog.error().value_or(QString()),
                     QStringLiteral("Accesso riuscito, ma non sono stati trovati calendari."));
            QVERIFY(!dialog.connectButton()->isEnabled());
            return;
        }
        // Gives a wrongly sent request time to be recorded before the list is checked for being
        // empty.
        QTest::qWait(100);
        QVERIFY(m_gateway->connectBodies.isEmpty());
        // The label's object name is the field's name plus "Problem", so "davServer" leads to
        // "davServerProblem".
        QCOMPARE(dialog.findChild<Text *>(problemField + QStringLiteral("Problem"))->text(), problem);
    }

    // The Apple mode has no address field and sends the address empty.
    void appleModeSendsNoServer()
    {
        m_gateway->connectAnswer = QJsonObject{{"calendars", QJsonArray{QJsonObject{{"id", "x"}, {"name", "Casa"}}}}};
        DavConnectionDialog dialog(QStringLiteral("c1"), QStringLiteral("icloud"));
        dialog.show();
        // In this mode the accessor returns a null pointer, so code shared between the modes must
        // check it before use.
        QVERIFY(!dialog.serverField());
        dialog.userField()->setText(QStringLiteral(" mario@icloud.com "));
        dialog.passwordField()->setText(QStringLiteral("abcd-efgh"));
        dialog.verifyButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.calendars().size(), 1, 10000);
        const QJsonObject body = m_gateway->connectBodies.first();
        // Compared as JSON values and not as strings: a missing key would be undefined, which
        // differs from an empty string, so the key itself has to be sent.
        QCOMPARE(body.value("server"), QJsonValue(QString()));
        QCOMPARE(body.value("provider").toString(), QStringLiteral("icloud"));
        // The spaces typed around the user name are removed before sending.
        QCOMPARE(body.value("username").toString(), QStringLiteral("mario@icloud.com"));
        // A verification comes before any choice, so the calendar id is sent as an explicit null;
        // leaving the key out would fail here.
        QCOMPARE(body.value("calendarId"), QJsonValue(QJsonValue::Null));
    }

    // A wrong password ends in the dialog's one error.
    void davWrongPassword()
    {
        const TestCompany company = m_backend->createCompany();
        // No canned answer is set, so this request goes through the real function to the CalDAV
        // server and needs a signed-in owner and an existing company.
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
        DavConnectionDialog dialog(company.id, QStringLiteral("nextcloud"));
        dialog.show();
        dialog.serverField()->setText(m_dav.value("CALDAV_URL"));
        dialog.userField()->setText(m_dav.value("CALDAV_USER_A"));
        dialog.passwordField()->setText(QStringLiteral("sbagliata"));
        dialog.verifyButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.error().has_value(), 30000);
        QCOMPARE(*dialog.error(),
                 QStringLiteral("Collegamento non riuscito. Verifica indirizzo, utente e password applicativa. Il "
                                "server deve essere raggiungibile via HTTPS dall\u2019esterno."));
        QVERIFY(dialog.calendars().isEmpty());
        // Shown whole: every line inside the dialog, none cut at its edge.
        Text *error = dialog.errorLabel();
        // The label is measured only once it is visible, because the dialog still has to lay
        // itself out after the error is set.
        QTRY_VERIFY(error->isVisible());
        // The label's text area in the dialog's coordinates, so that it can be compared with the
        // dialog's own rectangle.
        const QRect area(error->mapTo(&dialog, error->contentsRect().topLeft()), error->contentsRect().size());
        QVERIFY(dialog.rect().contains(area));
        // The visible region leaves out what parent widgets clip, so its size equals the label's
        // only when no part is cut off, for instance by a scroll area.
        QVERIFY(error->visibleRegion().boundingRect().size() == error->size());
        // Measures the text wrapped at the label's real width. The 1000 is just ample height, so
        // the result is the height the text needs, which must fit the height it was given.
        const QRect needed = error->fontMetrics().boundingRect(QRect(0, 0, area.width(), 1000), Qt::TextWordWrap,
                                                                error->text());
        QVERIFY(needed.height() <= area.height());
    }

    // The authorization address opens only on the provider's sign-in origin, exactly.
    void signInAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("exact") << "https://accounts.google.com/o/oauth2/auth?x=1" << true;
        QTest::newRow("http") << "http://accounts.google.com/o/oauth2/auth" << false;
        // This row would pass a check that only looks at how the host ends, and the next one a
        // check of how the address begins.
        QTest::newRow("look-alike ending with the host") << "https://evilaccounts.google.com/" << false;
        QTest::newRow("look-alike suffix") << "https://accounts.google.com.evil.it/" << false;
        QTest::newRow("another port") << "https://accounts.google.com:8443/" << false;
        // Everything before the "@" is user information, so the real host here is evil.it.
        QTest::newRow("user information") << "https://accounts.google.com@evil.it/" << false;
    }

    void signInAddress()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        // Only the origin is compared: the first row has a path and a query that the expected
        // address lacks, and still matches.
        QCOMPARE(CalendarOAuthDialog::matchesSignIn(QUrl(address, QUrl::StrictMode),
                                                    QUrl(QStringLiteral("https://accounts.google.com"))),
                 opens);
    }

    // The OAuth dialog's steps against answers of its own: a start without an address, an
    // unfinished authorization, a failed one dropping the list, Escape before and after a prepare.
    void oauthSteps()
    {
        {
            // Escape before a prepare: closed, nothing sent.
            CalendarOAuthDialog dialog(QStringLiteral("c1"), QStringLiteral("google"));
            // This dialog lives in its own block, so it is gone before the next one opens and its
            // empty request list belongs to it alone.
            dialog.show();
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QTRY_VERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            QVERIFY(m_gateway->oauthBodies.isEmpty());
        }
        CalendarOAuthDialog dialog(QStringLiteral("c1"), QStringLiteral("google"));
        dialog.show();
        // A request id without an address is not enough to go on, so the dialog reports an error
        // and keeps offering to prepare.
        m_gateway->oauthAnswers = {QJsonObject{{"requestId", "r1"}}};
        dialog.prepareButton()->click();
        QTRY_VERIFY(!dialog.isBusy() && dialog.error());
        QCOMPARE(*dialog.error(), QStringLiteral("Impossibile avviare l\u2019autorizzazione. Il servizio potrebbe non "
                                                 "essere ancora disponibile."));
        QVERIFY(dialog.prepareButton()->isVisibleTo(&dialog));
        // The first prepare has no earlier request to name and must send the key as null, not
        // leave it out.
        QCOMPARE(m_gateway->oauthBodies.first().value("requestId"), QJsonValue(QJsonValue::Null));

        // Used up in this order: prepare gives r1, the first load is told to wait, the second gets
        // one calendar, the third finds the request expired, a new prepare gives r2, and the
        // closing cancel takes the empty object.
        m_gateway->oauthAnswers = {
            QJsonObject{{"url", "https://accounts.google.com/o/oauth2/auth?s=1"}, {"requestId", "r1"}},
            QJsonObject{{"status", "waiting"}},
            QJsonObject{
                {"status", "ready"},
                {"calendars", QJsonArray{QJsonObject{{"id", "cal-1"}, {"name", "Lavoro"}, {"account", "a@b.it"}}}}},
            QJsonObject{{"status", "expired"}},
            QJsonObject{{"url", "https://accounts.google.com/o/oauth2/auth?s=2"}, {"requestId", "r2"}},
            QJsonObject{}};
        dialog.prepareButton()->click();
        QTRY_VERIFY(!dialog.isBusy() && dialog.requestId());
        QVERIFY(dialog.openButton()->isVisibleTo(&dialog) && !dialog.prepareButton()->isVisibleTo(&dialog));
        dialog.openButton()->click();
        // Polled because the launch runs as a coroutine and may not have been recorded when
        // click() returns.
        QTRY_COMPARE(m_launcher.opened.size(), 1);
        dialog.loadButton()->click();
        QTRY_VERIFY(!dialog.isBusy() && dialog.error());
        QCOMPARE(*dialog.error(), QStringLiteral("Completa l\u2019autorizzazione nella pagina del servizio, poi premi "
                                                 "di nuovo Carica calendari."));
        // The waiting answer left the request in place, so the same button can simply be pressed
        // again.
        dialog.loadButton()->click();
        QTRY_VERIFY(!dialog.isBusy() && dialog.calendars().size() == 1);
        QCOMPARE(dialog.calendarChoice()->itemText(0), QStringLiteral("Lavoro \u2014 a@b.it"));
        // The dialog grew with its content: the choice is shown whole, not behind a scroll.
        QTRY_COMPARE(dialog.calendarChoice()->visibleRegion().boundingRect().size(), dialog.calendarChoice()->size());
        // Emitted by hand, as a user's pick would do; only then is a calendar chosen and saving
        // enabled.
        emit dialog.calendarChoice()->activated(0);
        QVERIFY(dialog.saveButton()->isEnabled());
        dialog.loadButton()->click();
        QTRY_VERIFY(!dialog.isBusy() && dialog.error());
        // Expired: the request, its calendars and the choice go; preparing is offered again.
        QVERIFY(!dialog.requestId() && dialog.calendars().isEmpty() && !dialog.chosenCalendar());
        QVERIFY(!dialog.saveButton()->isEnabled());
        QVERIFY(dialog.prepareButton()->isVisibleTo(&dialog));
        dialog.prepareButton()->click();
        // Waiting for r2 itself shows that the new request replaced the expired r1.
        QTRY_VERIFY(!dialog.isBusy() && dialog.requestId() == QStringLiteral("r2"));
        // Escape after a prepare: the request is cancelled first.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QTRY_VERIFY(!dialog.isVisible());
        // The cancel must name the current request, r2, and be the last thing sent.
        QCOMPARE(m_gateway->oauthBodies.last().value("action").toString(), QStringLiteral("cancel"));
        QCOMPARE(m_gateway->oauthBodies.last().value("requestId").toString(), QStringLiteral("r2"));
    }
};

MORVANE_TEST_MAIN(CalendarConnectionsPageTest)
#include "calendar_connections_page_test.moc"
