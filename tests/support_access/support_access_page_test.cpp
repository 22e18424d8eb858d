/*
 * Drives two widget pages through clicks and clock steps and checks the result in the widgets, the
 * page state and the database. One backend and one signed-in operator are set up first and shared;
 * each test then creates its own company, files a request as the owner and, where access must be
 * active, accepts it as the operator. Opening a page replaces the window and the fake clock
 * together. Backend answers arrive later, so results are awaited with QTRY macros, while effects
 * of a clock step are mostly compared at once.
 */
#include "models/company/company.h"
#include "models/support/support_access_request.h"
#include "pages/platform/developer_support_session_page.h"
#include "pages/support/support_access_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "services/platform/platform_access_service.h"
#include "services/support/support_access_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "widgets/text/text.h"

#include <QCheckBox>
#include <QFrame>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

// The company's support page and the operator's session page as widgets on the offscreen
// platform, against the local backend, with a clock that moves only when told.
class SupportAccessPageTest : public QObject
{
    Q_OBJECT

private:
    FakePreferences m_preferences;
    std::unique_ptr<TestBackend> m_backend;
    // Platform and the message host hold this clock by raw pointer. It is declared before the
    // window, so at destruction the window and its widgets go first.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<BackendClient> m_operator;
    QString m_operatorId;

