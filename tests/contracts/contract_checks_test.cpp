/*
 * Drives contract checks end to end against a local backend. A test builds its company, customer
 * and system by SQL, signs in as a member, works through the service, the page or the dialog, and
 * then judges the outcome mostly from the rows, stored objects and outgoing mail that SQL reads
 * back. The app's shared client is set up once with the gateway's address, so its requests can be
 * counted, held, refused or answered there, while SQL goes straight through TestBackend. The setup
 * must run first, and the cleanup after each test function or data row puts back the gateway and
 * the preferences, because both are shared by the whole run.
 */
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "models/customers/customer.h"
#include "pages/contracts/contract_check_dialog.h"
#include "pages/contracts/contract_checks_page.h"
#include "platform/platform.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/company/audit_service.h"
#include "services/contracts/contract_check_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/floating_action_button.h"
#include "widgets/interventions/signature_pad.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Small on purpose: reportMailing compares the mailed attachment with it byte for byte. It begins
// with the PDF header, which sets it apart from the "not a pdf" body that the backend refuses.
const QByteArray kPdf = QByteArrayLiteral("%PDF-1.4\n% test report\n%%EOF\n");

// Passes everything on; can answer the report's function itself, refuse the next uploads, and
// counts object removals.
class ChecksGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // How many of the coming uploads are answered with 500. It counts itself down to 0, and after
    // that uploads pass again.
    int refuseUploads = 0;
    // Runs on across tests and is not reset by cleanup, so a test sets it to 0 just before the
    // step it measures.
    int removals = 0;

    // The report's function answers this itself.
    void answerFunction(int status, const QByteArray &body)
    {
        // The first byte decides the content type: "{...}" goes out as JSON, and "Internal Server
        // Error" as plain text, so the client also meets an error body it cannot parse.
        functionAnswer = Answer{status, body.startsWith('{') ? "application/json" : "text/plain", body, {}};
    }
    // From here on a send reaches the backend's own function again.
    void clearFunction() { functionAnswer.reset(); }

protected:
    // Counts requests, not objects: one DELETE that named several objects would still add one.
    void observe(const QByteArray &method, const QByteArray &target, const QByteArray &) override
    {
        // The prefix covers every bucket and path below the object address, whatever the check's
        // company or customer.
        if (method == "DELETE" && target.startsWith("/storage/v1/object"))
            ++removals;
    }

    // An answer returned here takes the place of the backend's; an empty one lets the request
    // travel on.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // The answer is handed out as a copy and stays set, so repeated sends get the same one
        // until clearFunction.
        if (method == "POST" && target.startsWith("/functions/v1/send-contract-check-report") && functionAnswer)
            return functionAnswer;
        // The prefix is the same as for removals, so the method has to tell the two apart: a POST
        // here is an upload.
        if (method == "POST" && target.startsWith("/storage/v1/object") && refuseUploads > 0) {
            // Counted down before answering, so a value of 1 refuses the first upload and lets the
            // retry through, which is what newCheckRetry needs.
            --refuseUploads;
            return Answer{500, "application/json", "{\"message\":\"Archivio non disponibile\"}", {}};
        }
        return std::nullopt;
    }

private:
    // Empty means that the report's function is not intercepted. It is an optional because any
    // status and any body, even an empty one, is a possible answer.
    std::optional<Answer> functionAnswer;
};

// What a test needs to know of one company. The customer row is read once when the fixture is
// made, so later changes made by SQL do not show in it.
struct ContractFixture
{
    TestCompany company;
    QString customerId;
    QString systemId;
    // The full table row, in the shape Customer::fromMap and the page's section request take.
    QJsonObject customerRow;
};

// Waits for the task and turns a failure into its text. An empty result means that the task
// succeeded, so callers can ask for any refusal with !isEmpty() or compare with one exact message.
QString thrownTextOf(auto task)
{
    try {
        // Moved because a coroutine task has a single owner and cannot be copied.
        awaitTask(std::move(task));
    } catch (const std::exception &error) {
        // The message as thrown, without the prefix an exception's text form adds.
        const QString text = QString::fromUtf8(error.what());
        // An exception without a text must not look like success, so it gets a word of its own.
        return text.isEmpty() ? QStringLiteral("refused") : text;
    }
    // Reached when nothing was thrown.
    return {};
}

// One item without a note and one with a note, so that both forms are stored. cloudRoute reads the
// second one's note back at index 1, so the order matters.
QList<ContractCheckItem> someItems()
{
    return {ContractCheckItem(QStringLiteral("Centrale"), QStringLiteral("ok"), std::nullopt),
            ContractCheckItem(QStringLiteral("Batterie"), QStringLiteral("attention"), QStringLiteral("Da cambiare"))};
}

} // namespace

