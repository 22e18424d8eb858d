/*
 * Seeds customers, accounts and tickets by SQL, opens a page in a fresh window, works its widgets
 * by object name and compares the texts on screen or the rows left in the database. One backend
 * and one company, made in initTestCase, serve the whole run, so tests stay apart by adding
 * customers of their own. The open helpers have to run before anything looks into m_window,
 * because they create it and wait for the first load. Waits sit in small lambdas: a failed one is
 * recorded and leaves only the lambda, so callers still check what they got. Some data-driven
 * tests call static page functions and record parsers directly, without a window.
 */
#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "pages/tickets/self_ticketing_accounts_page.h"
#include "pages/tickets/self_ticketing_dialog.h"
#include "pages/tickets/self_tickets_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/session/session_context.h"
#include "services/tickets/self_ticketing_service.h"
#include "support/applied_look_kept.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/role_permissions.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/section/home_action_button.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

#include <ctime>
#include <memory>

namespace {

// Passes everything on; can turn the invitation function's 200 into one that does not say "sent",
// which the local backend never answers.
class InviteGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Off by default, so the gateway is transparent. cleanup() switches it off again, which keeps
    // one test's setting out of the next.
    bool unsent = false;

protected:
    // Works on the answer, so the backend has already handled the request. Only a 200 is replaced:
    // a refusal keeps its own status and code. The prefix comparison also accepts a target with a
    // query behind the path.
    void rework(const QByteArray &target, Answer &answer) override
    {
        if (unsent && answer.status == 200 && target.startsWith("/functions/v1/self-ticketing-invite"))
            answer.body = R"({"sent": false})";
    }
};

} // namespace

// The ticket desk and the accounts page as widgets on the offscreen platform, against the local
// backend: what a contact and the staff see, the dialogs' rules, and what the backend then holds.
class SelfTicketsPageTest : public QObject
{
    Q_OBJECT

private:
    // Handed to Platform as a bare pointer in initTestCase, as the clock is, so both are members
    // that last as long as the test object.
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    TestCompany m_company;
    // Stands between the backend and m_ownerThroughGateway. Pages opened with the owner's ordinary
    // client do not pass through it.
    std::unique_ptr<InviteGateway> m_gateway;
    // The same owner as m_company.owner, signed in a second time, but with the gateway's address
    // as its backend.
    std::unique_ptr<BackendClient> m_ownerThroughGateway;
    // Owns the page under test through the widget tree: navigator, page, dialogs and messages are
    // looked up from here. Replacing or resetting it invalidates pointers taken from it.
    std::unique_ptr<QWidget> m_window;
    // Set by openStaff() only. The desk page is built on it and it is also the current context, so
    // cleanup() removes the window first.
    std::unique_ptr<SessionContext> m_context;

    QList<QJsonObject> sql(const QString &query, const QStringList &params = {})
    {
        return m_backend->sql(query, params);
    }
    // The query has to name its column "v". No row, or a null in that column, gives an empty
    // string, which conversion() uses to tell a linked ticket from one without an intervention.
    QString value(const QString &query, const QStringList &params = {})
    {
        return sql(query, params).value(0).value(QStringLiteral("v")).toVariant().toString();
    }

    // Parameters travel as texts, so the flag is sent as "true" or "false" and cast in the SQL.
    // The contract decides whether the customer's contacts may open tickets and be invited.
    QString addCustomer(const QString &name, bool contract = true)
    {
        return value(QStringLiteral("insert into public.customers (company_id, customer_type, company_name,"
                                    " has_assistance_contract) values ($1::uuid, 'company', $2, $3::boolean)"
                                    " returning id::text as v"),
                     {m_company.id, name, contract ? "true" : "false"});
    }

    // Writes the finished state directly, without an invitation or a mail. The address is stored
    // in lower case, so a test that expects it on screen has to lower it too.
    void addActiveAccount(const QString &customer, const TestUser &user)
    {
        sql(QStringLiteral("insert into public.self_ticketing_accounts (company_id, customer_id, email, status,"
                           " user_id, sent_at) values ($1::uuid, $2::uuid, lower($3), 'active', $4::uuid, now())"),
            {m_company.id, customer, user.email, user.id});
    }

    // A contact signed in on its own client, active for the customers given.
    std::unique_ptr<BackendClient> contact(const QStringList &customers)
    {
        // One user for the whole list: two customers give that user two scopes to choose from, and
        // an empty list gives somebody signed in without any scope.
        const TestUser user = m_backend->createUser();
        for (const QString &customer : customers)
            addActiveAccount(customer, user);
        auto client = m_backend->newClient();
        m_backend->signIn(*client, user.email, user.password, TestDevice::None);
        return client;
    }

    // Placeholders follow the parameter list and not the column order: status is $4 and
    // description $5, while the columns name description first. An empty technician becomes null
    // through nullif, and a closing time is set only for the status "closed".
    QString addTicket(const QString &customer, const QString &subject, const QString &status,
                      const QString &assigned = QString(), const QString &description = QStringLiteral("Dettagli"))
    {
        // Counter and ticket are written in one statement. A company's first ticket takes number
        // 1; with last_number at 4 the conflict branch raises it to 5, and the ticket gets 5.
        // Every ticket has the same opened_at, so an order expected between tickets cannot come
        // from that time.
        const QString id =
            value(QStringLiteral(
                      "with n as (insert into public.self_ticket_counters as k (company_id, last_number)"
                      " values ($1::uuid, 1) on conflict (company_id) do update set last_number = k.last_number + 1"
                      " returning last_number)"
                      " insert into public.self_tickets (company_id, customer_id, number, subject, description,"
                      " status, assigned_to, opened_at, closed_at)"
                      " select $1::uuid, $2::uuid, n.last_number, $3, $5, $4, nullif($6, '')::uuid,"
                      " '2026-03-05T08:07:00Z', case when $4 = 'closed' then now() end from n returning id::text as v"),
                  {m_company.id, customer, subject, status, description, assigned});
        // The history starts with "open" whatever status the ticket was given, so a ticket seeded
        // as closed has no entry for its closing.
        sql(QStringLiteral("insert into public.self_ticket_history (ticket_id, status) values ($1::uuid, 'open')"),
            {id});
        return id;
    }