    // The page's clock starts at `start` (the server's own time when not given).
    template <typename Page, typename... Args>
    Page *open(QDateTime start, Args &&...args)
    {
        // The old window must go before its clock is replaced, since its widgets may still refer
        // to that clock. The new clock is then installed before the page is built, so the page
        // sees it from construction on.
        m_window.reset();
        // Callers pass an empty QDateTime to get the server's time, which keeps this clock in line
        // with the expiry times the backend hands out.
        m_clock = std::make_unique<FakeClock>(start.isValid() ? start : serverNow());
        Platform::setClock(m_clock.get());
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *page = new Page(std::forward<Args>(args)...);
        // The layout belongs to the window, so adding the page makes the window its parent, and
        // resetting the window deletes the page too.
        layout->addWidget(page);
        new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 1200);
        // Needed for the isVisible check: a child of a window that is not shown never counts as
        // visible.
        m_window->show();
        return page;
    }

    QDateTime serverNow()
    {
        // The time is formatted as UTC with milliseconds and a literal Z, a form that
        // Qt::ISODateWithMs parses back as UTC whatever the zone of the database session or the
        // test machine.
        return QDateTime::fromString(
            m_backend->sql(QStringLiteral("select to_char(now() at time zone 'utc', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') as t"))
                .value(0)
                .value(QStringLiteral("t"))
                .toString(),
            Qt::ISODateWithMs);
    }

    // Files a request as the owner, without a reason, and returns its id. The id is read back as
    // the company's newest row, so it is the right one as long as nobody else files for that
    // company in between.
    QString file(const TestCompany &company, QStringList scopes, int minutes = 30)
    {
        awaitTask(SupportAccessService(*company.owner.client).createRequest(company.id, QString(), scopes, minutes));
        return m_backend
            ->sql(QStringLiteral("select id::text from public.support_requests where company_id = $1::uuid"
                                 " order by created_at desc limit 1"),
                  {company.id})
            .value(0)
            .value(QStringLiteral("id"))
            .toString();
    }

    // Accepts as the operator and hands the id back, so the call can wrap file() directly.
    // Acceptance gives the request its expiry; tests that read expiresAt() must come through here
    // first.
    QString accept(const QString &id)
    {
        awaitTask(PlatformAccessService(*m_operator, BackendConfigurationService()).acceptRequest(id));
        return id;
    }

    // Loads the list as the owner and picks the row by id, so the test sees the same model the
    // page works with.
    SupportAccessRequest requestOf(const TestCompany &company, const QString &id)
    {
        for (const SupportAccessRequest &request :
             awaitTask(SupportAccessService(*company.owner.client).loadRequests(company.id))) {
            if (request.id() == id)
                return request;
        }
        // qFatal ends the process, so no value has to be returned after the loop.
        qFatal("no request %s", qPrintable(id));
    }

    // Collects the title of each card on show. Tests compare the whole list, so a surplus or
    // missing card fails as well as a wrong status.
    QStringList titles() const
    {
        QStringList shown;
        for (Text *title : m_window->findChildren<Text *>(QStringLiteral("supportRequestTitle")))
            shown.append(title->text());
        return shown;
    }

    // Pending and active requests use the same button under one object name; only its label
    // differs.
    QList<QPushButton *> revokeButtons() const
    {
        return m_window->findChildren<QPushButton *>(QStringLiteral("supportRevokeButton"));
    }

    // Counts in the database itself, so it shows what was recorded and not what the page believes
    // it sent.
    int logRows(const QString &id, const QString &eventType)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*) as n from public.platform_logs where support_request_id = $1::uuid"
                                 " and event_type = $2"),
                  {id, eventType})
            .value(0)
            .value(QStringLiteral("n"))
            .toInt();
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // The setup calls can throw, and QFAIL turns that into a reported failure with its
        // message. A failure here also keeps the test slots from running against a half-built
        // backend.
        try {
            m_backend = std::make_unique<TestBackend>();
            const TestUser operatorUser = m_backend->createUser();
            m_operatorId = operatorUser.id;
            // This row is what makes the user an operator; it is written before the sign-in, so
            // the session belongs to an operator from its start.
            m_backend->sql(QStringLiteral("insert into public.platform_developers (user_id) values ($1::uuid)"),
                           {operatorUser.id});
            m_operator = m_backend->newClient();
            m_backend->signIn(*m_operator, operatorUser.email, operatorUser.password, TestDevice::None);
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
    }

    // Qt Test runs this after each test function, failed ones included, so no page is left open
    // for the next test.
    void cleanup() { m_window.reset(); }

    void memberWithoutRightsSeesListOnly()
    {
        const TestCompany company = m_backend->createCompany();
        file(company, {QStringLiteral("diagnostics")});
        auto *page = open<SupportAccessPage>({}, Company(company.id, company.name, QStringLiteral("technician")), nullptr,
                                             company.technician.client.get());
        // The list loads in the background, so this wait comes first; the checks after it look at
        // a page that has its data.
        QTRY_COMPARE(titles(), QStringList{QStringLiteral("In attesa del Developer")});
        QVERIFY(!page->isAdministrator());
        QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("supportAdminNotice"))->isVisible());
        // For a technician the form is not built at all, rather than hidden or disabled.
        QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("supportRequestForm")));
        QVERIFY(revokeButtons().isEmpty());
    }

    void filingSendsTrimmedReasonAndChosenOrder()
    {
        const TestCompany company = m_backend->createCompany();
        auto *page = open<SupportAccessPage>({}, Company(company.id, company.name, QStringLiteral("admin")), nullptr,
                                             company.admin.client.get());
        QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("supportEmptyCard")));
        auto *submit = m_window->findChild<QPushButton *>(QStringLiteral("supportSubmit"));
        // This scope starts ticked, so the click clears it. With no scope left the request cannot
        // be sent, which is why the button is disabled until another is chosen.
        m_window->findChild<QCheckBox *>(QStringLiteral("supportScope_diagnostics"))->click();
        QVERIFY(!submit->isEnabled());
        // Documents is ticked before customers on purpose: the stored list must keep the order of
        // the clicks.
        m_window->findChild<QCheckBox *>(QStringLiteral("supportScope_documents"))->click();
        m_window->findChild<QCheckBox *>(QStringLiteral("supportScope_customers"))->click();
        QVERIFY(submit->isEnabled());
        // A reason of blanks only is trimmed to nothing and must arrive as absent, not as an empty
        // text.
        m_window->findChild<QPlainTextEdit *>(QStringLiteral("supportReason"))->setPlainText(QStringLiteral("   "));
        submit->click();
        QTRY_COMPARE(titles(), QStringList{QStringLiteral("In attesa del Developer")});
        const SupportAccessRequest request = page->requests().first();
        QCOMPARE(request.reason(), std::nullopt);
        QCOMPARE(request.scopes(), (QStringList{QStringLiteral("documents"), QStringLiteral("customers")}));
        QCOMPARE(MessageHost::of(page)->visibleTexts(),
                 QStringList{QStringLiteral("Richiesta inviata. L’accesso inizierà solo dopo l’accettazione del Developer.")});
        QCOMPARE(revokeButtons().size(), 1);
        // A request not yet accepted is cancelled, not revoked, and the label says so.
        QCOMPARE(revokeButtons().first()->text(), QStringLiteral("Annulla"));
    }

    // A tick moves the countdown in place; at the expiry the list reloads at once, and while the
    // backend (whose clock is behind this one) still says active, again after 5 s, 10 s, 20 s...
    void countdownExpiryAndBackOff()
    {
        const TestCompany company = m_backend->createCompany();
        // The server's expiry is about 30 minutes away. The page's clock is put close to it, so
        // the page believes the access is over while the backend still calls it active.
        const QString id = accept(file(company, {QStringLiteral("customers")}, 30));
        const SupportAccessRequest request = requestOf(company, id);
        // Starting 2.5 s before the expiry gives 00:02 with the fraction dropped, 00:01 after one
        // second, and 0.5 s past the expiry after two more.
        auto *page = open<SupportAccessPage>(request.expiresAt()->addMSecs(-2500),
                                             Company(company.id, company.name, QStringLiteral("owner")), nullptr,
                                             company.owner.client.get());
        QTRY_COMPARE(titles(), QStringList{QStringLiteral("ASSISTENZA ATTIVA")});
        // The QPointer turns null when the card is deleted, which later proves that the list was
        // rebuilt.
        QPointer<QFrame> card = m_window->findChild<QFrame *>(QStringLiteral("supportRequestCard"));
        Text *countdown = m_window->findChild<Text *>(QStringLiteral("supportCountdown"));
        QCOMPARE(countdown->text(), QStringLiteral("00:02"));
        QCOMPARE(revokeButtons().first()->text(), QStringLiteral("Revoca"));
        const int loads = page->loadCount();
        m_clock->advance(1s);
        // Read through the pointer taken before the tick: the same label changed its text, and the
        // load count shows that no request was sent.
        QCOMPARE(countdown->text(), QStringLiteral("00:01"));
        QCOMPARE(page->loadCount(), loads);

        m_clock->advance(2s); // past the expiry
        // Checked without waiting: the reload starts within the clock step itself, and only its
        // answer comes later.
        QCOMPARE(page->loadCount(), loads + 1);
        QVERIFY(page->isLoading());
        QTRY_VERIFY(!page->isLoading());
        QVERIFY(!card); // rebuilt once the row turned
        // Still "active" by the backend, past the expiry here: shown as over, still revocable.
        QCOMPARE(titles(), QStringList{QStringLiteral("Scaduto")});
        QCOMPARE(revokeButtons().size(), 1);
        // The gap doubles after each reload that still finds the row active and is capped at 60 s:
        // 5, 10, 20, 40, then 60 instead of 80.
        for (int expectedGap : {5, 10, 20, 40, 60, 60}) {
            const int before = page->loadCount();
            // One second short of the gap nothing may load, and the next second must load exactly
            // once. For the gap of 10 that means silence at 9 s and a load at 10 s.
            m_clock->advance(std::chrono::seconds(expectedGap - 1));
            QCOMPARE(page->loadCount(), before);
            m_clock->advance(1s);
            QCOMPARE(page->loadCount(), before + 1);
            // The load has to finish before the clock moves again, so that the next gap is
            // measured on a settled page.
            QTRY_VERIFY(!page->isLoading());
        }

        // Once the backend agrees, the row reads as it says and nothing reloads any more.
        m_backend->sql(QStringLiteral("update public.support_requests set expires_at = now() - interval '1 second'"
                                      " where id = $1::uuid"),
                       {id});
        // One more capped gap brings the reload that reads the changed row.
        m_clock->advance(60s);
        QTRY_VERIFY(!page->isLoading());
        const int settled = page->loadCount();
        // Five capped gaps long, so a reload timer still running would show up in the count.
        m_clock->advance(300s);
        QCOMPARE(page->loadCount(), settled);
        QCOMPARE(titles(), QStringList{QStringLiteral("Scaduto")});
    }

    void revokeEndsAnActiveAccess()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = accept(file(company, {QStringLiteral("diagnostics")}, 60));
        // The clock starts at the server's time, so the 60 minutes just granted are still ahead
        // and the access shows as active.
        open<SupportAccessPage>({}, Company(company.id, company.name, QStringLiteral("owner")), nullptr,
                                company.owner.client.get());
        QTRY_COMPARE(titles(), QStringList{QStringLiteral("ASSISTENZA ATTIVA")});
        revokeButtons().first()->click();
        // The title changes only after the backend has answered. A revoked request leaves nothing
        // to end, so its button goes too.
        QTRY_COMPARE(titles(), QStringList{QStringLiteral("Revocato")});
        QVERIFY(revokeButtons().isEmpty());
    }

    void sessionWithoutExpiryOpensExpired()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = file(company, {QStringLiteral("diagnostics")});
        // The request is deliberately not accepted. The session page treats a missing expiry as
        // already over, not as unlimited.
        const SupportAccessRequest request = requestOf(company, id); // pending: no expiry
        auto *page = open<DeveloperSupportSessionPage>({}, request, nullptr, m_operator.get());
        QVERIFY(page->isExpired());
        // Opening is logged once even for an expired session. Waiting for that row also gives the
        // page time to act before the checks that nothing was read.
        QTRY_COMPARE(logRows(id, QStringLiteral("support_session_opened")), 1);
        QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("supportSessionClosedCard")));
        QVERIFY(m_window->findChild<QPushButton *>(QStringLiteral("supportSessionClose")));
        QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("supportDiagnosticsCard")));
        QCOMPARE(logRows(id, QStringLiteral("support_scope_read")), 0);
    }

    // Diagnostics and a scope load; at the expiry tick every datum goes, the timer stops and
    // "Chiudi" closes with true.
    void sessionReadsThenExpires()
    {
        const TestCompany company = m_backend->createCompany();
        // One customer is stored so that the scope load has exactly one record to count and one
        // card to draw.
        m_backend->sql(QStringLiteral("insert into public.customers (company_id, first_name, tax_code)"
                                      " values ($1::uuid, 'Ada', 'NRADAA80A01H501U')"),
                       {company.id});
        const QString id = accept(file(company, {QStringLiteral("diagnostics"), QStringLiteral("customers")}, 30));
        const SupportAccessRequest request = requestOf(company, id);
        auto *page = open<DeveloperSupportSessionPage>(request.expiresAt()->addSecs(-10), request, nullptr,
                                                       m_operator.get());
        QTRY_VERIFY(m_window->findChild<QWidget *>(QStringLiteral("supportDiagnosticsCard")));
        QVERIFY(m_window->findChild<Text *>(QStringLiteral("supportDiagnosticsValue_customers")));
        // These two entries are left out of the diagnostics values, while an ordinary count such
        // as customers is shown.
        QVERIFY(!m_window->findChild<Text *>(QStringLiteral("supportDiagnosticsValue_remaining_seconds")));
        QVERIFY(!m_window->findChild<Text *>(QStringLiteral("supportDiagnosticsValue_authorized_scopes")));
        m_window->findChild<QPushButton *>(QStringLiteral("supportScopeLoad_customers"))->click();
        QTRY_VERIFY(page->scopeData().contains(QStringLiteral("customers")));
        QTRY_COMPARE(m_window->findChild<Text *>(QStringLiteral("supportScopeCount"))->text(),
                     QStringLiteral("1 record caricati"));
        QCOMPARE(m_window->findChildren<QFrame *>(QStringLiteral("supportRecordCard")).size(), 1);
        // After the first load the same button offers a refresh.
        QCOMPARE(m_window->findChild<QPushButton *>(QStringLiteral("supportScopeLoad_customers"))->text(),
                 QStringLiteral("Aggiorna"));

        // Nine of the ten seconds leave 00:01 and an open session; the tenth lands on the expiry
        // itself, which already counts as over.
        m_clock->advance(9s);
        QVERIFY(!page->isExpired());
        QCOMPARE(m_window->findChild<Text *>(QStringLiteral("supportSessionCountdown"))->text(), QStringLiteral("00:01"));
        m_clock->advance(1s);
        QVERIFY(page->isExpired());
        QVERIFY(!page->isTimerRunning());
        // The data is dropped from the page's state as well as from the widgets, so nothing read
        // during the session remains after it.
        QVERIFY(page->diagnostics().isEmpty());
        QVERIFY(page->scopeData().isEmpty());
        QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("supportDiagnosticsCard")));
        // The spy is attached after the expiry, so the single signal it counts comes from the
        // close button.
        QSignalSpy finished(page, &DeveloperSupportSessionPage::finished);
        m_window->findChild<QPushButton *>(QStringLiteral("supportSessionClose"))->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), true);
    }

    void scopeFailingAfterExpiryEndsWithoutError()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = accept(file(company, {QStringLiteral("customers")}, 30));
        // The row as the backend sends it, with an expiry of the test's own.
        QJsonObject row = awaitTask(company.owner.client
                                        ->rpc(QStringLiteral("tenant_support_requests"),
                                              QJsonObject{{QStringLiteral("p_company_id"), company.id}})
                                        .execute())
                              .toArray()
                              .first()
                              .toObject();
        const QDateTime start = serverNow();
        // The expiry is half a second after the clock's start, shorter than one tick, so the page
        // can be past its expiry without having noticed.
        row.insert(QStringLiteral("expires_at"), start.addMSecs(500).toString(Qt::ISODateWithMs));
        auto *page = open<DeveloperSupportSessionPage>(start, SupportAccessRequest::fromMap(row), nullptr,
                                                       m_operator.get());
        QTRY_VERIFY(!page->isLoadingDiagnostics());
        // The row is expired on the server as well, so the operator's next read is refused.
        m_backend->sql(QStringLiteral("update public.support_requests set expires_at = now() - interval '1 second'"
                                      " where id = $1::uuid"),
                       {id});
        // 600 ms passes the 500 ms expiry but not the first one-second tick. The page's expired
        // state does not follow the clock by itself, so it is still false here.
        m_clock->advance(600ms); // past the expiry, before the tick
        QVERIFY(!page->isExpired());
        m_window->findChild<QPushButton *>(QStringLiteral("supportScopeLoad_customers"))->click();
        // The refused read ends the session instead of the tick. Since the time is over, the page
        // shows the closed card and keeps no scope error.
        QTRY_VERIFY(page->isExpired());
        QVERIFY(page->scopeErrors().isEmpty());
        QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("supportSessionClosedCard")));
    }

    void endingTheSessionRevokes()
    {
        const TestCompany company = m_backend->createCompany();
        const QString id = accept(file(company, {QStringLiteral("diagnostics")}, 30));
        auto *page = open<DeveloperSupportSessionPage>({}, requestOf(company, id), nullptr, m_operator.get());
        QTRY_VERIFY(!page->isLoadingDiagnostics());
        // This card appears when diagnostics is the only scope granted and there is no data scope
        // to load.
        QVERIFY(m_window->findChild<QWidget *>(QStringLiteral("supportOnlyDiagnosticsCard")));
        // Attached before the click, so the signal cannot be missed.
        QSignalSpy finished(page, &DeveloperSupportSessionPage::finished);
        m_window->findChild<QPushButton *>(QStringLiteral("supportSessionEnd"))->click();
        QTRY_COMPARE(finished.size(), 1);
        // The status is read once, without retrying: when the page reports that it is finished,
        // the revocation must already be stored.
        QCOMPARE(m_backend->sql(QStringLiteral("select status from public.support_requests where id = $1::uuid"), {id})
                     .value(0)
                     .value(QStringLiteral("status"))
                     .toString(),
                 QStringLiteral("revoked"));
    }
};

MORVANE_TEST_MAIN(SupportAccessPageTest)
#include "support_access_page_test.moc"