// Contract checks against the local backend: the rules that hold whatever the pages hide, the
// service's cloud and company-server routes, the report's mailing, and the page and the dialog
// as widgets on the offscreen platform.
class ContractChecksTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the window goes before the clock its message host
    // uses, and the gateway before the backend it forwards to.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<ChecksGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    // Handed to Platform by address in initTestCase, so it must outlive its use there;
    // cleanupTestCase takes the pointer back.
    FakePreferences m_preferences;
    std::unique_ptr<QWidget> m_window;
    // Belongs to m_window through its layout. This pointer and m_messages are good only between
    // openWindow and the cleanup that resets the window.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Parameters travel as text, so the queries cast them where another type is needed, as in
    // $1::uuid or $3::boolean.
    QList<QJsonObject> sql(const QString &query, const QStringList &params = {})
    {
        return m_backend->sql(query, params);
    }

    // Returns the first row as JSON with the column names as keys, or an empty object when nothing
    // matches. Only the first row is read, so a query that could match several needs its own
    // order.
    QJsonObject row(const QString &query, const QStringList &params)
    {
        // The query becomes a subquery and its row one JSON text, so nested values such as
        // check_items and real nulls survive. For that reason the query must not end with a
        // semicolon.
        const QList<QJsonObject> rows = sql(QStringLiteral("select row_to_json(t)::text as row from (") + query
                                                + QStringLiteral(") t"),
                                            params);
        // A null column reads as JSON null but a missing one as undefined, so isNull() on a value
        // also proves that the column was there.
        return rows.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(rows.first().value("row").toString().toUtf8()).object();
    }

    // Takes all that follows "from", the where clause included. count(*) gives one row even when
    // nothing matches, so first() has a row to read.
    int count(const QString &fromWhere, const QStringList &params)
    {
        return sql(QStringLiteral("select count(*)::int as n from ") + fromWhere, params).first().value("n").toInt();
    }

    // An empty or null email is stored as null through nullif, which makes a customer who cannot
    // be mailed. The contract type "Gold" is what cloudRoute later expects in the check's
    // snapshot.
    QString addCustomer(const QString &companyId, const QString &name, const QString &email)
    {
        return sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name, email,"
                                  " has_assistance_contract, assistance_contract_type) values ($1::uuid, 'company', $2,"
                                  " nullif($3, ''), true, 'Gold') returning id::text as id"),
                   {companyId, name, email})
            .first()
            .value("id")
            .toString();
    }

    // The caller pairs company and customer itself, which lets backendRules give a system to a
    // second customer of the same company.
    QString addSystem(const QString &companyId, const QString &customerId, const QString &name)
    {
        return sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                  " values ($1::uuid, $2::uuid, 'intrusion', $3) returning id::text as id"),
                   {companyId, customerId, name})
            .first()
            .value("id")
            .toString();
    }

    // The default argument is evaluated at each call, so each fixture gets its own address. Tests
    // share one database and count outgoing mail by address, so a reused one would mix their
    // results.
    ContractFixture make(const QString &customerEmail = TestBackend::uniqueEmail(QStringLiteral("cliente")))
    {
        // The remaining members start empty and are filled in order of need: the system needs the
        // customer's id, and the row is read after its insert so that it holds the database's
        // defaults too.
        ContractFixture f{m_backend->createCompany(), {}, {}, {}};
        f.customerId = addCustomer(f.company.id, TestBackend::uniqueName(QStringLiteral("Rossi")), customerEmail);
        f.systemId = addSystem(f.company.id, f.customerId, QStringLiteral("Antifurto"));
        f.customerRow = row(QStringLiteral("select * from public.customers where id = $1::uuid"), {f.customerId});
        // The technician edits interventions and holds no documents rights.
        setRights(f.company, true);
        return f;
    }

    // Touches the technician alone; the owner and the admin keep what their roles give them. Tests
    // call it again during a session to take the edit right away or give it back.
    void setRights(const TestCompany &company, bool editInterventions)
    {
        // The first call inserts the member's row and later ones land in the conflict branch,
        // where "excluded" holds the values just offered. Without that branch a second call would
        // fail on the duplicate key.
        sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_view_customers,"
                           " can_view_interventions, can_edit_interventions, can_view_documents, can_edit_documents)"
                           " values ($1::uuid, $2::uuid, true, true, $3::boolean, false, false)"
                           " on conflict (company_id, user_id) do update set can_view_customers = true,"
                           " can_view_interventions = true, can_edit_interventions = excluded.can_edit_interventions,"
                           " can_view_documents = false, can_edit_documents = false"),
            {company.id, company.technician.user.id, editInterventions ? "true" : "false"});
    }

    // Changes the session of the one shared client. A service or a client reference taken earlier
    // therefore acts as the new member from here on, which backendRules relies on.
    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    // Metadata of the latest event of this type in the company. Without such an event the object
    // is empty, and a number read from it is 0.
    QJsonObject auditMetadata(const QString &companyId, const QString &eventType)
    {
        return row(QStringLiteral("select metadata from public.audit_events where company_id = $1::uuid and event_type = $2"
                                  " order by created_at desc limit 1"),
                   {companyId, eventType})
            .value("metadata")
            .toObject();
    }

    QString draft(const ContractFixture &f, std::optional<QString> systemId = std::nullopt)
    {
        return draft(f.company.id, f.customerRow, std::move(systemId));
    }

    // Creates the check through the service as the signed-in member, so the backend's rules apply
    // to it, unlike a row inserted by SQL. Returns the new check's id.
    QString draft(const QString &companyId, const QJsonObject &customerRow, std::optional<QString> systemId = std::nullopt)
    {
        // The service works with this audit object. Both are locals, which is enough because
        // awaitTask returns only once the task has ended.
        AuditService audit(BackendClient::instance());
        ContractCheckService service(BackendClient::instance(), audit);
        // The date is fixed and matches the 20260305 in the report names. A QDateTime built
        // without a zone is local time.
        return awaitTask(service.createDraft(companyId, Customer::fromMap(customerRow), std::move(systemId),
                                             QDateTime(QDate(2026, 3, 5), QTime(10, 0)), std::nullopt, someItems(),
                                             QStringLiteral("Pulizia"), {}, {}, {}, QStringLiteral("Mario")));
    }

    void archive(const ContractFixture &f, const QString &checkId, BackendClient &client = BackendClient::instance())
    {
        archive(f.company.id, f.customerId, checkId, client);
    }

    // Signs and archives with the same file name and signature on each call, so calling it twice
    // for one check repeats the same archiving. A failure leaves as an exception.
    void archive(const QString &companyId, const QString &customerId, const QString &checkId, BackendClient &client)
    {
        AuditService audit(client);
        ContractCheckService service(client, audit);
        // The signer is padded with blanks on purpose: the tests expect "Luigi Rossi" in the
        // stored row.
        awaitTask(service.completeAndArchive(checkId, companyId, customerId, QStringLiteral("Controllo_Rossi_20260305.pdf"),
                                             kPdf, QStringLiteral("c2lnbmF0dXJl"), QStringLiteral(" Luigi Rossi ")));
    }

    // Builds a fresh window for one test. The pointers to the navigator and the message host are
    // replaced together with it.
    void openWindow()
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        // Takes the fake clock, so a message does not vanish by itself between the action and the
        // comparison.
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 900);
        // Shown because isVisible() is false for a child of a hidden window, and the tests ask it
        // of dialogs and buttons.
        m_window->show();
    }

    // The customer's tab as the detail page opens it.
    ContractChecksPage *openPage(const ContractFixture &f, const TestMember &member)
    {
        // Signed in before the page is created, since the page loads its checks as this member.
        signIn(member);
        openWindow();
        SectionRequest request;
        request.customerId = f.customerId;
        request.customerRow = f.customerRow;
        request.embedded = true;
        // Created through the registry under its section name rather than with its constructor, so
        // the registration is exercised as well. The member's role travels inside the Company.
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("contract_checks"),
                                                           Company(f.company.id, f.company.name, member.role), request);
        // Gives null both when the registry made nothing and when it made another kind of page;
        // callers verify the pointer before using it.
        auto *page = qobject_cast<ContractChecksPage *>(made);
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // QTRY_VERIFY leaves a failing function with a bare return, which does not compile in one
        // that returns a pointer, hence the lambda. On a timeout the test is marked failed, but
        // the page is still returned and the caller runs on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 30000); }();
        return page;
    }

    // Without a check the dialog starts a new one; with a check it edits that one. The fixture's
    // system is the only one it can offer.
    ContractCheckDialog *openDialog(const ContractFixture &f, const TestMember &member,
                                    std::optional<ContractCheck> check)
    {
        signIn(member);
        openWindow();
        QList<SecuritySystem> systems;
        systems.append(SecuritySystem::fromMap(row(QStringLiteral("select * from public.systems where id = $1::uuid"),
                                                   {f.systemId})));
        auto *dialog = new ContractCheckDialog(Company(f.company.id, f.company.name, member.role),
                                               Customer::fromMap(f.customerRow), systems, QStringLiteral("Mario Bianchi"),
                                               std::move(check), m_window.get());
        // The dialog deletes itself when a successful save closes it, so a test that looks at it
        // after such a save holds it in a QPointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Shown rather than executed: exec() would block in its own event loop and the test could
        // not fill in the fields.
        dialog->show();
        return dialog;
    }

    // Draws one stroke from (20, 30) to (120, 90), enough for the dialog to count the pad as
    // signed.
    static void sign(SignaturePad *pad)
    {
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 30));
        // Built by hand so that the left button is named as held during the move. The button
        // argument itself is NoButton, as Qt expects for a move event.
        QMouseEvent move(QEvent::MouseMove, QPointF(120, 90), pad->mapToGlobal(QPointF(120, 90)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pad, &move);
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(120, 90));
    }

    // Counts add up within a test: in reportMailing the owner has 1 internal report after the
    // first mailing and 2 after the second.
    int outbox(const QString &to, const QString &kind)
    {
        return count(QStringLiteral("local.outbox where to_email = $1 and kind = $2"), {to, kind});
    }

