/*
 * Drives the estimate request page, its service and the surveys page against a local backend,
 * through a gateway that can refuse, delay or replace single answers. Tests prepare their data
 * with SQL, act through widgets or directly through the service, and then read the tables to see
 * what was really stored. The page helpers share one path: sign in the application's client, build
 * a window with a navigator and a message host, show the page and wait for its load. The gateway's
 * switches are shared state, set before the action they concern and put back by cleanup().
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_printing.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "backend_client/storage_bucket.h"
#include "backend_client/storage_client.h"
#include "models/company/company.h"
#include "models/site_surveys/estimate_request.h"
#include "pages/site_surveys/site_survey_estimate_request_page.h"
#include "pages/site_surveys/site_surveys_page.h"
#include "pages/work_orders/work_order_detail_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/site_surveys/site_survey_estimate_request_service.h"
#include "theme/morvane_theme.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"
#include "widgets/section/member_feature_gate.h"

#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on; can refuse the reads of requests or answer the transmission and the
// conversion in the backend's stead.
class EstimateGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // While true, reads of estimate requests get a 500 with a message. Writes are not affected.
    bool refuseReads = false;
    std::optional<std::pair<int, QByteArray>> sendAnswer;    // status and JSON body
    std::optional<QByteArray> convertAnswer;                  // JSON body, status 200
    int slowSurveyReads = 0;   // the next reads of surveys answered this late
    // Goes up once the backend has answered, so a test can tell that an answer exists while it is
    // still being held back.
    int surveyAnswers = 0;     // answers the backend gave to reads of surveys

protected:
    // Each matching request uses up one count. With slowSurveyReads at 1 the first read waits 3000
    // ms and the next one is answered at once.
    int holdMs(const QByteArray &target) override
    {
        if (target.startsWith("/rest/v1/site_surveys?") && slowSurveyReads > 0) {
            --slowSurveyReads;
            return 3000;
        }
        return 0;
    }

    // Only counts; the answer passes through unchanged.
    void rework(const QByteArray &target, Answer &) override
    {
        if (target.startsWith("/rest/v1/site_surveys?"))
            ++surveyAnswers;
    }

    // The first matching case answers in the backend's place, so a replaced transmission or
    // conversion is never carried out there. An empty result lets the request pass.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        if (method == "GET" && target.startsWith("/rest/v1/site_survey_estimate_requests") && refuseReads)
            return Answer{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        if (method == "POST" && target.startsWith("/functions/v1/send-site-survey-estimate-request") && sendAnswer)
            return Answer{sendAnswer->first, "application/json", sendAnswer->second, {}};
        if (method == "POST" && target.startsWith("/rest/v1/rpc/convert_site_survey_to_work_order") && convertAnswer)
            return Answer{200, "application/json", *convertAnswer, {}};
        return std::nullopt;
    }
};

// Begins with the PDF signature, so a refusal expected with it is about the file name or the
// caller's rights and not about the content.
const QByteArray kEstimatePdf("%PDF-1.4\n% tiny\n");

} // namespace

// The estimate request sheet and the survey's conversion against the local backend: the page's
// save and transmission, the backend's rules against hostile callers, the conversion procedure,
// and the surveys page's follow-ups, as widgets on the offscreen platform.
class SiteSurveyEstimateTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the gateway goes before the backend it forwards
    // to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<EstimateGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    FakePrinting m_printing;
    std::unique_ptr<QWidget> m_window;
    // Belongs to m_window through its layout. It may be used only between openWindow() and the
    // window's deletion, which does not reset it.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Signs in the shared client the pages work with. Tests that call a service directly use the
    // member's own client instead.
    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    // The survey is owned by the company's owner and has fixed contact data. An empty company name
    // leaves the first and last name to stand for the prospect.
    QString addSurvey(const TestCompany &company, const QString &companyName, const QString &request = {},
                      const QString &customerId = {})
    {
        // Empty arguments are stored as NULL. For the customer, nullif has to run before the cast,
        // because an empty string is not a valid uuid.
        return m_backend
            ->sql(QStringLiteral("insert into public.site_surveys (company_id, contact_name, company_name, first_name,"
                                 " last_name, email, city, request, customer_id, created_by)"
                                 " values ($1::uuid, 'Portineria', nullif($2, ''), 'Anna', 'Verdi', 'anna@example.com',"
                                 " 'Milano', nullif($3, ''), nullif($4, '')::uuid, $5::uuid) returning id::text as id"),
                  {company.id, companyName, request, customerId, company.owner.user.id})
            .first()
            .value("id")
            .toString();
    }

    // Gives the page the whole row as JSON. The survey must exist, since the first row is taken
    // without a check.
    QJsonObject surveyRow(const QString &id)
    {
        const QList<QJsonObject> rows =
            m_backend->sql(QStringLiteral("select row_to_json(s)::text as row from public.site_surveys s where id = $1::uuid"), {id});
        return QJsonDocument::fromJson(rows.first().value("row").toString().toUtf8()).object();
    }

    // Viewing is granted either way, so two members set up with it differ only in the right to
    // edit. Calling it again changes the existing row instead of failing on the key.
    void setEditRight(const TestCompany &company, const QString &userId, bool edit)
    {
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_site_surveys, can_edit_site_surveys) values ($1::uuid, $2::uuid, true, $3::boolean)"
                                      " on conflict (company_id, user_id) do update set can_view_site_surveys = true,"
                                      " can_edit_site_surveys = excluded.can_edit_site_surveys"),
                       {company.id, userId, edit ? QStringLiteral("true") : QStringLiteral("false")});
    }

    // The fragment starts at the table's name and brings its own where clause, for example
    // "public.customers where company_id = $1::uuid".
    int count(const QString &sql, const QStringList &args)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from ") + sql, args).first().value("n").toInt();
    }

    // The query is wrapped as a scalar subquery. No matching row and a NULL value both come back
    // as an empty string, and more than one row is an error in PostgreSQL.
    QString value(const QString &sql, const QStringList &args)
    {
        const QList<QJsonObject> rows = m_backend->sql(QStringLiteral("select (") + sql + QStringLiteral(")::text as v"), args);
        return rows.isEmpty() ? QString() : rows.first().value("v").toString();
    }

    // The statement has to return its key under the name "id".
    QString insertedId(const QString &sql, const QStringList &args)
    {
        return m_backend->sql(sql, args).first().value("id").toString();
    }

    // Gives the error's text, or nothing when the task succeeded, so QVERIFY(failureOf(...)) reads
    // as "this was refused". The task is taken by value and moved on, because it cannot be copied.
    template <typename T>
    static std::optional<QString> failureOf(QCoro::Task<T> task)
    {
        try {
            awaitTask(std::move(task));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return std::nullopt;
    }

    void openWindow()
    {
        // Replaces the window of an earlier round and deletes it with its pages, so a test may
        // open several in turn.
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        // The messages are timed by the fake clock, which these tests do not advance, so a message
        // can still be read long after it appeared.
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 900);
        m_window->show();
    }

    // The sheet pushed over a first page, as the surveys page pushes it, once read.
    SiteSurveyEstimateRequestPage *openSheet(const TestCompany &company, const TestMember &member, const QString &surveyId)
    {
        // The sign-in comes before the page is made, so the page's first read already runs as this
        // member.
        signIn(member);
        openWindow();
        // A blank page underneath gives the navigator something to return to when the sheet closes
        // itself.
        m_navigator->setFirstPage(new QWidget);
        auto *page = new SiteSurveyEstimateRequestPage(Company(company.id, company.name, member.role), surveyRow(surveyId));
        m_navigator->push(page);
        // QTRY_VERIFY leaves its function with a bare return, which a function returning a pointer
        // cannot contain; the lambda gives it a void one. After a timeout the failure is recorded,
        // but the helper still returns.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000); }();
        return page;
    }

    SiteSurveysPage *openList(const TestCompany &company, const TestMember &member)
    {
        signIn(member);
        openWindow();
        // The page is made by its section key, as a section of the application, and not by calling
        // its constructor here.
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("site_surveys"),
                                                           Company(company.id, company.name, member.role), {});
        auto *page = qobject_cast<SiteSurveysPage *>(made);
        m_navigator->setFirstPage(page);
        // A finished load is not enough: the gate shows the page's body only once it has let the
        // member in, and the buttons are looked for after that.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(page && !page->isLoading() && page->gate()->isBodyShown(), 20000); }();
        return page;
    }

    // Only the first visible message, or an empty string when there is none, so an empty result
    // also serves as "nothing was reported".
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    QPushButton *button(QWidget *page, const char *name) { return page->findChild<QPushButton *>(QLatin1String(name)); }

    // A card keeps the buttons its survey does not offer, hidden: the one of that name shown.
    static QToolButton *shownButton(QWidget *in, const QString &name)
    {
        // isVisibleTo() asks whether the button would be shown if its container were, so the
        // answer does not depend on the window itself being visible.
        for (QToolButton *each : in->findChildren<QToolButton *>(name))
            if (each->isVisibleTo(in))
                return each;
        return nullptr;
    }

    QToolButton *rowButton(SiteSurveysPage *page, const QString &name)
    {
        QToolButton *found = nullptr;
        // Polled because the cards may be filled in after the load that the page reported as
        // finished.
        [&] { QTRY_VERIFY_WITH_TIMEOUT((found = shownButton(page, name)), 10000); }();
        return found;
    }

    // Relies on the click that asked for the dialog having returned already; a dialog that blocked
    // the click would never get the test this far.
    QDialog *waitForModal()
    {
        QDialog *dialog = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 10000); }();
        return dialog;
    }

    // Finds the button by its exact caption; null when the dialog has none like it.
    static QPushButton *dialogButton(QDialog *dialog, const QString &text)
    {
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // An exception during the setup is turned into a failure that shows its text.
        try {
            m_backend = std::make_unique<TestBackend>();
            // The order matters: the gateway needs the backend's address, and the client is then
            // given the gateway's, so that the pages' requests pass through it.
            m_gateway = std::make_unique<EstimateGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        Platform::setPrinting(&m_printing);
    }

    // The printing object is a member of this test, so the platform's pointer to it is cleared
    // before the test object goes away.
    void cleanupTestCase() { Platform::setPrinting(nullptr); }

    // Runs after each test function and after each of its data rows. The window goes first, so no
    // page is left when the switches change. The counter surveyAnswers is not reset, so tests
    // compare it with an earlier reading.
    void cleanup()
    {
        m_window.reset();
        m_gateway->refuseReads = false;
        m_gateway->sendAnswer.reset();
        m_gateway->convertAnswer.reset();
        m_gateway->slowSurveyReads = 0;
        m_printing.jobs.clear();
    }

    // A survey without a request opens with one new row in each list; a save without typing
    // writes empty lists as a draft and closes the page.
    void newRequestSavedEmpty()
    {
        const TestCompany company = m_backend->createCompany();
        // A technician is used here, so the right to edit is granted explicitly.
        setEditRight(company, company.technician.user.id, true);
        const QString survey = addSurvey(company, QString());
        SiteSurveyEstimateRequestPage *page = openSheet(company, company.technician, survey);
        // Without a company name the prospect is the first and last name, even though the survey
        // also has a contact name.
        QCOMPARE(page->prospectName(), QStringLiteral("Anna Verdi"));
        QCOMPARE(page->materialEditors().size(), 1);
        QCOMPARE(page->labourEditors().size(), 1);
        // A new row already shows quantity "1" and unit "pz". These defaults do not count as
        // something typed, which is why the save below writes an empty list.
        QCOMPARE(page->materialEditors().first()->quantity->text(), QStringLiteral("1"));
        QCOMPARE(page->materialEditors().first()->unit->text(), QStringLiteral("pz"));
        // A list keeps one row: its remove button is off until a second row is added.
        QVERIFY(!page->materialEditors().first()->remove->isEnabled());
        button(page, "estimateMaterialsAdd")->click();
        QCOMPARE(page->materialEditors().size(), 2);
        QVERIFY(page->materialEditors().first()->remove->isEnabled());
        page->materialEditors().first()->remove->click();
        QCOMPARE(page->materialEditors().size(), 1);
        QVERIFY(!page->materialEditors().first()->remove->isEnabled());

        // The page is deleted when it closes, and the QPointer then becomes null, so "!watched"
        // means that the sheet was closed.
        const QPointer<SiteSurveyEstimateRequestPage> watched(page);
        button(page, "estimateSave")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 15000);
        // The creator has to be the technician who saved, and notes left empty are stored as NULL
        // rather than as an empty string.
        QCOMPARE(count(QStringLiteral("public.site_survey_estimate_requests where site_survey_id = $1::uuid"
                                      " and status = 'draft' and materials = '[]' and labor_items = '[]'"
                                      " and created_by = $2::uuid and equipment_notes is null"),
                       {survey, company.technician.user.id}),
                 1);
    }

    // A stored request reads leniently; a save writes back "submitted" or, for any status set
    // outside the application, "draft".
    void storedRequestSaved_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written");
        QTest::newRow("submitted kept") << "submitted" << "submitted";
        QTest::newRow("sent back to draft") << "sent" << "draft";
    }

    void storedRequestSaved()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"));
        // The stored item has a numeric quantity and no unit, so it has to show as "2" and "pz".
        // Labour items are not given, and the page then offers one new row.
        m_backend->sql(QStringLiteral("insert into public.site_survey_estimate_requests (company_id, site_survey_id, status,"
                                      " materials, admin_notes) values ($1::uuid, $2::uuid, $3,"
                                      " '[{\"quantity\": 2, \"description\": \"Cavo\"}]', 'Entro venerdì')"),
                       {company.id, survey, stored});
        SiteSurveyEstimateRequestPage *page = openSheet(company, company.owner, survey);
        // The page shows the status as stored; the change to "draft" happens only on saving.
        QCOMPARE(page->status(), stored);
        QCOMPARE(page->materialEditors().size(), 1);
        QCOMPARE(page->materialEditors().first()->quantity->text(), QStringLiteral("2"));
        QCOMPARE(page->materialEditors().first()->unit->text(), QStringLiteral("pz"));
        QCOMPARE(page->adminNotesField()->toPlainText(), QStringLiteral("Entro venerdì"));
        QCOMPARE(page->labourEditors().size(), 1);
        const QPointer<SiteSurveyEstimateRequestPage> watched(page);
        button(page, "estimateSave")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!watched, 15000);
        QCOMPARE(value(QStringLiteral("select status from public.site_survey_estimate_requests where site_survey_id = $1::uuid"),
                       {survey}),
                 written);
    }

    // After a failed read nothing writes (a save would insert a second request); "Riprova" reads again.
    void failedReadBlocksWrites()
    {
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"));
        m_backend->sql(QStringLiteral("insert into public.site_survey_estimate_requests (company_id, site_survey_id,"
                                      " materials) values ($1::uuid, $2::uuid, '[{\"description\": \"Cavo\"}]')"),
                       {company.id, survey});
        // Set before the page opens, so that its very first read is the one to fail.
        m_gateway->refuseReads = true;
        SiteSurveyEstimateRequestPage *page = openSheet(company, company.owner, survey);
        // Only the beginning is compared, because the rest of the message comes from the error
        // itself.
        QVERIFY(snack().startsWith(QStringLiteral("Errore caricamento richiesta preventivo: ")));
        QVERIFY(!page->isRead());
        QVERIFY(!button(page, "estimateSave")->isEnabled());
        QVERIFY(!button(page, "estimateSubmit")->isEnabled());
        QVERIFY(page->materialEditors().isEmpty());
        // Calls the save directly, past the disabled button: the page itself has to refuse while
        // it does not know the stored request.
        awaitTask(page->saveDraft());
        // A save that went through would have closed the page.
        QVERIFY(m_navigator->currentPage() == page);

        m_gateway->refuseReads = false;
        button(page, "estimateRetry")->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->isRead() && !page->isLoading(), 15000);
        QVERIFY(button(page, "estimateSave")->isEnabled());
        QCOMPARE(page->materialEditors().first()->description->text(), QStringLiteral("Cavo"));
        // With the id known, the next save updates the stored request instead of inserting
        // another.
        QVERIFY(page->requestId());
    }

    // Nothing described: the transmission says so and writes nothing.
    void transmissionNeedsARow()
    {
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"));
        SiteSurveyEstimateRequestPage *page = openSheet(company, company.owner, survey);
        // A quantity alone does not make a row count; only a description does.
        page->materialEditors().first()->quantity->setText(QStringLiteral("4"));
        button(page, "estimateSubmit")->click();
        QTRY_COMPARE(snack(), QStringLiteral("Inserisci almeno un materiale o una lavorazione."));
        QCOMPARE(count(QStringLiteral("public.site_survey_estimate_requests where site_survey_id = $1::uuid"), {survey}), 0);
        QVERIFY(m_navigator->currentPage() == page);
    }

    // The transmission stores the sheet, mails it to the administration with its PDF, then marks
    // the request; a second one overwrites the same object.
    void transmission()
    {
        const TestCompany company = m_backend->createCompany();
        setEditRight(company, company.technician.user.id, true);
        // The punctuation in the company name is there to reach the file name checked below.
        const QString survey = addSurvey(company, QStringLiteral("Rossi & Figli S.r.l."), QStringLiteral("Antifurto"));
        // The page closes after each transmission, so every round opens it again. The second one
        // starts from the request the first one stored.
        for (int round = 1; round <= 2; ++round) {
            SiteSurveyEstimateRequestPage *page = openSheet(company, company.technician, survey);
            page->labourEditors().first()->description->setText(QStringLiteral("Posa cavi"));
            page->adminNotesField()->setPlainText(QStringLiteral("  Urgente  "));
            const QPointer<SiteSurveyEstimateRequestPage> watched(page);
            button(page, "estimateSubmit")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!watched, 20000);
            // A transmission that succeeds shows no message, so whatever appears here is an error
            // and is printed with the failure.
            QVERIFY2(snack().isEmpty(), qPrintable(snack()));
        }
        // This also shows that the second round updated the first one's request: two rows would
        // make the subquery fail.
        const QString requestId =
            value(QStringLiteral("select id from public.site_survey_estimate_requests where site_survey_id = $1::uuid"), {survey});
        const QString fileName = QStringLiteral("Scheda_preventivazione_Rossi_Figli_S_r_l_.pdf");
        const QString path = EstimateRequestRules::storagePath(company.id, survey, requestId, fileName);
        // The notes were typed with blanks around them and have to be stored trimmed.
        QCOMPARE(
            count(QStringLiteral("public.site_survey_estimate_requests where id = $1::uuid and status = 'submitted'"
                                 " and submitted_by = $2::uuid and submitted_at is not null and report_file_name = $3"
                                 " and report_storage_path = $4 and admin_notes = 'Urgente'"),
                  {requestId, company.technician.user.id, fileName, path}),
            1);
        // The path is made of the company, the survey, the request and the file name. All four are
        // the same in both rounds, so one object remains.
        QCOMPARE(count(QStringLiteral("storage.objects where bucket_id = 'quillane-documents' and name = $1"), {path}),
                 1);
        // Owner and administrator (no confirmed address), once per transmission, with the sheet.
        for (const TestMember *member : {&company.owner, &company.admin})
            QCOMPARE(count(QStringLiteral("local.outbox where to_email = $1 and kind = 'site_survey_estimate_request'"
                                          " and attachment_name = $2 and substring(attachment from 1 for 5) = '%PDF-'::bytea"),
                           {member->user.email, fileName}),
                     2);
        // The technician who transmits gets no copy.
        QCOMPARE(count(QStringLiteral("local.outbox where to_email = $1"), {company.technician.user.email}), 0);
        // Two recipients in two rounds give four deliveries.
        QCOMPARE(count(QStringLiteral("public.notification_deliveries where company_id = $1::uuid"
                                      " and notification_type = 'site_survey_estimate_request'"),
                       {company.id}),
                 4);
    }

    // A failed call to the function leaves a draft (the row is marked only after success) and the
    // page open with the function's message.
    void transmissionFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // An error text in the body is shown as it is. A body that is only a string gives the
        // general sentence with the status.
        QTest::newRow("error text") << 500 << QByteArray(R"({"error":"quota"})") << "Errore: quota";
        QTest::newRow("plain body") << 500 << QByteArray("\"Internal Server Error\"")
                                    << "Errore: Invio amministrazione non riuscito (500).";
    }

    void transmissionFailure()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"));
        // Only the call to the function is answered here; the request is still saved to the real
        // backend, and that is the draft counted below.
        m_gateway->sendAnswer = std::make_pair(status, body);
        SiteSurveyEstimateRequestPage *page = openSheet(company, company.owner, survey);
        page->materialEditors().first()->description->setText(QStringLiteral("Sirena"));
        button(page, "estimateSubmit")->click();
        QTRY_COMPARE_WITH_TIMEOUT(snack(), message, 20000);
        // The message can appear before the page has finished its work, so the state is checked
        // only once it is no longer busy.
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(m_navigator->currentPage() == page);
        QCOMPARE(page->status(), QStringLiteral("draft"));
        // No submission time and no stored path: the marks of a transmission must all be missing,
        // not just the status.
        QCOMPARE(count(QStringLiteral("public.site_survey_estimate_requests where site_survey_id = $1::uuid"
                                      " and status = 'draft' and submitted_at is null and report_storage_path is null"),
                       {survey}),
                 1);
        QCOMPARE(count(QStringLiteral("local.outbox where to_email = $1"), {company.owner.user.email}), 0);
    }

    // The preview hands the sheet to the print dialog under its own name and saves nothing.
    void preview()
    {
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Società Bianchi"));
        SiteSurveyEstimateRequestPage *page = openSheet(company, company.owner, survey);
        button(page, "estimatePreview")->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_printing.jobs.size(), 1, 15000);
        // The print job's name keeps the accent and the blank of the prospect's name, which the
        // stored file's name would replace with underscores.
        QCOMPARE(m_printing.jobs.first().name, QStringLiteral("Scheda_tecnica_preventivazione_Società Bianchi.pdf"));
        QVERIFY(m_printing.jobs.first().pdf.startsWith("%PDF-"));
        // Unlike the transmission, the preview works on a sheet with no described row and leaves
        // no request behind.
        QCOMPARE(count(QStringLiteral("public.site_survey_estimate_requests where site_survey_id = $1::uuid"), {survey}), 0);
    }

    // Members without the edit right, other companies and unapproved devices: refused by the
    // policies, the function and the procedure; one request per survey; owned columns kept.
    void backendRefusals()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"));
        const QString otherSurvey = addSurvey(other, QStringLiteral("Altro"));
        // The services run on the members' own clients without any page, so each refusal has to
        // come from the backend and not from a disabled button.
        SiteSurveyEstimateRequestService owner(*company.owner.client);
        const QJsonObject row{{"company_id", company.id}, {"site_survey_id", survey}, {"status", "draft"},
                              {"materials", QJsonArray()}, {"labor_items", QJsonArray()}};
        // Without an id the service inserts, and with one it updates. The id from this first
        // insertion is the target of the attempts below.
        const QString requestId = awaitTask(owner.saveRequest(company.id, std::nullopt, row));
        // The same row again: a survey has one request, so the second insertion has to fail.
        QVERIFY(failureOf(owner.saveRequest(company.id, std::nullopt, row)));
        // A survey of another company, and columns the backend owns.
        QJsonObject foreign = row;
        // The company is the caller's own and only the survey belongs to another, so checking the
        // company column alone would not be enough.
        foreign.insert("site_survey_id", otherSurvey);
        QVERIFY(failureOf(owner.saveRequest(company.id, std::nullopt, foreign)));
        // This update succeeds but leaves the survey as it was. Some owned columns are kept
        // silently while others are refused, so the stored value has to be read back.
        awaitTask(owner.saveRequest(company.id, requestId, QJsonObject{{"site_survey_id", otherSurvey}}));
        QCOMPARE(value(QStringLiteral("select site_survey_id from public.site_survey_estimate_requests where id = $1::uuid"),
                       {requestId}),
                 survey);
        // A path in another company's folder is refused with an error and not silently dropped.
        QVERIFY(failureOf(owner.saveRequest(company.id, requestId, QJsonObject{{"report_storage_path", other.id + "/x.pdf"}})));
        awaitTask(owner.saveRequest(company.id, requestId, QJsonObject{{"created_by", company.admin.user.id},
                                                                      {"submitted_by", company.admin.user.id}}));
        QCOMPARE(value(QStringLiteral("select created_by from public.site_survey_estimate_requests where id = $1::uuid"),
                       {requestId}),
                 company.owner.user.id);
        // An empty string here stands for NULL: the value sent for the submitter was not stored.
        QCOMPARE(value(QStringLiteral("select submitted_by from public.site_survey_estimate_requests where id = $1::uuid"),
                       {requestId}),
                 QString());
        QVERIFY(failureOf(owner.saveRequest(company.id, requestId, QJsonObject{{"status", "archived"}})));
        QJsonArray huge;
        // 70000 characters in one description are beyond what the backend accepts for the list.
        huge.append(QJsonObject{{"description", QString(70000, u'x')}});
        QVERIFY(failureOf(owner.saveRequest(company.id, requestId, QJsonObject{{"materials", huge}})));

        // The function checks its file and PDF.
        QCOMPARE(failureOf(owner.sendSheet(requestId, QStringLiteral("../x.pdf"), kEstimatePdf)).value_or(QString()),
                 QStringLiteral("Nome del file non valido."));
        // The name is acceptable this time, so the complaint has to be about the content, which
        // does not begin like a PDF.
        QCOMPARE(failureOf(owner.sendSheet(requestId, QStringLiteral("a.pdf"), "<html>")).value_or(QString()),
                 QStringLiteral("Scheda non valida."));

        setEditRight(company, company.technician.user.id, false);
        SiteSurveyEstimateRequestService viewer(*company.technician.client);
        // The viewer can read the request, so the failures that follow come from the missing right
        // to edit and not from an invisible row.
        QVERIFY(awaitTask(viewer.getRequest(company.id, survey)));
        QVERIFY(failureOf(viewer.saveRequest(company.id, requestId, QJsonObject{{"admin_notes", "mia"}})));
        QVERIFY(failureOf(viewer.markSubmitted(company.id, requestId, QStringLiteral("a.pdf"), QString())));
        QVERIFY(failureOf(viewer.sendSheet(requestId, QStringLiteral("a.pdf"), kEstimatePdf)));
        QVERIFY(failureOf(viewer.convertSurvey(survey)));
        // The sheet there is replaced only by whoever edits the survey.
        const QString sheetPath =
            EstimateRequestRules::storagePath(company.id, survey, requestId, QStringLiteral("a.pdf"));
        // The owner stores a sheet first, so the viewer's attempt is an overwrite of an existing
        // object and not a new upload.
        awaitTask(owner.uploadSheet(sheetPath, kEstimatePdf));
        QVERIFY(failureOf(viewer.uploadSheet(sheetPath, "%PDF-other")));

        SiteSurveyEstimateRequestService outsider(*other.owner.client);
        // For a member of another company a hidden row reads as no row, so reading returns nothing
        // instead of failing. The writes below do fail.
        QVERIFY(!awaitTask(outsider.getRequest(company.id, survey)));
        QVERIFY(awaitTask(outsider.getStatuses(company.id)).isEmpty());
        QVERIFY(failureOf(outsider.saveRequest(company.id, requestId, QJsonObject{{"admin_notes", "mia"}})));
        QVERIFY(failureOf(outsider.sendSheet(requestId, QStringLiteral("a.pdf"), kEstimatePdf)));
        QVERIFY(failureOf(outsider.convertSurvey(survey)));
        QVERIFY(failureOf(outsider.uploadSheet(
            EstimateRequestRules::storagePath(company.id, survey, requestId, QStringLiteral("a.pdf")), kEstimatePdf)));

        // This company's owner has no approved device; the role alone must not be enough to write
        // or convert.
        const TestCompany unapproved = m_backend->createCompany(QString(), TestDevice::None);
        const QString hidden = addSurvey(unapproved, QStringLiteral("Nascosto"));
        SiteSurveyEstimateRequestService deviceless(*unapproved.owner.client);
        QVERIFY(failureOf(deviceless.saveRequest(unapproved.id, std::nullopt,
                                                 QJsonObject{{"company_id", unapproved.id}, {"site_survey_id", hidden}})));
        QVERIFY(failureOf(deviceless.convertSurvey(hidden)));

        // Refused attempts must leave no trace. A stored "mia" in the notes or a changed status
        // would make this count zero.
        QCOMPARE(count(QStringLiteral("public.site_survey_estimate_requests where company_id = $1::uuid"
                                      " and admin_notes is null and status = 'draft'"),
                       {company.id}),
                 1);
        // Neither the survey converted by the wrong callers nor the one without an approved device
        // may point to a work order.
        QCOMPARE(count(QStringLiteral("public.site_surveys where id in ($1::uuid, $2::uuid) and converted_work_order_id is null"),
                       {survey, hidden}),
                 2);
        QCOMPARE(count(QStringLiteral("local.outbox where to_email = $1"), {company.owner.user.email}), 0);
    }

    // One customer and one work order however often and however many at once convert; the
    // survey's documents get the customer; a survey that names a customer keeps it.
    void conversion()
    {
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"), QStringLiteral("Antifurto villa\nPiano terra"));
        const QString document = insertedId(
            QStringLiteral("insert into public.documents (company_id, title, category, file_name, storage_path, site_survey_id)"
                           " values ($1::uuid, 'Foto', 'sopralluogo', 'a.jpg', $1 || '/site_surveys/' || $2 || '/a.jpg', $2::uuid)"
                           " returning id::text as id"),
            {company.id, survey});
        SiteSurveyEstimateRequestService owner(*company.owner.client);
        SiteSurveyEstimateRequestService admin(*company.admin.client);
        // The calls are started one after the other and awaited only afterwards, so both
        // conversions are under way together.
        auto first = owner.convertSurvey(survey);
        auto second = admin.convertSurvey(survey);
        const std::optional<QString> a = awaitTask(std::move(first));
        const std::optional<QString> b = awaitTask(std::move(second));
        QVERIFY(a && !a->isEmpty());
        // Whichever call comes second has to return the work order the other one made, and so does
        // a third call later.
        QCOMPARE(b, a);
        QCOMPARE(awaitTask(owner.convertSurvey(survey)), a);
        const QString customer = value(QStringLiteral("select customer_id from public.site_surveys where id = $1::uuid"), {survey});
        QCOMPARE(count(QStringLiteral("public.customers where company_id = $1::uuid"), {company.id}), 1);
        QCOMPARE(count(QStringLiteral("public.customers where id = $1::uuid and customer_type = 'company'"
                                      " and company_name = 'Rossi Srl' and email = 'anna@example.com' and city = 'Milano'"),
                       {customer}),
                 1);
        // The title is the first line of the request, so "Piano terra" is left out. Either caller
        // may have won the race, so both are accepted as creator.
        QCOMPARE(count(QStringLiteral("public.work_orders where id = $1::uuid and customer_id = $2::uuid"
                                      " and title = 'Antifurto villa' and created_by in ($3::uuid, $4::uuid)"),
                       {*a, customer, company.owner.user.id, company.admin.user.id}),
                 1);
        QCOMPARE(count(QStringLiteral("public.site_surveys where id = $1::uuid and status = 'converted'"
                                      " and converted_work_order_id = $2::uuid"),
                       {survey, *a}),
                 1);
        // The document was stored before a customer existed, and the conversion has to fill it in.
        QCOMPARE(count(QStringLiteral("public.documents where id = $1::uuid and customer_id = $2::uuid"), {document, customer}), 1);

        const QString existing = insertedId(QStringLiteral("insert into public.customers (company_id, customer_type,"
                                                           " first_name) values ($1::uuid, 'private', 'Ugo')"
                                                           " returning id::text as id"),
                                            {company.id});
        // This survey names a customer but has no company name and no request text.
        const QString linked = addSurvey(company, QString(), QString(), existing);
        const std::optional<QString> made = awaitTask(owner.convertSurvey(linked));
        // One customer from the first conversion and one inserted just above: converting the
        // linked survey must not add a third.
        QCOMPARE(count(QStringLiteral("public.customers where company_id = $1::uuid"), {company.id}), 2);
        // Without a request text the work order gets a general title.
        QCOMPARE(count(QStringLiteral("public.work_orders where id = $1::uuid and customer_id = $2::uuid"
                                      " and title = 'Commessa da sopralluogo'"),
                       {made.value_or(QString()), existing}),
                 1);
    }

    // The row's follow-ups: the estimate button by the request's state, the map by address or
    // city, the conversion asked, run once, and followed by the new work order.
    void surveyRowFollowUps()
    {
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"), QStringLiteral("Villa"));
        m_backend->sql(QStringLiteral("insert into public.site_survey_estimate_requests (company_id, site_survey_id, status)"
                                      " values ($1::uuid, $2::uuid, 'draft')"),
                       {company.id, survey});
        // Only the address is left, so the map button below has to be offered without a city.
        m_backend->sql(QStringLiteral("update public.site_surveys set city = null, address = 'Via Po 1' where id = $1::uuid"),
                       {survey});
        SiteSurveysPage *page = openList(company, company.owner);
        QCOMPARE(page->estimateStatuses().value(survey), QStringLiteral("draft"));
        QCOMPARE(rowButton(page, QStringLiteral("siteSurveyEstimate"))->toolTip(),
                 QStringLiteral("Scheda preventivo salvata - non inviata"));
        QVERIFY(rowButton(page, QStringLiteral("siteSurveyMaps")));

        // The conversion starts by asking; nothing is written until the dialog is confirmed.
        rowButton(page, QStringLiteral("siteSurveyConvert"))->click();
        QDialog *dialog = waitForModal();
        QVERIFY(dialog->findChildren<QLabel *>().size() > 0);
        bool named = false;
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            named = named || label->text().contains(QStringLiteral("Confermi il passaggio di \"Rossi Srl\" al flusso cliente?"));
        QVERIFY(named);
        // The survey counts as converting while the question is still open, which is what makes a
        // second press harmless.
        QVERIFY(page->isConverting(survey));
        // A second press meanwhile asks nothing more.
        awaitTask(page->convertSurvey(page->rows().first()));
        // The new work order opens by itself once the conversion has answered, so the navigator's
        // current page is polled.
        dialogButton(dialog, QStringLiteral("Crea cliente e commessa"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<WorkOrderDetailPage *>(m_navigator->currentPage()), 20000);
        QCOMPARE(snack(), QStringLiteral("Cliente e commessa creati correttamente."));
        // Two presses, one work order.
        QCOMPARE(count(QStringLiteral("public.work_orders where company_id = $1::uuid"), {company.id}), 1);
        m_navigator->pop();
        // Back on the list, the row changes its offer only after a reload, so both the conversion
        // and the load must be over.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isConverting(survey) && !page->isLoading(), 15000);
        // A converted survey offers its work order and no longer the conversion.
        QVERIFY(rowButton(page, QStringLiteral("siteSurveyOpenWorkOrder")));
        QVERIFY(!shownButton(page, QStringLiteral("siteSurveyConvert")));
    }

    // A card bound to another survey keeps its buttons: they show that survey's state and act on it.
    void cardMovedToAnotherSurvey()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customer = insertedId(
            QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                           " values ($1::uuid, 'company', 'Rossi Srl') returning id::text as id"),
            {company.id});
        // Rossi: a place, a saved sheet, a customer. Bianchi, the newer (the first card): none of them.
        // Each search shows one survey, the one before hidden: the first card takes the other.
        const QString rossi = addSurvey(company, QStringLiteral("Rossi Srl"), QString(), customer);
        m_backend->sql(QStringLiteral("insert into public.site_survey_estimate_requests (company_id, site_survey_id, status)"
                                      " values ($1::uuid, $2::uuid, 'draft')"),
                       {company.id, rossi});
        const QString bianchi = addSurvey(company, QStringLiteral("Bianchi Srl"));
        // Without city and address the map button must disappear, even on a card that showed it a
        // moment ago.
        m_backend->sql(QStringLiteral("update public.site_surveys set city = null, address = null where id = $1::uuid"),
                       {bianchi});
        SiteSurveysPage *page = openList(company, company.owner);
        // Shared with the opener below, which the page keeps, so the list lives as long as either
        // of them needs it.
        auto edited = std::make_shared<QStringList>();
        // Takes the place of the edit dialog: it notes the survey the click was meant for and
        // returns at once without opening anything.
        page->setDialogOpener([edited](Company, std::optional<SiteSurvey> row, QWidget *) -> QCoro::Task<bool> {
            edited->append(row ? row->id() : QString());
            co_return false;
        });
        page->toggleSearch();
        // Null unless exactly one card is visible, so the wait below also covers the time in which
        // the search is still being applied.
        const auto onlyCard = [page]() -> ListCard * {
            const QList<ListCard *> cards = page->list()->visibleCards();
            return cards.size() == 1 ? cards.first() : nullptr;
        };
        // Going there and back shows that the buttons both appear and disappear when the card is
        // bound again. The survey that already has a customer does not offer the conversion.
        const struct
        {
            const char *search;
            QString id;
            bool maps;
            bool convert;
            QString sheet;
        } shown[] = {{"bianchi", bianchi, false, true, QStringLiteral("Prepara scheda preventivo")},
                     {"rossi", rossi, true, false, QStringLiteral("Scheda preventivo salvata - non inviata")},
                     {"bianchi", bianchi, false, true, QStringLiteral("Prepara scheda preventivo")}};
        QPointer<ListCard> card;
        QPointer<QToolButton> edit;
        for (const auto &step : shown) {
            page->searchField()->setText(QLatin1String(step.search));
            // The card's row is an index into the page's rows. Comparing the id waits until the
            // card is really bound to the survey searched for.
            QTRY_VERIFY(onlyCard() && page->rows().at(onlyCard()->row()).id() == step.id);
            // The first step only remembers the card and its edit button; the later ones have to
            // find the same objects. A deleted one would leave a null pointer and fail the
            // comparison.
            if (!card) {
                card = onlyCard();
                edit = shownButton(card, QStringLiteral("siteSurveyEdit"));
                QVERIFY(edit);
            }
            // The same card and the same buttons, told the survey it shows now.
            QCOMPARE(onlyCard(), card.data());
            QCOMPARE(shownButton(card, QStringLiteral("siteSurveyEdit")), edit.data());
            QCOMPARE(bool(shownButton(card, QStringLiteral("siteSurveyMaps"))), step.maps);
            QCOMPARE(bool(shownButton(card, QStringLiteral("siteSurveyConvert"))), step.convert);
            QCOMPARE(shownButton(card, QStringLiteral("siteSurveyEstimate"))->toolTip(), step.sheet);
            // This is the button found in the first step, so a handler still tied to the survey of
            // that time would report the wrong id in the second.
            edit->click();
            QTRY_VERIFY(!edited->isEmpty());
            // Taking the entry out empties the list again, so the next step waits for its own
            // click and does not see this one.
            QCOMPARE(edited->takeLast(), step.id);
        }
    }

    // An earlier load answered late does not replace what a later one showed.
    void onlyTheLatestLoadLands()
    {
        const TestCompany company = m_backend->createCompany();
        addSurvey(company, QStringLiteral("Rossi Srl"));
        SiteSurveysPage *page = openList(company, company.owner);
        // Only the next read of surveys is held back. The earlier load uses it up, and the later
        // one is answered at once.
        m_gateway->slowSurveyReads = 1;
        const int answered = m_gateway->surveyAnswers;
        // Started but not awaited, so that a second load can overtake it.
        auto stale = page->load();
        // Its answer (one survey) is made before the second survey exists, then held back.
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->surveyAnswers > answered, 10000);
        addSurvey(company, QStringLiteral("Bianchi Srl"));
        // Gives the second survey a request, so the statuses differ between the two loads as well:
        // none in the earlier one, one in the later.
        m_backend->sql(QStringLiteral("insert into public.site_survey_estimate_requests (company_id, site_survey_id)"
                                      " select company_id, id from public.site_surveys where company_name = 'Bianchi Srl'"
                                      " and company_id = $1::uuid"),
                       {company.id});
        awaitTask(page->load());
        QCOMPARE(page->rows().size(), 2);
        // Waits for the delayed answer to arrive. Without this the checks below would run before
        // it could do any harm.
        awaitTask(std::move(stale));
        QCOMPARE(page->rows().size(), 2);
        // The statuses must also be those of the later load and not only the rows.
        QCOMPARE(page->estimateStatuses().size(), 1);
    }

    // The answers the page does not trust: a list fails, a null id succeeds with no page.
    void conversionAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("message");
        // A null id is a success without a work order: the usual message is shown, but there is no
        // page to open.
        QTest::newRow("null id") << QByteArray(R"({"work_order_id":null})")
                                 << "Cliente e commessa creati correttamente.";
        QTest::newRow("list") << QByteArray(R"([{"work_order_id":"x"}])")
                              << "Impossibile creare cliente e commessa: Risposta della conversione non valida.";
    }

    void conversionAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, message);
        const TestCompany company = m_backend->createCompany();
        const QString survey = addSurvey(company, QStringLiteral("Rossi Srl"));
        // The procedure is not run at all; the page gets this answer with status 200, so only its
        // own reading of the body is tested.
        m_gateway->convertAnswer = answer;
        // Neither address nor city: nothing to look up on a map.
        m_backend->sql(QStringLiteral("update public.site_surveys set city = ' ', address = null where id = $1::uuid"), {survey});
        SiteSurveysPage *page = openList(company, company.owner);
        // The city is a single blank, which has to count as no city.
        QVERIFY(!shownButton(page, QStringLiteral("siteSurveyMaps")));
        // No request is stored for this survey, so the button offers to prepare a sheet.
        QCOMPARE(rowButton(page, QStringLiteral("siteSurveyEstimate"))->toolTip(), QStringLiteral("Prepara scheda preventivo"));
        rowButton(page, QStringLiteral("siteSurveyConvert"))->click();
        dialogButton(waitForModal(), QStringLiteral("Crea cliente e commessa"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(snack(), message, 15000);
        // The row has to be released after the refused answer as well as after the accepted one,
        // or the survey could not be converted again.
        QTRY_VERIFY(!page->isConverting(survey));
        // In both cases the list stays in front, since neither answer names a work order that
        // could be opened.
        QCOMPARE(m_navigator->currentPage(), page);
    }
};

MORVANE_TEST_MAIN(SiteSurveyEstimateTest)
#include "site_survey_estimate_test.moc"