    // Any earlier window is destroyed here, with the page in it. The page goes in through a
    // Navigator, and a MessageHost is added because snackText() looks it up from the window. The
    // host takes the fake clock, which no test in this class moves on.
    void showInWindow(QWidget *page)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator(m_window.get());
        navigator->setFirstPage(page);
        layout->addWidget(navigator);
        new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 900);
        m_window->show();
    }

    SelfTicketsPage *openPortal(BackendClient &client)
    {
        SessionContext context(std::nullopt, std::nullopt);
        auto *page = new SelfTicketsPage(context, std::nullopt, false, nullptr, &client);
        showInWindow(page);
        // The macro contains a bare return, which does not compile in a function with a result,
        // hence the lambda. After a timeout the page is still returned, but the test is already
        // marked as failed.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000); }();
        return page;
    }

    // The staff desk as the session's owner: the context is current, so "Stato" and "Salva" show.
    SelfTicketsPage *openStaff(std::optional<QString> customer = std::nullopt)
    {
        // Built before the page and kept in a member, since the page goes on being used after this
        // function returns.
        m_context = std::make_unique<SessionContext>(
            Company(m_company.id, m_company.name, QStringLiteral("owner")),
            rolePermission(m_company.id, QStringLiteral("owner"), m_company.owner.user.id));
        // Has to come before the page is created, so that the page finds the owner's permission in
        // the current context. It is a bare pointer, which cleanup() clears before the object is
        // deleted.
        SessionContext::setCurrent(m_context.get());
        auto *page = new SelfTicketsPage(*m_context, customer, true, nullptr, m_company.owner.client.get());
        showInWindow(page);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000); }();
        return page;
    }

    // Takes the client as an argument so that a test can choose the owner's direct connection or
    // the one through the gateway. The page counts as ready once it has a summary.
    SelfTicketingAccountsPage *openAccounts(const QString &customer, BackendClient &client)
    {
        auto *page = new SelfTicketingAccountsPage(m_company.id, customer, QStringLiteral("Cliente"), nullptr, &client);
        showInWindow(page);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(page->summary().has_value(), 20000); }();
        return page;
    }

    // "Abilita referente", the address typed as given, "Invia invito"; false when the dialog never
    // showed (the failed wait is recorded).
    [[nodiscard]] bool inviteThroughPage(SelfTicketingAccountsPage *page, const QString &typed)
    {
        page->findChild<QPushButton *>(QStringLiteral("accountsInviteButton"))->click();
        SelfTicketingDialog *invite = dialog(QStringLiteral("inviteContactDialog"));
        if (!invite)
            return false;
        // setText replaces the whole field, including an address the dialog may have filled in.
        invite->findChild<QLineEdit *>(QStringLiteral("inviteEmailField"))->setText(typed);
        // The click only starts the sending. The caller then waits for the outcome, with
        // snackText() for a success or dialogError() for a refusal.
        invite->findChild<QPushButton *>(QStringLiteral("inviteSendButton"))->click();
        return true;
    }

    // Reads at once, without waiting, so the page has to be settled first. It takes the first
    // label of that name, which is enough because these tests give a customer one account at most.
    // A missing label gives an empty text, which equals none of the expected ones.
    QString accountStatus(const SelfTicketingAccountsPage *page) const
    {
        const auto *status = page->findChild<Text *>(QStringLiteral("accountStatus"));
        return status ? status->text() : QString();
    }

    // The dialog once it shows; null when it never does (the failed wait is recorded): the caller
    // QVERIFYs it and stops there.
    template <typename T = SelfTicketingDialog> [[nodiscard]] T *dialog(const QString &name)
    {
        // The search may find a dialog that never becomes visible, so a non-null pointer alone
        // proves nothing. The separate flag is reached only when the wait has succeeded.
        T *found = nullptr;
        bool shown = false;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((found = m_window->findChild<T *>(name)) && found->isVisible(), 20000);
            shown = true;
        }();
        return shown ? found : nullptr;
    }

    // The failure a dialog says above its buttons, once it says one.
    QString dialogError(const SelfTicketingDialog *shown)
    {
        // Looked up once and then polled for visibility: the label belongs to the dialog from the
        // start and is hidden until there is something to say. If it does not exist, the wait
        // fails and the result is empty.
        const auto *line = shown->findChild<Text *>(QStringLiteral("ticketDialogError"));
        [&] { QTRY_VERIFY_WITH_TIMEOUT(line && line->isVisible(), 20000); }();
        return line ? line->text() : QString();
    }

    // The subjects after view and search are applied, in the order shown; page->tickets() holds
    // the loaded rows before that.
    static QStringList titles(const SelfTicketsPage *page)
    {
        QStringList result;
        for (const SelfTicket &ticket : page->visibleTickets())
            result.append(ticket.subject());
        return result;
    }

    // Returns the first message on screen as soon as there is one. A message left from an earlier
    // step would be returned at once, so a test expecting a second one has to remove the first.
    QString snackText()
    {
        QString text;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!(text = MessageHost::of(m_window.get())->visibleTexts().value(0)).isEmpty(),
                                     20000);
        }();
        return text;
    }