private slots:
    // The order is fixed: the gateway needs the backend's address, and the client needs the
    // gateway's. When this fails, Qt Test skips the test functions.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<ChecksGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            // The client gets the gateway's address, not the backend's; otherwise nothing could be
            // intercepted, held or counted.
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            // An exception leaving a slot would end the program without a readable result, so its
            // text becomes the failure.
            QFAIL(error.what());
        }
        Platform::setPreferences(&m_preferences);
    }

    // The preferences are a member of this object, so Platform must not keep the pointer once the
    // object is gone.
    void cleanupTestCase() { Platform::setPreferences(nullptr); }

    // Qt Test runs this after a failed or stopped test as well, so it assumes nothing about how
    // far the test came: the window may be unset and requests may still be held.
    void cleanup()
    {
        // A dialog may still be open, and a modal one would block input to the next test's window.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
        m_window.reset();
        m_gateway->clearFunction();
        m_gateway->refuseUploads = 0;
        // Lets requests go that a test stopped halfway left waiting.
        m_gateway->release();
        // The company-server test sets these three keys. Left in place, they would send later
        // tests down that route too.
        for (const char *key : {"morvane_backend_mode", "morvane_backend_url", "morvane_backend_public_key"})
            m_preferences.remove(QLatin1String(key));
    }

    // What the page hides the backend refuses: another company's customer or system, a system of
    // another customer, the mailing's status and times, a member without the edit right (policies,
    // procedures, function), a session on a device the company did not approve.
    void backendRules()
    {
        // Sets up three kinds of stranger: another company, another customer of the same company,
        // and that customer's system. The technician belongs to the first company.
        const ContractFixture f = make();
        const ContractFixture other = make();
        const QString otherCustomer = addCustomer(f.company.id, QStringLiteral("Verdi"), {});
        const QString otherSystem = addSystem(f.company.id, otherCustomer, QStringLiteral("Video"));
        signIn(f.company.technician);
        BackendClient &client = BackendClient::instance();
        // Starts from a row that is accepted as it is and lays the changes over it key by key:
        // {"status": "sent"} adds a column, while {"customer_id": ...} replaces one. It names the
        // owner as creator and technician on purpose.
        const auto insert = [&](QJsonObject change) {
            QJsonObject values{{"company_id", f.company.id}, {"customer_id", f.customerId}, {"system_id", f.systemId},
                               {"performed_at", "2026-03-05T10:00:00Z"}, {"created_by", f.company.owner.user.id},
                               {"technician_user_id", f.company.owner.user.id}, {"customer_name_snapshot", "Rossi"},
                               {"check_items", QJsonArray{QJsonObject{{"label", "Centrale"}}}}};
            for (auto it = change.begin(); it != change.end(); ++it)
                values.insert(it.key(), it.value());
            return client.from("contract_checks").insert(values).select("*").single();
        };
        // The unchanged row has to be accepted first, or the refusals below would prove nothing
        // about the one value each of them changes.
        const QJsonObject made = awaitTask(insert({}));
        const QString id = made.value("id").toString();
        // The row named the owner, yet the technician's id is stored: the backend puts the
        // signed-in member in place of what the caller claims.
        QCOMPARE(made.value("created_by").toString(), f.company.technician.user.id);
        QCOMPARE(made.value("technician_user_id").toString(), f.company.technician.user.id);

        // One label of 70,000 characters makes check_items alone longer than that.
        QString bigItems(70000, u'x');
        // Each entry differs from the accepted row in one respect. The first also clears the
        // system, because the fixture's system belongs to another customer and would be reason
        // enough to refuse.
        const QList<std::pair<const char *, QJsonObject>> refusedInserts = {
            {"other company's customer", {{"customer_id", other.customerId}, {"system_id", QJsonValue()}}},
            {"other company's system", {{"system_id", other.systemId}}},
            {"another customer's system", {{"system_id", otherSystem}}},
            {"sent", {{"status", "sent"}}},
            {"customer mail time", {{"customer_email_sent_at", "2026-03-05T10:00:00Z"}}},
            {"items too large", {{"check_items", QJsonArray{QJsonObject{{"label", bigItems}}}}}},
            {"other company", {{"company_id", other.company.id}}},
        };
        // The name goes into the failure message, so a change that slipped through can be told
        // from the others.
        for (const auto &[name, change] : refusedInserts)
            QVERIFY2(!thrownTextOf(insert(change)).isEmpty(), name);

        // Asks for the changed row back as a single one, so the caller gets either the row as
        // stored or an exception.
        const auto update = [&](QJsonObject change) {
            return client.from("contract_checks").update(change).eq("id", id).select("*").single();
        };
        // Sent one at a time, so that one refused column cannot hide another that would pass.
        for (const QJsonObject &change :
             {QJsonObject{{"status", "sent"}}, QJsonObject{{"internal_email_sent_at", "2026-03-05T10:00:00Z"}},
              QJsonObject{{"system_id", other.systemId}}})
            QVERIFY(!thrownTextOf(update(change)).isEmpty());
        // What creation fixed stays.
        const QJsonObject kept = awaitTask(update({{"customer_id", otherCustomer},
                                                   {"customer_name_snapshot", "Altro"},
                                                   {"technician_user_id", f.company.admin.user.id},
                                                   {"status", "completed"}, {"signed_by_name", "Mario Rossi"},
                                                   {"signature_base64", "AAAA"}}));
        // The update succeeds although it names fixed columns: those keep their old values, while
        // the status is taken over. The check is completed from here on, so later refusals of its
        // report cannot be put down to a draft.
        QCOMPARE(kept.value("customer_id").toString(), f.customerId);
        QCOMPARE(kept.value("customer_name_snapshot").toString(), QStringLiteral("Rossi"));
        QCOMPARE(kept.value("technician_user_id").toString(), f.company.technician.user.id);
        QCOMPARE(kept.value("status").toString(), QStringLiteral("completed"));

        // Procedures: the check's company and customer, whatever the caller names.
        QVERIFY(!thrownTextOf(client
                                  .rpc("native_contract_check_delete", QJsonObject{{"p_check_id", id},
                                                                                   {"p_company_id", f.company.id},
                                                                                   {"p_customer_id", otherCustomer}})
                                  .execute())
                     .isEmpty());
        // Both customers belong to the caller's company, so the refusal rests on the check not
        // being this customer's. The count shows that nothing was deleted before the refusal.
        QCOMPARE(count("public.contract_checks where id = $1::uuid", {id}), 1);

        // Without the edit right: nothing written, by the table, the procedures or the function.
        setRights(f.company, false);
        // There was no new sign-in since the right was taken away, so the backend has to go by the
        // rights as they stand now, not as they were when the session began.
        QVERIFY(!thrownTextOf(insert({})).isEmpty());
        QVERIFY(!thrownTextOf(update({{"notes", "cambiato"}})).isEmpty());
        // Unlike the insert and the update, a delete without the right does not throw; it just
        // matches no row. The count below is what proves the refusal.
        awaitTask(client.from("contract_checks").remove().eq("id", id).execute());
        // One condition covers both attempts: the row still exists, so it was not deleted, and its
        // notes are still null, so it was not updated.
        QCOMPARE(count("public.contract_checks where id = $1::uuid and notes is null", {id}), 1);
        QVERIFY(!thrownTextOf(client
                                  .rpc("native_contract_check_delete", QJsonObject{{"p_check_id", id},
                                                                                   {"p_company_id", f.company.id},
                                                                                   {"p_customer_id", f.customerId}})
                                  .execute())
                     .isEmpty());
        // Gives the archive procedure a real document of the right company and customer, so its
        // refusal comes from the missing right and not from an unknown id.
        const QString document =
            sql(QStringLiteral("insert into public.documents (company_id, customer_id, category,"
                               " file_name, storage_path) values ($1::uuid, $2::uuid, 'controllo_tecnico',"
                               " 'r.pdf', $1 || '/r.pdf') returning id::text as id"),
                {f.company.id, f.customerId})
                .first()
                .value("id")
                .toString();
        QVERIFY(!thrownTextOf(client
                                  .rpc("native_contract_check_archive", QJsonObject{{"p_check_id", id},
                                                                                    {"p_document_id", document},
                                                                                    {"p_signed_by", "X"},
                                                                                    {"p_signature", "AAAA"}})
                                  .execute())
                     .isEmpty());
        AuditService audit(client);
        ContractCheckService service(client, audit);
        // The function says "not found" rather than "not allowed", the same text that another
        // company's member gets below.
        QCOMPARE(thrownTextOf(service.sendReport(id, QStringLiteral("Controllo_x_20260305.pdf"), kPdf)),
                 QStringLiteral("Controllo tecnico non trovato."));
        // Nor are its report rows the technician's any more.
        QCOMPARE(awaitTask(client.from("documents").select("id").eq("id", document).rows()).size(), 0);
        // Given back so that the technician's refusal on the unapproved device further down is due
        // to the device and not to this right.
        setRights(f.company, true);

        // Another company's member names the check: not found, nothing sent.
        signIn(other.company.admin);
        // The service still refers to the shared client, so this call already runs as the other
        // company's admin.
        QCOMPARE(thrownTextOf(service.sendReport(id, QStringLiteral("Controllo_x_20260305.pdf"), kPdf)),
                 QStringLiteral("Controllo tecnico non trovato."));
        QCOMPARE(awaitTask(client.from("contract_checks").select("id").eq("id", id).rows()).size(), 0);

        // A device the company did not approve reads and writes nothing.
        auto unapproved = m_backend->newClient();
        // A client of its own, so the shared session stays as it is. The credentials are right and
        // the member may edit; the device is all that differs.
        m_backend->signIn(*unapproved, f.company.technician.user.email, f.company.technician.user.password,
                          TestDevice::None);
        QCOMPARE(
            awaitTask(unapproved->from("contract_checks").select("id").eq("company_id", f.company.id).rows()).size(),
            0);
        QVERIFY(!thrownTextOf(unapproved->from("contract_checks")
                                  .insert(QJsonObject{{"company_id", f.company.id},
                                                      {"customer_id", f.customerId},
                                                      {"performed_at", "2026-03-05T10:00:00Z"}})
                                  .execute())
                     .isEmpty());
    }

    // The cloud route for a technician without documents rights: blanks written as null, an
    // empty signature that keeps the stored one, archiving twice onto one document row, the
    // deletion of check, row and file.
    void cloudRoute()
    {
        const ContractFixture f = make();
        signIn(f.company.technician);
        BackendClient &client = BackendClient::instance();
        AuditService audit(client);
        ContractCheckService service(client, audit);
        // The four texts try different kinds of blank: spaces, a null string, and a line break
        // between spaces. Each must be stored as null. The technician's name is padded to show
        // that it is trimmed.
        const QString id = awaitTask(service.createDraft(f.company.id, Customer::fromMap(f.customerRow), f.systemId,
                                                         QDateTime(QDate(2026, 3, 5), QTime(10, 0)), std::nullopt,
                                                         someItems(), QStringLiteral("  "), {}, QStringLiteral(" \n "), {},
                                                         QStringLiteral(" Mario ")));
        QJsonObject stored = row(QStringLiteral("select * from public.contract_checks where id = $1::uuid"), {id});
        for (const char *column : {"work_performed", "anomalies", "recommendations", "notes", "next_check_due"})
            QVERIFY2(stored.value(column).isNull(), column);
        QCOMPARE(stored.value("status").toString(), QStringLiteral("draft"));
        QCOMPARE(stored.value("technician_name_snapshot").toString(), QStringLiteral("Mario"));
        // Comes from the customer's row by way of Customer::fromMap; the call itself does not name
        // a contract type.
        QCOMPARE(stored.value("contract_type_snapshot").toString(), QStringLiteral("Gold"));
        QCOMPARE(stored.value("check_items").toArray().at(1).toObject().value("notes").toString(), QStringLiteral("Da cambiare"));
        QCOMPARE(count("public.audit_events where entity_id = $1 and event_type = 'contract_check.create'", {id}), 1);

        // Only the signature differs between the two calls, so a change in the stored one can have
        // no other cause.
        const auto update = [&](const QString &signature) {
            return service.updateCheck(id, f.company.id, f.systemId, QDateTime(QDate(2026, 3, 5), QTime(10, 0)),
                                       QDateTime(QDate(2027, 3, 5), QTime(0, 0)), someItems(), {}, {}, {}, {},
                                       QStringLiteral("Mario"), QStringLiteral(" Luigi "), signature);
        };
        awaitTask(update(QStringLiteral("AAAA")));
        // A null signature means "none drawn", not "remove it": the check must still hold AAAA
        // from the call before.
        awaitTask(update(QString()));
        stored = row(QStringLiteral("select * from public.contract_checks where id = $1::uuid"), {id});
        QCOMPARE(stored.value("signature_base64").toString(), QStringLiteral("AAAA"));
        QCOMPARE(stored.value("signed_by_name").toString(), QStringLiteral("Luigi"));
        // The time was local midnight. Turned into UTC at one hour east it would be 23:00 on 4
        // March, so the plain date shows that the local day is what gets stored.
        QCOMPARE(stored.value("next_check_due").toString(), QStringLiteral("2027-03-05"));
        // An update of a check that is not there fails instead of passing silently.
        QVERIFY(!thrownTextOf(service.updateCheck(QStringLiteral("00000000-0000-4000-8000-000000000000"), f.company.id,
                                                  std::nullopt, QDateTime::currentDateTime(), std::nullopt, someItems(),
                                                  {}, {}, {}, {}, {}, {}, {}))
                     .isEmpty());

        // The second call uses the same name and so the same path: it has to replace the object
        // and reuse the row, not fail because they exist.
        archive(f, id);
        archive(f, id);
        // Built from company, customer, check and file name, with the function the service offers
        // for it, so row, stored object and check can be compared with one value.
        const QString path = ContractCheckService::storagePath(f.company.id, f.customerId, id,
                                                               QStringLiteral("Controllo_Rossi_20260305.pdf"));
        QCOMPARE(count("public.documents where contract_check_id = $1::uuid", {id}), 1);
        const QJsonObject document =
            row(QStringLiteral("select * from public.documents where contract_check_id = $1::uuid"), {id});
        QCOMPARE(document.value("storage_path").toString(), path);
        QCOMPARE(document.value("category").toString(), QStringLiteral("controllo_tecnico"));
        QCOMPARE(document.value("created_by").toString(), f.company.technician.user.id);
        QCOMPARE(count("storage.objects where name = $1", {path}), 1);
        stored = row(QStringLiteral("select * from public.contract_checks where id = $1::uuid"), {id});
        QCOMPARE(stored.value("status").toString(), QStringLiteral("completed"));
        // The signature given when archiving replaces AAAA from the earlier update.
        QCOMPARE(stored.value("signature_base64").toString(), QStringLiteral("c2lnbmF0dXJl"));
        QCOMPARE(stored.value("signed_by_name").toString(), QStringLiteral("Luigi Rossi"));
        QCOMPARE(stored.value("report_storage_path").toString(), path);
        const QJsonObject completion = auditMetadata(f.company.id, "contract_check.complete");
        // The audit entry has to name the very row that was stored, so the report can be found
        // from the event.
        QCOMPARE(completion.value("document_id").toString(), document.value("id").toString());
        QCOMPARE(completion.value("signed_by_name").toString(), QStringLiteral("Luigi Rossi"));

        const QList<ContractCheck> checks = awaitTask(service.getChecks(f.company.id, f.customerId));
        QCOMPARE(checks.size(), 1);
        // The check's row holds just the system's id, so the name shows that the list is loaded
        // together with the system.
        QCOMPARE(checks.first().systemName().value_or(QString()), QStringLiteral("Antifurto"));
        QCOMPARE(checks.first().items().size(), 2);

        awaitTask(service.deleteCheck(id, f.company.id, f.customerId));
        QCOMPARE(count("public.contract_checks where id = $1::uuid", {id}), 0);
        // The document row stays but is no longer active, while the file behind it is gone. It is
        // looked up by its own id, so the test does not depend on the link to the deleted check.
        QCOMPARE(count("public.documents where id = $1::uuid and not active", {document.value("id").toString()}), 1);
        QCOMPARE(count("storage.objects where name = $1", {path}), 0);
        QCOMPARE(auditMetadata(f.company.id, "contract_check.delete").value("deleted_documents").toInt(), 1);
    }

    // Two rows on one path: one removal, two counted. No row: no removal, none counted. A failed
    // removal leaves the rows listed and the check in place.
    void cloudDeletion_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("removals");
        QTest::newRow("no report") << 0 << 0;
        // The backend allows several rows for one file, so removing once per row would ask for a
        // second removal of an object that is already gone.
        QTest::newRow("two rows, one path") << 2 << 1;
    }

    void cloudDeletion()
    {
        QFETCH(int, rows);
        QFETCH(int, removals);
        const ContractFixture f = make();
        signIn(f.company.technician);
        const QString id = draft(f);
        if (rows > 0) {
            archive(f, id);
            // Copies the row that archiving just made, path included: 1 row plus its copy gives
            // the 2 rows of the data set.
            sql(QStringLiteral("insert into public.documents (company_id, customer_id, contract_check_id, category,"
                               " file_name, storage_path) select company_id, customer_id, contract_check_id, category,"
                               " file_name, storage_path from public.documents where contract_check_id = $1::uuid"),
                {id});
        }
        // Confirms the starting state, so that a wrong number after the deletion cannot come from
        // the setup.
        QCOMPARE(count("public.documents where contract_check_id = $1::uuid", {id}), rows);
        // Archiving also talks to storage, so counting starts after it.
        m_gateway->removals = 0;
        AuditService audit(BackendClient::instance());
        ContractCheckService service(BackendClient::instance(), audit);
        awaitTask(service.deleteCheck(id, f.company.id, f.customerId));
        QCOMPARE(m_gateway->removals, removals);
        // Counts rows, not files: two rows on one path give 2 here and 1 removal at the gateway.
        QCOMPARE(auditMetadata(f.company.id, "contract_check.delete").value("deleted_documents").toInt(), rows);
        QCOMPARE(count("public.contract_checks where id = $1::uuid", {id}), 0);
        QCOMPARE(count("public.documents where customer_id = $1::uuid and active", {f.customerId}), 0);
    }

    // The function's answer: below 400 passes; an error's text as it came; else the status.
    void sendReportAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("failure");
        // An empty failure text means that the send succeeds. 399 is the last status that passes,
        // and the error text in its body is then ignored.
        QTest::newRow("399 passes") << 399 << QByteArray("{\"error\":\"ignored\"}") << QString();
        QTest::newRow("400 with error") << 400 << QByteArray("{\"error\":\"Nome del file non valido.\"}")
                                        << QStringLiteral("Nome del file non valido.");
        // A body that is not JSON has no error text to show, so the message falls back on the
        // status.
        QTest::newRow("500 plain") << 500 << QByteArray("Internal Server Error")
                                   << QStringLiteral("Invio controllo non riuscito (500).");
        // The body is JSON and has the key, but a null is no text, so the status is used here too.
        QTest::newRow("404 error null") << 404 << QByteArray("{\"error\":null}")
                                        << QStringLiteral("Invio controllo non riuscito (404).");
    }

    void sendReportAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, failure);
        const ContractFixture f = make();
        signIn(f.company.technician);
        // The gateway answers, so the function never sees the request and the made-up check id
        // "c1" is enough.
        m_gateway->answerFunction(status, body);
        AuditService audit(BackendClient::instance());
        ContractCheckService service(BackendClient::instance(), audit);
        QCOMPARE(
            thrownTextOf(service.sendReport(QStringLiteral("c1"), QStringLiteral("Controllo_a_20260305.pdf"), kPdf)),
            failure);
    }

    // The backend mails the archived report to the customer and in copy to the owners and
    // administrators (no administration address confirmed), then marks the check sent; a customer
    // without an address gets nothing and the check stays completed; a draft or a body that is
    // no PDF is refused.
    void reportMailing()
    {
        const ContractFixture f = make();
        const QString customerEmail = f.customerRow.value("email").toString();
        signIn(f.company.technician);
        AuditService audit(BackendClient::instance());
        ContractCheckService service(BackendClient::instance(), audit);
        const QString id = draft(f);
        const QString name = QStringLiteral("Controllo_Rossi_20260305.pdf");
        // Tried while the check is still a draft, with a valid name and a valid body, so that the
        // state is the one thing that can be refused.
        QCOMPARE(thrownTextOf(service.sendReport(id, name, kPdf)),
                 QStringLiteral("Il rapporto si invia solo per controlli firmati e archiviati."));
        archive(f, id);
        // Now archived: the body is the only thing wrong here, and the name in the next call.
        QCOMPARE(thrownTextOf(service.sendReport(id, name, QByteArray("not a pdf"))),
                 QStringLiteral("Rapporto non valido."));
        QCOMPARE(thrownTextOf(service.sendReport(id, QStringLiteral("../x.pdf"), kPdf)),
                 QStringLiteral("Nome del file non valido."));
        awaitTask(service.sendReport(id, name, kPdf));
        // PostgreSQL writes bytea as \x followed by hex, so the file's opening "%PDF" becomes
        // \x25504446. Comparing the whole value proves that the attachment arrived unchanged.
        QCOMPARE(count("local.outbox where to_email = $1 and kind = 'contract_check_customer_report'"
                       " and attachment_name = $2 and attachment = $3::bytea",
                       {customerEmail, name, QStringLiteral("\\x") + QString::fromLatin1(kPdf.toHex())}),
                 1);
        for (const TestMember *member : {&f.company.owner, &f.company.admin})
            QCOMPARE(outbox(member->user.email, QStringLiteral("contract_check_internal_report")), 1);
        QCOMPARE(outbox(f.company.technician.user.email, QStringLiteral("contract_check_internal_report")), 0);
        // One delivery to the customer plus one each to owner and admin makes 3. The three refused
        // sends before must not have left any.
        QCOMPARE(count("public.notification_deliveries where company_id = $1::uuid and notification_type like"
                       " 'contract_check_%'",
                       {f.company.id}),
                 3);
        QCOMPARE(count("public.contract_checks where id = $1::uuid and status = 'sent' and customer_email_sent_at"
                       " is not null and internal_email_sent_at is not null",
                       {id}),
                 1);

        // A null address: the internal mail must still go out although the customer's cannot.
        const QString silent = addCustomer(f.company.id, QStringLiteral("Senza Email"), {});
        const QString quiet =
            draft(f.company.id, row(QStringLiteral("select * from public.customers where id = $1::uuid"), {silent}));
        archive(f.company.id, silent, quiet, BackendClient::instance());
        awaitTask(service.sendReport(quiet, name, kPdf));
        // Only the internal time is set. Without a mail to the customer the status must not move
        // on to "sent".
        QCOMPARE(count("public.contract_checks where id = $1::uuid and status = 'completed' and customer_email_sent_at"
                       " is null and internal_email_sent_at is not null",
                       {quiet}),
                 1);
        // One report from each of the two checks.
        QCOMPARE(outbox(f.company.owner.user.email, QStringLiteral("contract_check_internal_report")), 2);
    }

    // With a company server the report goes to the server's document store and the procedures do
    // the table work: archiving twice leaves one active report, deleting removes file and check.
    void companyServerRoute()
    {
        const ContractFixture f = make();
        // The three values cleanup takes away again. They name the test backend itself as the
        // company's server, by its own address, so this route does not pass the gateway.
        m_preferences.setString(QStringLiteral("morvane_backend_mode"), QStringLiteral("on_premise"));
        m_preferences.setString(QStringLiteral("morvane_backend_url"), m_backend->url().toString());
        m_preferences.setString(QStringLiteral("morvane_backend_public_key"), m_backend->anonKey());
        // The shared client was set up with the gateway's address, so this route needs a client of
        // its own with its own sign-in.
        auto client = m_backend->newClient();
        m_backend->signIn(*client, f.company.technician.user.email, f.company.technician.user.password);
        AuditService audit(*client);
        ContractCheckService service(*client, audit);
        const QString id = awaitTask(service.createDraft(f.company.id, Customer::fromMap(f.customerRow), std::nullopt,
                                                         QDateTime(QDate(2026, 3, 5), QTime(10, 0)), std::nullopt,
                                                         someItems(), {}, {}, {}, {}, QStringLiteral("Mario")));
        archive(f, id, *client);
        archive(f, id, *client);
        // Unlike the cloud route, which reuses one row, each archiving adds a row here; the
        // earlier one stays and turns inactive.
        QCOMPARE(count("public.documents where contract_check_id = $1::uuid", {id}), 2);
        const QJsonObject active =
            row(QStringLiteral("select * from public.documents where contract_check_id = $1::uuid and active"), {id});
        // The path is read from the active row rather than computed with storagePath, as its form
        // differs here.
        QVERIFY(active.value("storage_path").toString().startsWith(QStringLiteral("local/") + f.company.id));
        const QJsonObject stored = row(QStringLiteral("select * from public.contract_checks where id = $1::uuid"), {id});
        QCOMPARE(stored.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(stored.value("report_storage_path").toString(), active.value("storage_path").toString());
        QCOMPARE(stored.value("signed_by_name").toString(), QStringLiteral("Luigi Rossi"));
        QCOMPARE(auditMetadata(f.company.id, "contract_check.complete").value("document_id").toString(),
                 active.value("id").toString());

        awaitTask(service.deleteCheck(id, f.company.id, f.customerId));
        QCOMPARE(count("public.contract_checks where id = $1::uuid", {id}), 0);
        QCOMPARE(count("public.documents where customer_id = $1::uuid and active", {f.customerId}), 0);
        QCOMPARE(count("storage.objects where name = $1", {active.value("storage_path").toString()}), 0);
        // Two rows exist, but the first was already inactive, so the deletion counts 1.
        QCOMPARE(auditMetadata(f.company.id, "contract_check.delete").value("deleted_documents").toInt(), 1);
    }

    // A member who may not edit interventions sees the checks, with no way to change them.
    void readOnlyPage()
    {
        const ContractFixture f = make();
        // Taken away before the page opens, so the page starts without the right instead of losing
        // it while shown.
        setRights(f.company, false);
        // Inserted by SQL because this member could not create it. The technician's name is empty
        // and the mail time set, to reach the title without a name and the mailed mark.
        sql(QStringLiteral("insert into public.contract_checks (company_id, customer_id, status, performed_at,"
                           " technician_name_snapshot, customer_email_sent_at) values ($1::uuid, $2::uuid, 'completed',"
                           " '2026-03-05T10:00:00Z', '', now())"),
            {f.company.id, f.customerId});
        ContractChecksPage *page = openPage(f, f.company.technician);
        QVERIFY(page);
        int opened = 0;
        // Replaces the real dialog by one that counts and answers false, as if it had been
        // cancelled. The counter is a local taken by reference, so it is good only while this
        // function runs.
        page->setDialogOpener([&opened](Company, Customer, QList<SecuritySystem>, QString, std::optional<ContractCheck>,
                                        QWidget *) -> QCoro::Task<bool> {
            ++opened;
            co_return false;
        });
        QCOMPARE(page->checks().size(), 1);
        QVERIFY(!page->canEdit());
        // The page may leave the button out or hide it; both count.
        QVERIFY(!page->actionButton() || !page->actionButton()->isVisible());
        // The cards appear once the event loop has laid out the list, hence the retrying check.
        QTRY_COMPARE(page->list()->visibleCards().size(), 1);
        ListCard *card = page->list()->visibleCards().first();
        QVERIFY(card->findChildren<QToolButton *>(QStringLiteral("contractCheckEdit")).isEmpty());
        QVERIFY(card->findChildren<QToolButton *>(QStringLiteral("contractCheckDelete")).isEmpty());
        QCOMPARE(card->findChildren<QToolButton *>(QStringLiteral("contractCheckMailed")).size(), 1);
        QVERIFY(card->findChild<QLabel *>(QStringLiteral("contractCheckTitle"))->text().endsWith(
            QStringLiteral(" - Controllo tecnico")));
        QCOMPARE(card->findChild<QLabel *>(QStringLiteral("contractCheckStatusLine"))->text(),
                 QStringLiteral("Firmato e archiviato"));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() / 2));
        // Nothing is expected to happen, so there is nothing to wait for. The pause gives a
        // wrongly started opener time to show up in the count.
        QTest::qWait(50);
        QCOMPARE(opened, 0);
    }

    // While a check's deletion runs its card and buttons ignore taps and a second deletion does not
    // start; afterwards the list no longer holds it.
    void deletingCardIgnoresTaps()
    {
        const ContractFixture f = make();
        // Two checks, on 4 and 5 March: one to delete and one that has to remain.
        for (int day : {4, 5})
            sql(QStringLiteral("insert into public.contract_checks (company_id, customer_id, status, performed_at,"
                               " technician_name_snapshot) values ($1::uuid, $2::uuid, 'sent', $3::timestamptz, 'Mario')"),
                {f.company.id, f.customerId, QStringLiteral("2026-03-0%1T10:00:00Z").arg(day)});
        ContractChecksPage *page = openPage(f, f.company.technician);
        QVERIFY(page);
        QVERIFY(page->canEdit());
        int opened = 0;
        page->setDialogOpener([&opened](Company, Customer, QList<SecuritySystem>, QString, std::optional<ContractCheck>,
                                        QWidget *) -> QCoro::Task<bool> {
            ++opened;
            co_return false;
        });
        QTRY_COMPARE(page->list()->visibleCards().size(), 2);
        // The list runs from newest to oldest; the date below confirms that the first is the one
        // of 5 March.
        const ContractCheck newest = page->checks().first();
        QCOMPARE(newest.performedAt().date(), QDate(2026, 3, 5));

        // Set before the deletion starts, so the request stops at the gateway and the test can act
        // while the deletion is still running.
        m_gateway->holdUntilReleased("DELETE", "/rest/v1/contract_checks");
        // Not awaited: the deletion first asks its question, and the test has to answer that
        // itself.
        page->deleteCheck(newest);
        QDialog *question = nullptr;
        // The dialog appears a little later, so the lookup is repeated and assigned until it finds
        // one.
        QTRY_VERIFY_WITH_TIMEOUT((question = m_window->findChild<QDialog *>(QStringLiteral("deleteContractCheckDialog"))), 5000);
        QVERIFY(question->findChild<QLabel *>(QStringLiteral("confirmText"))->text().contains(QStringLiteral("05/03/2026")));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        // Once the request is held the deletion is surely under way, so the taps below fall in the
        // middle of it.
        QTRY_VERIFY_WITH_TIMEOUT(m_gateway->heldCount() == 1, 15000);
        QVERIFY(page->deletingIds().contains(newest.id()));
        ListCard *card = page->list()->visibleCards().first();
        QTRY_COMPARE(card->findChildren<BusySpinner *>(QStringLiteral("contractCheckDeleting")).size(), 1);
        // Three attempts follow: the card itself, its edit button, and a second deletion of the
        // same check.
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 3, card->height() / 2));
        QTest::mouseClick(card->findChild<QToolButton *>(QStringLiteral("contractCheckEdit")), Qt::LeftButton);
        page->deleteCheck(newest);
        QTest::qWait(50);
        QCOMPARE(opened, 0);
        // The answered question may still exist, hidden and waiting to be deleted, so finding it
        // is no failure; only a visible one is.
        QVERIFY(!m_window->findChild<QDialog *>(QStringLiteral("deleteContractCheckDialog"))
                || !m_window->findChild<QDialog *>(QStringLiteral("deleteContractCheckDialog"))->isVisible());

        // The deletion now runs to its end, and the page loads its list again.
        m_gateway->release();
        QTRY_VERIFY_WITH_TIMEOUT(page->deletingIds().isEmpty() && !page->isLoading(), 15000);
        QCOMPARE(page->checks().size(), 1);
        QCOMPARE(page->checks().first().performedAt().date(), QDate(2026, 3, 4));
        // The fake clock keeps messages on screen, so the exact list also shows that the ignored
        // taps produced no message of their own.
        QTRY_COMPARE(m_messages->visibleTexts(), QStringList{QStringLiteral("Controllo eliminato.")});
    }

    // The save stops, in order, at the first thing missing, and writes nothing.
    void saveStops_data()
    {
        QTest::addColumn<QString>("signer");
        QTest::addColumn<bool>("labels");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<QString>("message");
        // Everything is missing here, yet just the signer is named. Each row that follows supplies
        // one thing more, so together they prove the order of the checks. Blanks count as no
        // signer.
        QTest::newRow("no signer first") << "  " << false << false << "Inserisci il firmatario";
        QTest::newRow("then no verification") << "Luigi" << false << false << "Inserisci almeno una verifica.";
        QTest::newRow("then no signature") << "Luigi" << true << false << "Acquisisci la firma del cliente.";
    }

    void saveStops()
    {
        QFETCH(QString, signer);
        QFETCH(bool, labels);
        QFETCH(bool, drawn);
        QFETCH(QString, message);
        const ContractFixture f = make();
        ContractCheckDialog *dialog = openDialog(f, f.company.technician, std::nullopt);
        // A new check starts with four suggested verifications, so the "no verification" case has
        // to blank them first.
        QCOMPARE(dialog->rows().size(), 4);
        dialog->signerField()->setText(signer);
        // Blanks rather than empty text, so the rows also have to be trimmed before they are
        // judged.
        if (!labels)
            for (const ContractCheckDialog::CheckRow &row : dialog->rows())
                row.label->setText(QStringLiteral("   "));
        if (drawn)
            sign(dialog->signaturePad());
        // The save ends normally when it stops; the reason is found in lastMessage, not in an
        // exception.
        awaitTask(dialog->save());
        QCOMPARE(dialog->lastMessage(), message);
        QVERIFY(!dialog->isSaving() && dialog->isVisible());
        // Not even a draft may exist, so all of the checks must come before the first write.
        QCOMPARE(count("public.contract_checks where customer_id = $1::uuid", {f.customerId}), 0);
    }

    // A new check whose archiving fails after its draft was created: the second press updates
    // that check, archives and sends; there is one check. Blank rows are dropped, the others kept
    // in screen order; the last row cannot be removed.
    void newCheckRetry()
    {
        const ContractFixture f = make();
        ContractCheckDialog *dialog = openDialog(f, f.company.technician, std::nullopt);
        // Turns null when the dialog deletes itself after the successful save, where a plain
        // pointer would dangle.
        QPointer<ContractCheckDialog> guard(dialog);
        // Takes away three of the four suggested rows; the loop ends at the one that has to stay.
        while (dialog->rows().size() > 1)
            dialog->removeRow(0);
        QVERIFY(!dialog->rows().first().remove->isEnabled());
        dialog->rows().first().label->setText(QStringLiteral(" Centrale "));
        // A blank row between two filled ones: it has to be dropped without disturbing their
        // order.
        dialog->addRow();
        dialog->addRow(QStringLiteral("Sirene"), QStringLiteral("na"), QStringLiteral(" fuori uso "));
        dialog->signerField()->setText(QStringLiteral(" Luigi Rossi "));
        dialog->systemField()->setCurrentIndex(0);
        QVERIFY(dialog->systemField()->currentIndex() == 0);
        // Qt sends activated for a user's choice and not for setCurrentIndex, so it is emitted by
        // hand to play the user's part.
        emit dialog->systemField()->activated(0);
        sign(dialog->signaturePad());

        // One refusal is enough: the draft is written, its upload fails, and the second press
        // finds storage working.
        m_gateway->refuseUploads = 1;
        awaitTask(dialog->save(), 60000);
        // The failure is reported in the dialog, which stays open with all that was entered;
        // save() itself does not throw.
        QVERIFY(dialog->lastMessage().startsWith(QStringLiteral("Errore: ")));
        QVERIFY(guard && dialog->isVisible() && !dialog->isSaving());
        // The dialog remembers the draft's id, and that is why the second press updates this check
        // instead of creating another.
        QVERIFY(dialog->checkId());
        QCOMPARE(count("public.contract_checks where customer_id = $1::uuid", {f.customerId}), 1);

        awaitTask(dialog->save(), 60000);
        // Closing and deleting both pass through the event loop, so either a deleted or a merely
        // hidden dialog will do.
        QTRY_VERIFY(!guard || !guard->isVisible());
        QCOMPARE(count("public.contract_checks where customer_id = $1::uuid", {f.customerId}), 1);
        const QJsonObject stored =
            row(QStringLiteral("select * from public.contract_checks where customer_id = $1::uuid"), {f.customerId});
        // "sent" is the last state, so both archiving and mailing went through on the second
        // press.
        QCOMPARE(stored.value("status").toString(), QStringLiteral("sent"));
        QCOMPARE(stored.value("system_id").toString(), f.systemId);
        QCOMPARE(stored.value("signed_by_name").toString(), QStringLiteral("Luigi Rossi"));
        QCOMPARE(stored.value("technician_name_snapshot").toString(), QStringLiteral("Mario Bianchi"));
        // The drawing differs in size from one platform to another, so the test asks just for more
        // than a token string.
        QVERIFY(stored.value("signature_base64").toString().size() > 100);
        const QJsonArray items = stored.value("check_items").toArray();
        QCOMPARE(items.size(), 2);
        // The label is trimmed, the result is the one a row starts with, and the untouched note is
        // stored as null rather than as empty text.
        QCOMPARE(items.at(0).toObject(), (QJsonObject{{"label", "Centrale"}, {"result", "ok"}, {"notes", QJsonValue()}}));
        QCOMPARE(items.at(1).toObject(), (QJsonObject{{"label", "Sirene"}, {"result", "na"}, {"notes", "fuori uso"}}));
        // One mail in all: the first press failed before it came to sending.
        QCOMPARE(outbox(f.customerRow.value("email").toString(), QStringLiteral("contract_check_customer_report")), 1);
    }

    // Editing a check that was never archived keeps its signature when none is drawn, archives it
    // (now "completed") and mails nothing.
    void editKeepsSignature()
    {
        const ContractFixture f = make();
        // The item has no notes key at all, so the dialog also has to cope with a missing one.
        sql(QStringLiteral("insert into public.contract_checks (company_id, customer_id, status, performed_at,"
                           " signature_base64, signed_by_name, technician_name_snapshot, check_items) values ($1::uuid,"
                           " $2::uuid, 'draft', '2026-03-05T10:15:00Z', $3, 'Luigi', 'Mario',"
                           " '[{\"label\":\"Centrale\",\"result\":\"attention\"}]')"),
            {f.company.id, f.customerId, QStringLiteral("iVBORw0KGgo=")});
        // The check as a list would supply it carries its system under "systems", which is not a
        // column of the table, so the query adds it as null for a check without one.
        const ContractCheck check = ContractCheck::fromMap(
            row(QStringLiteral("select *, null as systems from public.contract_checks where customer_id = $1::uuid"),
                {f.customerId}));
        ContractCheckDialog *dialog = openDialog(f, f.company.technician, check);
        QPointer<ContractCheckDialog> guard(dialog);
        QCOMPARE(dialog->rows().size(), 1);
        // The stored code sits in the entry's data, so the comparison does not depend on the text
        // shown.
        QCOMPARE(dialog->rows().first().result->currentData().toString(), QStringLiteral("attention"));
        QCOMPARE(dialog->signerField()->text(), QStringLiteral("Luigi"));
        QVERIFY(dialog->findChild<Text *>(QStringLiteral("contractCheckSignatureKept")));
        // The check's own time must be shown, not the current one. It is stored as 10:15 UTC and
        // shown in local time, for instance 11:15 at one hour east.
        QCOMPARE(dialog->performedAt().time(), check.performedAt().toLocalTime().time());
        // Nothing was drawn. For a new check that would stop the save, but here the stored
        // signature is enough.
        awaitTask(dialog->save(), 60000);
        QTRY_VERIFY(!guard || !guard->isVisible());
        const QJsonObject stored =
            row(QStringLiteral("select * from public.contract_checks where customer_id = $1::uuid"), {f.customerId});
        // Archived, but not "sent": saving an existing check ends before the mailing.
        QCOMPARE(stored.value("status").toString(), QStringLiteral("completed"));
        QCOMPARE(stored.value("signature_base64").toString(), QStringLiteral("iVBORw0KGgo="));
        // Counted without a kind, so no mail of any sort may have gone to the customer.
        QCOMPARE(count("local.outbox where to_email = $1", {f.customerRow.value("email").toString()}), 0);
        QCOMPARE(count("public.documents where contract_check_id = $1::uuid and active", {check.id()}), 1);
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so moc's output for it is included below, after
// the class it needs to see; without it the program would not link.
MORVANE_TEST_MAIN(ContractChecksTest)

#include "contract_checks_test.moc"