private slots:
    void initTestCase()
    {
        // Set before any time is formatted; tzset() makes the C library read the variable again.
        // The hours expected in date_data() are Rome's and would differ on a machine in another
        // zone.
        qputenv("TZ", "Europe/Rome");
        tzset();
        Platform::setPreferences(&m_preferences);
        // 10:00 UTC is noon in Rome, so the day is 1 June 2026 in both zones. The date picker is
        // expected to open on that day when no contract end is stored.
        m_clock = std::make_unique<FakeClock>(QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC));
        Platform::setClock(m_clock.get());
        // The order matters: the gateway needs the backend's address, and the owner's second
        // client needs the gateway's. An exception becomes a failed initTestCase, after which Qt
        // Test runs none of the test functions.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_company = m_backend->createCompany();
            m_gateway = std::make_unique<InviteGateway>(m_backend->url());
            m_ownerThroughGateway = std::make_unique<BackendClient>(m_gateway->url(), m_backend->anonKey());
            m_backend->signIn(*m_ownerThroughGateway, m_company.owner.user.email, m_company.owner.user.password);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Runs after every test and every data row. The window goes first because its page was built
    // on m_context; then the context stops being current, and only then is it deleted.
    void cleanup()
    {
        m_window.reset();
        m_gateway->unsent = false;
        SessionContext::setCurrent(nullptr);
        m_context.reset();
    }

    void date_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Rome is one hour ahead of UTC in winter, so 08:07 becomes 09:07. Read as day and month,
        // 05/03 is 5 March.
        QTest::newRow("UTC in winter") << "2026-03-05T08:07:00Z"
                                       << "05/03/2026 09:07";
        // In July the difference is two hours: 23:30 on the 1st becomes 01:30 on the 2nd, so the
        // date changes as well. The microseconds are accepted and dropped.
        QTest::newRow("offset and microseconds") << "2026-07-01T23:30:00.123456+00:00"
                                                 << "02/07/2026 01:30";
        // An absent time and one that cannot be read both show as a dash, never as an empty cell
        // or the raw text.
        QTest::newRow("missing") << ""
                                 << "-";
        QTest::newRow("unparsable") << "ieri"
                                    << "-";
    }

    void date()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(SelfTicketsPage::date(value), expected);
    }

    // What the desk reads of the procedure's records: numbers as the ticket shows them, a closing
    // time present only when not null, a link only when not null, scopes with ids that are texts.
    void recordsFromMap_data()
    {
        QTest::addColumn<QByteArray>("ticket");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("closed"); // "(none)" when none
        QTest::addColumn<bool>("linked");
        // JSON numbers are doubles; a whole one has to appear without a decimal part, as "12" and
        // not "12.0".
        QTest::newRow("whole number, closed, linked")
            << QByteArray(R"({"number": 12, "closed_at": "2026-03-05T08:07:00Z", "intervention_id": "i"})") << "12"
            << "2026-03-05T08:07:00Z" << true;
        QTest::newRow("fraction, nulls") << QByteArray(
            R"({"number": 12.5, "closed_at": null, "intervention_id": null})")
                                         << "12.5"
                                         << "(none)" << false;
        QTest::newRow("text number, absent") << QByteArray(R"({"number": "A-7"})") << "A-7"
                                             << "(none)" << false;
        // A closing time of 5 is not null, so it counts as present, but it is no text and reads as
        // empty. That differs from the rows that expect "(none)".
        QTest::newRow("no number, closing time not a text") << QByteArray(R"({"number": null, "closed_at": 5})") << ""
                                                            << "" << false;
    }

    void recordsFromMap()
    {
        QFETCH(QByteArray, ticket);
        QFETCH(QString, number);
        QFETCH(QString, closed);
        QFETCH(bool, linked);
        const SelfTicket read = SelfTicket::fromMap(QJsonDocument::fromJson(ticket).object());
        QCOMPARE(read.number(), number);
        // The replacement text keeps "no closing time" apart from "a closing time that is empty";
        // a plain empty default would make the two look alike.
        QCOMPARE(read.closedAt().value_or(QStringLiteral("(none)")), closed);
        QCOMPARE(read.isLinked(), linked);
        // The same scope is checked again for each row. Its customerId is the number 7, which is
        // not a text and so counts as missing: the key ends after the colon, and the request
        // carries null in place of 7.
        const TicketScope scope = TicketScope::fromMap(
            QJsonDocument::fromJson(
                R"({"companyId": "c", "customerId": 7, "customerName": null, "companyName": "Acme", "canOpen": true})")
                .object());
        QCOMPARE(scope.key(), QStringLiteral("c:"));
        QVERIFY(!scope.customerName());
        QVERIFY(scope.canOpen());
        QCOMPARE(scope.toRequest(), (QJsonObject{{"companyId", "c"}, {"customerId", QJsonValue(QJsonValue::Null)}}));
    }

    void detailButtons_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("chosenStatus");
        QTest::addColumn<QString>("buttons"); // shown: c choosers, v convert (V enabled), s save
        QTest::newRow("portal: messages and close only") << true << false << false << "open" << false << "open"
                                                         << "";
        // The starting point for the rows below: an administrator with nothing changed sees
        // everything, and convert is enabled.
        QTest::newRow("admin, unchanged") << false << true << true << "open" << false << "open"
                                          << "cVs";
        // The chosen status differs from the stored one, so convert stays visible but is disabled:
        // the change has to be saved before an intervention is made from the ticket.
        QTest::newRow("admin, status changed") << false << true << true << "open" << false << "working"
                                               << "cvs";
        // Once an intervention is linked, even an administrator has nothing left to choose,
        // convert or save.
        QTest::newRow("admin, linked") << false << true << true << "accepted" << true << "accepted"
                                       << "";
        // Closing takes away only the conversion. Choosers and save remain, so a closed ticket can
        // be given another status.
        QTest::newRow("admin, closed") << false << true << true << "closed" << false << "closed"
                                       << "cs";
        // The right to edit brings choosers and save; conversion also needs the manage flag.
        QTest::newRow("member with edit") << false << false << true << "open" << false << "open"
                                          << "cs";
        QTest::newRow("member without edit") << false << false << false << "open" << false << "open"
                                             << "";
    }

    void detailButtons()
    {
        QFETCH(bool, portal);
        QFETCH(bool, manage);
        QFETCH(bool, editable);
        QFETCH(QString, status);
        QFETCH(bool, linked);
        QFETCH(QString, chosenStatus);
        QFETCH(QString, buttons);
        // Only the fields that matter to the buttons are filled in. The technician is null and the
        // choice passed below is empty, so status is the only thing that can count as changed. A
        // default QJsonValue is null, which means not linked.
        const SelfTicket ticket = SelfTicket::fromMap(
            QJsonObject{{QStringLiteral("status"), status},
                        {QStringLiteral("assigned_to"), QJsonValue(QJsonValue::Null)},
                        {QStringLiteral("intervention_id"), linked ? QJsonValue(QStringLiteral("i")) : QJsonValue()}});
        const SelfTicketsPage::DetailButtons shown =
            SelfTicketsPage::detailButtons(portal, manage, editable, ticket, chosenStatus, QString());
        // Letters are added in the fixed order choosers, convert, save, so the expected strings
        // have to keep that order. An upper-case V stands for an enabled convert button, a
        // lower-case one for a disabled button.
        QString got;
        if (shown.choosers)
            got += u'c';
        if (shown.convert)
            got += shown.convertEnabled ? u'V' : u'v';
        if (shown.save)
            got += u's';
        QCOMPARE(got, buttons);
        // Messages and close do not depend on the row: they are shown to everybody, for linked and
        // closed tickets too.
        QVERIFY(shown.messages && shown.close);
    }

    void portalWithoutScope()
    {
        // A signed-in user without any account, which is what a contact looks like before being
        // enabled anywhere.
        auto client = contact({});
        SelfTicketsPage *page = openPortal(*client);
        QVERIFY(page->findChild<Text *>(QStringLiteral("ticketNoScope")));
        QVERIFY(!page->findChild<QComboBox *>(QStringLiteral("ticketScopeChooser")));
        QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("ticketOpenButton")));
        QVERIFY(page->tickets().isEmpty());
        // Having no scope is a normal answer with a text of its own, not a failed load.
        QVERIFY(!page->error());
    }

    // One scope: its heading, no chooser; a new ticket through the dialog, whose blank subject is
    // refused without a request and whose leading blanks are kept.
    void portalOpensATicket()
    {
        const QString customer = addCustomer(QStringLiteral("Ferramenta Bianchi"));
        // One system for this customer, so that the chooser in the dialog has an entry to offer.
        value(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name) values"
                             " ($1::uuid, $2::uuid, 'intrusion', 'Antifurto') returning id::text as v"),
              {m_company.id, customer});
        auto client = contact({customer});
        SelfTicketsPage *page = openPortal(*client);
        auto *heading = page->findChild<Text *>(QStringLiteral("ticketScopeHeading"));
        QVERIFY(heading);
        // The heading names the company that receives the ticket, not the customer the contact
        // belongs to.
        QCOMPARE(heading->text(), m_company.name);
        QVERIFY(!page->findChild<QComboBox *>(QStringLiteral("ticketScopeChooser")));
        QPushButton *open = page->findChild<QPushButton *>(QStringLiteral("ticketOpenButton"));
        QVERIFY(open);
        open->click();
        SelfTicketingDialog *form = dialog(QStringLiteral("newTicketDialog"));
        QVERIFY(form);
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("ticketSystemChooser"))->count(), 1);
        // The only system is offered but not preselected. The ticket is later sent with nothing
        // chosen, so the choice is optional.
        QCOMPARE(form->findChild<QComboBox *>(QStringLiteral("ticketSystemChooser"))->currentIndex(), -1);
        // Three blanks are not an empty text, so this reaches the rule that a subject needs
        // something besides blanks. The description is filled in, which leaves the subject as the
        // one reason for the refusal.
        form->findChild<QLineEdit *>(QStringLiteral("ticketSubjectField"))->setText(QStringLiteral("   "));
        form->findChild<QPlainTextEdit *>(QStringLiteral("ticketDescriptionField"))
            ->setPlainText(QStringLiteral("Non va"));
        form->findChild<QPushButton *>(QStringLiteral("ticketSendButton"))->click();
        // Read without waiting: the refusal is decided in the dialog, so the text has to be there
        // when click() returns.
        QCOMPARE(form->findChild<Text *>(QStringLiteral("ticketDialogError"))->text(),
                 QStringLiteral("Compila oggetto e descrizione."));
        // The database confirms that the refused attempt left no ticket behind.
        QCOMPARE(
            value(QStringLiteral("select count(*)::text as v from public.self_tickets where customer_id = $1::uuid"),
                  {customer}),
            QStringLiteral("0"));
        // Blanks count for the check but are not cut from what is sent, so the list has to show
        // the subject with both of them. The dialog is still the one refused above, with its
        // description kept.
        form->findChild<QLineEdit *>(QStringLiteral("ticketSubjectField"))->setText(QStringLiteral("  Sirena guasta"));
        form->findChild<QPushButton *>(QStringLiteral("ticketSendButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(titles(page), QStringList{QStringLiteral("  Sirena guasta")}, 20000);
        // Checked without a wait: by the time the new ticket is in the list, the dialog has to be
        // gone.
        QVERIFY(!m_window->findChild<SelfTicketingDialog *>(QStringLiteral("newTicketDialog")));
    }

    // "Invia ticket" with a field left empty says so in a line shown whole, inside what the dialog
    // shows (not under the scrolled form's bottom edge), over a large window and a small one.
    void emptyTicketErrorShowsWhole_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("1300x800") << QSize(1300, 800);
        QTest::newRow("800x600") << QSize(800, 600);
    }

    void emptyTicketErrorShowsWhole()
    {
        QFETCH(QSize, window);
        auto client = contact({addCustomer(QStringLiteral("Lambda"))});
        SelfTicketsPage *page = openPortal(*client);
        // showInWindow() always starts at 1100 by 900, so the tested size is set afterwards, and
        // before the dialog opens so that it is laid out over that window.
        m_window->resize(window);
        page->findChild<QPushButton *>(QStringLiteral("ticketOpenButton"))->click();
        SelfTicketingDialog *form = dialog(QStringLiteral("newTicketDialog"));
        QVERIFY(form);
        // Positions and heights mean something only once the dialog is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->findChild<QPushButton *>(QStringLiteral("ticketSendButton"))->click();
        auto *line = form->findChild<Text *>(QStringLiteral("ticketDialogError"));
        QVERIFY(line);
        QTRY_VERIFY(line->isVisible());
        QCOMPARE(line->text(), QStringLiteral("Compila oggetto e descrizione."));
        // Showing the line asks for a new layout; the pending events are handled first, so the
        // measurements below are not those of the old one.
        QApplication::processEvents();
        // As tall as its text needs, and nothing between it and the dialog cuts any of it off.
        QVERIFY2(line->height() >= line->heightForWidth(line->width()),
                 qPrintable(QStringLiteral("%1 px for %2").arg(line->height()).arg(line->heightForWidth(line->width()))));
        // Everything is measured in the dialog's own coordinates, so rectangles of widgets at
        // different depths can be compared directly.
        const QRect place(line->mapTo(form, QPoint(0, 0)), line->size());
        // Visits each parent between the line and the dialog. A scroll area's viewport is one of
        // them and is smaller than its content, which is where a line below the visible part would
        // be caught. The dialog itself is checked after the loop.
        for (QWidget *up = line->parentWidget(); up && up != form; up = up->parentWidget()) {
            const QRect shown(up->mapTo(form, QPoint(0, 0)), up->size());
            QVERIFY2(shown.contains(place), qPrintable(QStringLiteral("%1 cuts the line: %2,%3 %4x%5 in %6,%7 %8x%9")
                                                           .arg(up->objectName().isEmpty() ? up->metaObject()->className()
                                                                                           : up->objectName())
                                                           .arg(place.x())
                                                           .arg(place.y())
                                                           .arg(place.width())
                                                           .arg(place.height())
                                                           .arg(shown.x())
                                                           .arg(shown.y())
                                                           .arg(shown.width())
                                                           .arg(shown.height())));
        }
        QVERIFY(form->rect().contains(place));
        // Above the buttons, never over them.
        const auto *send = form->findChild<QPushButton *>(QStringLiteral("ticketSendButton"));
        // QRect::bottom() is the last row inside the rectangle. A line at y 100 that is 20 high
        // has its bottom at 119, so a button starting at 120 passes and one starting at 119 does
        // not.
        QVERIFY(place.bottom() < send->mapTo(form, QPoint(0, 0)).y());
    }

    // The view chips read as chosen or not: the chosen one is drawn apart from the other, and
    // the mark follows a change of view.
    void viewChipsShowTheChosenOne()
    {
        auto client = contact({addCustomer(QStringLiteral("Lambda"))});
        SelfTicketsPage *page = openPortal(*client);
        // Toggling blindly would hide the chips if the page already showed them.
        if (!page->filtersShown())
            page->toggleFilters();
        auto *open = page->findChild<QPushButton *>(QStringLiteral("ticketOpenChip"));
        auto *closed = page->findChild<QPushButton *>(QStringLiteral("ticketClosedChip"));
        QVERIFY(open && closed);
        QTRY_VERIFY(open->isVisible() && closed->isVisible());
        // The mean colour of a chip as drawn.
        const auto drawn = [](QWidget *chip) {
            // Renders the chip into an image and converts it to a fixed format, so pixels are read
            // the same way whatever the platform's pixmap format is.
            const QImage image = chip->grab().toImage().convertToFormat(QImage::Format_RGB32);
            qint64 red = 0, green = 0, blue = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb pixel = image.pixel(x, y);
                    red += qRed(pixel);
                    green += qGreen(pixel);
                    blue += qBlue(pixel);
                }
            // At least 1, so an empty image does not cause a division by zero.
            const qint64 count = qMax<qint64>(1, qint64(image.width()) * image.height());
            return QColor(int(red / count), int(green / count), int(blue / count));
        };
        // The sum of the three channel differences, from 0 for equal colours to 765 for black
        // against white. Differences of 20, 10 and 30 make 60, which is just too little for the
        // check below.
        const auto apart = [](const QColor &a, const QColor &b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        QVERIFY(open->isChecked() && !closed->isChecked());
        // Both colours are taken before the click and serve as the references for the chosen and
        // the other look.
        const QColor chosen = drawn(open);
        const QColor other = drawn(closed);
        QVERIFY2(apart(chosen, other) > 60, qPrintable(chosen.name() + u' ' + other.name()));
        closed->click();
        QTRY_VERIFY(closed->isChecked() && !open->isChecked());
        // The chips carry different captions, so their mean colours need not match exactly even in
        // the same state. The test therefore asks which reference the closed chip is nearer to.
        QVERIFY(apart(drawn(closed), chosen) < apart(drawn(closed), other));
    }

    // The portal is the contact's first page: Home takes it back to the view it opens with
    // ("Aperti", search and chips hidden) and reads the tickets again.
    void homeReturnsToTheLanding()
    {
        const QString customer = addCustomer(QStringLiteral("Omicron"));
        addTicket(customer, QStringLiteral("Chiuso prima"), QStringLiteral("closed"));
        auto client = contact({customer});
        SelfTicketsPage *page = openPortal(*client);
        // These three calls move search, chips and view away from the landing state, so each check
        // at the end has something to undo.
        page->toggleSearch();
        page->toggleFilters();
        page->setClosedView(true);
        QCOMPARE(titles(page), QStringList{QStringLiteral("Chiuso prima")});
        // Added after the page has loaded, so it can appear only if Home reads from the backend
        // again; switching the view alone would show an empty list.
        addTicket(customer, QStringLiteral("Aperto dopo"), QStringLiteral("open"));
        HomeActionButton *home = nullptr;
        QTRY_VERIFY((home = page->findChild<HomeActionButton *>()) && home->isVisible());
        home->click();
        // Both conditions are polled together: just after the click the page may not have begun to
        // load, and not loading by itself could still mean the old rows.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && titles(page) == QStringList{QStringLiteral("Aperto dopo")},
                                 20000);
        QVERIFY(!page->isClosedView());
        QVERIFY(!page->isSearchOpen());
        QVERIFY(!page->filtersShown());
    }

    // Two scopes: the chooser; a reload keeps the chosen one.
    void portalChoosesAScope()
    {
        const QString first = addCustomer(QStringLiteral("Alfa"));
        // No contract for the second customer, so choosing it also shows the read-only form of the
        // page.
        const QString second = addCustomer(QStringLiteral("Beta"), false);
        addTicket(second, QStringLiteral("Del secondo"), QStringLiteral("open"));
        auto client = contact({first, second});
        SelfTicketsPage *page = openPortal(*client);
        auto *chooser = page->findChild<QComboBox *>(QStringLiteral("ticketScopeChooser"));
        QVERIFY(chooser);
        QCOMPARE(chooser->count(), 2);
        // Entries carry the scope's key, company id and customer id joined by a colon, so the test
        // does not depend on their order or captions.
        const int other = chooser->findData(m_company.id + u':' + second);
        QVERIFY(other >= 0);
        chooser->setCurrentIndex(other);
        // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex(),
        // so the signal is sent by hand.
        emit chooser->activated(other);
        QTRY_COMPARE_WITH_TIMEOUT(titles(page), QStringList{QStringLiteral("Del secondo")}, 20000);
        // Without a contract the scope is read-only.
        QVERIFY(page->findChild<Text *>(QStringLiteral("ticketOpenUnavailable")));
        QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("ticketOpenButton")));
        // Reads everything again, scopes included; a load that went back to the first entry would
        // lose the contact's choice.
        awaitTask(page->load());
        QCOMPARE(page->selectedScope()->customerId().value_or(QString()), second);
    }

    // The views and the search work on the loaded rows.
    void viewsAndSearch()
    {
        const QString customer = addCustomer(QStringLiteral("Gamma"));
        // A ticket in progress belongs to the open view: that view takes whatever is not closed,
        // not just the status "open".
        addTicket(customer, QStringLiteral("Telecamera ferma"), QStringLiteral("working"));
        addTicket(customer, QStringLiteral("Batteria scarica"), QStringLiteral("closed"));
        addTicket(customer, QStringLiteral("Stato ignoto"), QStringLiteral("open"));
        SelfTicketsPage *page = openStaff(customer);
        // The ticket added last comes first. The closed one is missing here and is the only one in
        // the other view.
        QCOMPARE(titles(page), (QStringList{QStringLiteral("Stato ignoto"), QStringLiteral("Telecamera ferma")}));
        page->setClosedView(true);
        QCOMPARE(titles(page), QStringList{QStringLiteral("Batteria scarica")});
        page->setClosedView(false);
        page->toggleSearch();
        // Capitals and a trailing blank on purpose: the search ignores case and the blank at the
        // end.
        page->setSearchText(QStringLiteral("TELECAMERA "));
        QCOMPARE(titles(page), QStringList{QStringLiteral("Telecamera ferma")});
        // Hiding the search also drops its text; otherwise one row would stay filtered with no
        // field on screen to explain it.
        page->toggleSearch();
        QCOMPARE(titles(page).size(), 2);
        // A status the page does not know is shown as it came, so it does not disappear from the
        // screen.
        QCOMPARE(SelfTicketsPage::statusLabel(QStringLiteral("waiting")), QStringLiteral("waiting"));
    }

    // A technician who left keeps the ticket until someone chooses another; saving keeps the id.
    void previousTechnicianKept()
    {
        const QString customer = addCustomer(QStringLiteral("Delta"));
        const TestUser gone = m_backend->createUser();
        // The membership exists but is inactive, so this person is no longer among the technicians
        // who can be chosen, while the ticket still carries the id.
        sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, email)"
                           " values ($1::uuid, $2::uuid, 'technician', false, $3)"),
            {m_company.id, gone.id, gone.email});
        const QString ticket = addTicket(customer, QStringLiteral("Porta"), QStringLiteral("accepted"), gone.id);
        SelfTicketsPage *page = openStaff(customer);
        page->detail(page->tickets().first());
        SelfTicketingDialog *shown = dialog(QStringLiteral("ticketDialog"));
        QVERIFY(shown);
        auto *technician = shown->findChild<QComboBox *>(QStringLiteral("ticketTechnicianChooser"));
        QVERIFY(technician);
        // The chooser gets an extra entry for the stored id. Without it the box would stand on
        // somebody else or on nobody, and saving would overwrite the assignment.
        QCOMPARE(technician->currentText(), QStringLiteral("Tecnico precedentemente assegnato"));
        auto *convert = shown->findChild<QPushButton *>(QStringLiteral("ticketConvertButton"));
        // The kept technician does not count as a change, so conversion is possible straight away.
        QVERIFY(convert && convert->isEnabled());
        auto *status = shown->findChild<QComboBox *>(QStringLiteral("ticketStatusChooser"));
        // Done in code, so no activated signal is sent; the convert button has to follow the index
        // change itself, and at once, since the next line does not wait.
        status->setCurrentIndex(status->findData(QStringLiteral("working")));
        QVERIFY(!convert->isEnabled());
        shown->findChild<QPushButton *>(QStringLiteral("ticketSaveButton"))->click();
        // The dialog closes when the save has gone through, so its disappearance is the sign that
        // the database can be read.
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<SelfTicketingDialog *>(QStringLiteral("ticketDialog")), 20000);
        const QJsonObject row =
            sql(QStringLiteral("select status, assigned_to::text as assigned from public.self_tickets"
                               " where id = $1::uuid"),
                {ticket})
                .value(0);
        QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("working"));
        // Only the status was touched; the technician's id has to be the one stored before, not
        // null.
        QCOMPARE(row.value(QStringLiteral("assigned")).toString(), gone.id);
    }

    // Converting without a technician sends no notice and says where the intervention is.
    void conversion()
    {
        const QString customer = addCustomer(QStringLiteral("Epsilon"));
        // No technician is given, which is the case where there is nobody to notify.
        const QString ticket = addTicket(customer, QStringLiteral("Centrale"), QStringLiteral("open"));
        SelfTicketsPage *page = openStaff(customer);
        page->detail(page->tickets().first());
        SelfTicketingDialog *shown = dialog(QStringLiteral("ticketDialog"));
        QVERIFY(shown);
        shown->findChild<QPushButton *>(QStringLiteral("ticketConvertButton"))->click();
        QCOMPARE(snackText(), QStringLiteral("Intervento creato. Lo trovi nella sezione Interventi."));
        // The link is read from the database, so the message on screen is not the only evidence of
        // the conversion.
        QVERIFY(!value(QStringLiteral("select intervention_id::text as v from public.self_tickets where id = $1::uuid"),
                       {ticket})
                     .isEmpty());
        // Linked now: no chooser, no "Salva", no "Crea intervento", the note instead.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->tickets().isEmpty() && page->tickets().first().isLinked(),
                                 20000);
        // Taken from the list again after the wait, because a ticket read before the conversion
        // would still be without its link.
        page->detail(page->tickets().first());
        shown = dialog(QStringLiteral("ticketDialog"));
        QVERIFY(shown);
        QVERIFY(shown->findChild<Text *>(QStringLiteral("ticketLinkedNote")));
        QVERIFY(!shown->findChild<QComboBox *>(QStringLiteral("ticketStatusChooser")));
        QVERIFY(!shown->findChild<QPushButton *>(QStringLiteral("ticketSaveButton")));
        QVERIFY(!shown->findChild<QPushButton *>(QStringLiteral("ticketConvertButton")));
        shown->findChild<QPushButton *>(QStringLiteral("ticketCloseButton"))->click();
    }

    void accountView_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("invite");
        QTest::addColumn<bool>("revoke");
        // Access is already working, so there is nothing to invite to; it can only be revoked.
        QTest::newRow("active") << "active" << true << "Accesso attivato" << false << true;
        // Revoked and expired accounts are the reverse of active ones: they can be invited again,
        // and there is no access left to take away.
        QTest::newRow("revoked") << "revoked" << true << "Accesso revocato" << true << false;
        QTest::newRow("expired") << "expired" << true << "Invito scaduto" << true << false;
        QTest::newRow("invited, sent") << "invited" << true << "Invito inviato - in attesa di attivazione" << true
                                       << true;
        // The status is the same as in the row above; only the missing sending time changes the
        // text. The place is held in both, so both can be revoked.
        QTest::newRow("invited, not sent")
            << "invited" << false << "Posto riservato - invio email non confermato" << true << true;
        // A status the page does not know reads as a reserved place. It may be invited again, but
        // no revocation is offered.
        QTest::newRow("unknown") << "paused" << false << "Posto riservato - invio email non confermato" << true
                                 << false;
    }

    void accountView()
    {
        QFETCH(QString, status);
        QFETCH(bool, sent);
        QFETCH(QString, text);
        QFETCH(bool, invite);
        QFETCH(bool, revoke);
        // An unsent invitation has sentAt present and null, not left out.
        const QJsonObject account{{QStringLiteral("status"), status},
                                  {QStringLiteral("sentAt"), sent ? QJsonValue(QStringLiteral("2026-01-01T00:00:00Z"))
                                                                  : QJsonValue(QJsonValue::Null)}};
        QCOMPARE(SelfTicketingAccountsPage::accountView(account),
                 (SelfTicketingAccountsPage::AccountView{text, invite, revoke}));
    }

    void pickerStart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("a date") << "2026-12-31" << QDate(2026, 12, 31);
        // Without a stored end, or with one that cannot be read, the picker starts on the day
        // passed in as today.
        QTest::newRow("none") << "" << QDate(2026, 6, 1);
        QTest::newRow("unparsable") << "presto" << QDate(2026, 6, 1);
        // A date outside the range moves to the nearer bound: 1999-05-01 becomes 2000-01-01, and
        // 2200-05-01 becomes 2100-01-01. accountsPage() checks that the calendar has the same two
        // bounds.
        QTest::newRow("before the range") << "1999-05-01" << QDate(2000, 1, 1);
        QTest::newRow("after the range") << "2200-05-01" << QDate(2100, 1, 1);
    }

    void pickerStart()
    {
        QFETCH(QString, stored);
        QFETCH(QDate, expected);
        // An empty column stands for JSON null, the form a customer without a contract end has.
        QCOMPARE(SelfTicketingAccountsPage::pickerStart(
                     stored.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(stored), QDate(2026, 6, 1)),
                 expected);
    }

    // The contract end through the picker and its removal; an invitation typed with blanks, and the
    // same sent again at once.
    void accountsPage()
    {
        const QString customer = addCustomer(QStringLiteral("Zeta"));
        SelfTicketingAccountsPage *page = openAccounts(customer, *m_company.owner.client);
        QCOMPARE(page->findChild<Text *>(QStringLiteral("accountsContractEnd"))->text(),
                 QStringLiteral("Scadenza assistenza: non impostata"));
        QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("accountsRemoveEndButton")));

        page->findChild<QPushButton *>(QStringLiteral("accountsSetEndButton"))->click();
        // Looked up by type, as the picker is given no object name here.
        auto *picker = dialog<DatePickerDialog>(QString());
        // The day comes from the fake clock, not from the machine running the test.
        QCOMPARE(picker->calendar()->selectedDate(), QDate(2026, 6, 1));
        QCOMPARE(picker->calendar()->minimumDate(), QDate(2000, 1, 1));
        QCOMPARE(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
        picker->calendar()->setSelectedDate(QDate(2027, 3, 5));
        // Accepting the dialog in code stands for pressing its confirming button.
        picker->accept();
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<Text *>(QStringLiteral("accountsContractEnd"))->text(),
                                  QStringLiteral("Scadenza assistenza: 2027-03-05"), 20000);
        // The new text may be on screen before the page has finished the action, so the next
        // button is pressed only once it is free.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        // This button exists only while an end is set, as the check near the top shows, so it is
        // looked up now and not earlier.
        page->findChild<QPushButton *>(QStringLiteral("accountsRemoveEndButton"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<Text *>(QStringLiteral("accountsContractEnd"))->text(),
                                  QStringLiteral("Scadenza assistenza: non impostata"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);

        // "Annulla" sends nothing.
        page->findChild<QPushButton *>(QStringLiteral("accountsInviteButton"))->click();
        SelfTicketingDialog *invite = dialog(QStringLiteral("inviteContactDialog"));
        QVERIFY(invite);
        invite->findChild<QPushButton *>(QStringLiteral("inviteCancelButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<SelfTicketingDialog *>(QStringLiteral("inviteContactDialog")),
                                 20000);
        // Cancelling has to leave the page free at once, with no request on its way.
        QVERIFY(!page->isBusy());

        // A fresh address for each run: the backend limits mail by address, and a fixed one would
        // carry the count over from earlier runs.
        const QString address = TestBackend::uniqueEmail(QStringLiteral("referente"));
        // Blanks on both sides, as after a careless paste. Below, the account shows the address
        // without them.
        QVERIFY(inviteThroughPage(page, QStringLiteral("  ") + address + u' '));
        QCOMPARE(snackText(), QStringLiteral("Email di invito inviata."));
        // The label appears only after the page has read its accounts again, so every poll looks
        // it up anew and treats a missing one as empty.
        QTRY_COMPARE_WITH_TIMEOUT(page->findChild<Text *>(QStringLiteral("accountEmail"))
                                      ? page->findChild<Text *>(QStringLiteral("accountEmail"))->text()
                                      : QString(),
                                  address, 20000);
        QCOMPARE(accountStatus(page), QStringLiteral("Invito inviato - in attesa di attivazione"));

        // Sent again at once: the backend's two minutes, in the page's words.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        // The button on the account's own row, not the page's general one; it opens the same
        // dialog with the address already filled in.
        page->findChild<QPushButton *>(QStringLiteral("accountInviteButton"))->click();
        invite = dialog(QStringLiteral("inviteContactDialog"));
        QVERIFY(invite);
        QCOMPARE(invite->findChild<QLineEdit *>(QStringLiteral("inviteEmailField"))->text(), address);
        // The message from the first sending is cleared, so the check at the end proves that the
        // refusal is said in the dialog alone.
        MessageHost::of(m_window.get())->removeAll();
        invite->findChild<QPushButton *>(QStringLiteral("inviteSendButton"))->click();
        QCOMPARE(dialogError(invite), QStringLiteral("Attendi due minuti prima di reinviare l’invito."));
        QVERIFY(MessageHost::of(m_window.get())->visibleTexts().isEmpty());
    }

    // Without an active assistance contract the refusal is said in the dialog, which stays open
    // with what was typed; a contract end alone ("Imposta scadenza") is no contract.
    void invitationRefusedKeepsTheDialog()
    {
        // In the application's theme: its fields' padding is what the refusal's line squeezed.
        const AppliedLookKept kept;
        MorvaneTheme::dark().applyToApplication();
        const QString customer = addCustomer(QStringLiteral("Iota"), false);
        // An end date far in the future, so the refusal cannot come from an expired date: it is
        // the missing contract that counts.
        sql(QStringLiteral("insert into public.self_ticketing_contract_ends (company_id, customer_id, end_date)"
                           " values ($1::uuid, $2::uuid, '2099-12-31')"),
            {m_company.id, customer});
        SelfTicketingAccountsPage *page = openAccounts(customer, *m_company.owner.client);
        const QString address = TestBackend::uniqueEmail(QStringLiteral("referente"));
        QVERIFY(inviteThroughPage(page, address));
        SelfTicketingDialog *invite = dialog(QStringLiteral("inviteContactDialog"));
        QVERIFY(invite);
        QCOMPARE(dialogError(invite), QStringLiteral("Serve un contratto di assistenza attivo."));
        // The refusal can be read before the page is done; the checks below need the state it
        // settles in.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        QVERIFY(invite->isVisible());
        auto *field = invite->findChild<QLineEdit *>(QStringLiteral("inviteEmailField"));
        QCOMPARE(field->text(), address);
        // The field is usable again after the refusal, so the address can be corrected and sent
        // without typing it all.
        QVERIFY(field->isEnabled());
        // The refusal's line takes room of its own: the address stays whole, not squeezed under it.
        QTRY_VERIFY2(field->height() >= field->sizeHint().height(),
                     qPrintable(QStringLiteral("field %1 high of %2").arg(field->height()).arg(field->sizeHint().height())));
        QVERIFY(invite->findChild<QPushButton *>(QStringLiteral("inviteSendButton"))->isEnabled());
        QVERIFY(MessageHost::of(m_window.get())->visibleTexts().isEmpty());
        // By the page's summary the refusal has reserved no place, unlike an invitation whose mail
        // failed.
        QVERIFY(page->summary()->value(QStringLiteral("accounts")).toArray().isEmpty());
        // Cancel still has to work after a failed attempt.
        invite->findChild<QPushButton *>(QStringLiteral("inviteCancelButton"))->click();
        QTRY_VERIFY(!m_window->findChild<SelfTicketingDialog *>(QStringLiteral("inviteContactDialog")));
    }

    // Escape closes each ticket dialog as its "Annulla"/"Chiudi" would; only a click outside
    // (a modal window) leaves it open.
    void escapeCloses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Apri ticket") << "newTicketDialog";
        QTest::newRow("Ticket #") << "ticketDialog";
        QTest::newRow("Abilita Self Ticketing") << "inviteContactDialog";
    }

    void escapeCloses()
    {
        QFETCH(QString, name);
        const QString customer = addCustomer(QStringLiteral("Kappa"));
        // Declared outside the branches, because the portal page goes on using it while the dialog
        // is open and closing.
        std::unique_ptr<BackendClient> client;
        if (name == QLatin1String("newTicketDialog")) {
            client = contact({customer});
            openPortal(*client)->findChild<QPushButton *>(QStringLiteral("ticketOpenButton"))->click();
        } else if (name == QLatin1String("ticketDialog")) {
            // The desk needs a ticket to open; the other two dialogs start from a button.
            addTicket(customer, QStringLiteral("Sirena"), QStringLiteral("open"));
            SelfTicketsPage *page = openStaff(customer);
            page->detail(page->tickets().first());
        } else {
            openAccounts(customer, *m_company.owner.client)
                ->findChild<QPushButton *>(QStringLiteral("accountsInviteButton"))
                ->click();
        }
        SelfTicketingDialog *shown = dialog(name);
        QVERIFY(shown);
        // Sent to the dialog itself. Closing is then awaited through the search by name, which no
        // longer finds it once it is deleted.
        QTest::keyClick(shown, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->findChild<SelfTicketingDialog *>(name), 20000);
    }
    void unconfirmedInvitation_data()
    {
        QTest::addColumn<bool>("budgetUsed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        // The function did its work but its answer does not say "sent": the service's own text.
        QTest::newRow("answer without sent") << false << "Invio non confermato. Controlla lo stato e riprova."
                                             << "Invito inviato - in attesa di attivazione";
        // The address's mail budget is used up: the place is kept, no mail left.
        QTest::newRow("mail budget used up")
            << true << "Invio email non confermato. Il posto rimane riservato: puoi riprovare o annullare l’invito."
            << "Posto riservato - invio email non confermato";
    }

    // An invitation not confirmed says so in its own words, never the general failure's.
    void unconfirmedInvitation()
    {
        QFETCH(bool, budgetUsed);
        QFETCH(QString, message);
        QFETCH(QString, status);
        // Unique to this row, so no other test has used up part of its mail budget.
        const QString address = TestBackend::uniqueEmail(QStringLiteral("molti"));
        if (budgetUsed) {
            // Invitations of the same address to other customers until the budget refuses one.
            SelfTicketingService owner(*m_company.owner.client);
            QString outcome;
            // Eleven attempts at most, ending as soon as the budget's own text comes back. Each
            // goes to a new customer, since repeating one at once would meet the two-minute limit.
            // An accepted invitation leaves the outcome as it was.
            for (int i = 0; i < 11 && outcome != message; ++i) {
                const QJsonObject body{{QStringLiteral("companyId"), m_company.id},
                                       {QStringLiteral("customerId"), addCustomer(QStringLiteral("Budget"))},
                                       {QStringLiteral("email"), address}};
                try {
                    awaitTask(owner.invite(body));
                } catch (const std::exception &failure) {
                    outcome = SelfTicketingService::error(failure);
                }
            }
            // If the attempts ran out without that refusal, the test stops here; the page would
            // otherwise be tested against a budget that still has room.
            QCOMPARE(outcome, message);
        }
        // Only the first row has its answer rewritten; in the second the backend's own refusal has
        // to reach the page.
        m_gateway->unsent = !budgetUsed;
        // Opened through the gateway's client, otherwise the rewritten answer would never be seen.
        // The customer is new, so any account shown comes from this invitation.
        SelfTicketingAccountsPage *page = openAccounts(addCustomer(QStringLiteral("Eta")), *m_ownerThroughGateway);
        QVERIFY(inviteThroughPage(page, address));
        SelfTicketingDialog *invite = dialog(QStringLiteral("inviteContactDialog"));
        QVERIFY(invite);
        QCOMPARE(dialogError(invite), message);
        // The place the backend kept shows behind the dialog.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        // In the first row the dialog says unconfirmed while the account reads as sent: the status
        // comes from what the backend recorded, not from the answer the page received.
        QCOMPARE(accountStatus(page), status);
    }

    // "Revoca" asks first, as written whatever the language, and revokes only when confirmed.
    void revocationAsksFirst()
    {
        const QString customer = addCustomer(QStringLiteral("Theta"));
        const TestUser user = m_backend->createUser();
        addActiveAccount(customer, user);
        SelfTicketingAccountsPage *page = openAccounts(customer, *m_company.owner.client);
        QCOMPARE(accountStatus(page), QStringLiteral("Accesso attivato"));
        QVERIFY(page->findChild<QPushButton *>(QStringLiteral("accountRevokeButton")));
        // Taken from the page's own summary, so revoke() gets the record in the form the page
        // holds it. Both rounds use it, as the first one changes nothing.
        const QJsonObject account = page->summary()->value(QStringLiteral("accounts")).toArray().at(0).toObject();
        // The current language is English from here on, yet the expected texts stay Italian.
        AppLocaleController english(QStringLiteral("en"));
        AppLocaleScope scope(&english);
        // Refusing comes first: after the confirmed round the account is revoked, and there would
        // be no active access left to keep.
        for (const bool agree : {false, true}) {
            // The task is kept and not awaited yet: it finishes only when the question is
            // answered, and the answer is the click further down.
            auto revoking = page->revoke(account);
            QDialog *question = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((question = m_window->findChild<QDialog *>(QStringLiteral("revokeAccessDialog")))
                                         && question->isVisible(),
                                     20000);
            QCOMPARE(question->findChild<Text *>(QStringLiteral("confirmTitle"))->text(),
                     QStringLiteral("Revoca accesso"));
            // The question shows the address as stored, in lower case, whatever case the user was
            // created with.
            QCOMPARE(question->findChild<Text *>(QStringLiteral("confirmText"))->text(),
                     QStringLiteral("Disabilitare ") + user.email.toLower()
                         + QStringLiteral("? Lo storico dei ticket viene conservato."));
            QCOMPARE(question->findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(),
                     QStringLiteral("Annulla"));
            QPushButton *confirm = question->findChild<QPushButton *>(QStringLiteral("confirmButton"));
            QCOMPARE(confirm->text(), QStringLiteral("Revoca"));
            (agree ? confirm : question->findChild<QPushButton *>(QStringLiteral("cancelButton")))->click();
            // By now the question is answered, so the task can end. With a confirmation this
            // covers the request as well, and the database can be read straight after.
            awaitTask(std::move(revoking), 20000);
            // The first question has to be gone before the next round, which would otherwise find
            // it again under the same name.
            QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("revokeAccessDialog")));
            // Screen and database are compared separately: a cancelled question has to leave both
            // as they were, and a confirmed one has to change both.
            QCOMPARE(value(QStringLiteral("select status as v from public.self_ticketing_accounts"
                                          " where customer_id = $1::uuid"),
                           {customer}),
                     agree ? QStringLiteral("revoked") : QStringLiteral("active"));
            QCOMPARE(accountStatus(page),
                     agree ? QStringLiteral("Accesso revocato") : QStringLiteral("Accesso attivato"));
        }
    }
};

// These tests create widgets, which need a QApplication, so the main without a GUI used for the
// service's tests would not do here.
MORVANE_TEST_MAIN(SelfTicketsPageTest)
#include "self_tickets_page_test.moc"
