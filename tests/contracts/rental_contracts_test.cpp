/*
 * Drives rental contracts end to end against a local test backend: the service, the edit dialog
 * and the list page send their requests through a gateway that can answer chosen ones with a 500.
 * A test makes its own company, seeds rows with SQL, signs a member in on the shared client, acts
 * through the service or a widget, and then reads the tables back. The fixture needs the backend
 * first, then the gateway on its URL, then the client on the gateway's URL. Between tests the
 * window is destroyed and the refusals are cleared, while the database rows stay, so new companies
 * are what keeps tests apart.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "pages/contracts/rental_contract_dialog.h"
#include "pages/contracts/rental_contracts_page.h"
#include "pages/documents/document_viewer_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/contracts/rental_contract_service.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/load_state_stack.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on; can refuse the next contract updates, file uploads or list reads.
class RentalsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Counts of matching requests still to be refused. Each refusal takes one away, so 1 means
    // that the next attempt fails and the retry passes.
    int refuseLinks = 0;
    int refuseUploads = 0;
    // A switch, not a count: contract reads fail until the test turns it off.
    bool refuseReads = false;

protected:
    // intercept() gets no body, so the latest one is kept here for it. Telling a link from a full
    // save works only when this runs before intercept() for the same request.
    void observe(const QByteArray &, const QByteArray &, const QByteArray &body) override { m_lastBody = body; }

    // Returning an answer refuses the request, and nullopt raises no objection. The targets are
    // matched by prefix, so a query string or object path behind them makes no difference.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        const Answer refused{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        // A link's update sets the document and nothing of the contract's own.
        if (method == "PATCH" && target.startsWith("/rest/v1/rental_contracts") && refuseLinks > 0
            && m_lastBody.contains("contract_document_id") && !m_lastBody.contains("contract_year")) {
            // Only a refusal uses up the count. A full contract update carries contract_year and
            // gets past the condition, so with refuseLinks at 1 a save still updates the contract
            // and fails at the later link.
            --refuseLinks;
            return refused;
        }
        if (method == "POST" && target.startsWith("/storage/v1/object") && refuseUploads > 0) {
            // Refusing the storage request makes the save fail after the contract is written but
            // before a document row exists, which attachment() checks by counting both.
            --refuseUploads;
            return refused;
        }
        if (method == "GET" && target.startsWith("/rest/v1/rental_contracts") && refuseReads)
            return refused;
        return std::nullopt;
    }

private:
    QByteArray m_lastBody;
};

} // namespace

// Rental contracts against the local backend: the numbers, the rules that hold whatever the
// pages hide, the dialog's saves and attachment, and the page as a widget on the offscreen platform.
class RentalContractsTest : public QObject
{
    Q_OBJECT

private:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // window with its widgets goes before the clock, the file selector, the gateway and finally
    // the backend.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<RentalsGateway> m_gateway;
    std::unique_ptr<FakeFileSelector> m_files;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    FakePreferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    // Not owned here. Both are set by openWindow() and are valid until the window is replaced or
    // cleanup() destroys it.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Signs in on the shared client, so a service built earlier on that client acts for the new
    // member from here on. backendRules() uses this to repeat calls as the technician with the
    // same service object.
    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    // The id comes back as text, so it can go straight into SQL arguments, drafts and JSON.
    QString addCustomer(const QString &companyId, const QString &name)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                 " values ($1::uuid, 'company', $2) returning id::text as id"),
                  {companyId, name})
            .first()
            .value("id")
            .toString();
    }

    // Writes only the table row and puts no file in storage. The path is the company id followed
    // by /c.pdf, and the first argument serves both as the uuid and as the start of that path.
    QString addDocument(const QString &companyId, const QString &createdBy)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.documents (company_id, category, title, file_name, storage_path,"
                                 " created_by) values ($1::uuid, 'contratto', 'Contratto', 'c.pdf', $1 || '/c.pdf',"
                                 " $2::uuid) returning id::text as id"),
                  {companyId, createdBy})
            .first()
            .value("id")
            .toString();
    }

    // Rights of the technician: view and edit of contracts, edit of customers, view and edit of documents.
    void setRights(const TestCompany &company, bool viewRentals, bool editRentals, bool editCustomers,
                   bool viewDocuments = false, bool editDocuments = false)
    {
        // An upsert, so it works whether or not the member already has a row, and it can be called
        // again to change rights within a test. The document rights are false unless passed, so a
        // later call that leaves them out takes them away. Viewing customers is granted in either
        // branch.
        m_backend->sql(
            QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_view_rental_contracts,"
                           " can_edit_rental_contracts, can_edit_customers, can_view_customers, can_view_documents,"
                           " can_edit_documents) values ($1::uuid, $2::uuid, $3::boolean, $4::boolean, $5::boolean, true,"
                           " $6::boolean, $7::boolean) on conflict (company_id, user_id) do update set"
                           " can_view_rental_contracts = excluded.can_view_rental_contracts,"
                           " can_edit_rental_contracts = excluded.can_edit_rental_contracts,"
                           " can_edit_customers = excluded.can_edit_customers, can_view_customers = true,"
                           " can_view_documents = excluded.can_view_documents,"
                           " can_edit_documents = excluded.can_edit_documents"),
            {company.id, company.technician.user.id, viewRentals ? "true" : "false", editRentals ? "true" : "false",
             editCustomers ? "true" : "false", viewDocuments ? "true" : "false", editDocuments ? "true" : "false"});
    }

    // Each row travels as JSON text and is parsed here, so a null column stays a JSON null and a
    // number stays a number, which the isNull() and toInt() checks rely on. With the ordering by
    // number, first() is the lowest-numbered contract.
    QList<QJsonObject> contractsOf(const QString &companyId)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select row_to_json(r)::text as row from public.rental_contracts r where company_id = $1::uuid"
                           " order by contract_number"),
            {companyId});
        QList<QJsonObject> contracts;
        for (const QJsonObject &row : rows)
            contracts.append(QJsonDocument::fromJson(row.value("row").toString().toUtf8()).object());
        return contracts;
    }

    // The sql argument is what follows "from": a table, with a where clause if needed. It is
    // joined into the statement as it stands, so values belong in args as $1, $2 and so on.
    int count(const QString &sql, const QStringList &args)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from ") + sql, args).first().value("n").toInt();
    }

    // A draft the backend accepts as it is. Tests that expect a refusal change one thing in it, so
    // the refusal can be put down to that one change.
    static RentalContractDraft draft(const TestCompany &company, const QString &customerId, const QString &title)
    {
        RentalContractDraft draft;
        draft.companyId = company.id;
        draft.customerId = customerId;
        draft.contractYear = 2024;
        draft.title = title;
        draft.status = QStringLiteral("active");
        return draft;
    }

    // The refusal of a call, or empty when it passed.
    template <typename T>
    static QString refusal(QCoro::Task<T> task)
    {
        // The task has to be awaited inside the try block, because its exception is rethrown at
        // that point and not where the call was made.
        try {
            awaitTask(std::move(task));
        } catch (const std::exception &error) {
            // An exception without a text would look like success, so it becomes "refused". An
            // empty result therefore means that the call passed.
            const QString text = errorText(error);
            return text.isEmpty() ? QStringLiteral("refused") : text;
        }
        return {};
    }

    // Assigning the new window destroys the one before it with all its widgets, so pages and
    // dialogs from an earlier call must not be used afterwards.
    void openWindow(int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        // Without margins the page gets the full window width, so the widths listed in
        // revenueNotesShownWhole_data() are the page's own.
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
    }

    // Builds the page through the section registry and not by its constructor, so the registration
    // is tested too. The result is null when the registry gives no page of this type, so callers
    // check it first.
    RentalContractsPage *openPage(const TestCompany &company, const TestMember &member, int width = 1100)
    {
        signIn(member);
        openWindow(width);
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("rental_contracts"),
                                                           Company(company.id, company.name, member.role), {});
        auto *page = qobject_cast<RentalContractsPage *>(made); // what the sidebar and the dashboard open
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // The QTRY macros contain a plain return, which does not compile in a function returning a
        // pointer, hence the void lambda. A timeout leaves only the lambda: the test is marked as
        // failed, but the page is still returned. Both conditions are needed, since the gate may
        // show its body at another moment than the loading ends.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 30000); }();
        return page;
    }

    // Without a row the dialog starts a new contract. With a row, as contractsOf() returns it, the
    // dialog edits that contract.
    RentalContractDialog *openDialog(const TestCompany &company, const TestMember &member,
                                     std::optional<QJsonObject> row = std::nullopt)
    {
        signIn(member);
        openWindow();
        auto *dialog = new RentalContractDialog(
            Company(company.id, company.name, member.role), member.user.id,
            row ? std::optional<RentalContract>(RentalContract::fromMap(*row)) : std::nullopt, m_window.get());
        // Closing deletes the dialog, so tests hold a QPointer and take its turning null as the
        // sign that a save went through and closed the dialog.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        // Waits until loading has ended, because tests pick from customers() straight away. The
        // lambda is there for the same reason as in openPage().
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 15000); }();
        return dialog;
    }

    // Writes a real file into the temporary directory and returns its path for the file selector
    // to answer with. A second call with the same name replaces the content. The file is flushed
    // and closed when the local QFile goes out of scope.
    QString pickable(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Gives the first visible message or an empty string. Messages do not time out under the fake
    // clock, so a test expecting a second one calls removeAll() in between, or it would read the
    // old text again.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

private slots:
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<RentalsGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            // The client gets the gateway's address and not the backend's. Otherwise the refusals
            // would never reach the requests of the service, the dialog or the page.
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            // QFAIL leaves the function, so the set-up below is skipped, and Qt Test runs no test
            // function after a failed initTestCase().
            QFAIL(error.what());
        }
        m_files = std::make_unique<FakeFileSelector>();
        // Platform is handed plain pointers while the fixture keeps ownership, so
        // cleanupTestCase() has to take them back before the fixture is destroyed.
        Platform::setFileSelector(m_files.get());
        Platform::setPreferences(&m_preferences);
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Qt Test calls this after each test function and each data row, also after a failed one, so a
    // refusal left unused cannot spill into the next test.
    void cleanup()
    {
        m_window.reset();
        m_gateway->refuseLinks = 0;
        m_gateway->refuseUploads = 0;
        m_gateway->refuseReads = false;
        m_files->openAnswers.clear();
        m_files->calls.clear();
    }

    // Numbers are the backend's: consecutive per company, two inserts at once included, given to
    // the customer procedures' rows too, never set or changed by a caller.
    void numbers()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Rossi"));
        signIn(company.admin);
        RentalContractService service(BackendClient::instance());

        const InsertedRentalContract first = awaitTask(service.insertContract(draft(company, customerId, "Allarme")));
        QVERIFY(!first.id.isEmpty());
        QCOMPARE(first.contractNumber, QStringLiteral("1"));
        // Both calls are made before either is awaited. A QCoro task starts running when it is
        // created, so the two inserts are under way together.
        auto a = service.insertContract(draft(company, customerId, "A"));
        auto b = service.insertContract(draft(company, customerId, "B"));
        const InsertedRentalContract second = awaitTask(std::move(a));
        const InsertedRentalContract third = awaitTask(std::move(b));
        // Either insert may reach the backend first, so the numbers are compared as a set: 2 and 3
        // must both be given, in whichever order.
        QCOMPARE(QSet<QString>({second.contractNumber, third.contractNumber}), QSet<QString>({"2", "3"}));

        RentalContractDraft changed = draft(company, customerId, "Allarme nuovo");
        changed.fee = 80.5;
        // The update returns the contract's number, which must still be 1 after the title and the
        // fee have changed.
        QCOMPARE(awaitTask(service.updateContract(first.id, changed)), QStringLiteral("1"));

        // A caller's own number: ignored on insert, kept on update.
        auto forced = BackendClient::instance()
                          .from("rental_contracts")
                          .insert(QJsonObject{{"company_id", company.id}, {"customer_id", customerId},
                                              {"title", "Forzato"}, {"contract_number", 99}})
                          .select("contract_number")
                          .single();
        // Numbers 1 to 3 are taken, so the insert asking for 99 gets 4.
        QCOMPARE(awaitTask(std::move(forced)).value("contract_number").toInt(), 4);
        auto renumber = BackendClient::instance()
                            .from("rental_contracts")
                            .update(QJsonObject{{"contract_number", 50}})
                            .eq("id", first.id)
                            .select("contract_number")
                            .single();
        // The request for 50 is not an error: the update succeeds and returns the unchanged 1.
        QCOMPARE(awaitTask(std::move(renumber)).value("contract_number").toInt(), 1);

        // The customer dialogs' procedure numbers its contract as well; another company starts at 1.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id) values ($1::uuid, $2::uuid)"),
                       {company.id, customerId});
        const QString otherCustomer = addCustomer(other.id, QStringLiteral("Bianchi"));
        signIn(other.admin);
        // The procedure creates its own customer and, with p_has_rental set, a contract in the
        // same call. It is this company's first contract, so it must get 1 although the other
        // company has already reached 5.
        awaitTask(BackendClient::instance().rpc("create_customer_with_rental",
                                                QJsonObject{{"p_customer", QJsonObject{{"company_id", other.id},
                                                                                       {"customer_type", "private"},
                                                                                       {"first_name", "Luca"}}},
                                                            {"p_has_rental", true}}).execute());
        QList<int> numbers;
        for (const QJsonObject &row : contractsOf(company.id))
            numbers.append(row.value("contract_number").toInt());
        // The five are the first contract, A, B, the forced one and the SQL row. The list has no
        // gap, so neither the 99 nor the 50 moved the count.
        QCOMPARE(numbers, (QList<int>{1, 2, 3, 4, 5}));
        QCOMPARE(contractsOf(other.id).size(), 1);
        QCOMPARE(contractsOf(other.id).first().value("contract_number").toInt(), 1);
        Q_UNUSED(otherCustomer);
        // The fee set before the attempted renumbering is still there.
        QCOMPARE(contractsOf(company.id).first().value("fee").toDouble(), 80.5);
    }

    // What the pages hide the backend refuses: a member without either edit right, another
    // company's customer or document, a year or fee out of range, a device not approved.
    void backendRules()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Rossi"));
        const QString foreignCustomer = addCustomer(other.id, QStringLiteral("Altri"));
        const QString foreignDocument = addDocument(other.id, other.owner.user.id);
        const QString ownDocument = addDocument(company.id, company.owner.user.id);
        signIn(company.admin);
        RentalContractService service(BackendClient::instance());
        const InsertedRentalContract stored = awaitTask(service.insertContract(draft(company, customerId, "Allarme")));

        QVERIFY(!refusal(service.insertContract(draft(company, foreignCustomer, "Altrui"))).isEmpty());
        QVERIFY(!refusal(service.linkDocument(company.id, stored.id, foreignDocument)).isEmpty());
        // The company's own document is accepted by the same call that refused the foreign one, so
        // that refusal was about the company and not about linking as such. This link stays in
        // place for the check at the end.
        QVERIFY(refusal(service.linkDocument(company.id, stored.id, ownDocument)).isEmpty());
        // One year on each side of the accepted range; the 2024 in draft() passes. The year goes
        // into the failure text, because both share one line.
        for (int year : {1899, 2101}) {
            RentalContractDraft bad = draft(company, customerId, "Anno");
            bad.contractYear = year;
            QVERIFY2(!refusal(service.insertContract(bad)).isEmpty(), qPrintable(QString::number(year)));
        }
        RentalContractDraft negative = draft(company, customerId, "Canone");
        negative.fee = -1;
        QVERIFY(!refusal(service.insertContract(negative)).isEmpty());
        // "deleted" is not a status the backend takes. By contrast, "inactive" is stored in
        // unknownStatusKept(), although the dialog does not offer it.
        RentalContractDraft unknown = draft(company, customerId, "Stato");
        unknown.status = QStringLiteral("deleted");
        QVERIFY(!refusal(service.insertContract(unknown)).isEmpty());

        // A member who may view contracts but edit neither them nor customers.
        setRights(company, true, false, false);
        signIn(company.technician);
        // The read passing shows that the technician has access to the contracts, so the refusals
        // below concern editing. A size of 1 also shows that the refused inserts above left no row
        // behind.
        QCOMPARE(awaitTask(service.getContracts(company.id)).size(), 1);
        QVERIFY(!refusal(service.insertContract(draft(company, customerId, "Tecnico"))).isEmpty());
        // Here the exact text is compared: the service must report that the contract was not found
        // or cannot be changed, even though the contract exists and this member can read it.
        QCOMPARE(refusal(service.updateContract(stored.id, draft(company, customerId, "Tecnico"))),
                 QStringLiteral("Exception: Noleggio non trovato o non modificabile."));
        // Passing nullopt clears the link, and that needs the edit right just as setting one does.
        QVERIFY(!refusal(service.linkDocument(company.id, stored.id, std::nullopt)).isEmpty());
        // Rows of its own company are not deleted, by anyone.
        signIn(company.admin);
        // The outcome is dropped on purpose, since a delete may fail or may simply match no row.
        // What counts is the row, which is read back below.
        refusal(BackendClient::instance().from("rental_contracts").remove().eq("id", stored.id).execute());
        QCOMPARE(contractsOf(company.id).size(), 1);
        QCOMPARE(contractsOf(company.id).first().value("title").toString(), QStringLiteral("Allarme"));
        // Still the document linked by the admin, so the technician's attempt to clear it changed
        // nothing.
        QCOMPARE(contractsOf(company.id).first().value("contract_document_id").toString(), ownDocument);

        // A session whose device the company has not approved reads nothing.
        std::unique_ptr<BackendClient> unapproved = m_backend->newClient();
        // A separate client with the same admin account, so the device is the only difference from
        // the session that can read. The shared client keeps its own session.
        m_backend->signIn(*unapproved, company.admin.user.email, company.admin.user.password, TestDevice::None);
        RentalContractService outside(*unapproved);
        QList<RentalContract> seen;
        // Either an error or an empty list is accepted: when the call throws, seen keeps its
        // initial empty state.
        try {
            seen = awaitTask(outside.getContracts(company.id));
        } catch (const std::exception &) {
        }
        QVERIFY(seen.isEmpty());
    }

    // The dialog's checks: customer and description first, then the year, then the fee; a
    // refused fee writes nothing. A picked subscription date sets the year.
    void dialogChecks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("fee");
        QTest::addColumn<QString>("message"); // empty: saved
        QTest::addColumn<double>("stored");   // NaN: none
        const QString describe = QStringLiteral("Seleziona il cliente e inserisci la descrizione.");
        const QString badYear = QStringLiteral("Inserisci un anno contratto valido.");
        // A NaN in stored stands both for a refused row and for one saved without a fee, and the
        // message tells them apart. Zero would not do as the marker, because it is itself a number
        // that can be stored.
        const auto row = [](const char *name, const char *title, const char *year, const char *fee, const QString &message,
                            double stored) {
            QTest::newRow(name) << QString::fromUtf8(title) << QString::fromUtf8(year) << QString::fromUtf8(fee)
                                << message << stored;
        };
        // The comma is the decimal sign, so 80,50 is stored as 80.5.
        row("comma fee", "Allarme", "2024", "80,50", QString(), 80.5);
        // With a comma present the dot separates thousands: 1.200,50 is stored as 1200.5.
        row("thousands fee", "Allarme", "2024", "1.200,50", QString(), 1200.5);
        // Blanks count as no fee, so the contract is saved with null and not with 0.
        row("no fee", "Allarme", "2024", "  ", QString(), qQNaN());
        row("letters fee", "Allarme", "2024", "abc", QStringLiteral("Inserisci un canone valido, ad esempio 1.200,50."),
            qQNaN());
        row("year 1899", "Allarme", "1899", "", badYear, qQNaN());
        row("year 2101", "Allarme", "2101", "", badYear, qQNaN());
        row("letters year", "Allarme", "20a4", "", badYear, qQNaN());
        // Both the description and the year are wrong here, so the message shows which check comes
        // first.
        row("blank description before a bad year", "  ", "1899", "", describe, qQNaN());
    }

    void dialogChecks()
    {
        QFETCH(QString, title);
        QFETCH(QString, year);
        QFETCH(QString, fee);
        QFETCH(QString, message);
        QFETCH(double, stored);
        const TestCompany company = m_backend->createCompany();
        // The company is new for each data row, so this customer is the first and only one in the
        // dialog, and the count of contracts starts at 0.
        addCustomer(company.id, QStringLiteral("Rossi"));
        RentalContractDialog *dialog = openDialog(company, company.owner);
        const QPointer<RentalContractDialog> alive(dialog);
        QCOMPARE(dialog->numberText()->text(), QStringLiteral("Assegnato automaticamente al salvataggio"));
        dialog->chooseCustomer(dialog->customers().first());
        dialog->titleField()->setText(title);
        dialog->yearField()->setText(year);
        dialog->feeField()->setText(fee);
        // Refused input does not make save() throw. The dialog reports it as a message and stays
        // open, so the await returns normally in both cases.
        awaitTask(dialog->save());
        if (!message.isEmpty()) {
            QCOMPARE(snack(), message);
            QVERIFY(alive);
            QCOMPARE(count(QStringLiteral("public.rental_contracts where company_id = $1::uuid"), {company.id}), 0);
            return;
        }
        // Qt deletes a closed dialog later, from the event loop, so the pointer has to be polled
        // and not checked once.
        QTRY_VERIFY(!alive);
        const QList<QJsonObject> rows = contractsOf(company.id);
        QCOMPARE(rows.size(), 1);
        if (qIsNaN(stored))
            QVERIFY(rows.first().value("fee").isNull());
        else
            QCOMPARE(rows.first().value("fee").toDouble(), stored);
        // The test never touches the billing period, so this is the value a new contract gets when
        // the user leaves it alone.
        QCOMPARE(rows.first().value("billing_period").toString(), QStringLiteral("mensile"));
        QCOMPARE(rows.first().value("created_by").toString(), company.owner.user.id);
    }

    void subscriptionDateSetsYear()
    {
        const TestCompany company = m_backend->createCompany();
        addCustomer(company.id, QStringLiteral("Rossi"));
        RentalContractDialog *dialog = openDialog(company, company.owner);
        dialog->setSubscriptionDate(QDate(2021, 3, 15));
        QCOMPARE(dialog->yearField()->text(), QStringLiteral("2021"));
        QCOMPARE(dialog->subscriptionButton()->text(), QStringLiteral("15/03/2021"));
        // The picker's start date is held within limits: 1 June 1950 becomes 1 January 2000, 1
        // June 2150 becomes 1 January 2100, and a date in between is kept.
        QCOMPARE(RentalContractDialog::pickerStart(QDate(1950, 6, 1)), QDate(2000, 1, 1));
        QCOMPARE(RentalContractDialog::pickerStart(QDate(2150, 6, 1)), QDate(2100, 1, 1));
        QCOMPARE(RentalContractDialog::pickerStart(QDate(2021, 3, 15)), QDate(2021, 3, 15));
    }

    // A failed upload, then a failed link: each retry updates the one contract, and a file stored
    // but not linked is linked, not stored again. Removing the attachment clears the link and
    // keeps the document; a new file after removal is linked. A rental editor without the
    // documents edit right stores the file.
    void attachment()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Rossi"));
        // In order: view and edit contracts, no editing of customers, view documents, no editing
        // of documents.
        setRights(company, true, true, false, true, false);
        RentalContractDialog *dialog = openDialog(company, company.technician);
        const QPointer<RentalContractDialog> alive(dialog);
        dialog->chooseCustomer(dialog->customers().first());
        // The blanks around the title are deliberate. The document's description, checked further
        // down, must contain the title without them.
        dialog->titleField()->setText(QStringLiteral(" Allarme villa "));
        m_files->openAnswers = {{pickable(QStringLiteral("firmato.pdf"), "%PDF-1 firmato")}};
        awaitTask(dialog->pickContract());
        QCOMPARE(dialog->attachmentText()->text(), QStringLiteral("firmato.pdf"));
        const auto documents = [&] {
            return count(QStringLiteral("public.documents where company_id = $1::uuid"), {company.id});
        };

        // First save: the contract is inserted and the upload fails. One contract and no document
        // remain, and the dialog is still open with its save button enabled.
        m_gateway->refuseUploads = 1;
        awaitTask(dialog->save());
        QVERIFY(snack().startsWith(QStringLiteral("Errore salvataggio noleggio: ")));
        m_messages->removeAll();
        QVERIFY(alive && dialog->saveButton()->isEnabled());
        QCOMPARE(contractsOf(company.id).size(), 1);
        QCOMPARE(documents(), 0);
        // The dialog now shows the stored number and not the placeholder for new contracts. From
        // here on a save has to update this contract, or the retry would create a second one.
        QCOMPARE(dialog->numberText()->text(), QStringLiteral("1"));

        // Second save: the upload and the document row succeed and only the link fails, so there
        // is one document while the contract's link is still null.
        m_gateway->refuseLinks = 1;
        awaitTask(dialog->save());
        QVERIFY(snack().startsWith(QStringLiteral("Errore salvataggio noleggio: ")));
        m_messages->removeAll();
        QCOMPARE(documents(), 1);
        QVERIFY(contractsOf(company.id).first().value("contract_document_id").isNull());
        // Third save, with nothing refused: the dialog links the document it has already stored.
        // Both counts stay at 1, which would be 2 for documents if the file were stored again.
        awaitTask(dialog->save());
        QVERIFY(snack().isEmpty());
        QTRY_VERIFY(!alive);
        QList<QJsonObject> rows = contractsOf(company.id);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(documents(), 1);
        const QJsonObject document =
            m_backend->sql(QStringLiteral("select id::text as id, title, category, description, customer_id::text as"
                                          " customer from public.documents where company_id = $1::uuid"),
                           {company.id})
                .first();
        QCOMPARE(rows.first().value("contract_document_id").toString(), document.value("id").toString());
        // The title carries the contract number, so the number has to be known before the document
        // is stored.
        QCOMPARE(document.value("title").toString(), QStringLiteral("Contratto noleggio 1"));
        QCOMPARE(document.value("category").toString(), QStringLiteral("contratto"));
        QCOMPARE(document.value("description").toString(), QStringLiteral("Contratto allegato al noleggio Allarme villa"));
        QCOMPARE(document.value("customer").toString(), customerId);

        // Edit: remove, save; the document stays.
        dialog = openDialog(company, company.technician, rows.first());
        QPointer<RentalContractDialog> editing(dialog);
        QVERIFY(dialog->hasExistingAttachment());
        QCOMPARE(dialog->attachmentText()->text(), QStringLiteral("Contratto già allegato"));
        // This contract was saved without a fee, and the field shows that as empty and not as 0.
        QCOMPARE(dialog->feeField()->text(), QString());
        dialog->removeAttachment();
        QCOMPARE(dialog->attachmentText()->text(), QStringLiteral("Nessun contratto allegato"));
        awaitTask(dialog->save());
        QTRY_VERIFY(!editing);
        rows = contractsOf(company.id);
        QVERIFY(rows.first().value("contract_document_id").isNull());
        QCOMPARE(documents(), 1);

        // Remove, then pick a new file: it is linked.
        dialog = openDialog(company, company.technician, rows.first());
        // The guard is pointed at the new dialog. It was null after the last one closed, and
        // waiting on that would pass at once.
        editing = dialog;
        dialog->removeAttachment();
        m_files->openAnswers = {{pickable(QStringLiteral("nuovo.pdf"), "%PDF-1 nuovo")}};
        awaitTask(dialog->pickContract());
        awaitTask(dialog->save());
        QTRY_VERIFY(!editing);
        rows = contractsOf(company.id);
        // The unlinked first document and the new one: replacing an attachment adds a document and
        // deletes none.
        QCOMPARE(documents(), 2);
        QVERIFY(!rows.first().value("contract_document_id").isNull());
        QCOMPARE(rows.first().value("contract_number").toInt(), 1);
    }

    // A status the dialog does not offer is its own entry and is saved unchanged.
    void unknownStatusKept()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Rossi"));
        // Inserted by SQL, because the dialog has no way to choose this status.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, status, fee)"
                                      " values ($1::uuid, $2::uuid, 'inactive', 80.5)"),
                       {company.id, customerId});
        RentalContractDialog *dialog = openDialog(company, company.owner, contractsOf(company.id).first());
        const QPointer<RentalContractDialog> alive(dialog);
        // The six entries include the one added for "inactive".
        QCOMPARE(dialog->statusField()->count(), 6);
        QCOMPARE(dialog->statusField()->currentText(), QStringLiteral("inactive"));
        // A stored fee is filled in with a dot, unlike the comma users type. The save below must
        // accept this text unchanged, so a single dot cannot simply be rejected as a misplaced
        // thousands separator.
        QCOMPARE(dialog->feeField()->text(), QStringLiteral("80.5"));
        awaitTask(dialog->save());
        QTRY_VERIFY(!alive);
        QCOMPARE(contractsOf(company.id).first().value("status").toString(), QStringLiteral("inactive"));
    }

    // The page from the registry: every one of 1,001 contracts, the cards from all rows whatever
    // the search, the rights, a failed read with "Riprova", the attachment opened.
    // The summary cards' notes are whole: more lines where a third of the width does not hold one
    // (an 800-pixel window, German at 1280, the narrow strip, and German in the 724 pixels an
    // 800-pixel window leaves beside the sidebar, where the cards still share one row).
    void revenueNotesShownWhole_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("width");
        QTest::newRow("Italian, 800 px") << "it" << 800;
        QTest::newRow("German, 1280 px") << "de" << 1280;
        QTest::newRow("German, 800 px") << "de" << 800;
        QTest::newRow("German, 800-pixel window beside the sidebar") << "de" << 724;
        QTest::newRow("French, 800-pixel window beside the sidebar") << "fr" << 724;
        QTest::newRow("German, narrow strip") << "de" << 600;
    }

    void revenueNotesShownWhole()
    {
        QFETCH(QString, language);
        QFETCH(int, width);
        // The locale is put in scope before the page is built, so the notes are created and
        // measured in the row's language.
        AppLocaleController locale(language);
        AppLocaleScope scope(&locale);
        const TestCompany company = m_backend->createCompany();
        RentalContractsPage *page = openPage(company, company.owner, width);
        QVERIFY(page);
        for (const QString &card : {QStringLiteral("rentalMonthlyCard"), QStringLiteral("rentalAnnualCard"),
                                    QStringLiteral("rentalActiveCard")}) {
            auto *note = page->revenueArea()->findChild<Text *>(card + QStringLiteral("Note"));
            QVERIFY(note);
            // The layout may still be settling after openPage(), and a note without width would
            // make the measurement below meaningless.
            QTRY_VERIFY(note->isVisible() && note->contentsRect().width() > 0);
            // Measures the height the text needs when wrapped at the note's present width. The
            // 1000 is just ample height for the measurement. A single word too long to wrap shows
            // up as a width greater than the note's, which is why both sides are compared.
            const QRect needed = note->fontMetrics().boundingRect(QRect(0, 0, note->contentsRect().width(), 1000),
                                                                  Qt::TextWordWrap, note->text());
            QVERIFY2(needed.height() <= note->contentsRect().height() && needed.width() <= note->contentsRect().width(),
                     qPrintable(note->text()));
            // Room is not enough: past its line limit the note ends in an ellipsis.
            QVERIFY2(note->maxLines() == 0 || needed.height() <= note->maxLines() * note->fontMetrics().lineSpacing(),
                     qPrintable(QStringLiteral("%1: %2 lines at most").arg(note->text()).arg(note->maxLines())));
        }
    }

    void page()
    {
        const TestCompany company = m_backend->createCompany();
        const QString rossi = addCustomer(company.id, QStringLiteral("Rossi Impianti"));
        const QString document = addDocument(company.id, company.owner.user.id);
        // Even numbers are active and odd ones closed, so 500 of the 1,000 count towards revenue.
        // They all have the year 2023, which keeps them out of the later search for 2024.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year, title,"
                                      " fee, billing_period, status, created_at) select $1::uuid, $2::uuid, 2023,"
                                      " 'Contratto ' || n, 10, 'mensile', case when n % 2 = 0 then 'active' else 'closed' end,"
                                      " now() - n * interval '1 minute' from generate_series(1, 1000) n"),
                       {company.id, rossi});
        // No status is given, yet the active card must show 501, so a contract is active by
        // default. This is the one row for 2024 and the one with a document, so the search finds
        // it and openAttachment() can use it.
        m_backend->sql(QStringLiteral("insert into public.rental_contracts (company_id, customer_id, contract_year, title,"
                                      " fee, billing_period, contract_document_id) values ($1::uuid, $2::uuid, 2024,"
                                      " 'Nuovo', 1200, 'annuale', $3::uuid)"),
                       {company.id, rossi, document});
        RentalContractsPage *page = openPage(company, company.admin);
        QVERIFY(page);
        QCOMPARE(page->rows().size(), 1001);
        QVERIFY(page->canEdit());
        QVERIFY(page->actionButton()->isVisible());
        // 500 active × 10 a month × 12, and 1200 a year: 61,200 a year.
        const QStringList cards{RentalContractsPage::money(5100.0), RentalContractsPage::money(61200.0),
                                QStringLiteral("501")};
        // The monthly figure is 500 × 10 plus 1200 / 12, which is 5,100, and twelve times that
        // gives the annual 61,200. The closed contracts add nothing.
        QCOMPARE(page->revenueValues(), cards);
        // Reads the text in the card itself, since revenueValues() alone would not show that the
        // widget displays it. A missing card gives an empty string, so the comparison fails
        // without a crash.
        const auto shownValue = [page](const QString &name) {
            const auto *text = page->revenueArea()->findChild<Text *>(name + QStringLiteral("Value"));
            return text ? text->text() : QString();
        };
        QCOMPARE(shownValue(QStringLiteral("rentalActiveCard")), QStringLiteral("501"));
        page->toggleSearch();
        page->setSearchText(QStringLiteral("2024"));
        // Polled, because the filter need not have been applied by the time setSearchText()
        // returns.
        QTRY_COMPARE(page->filteredRows().size(), 1);
        // The search narrows the list to one row, but the totals still cover all 1,001.
        QCOMPARE(page->revenueValues(), cards);
        QCOMPARE(shownValue(QStringLiteral("rentalActiveCard")), QStringLiteral("501"));
        QCOMPARE(RentalContractsPage::printTable(page->filteredRows()).rows().size(), 1);

        awaitTask(page->openAttachment(page->filteredRows().first()));
        QTRY_VERIFY(qobject_cast<DocumentViewerPage *>(m_navigator->currentPage()));
        // Returns to the list, because isVisible() on its error view is true only while the page
        // around it is shown.
        m_navigator->pop();

        m_gateway->refuseReads = true;
        // A failed read does not come out of load() as an exception; the page shows its error view
        // instead.
        awaitTask(page->load());
        QVERIFY(page->errorView()->isVisible());
        // Must be off before the next page opens, as that one loads the same list.
        m_gateway->refuseReads = false;

        // A viewer: no new contract, no edit.
        setRights(company, true, false, false);
        // Opening this page replaces the window, so the admin's page is gone and must not be used
        // below. At 380 pixels the narrow layout is covered as well.
        RentalContractsPage *viewer = openPage(company, company.technician, 380);
        QVERIFY(viewer);
        QVERIFY(!viewer->canEdit());
        // The page may leave the button out or merely hide it; either is right for a viewer.
        QVERIFY(!viewer->actionButton() || !viewer->actionButton()->isVisible());
        // Lacking the edit right does not shorten the list.
        QCOMPARE(viewer->rows().size(), 1001);
    }
};

// The test class is declared in this source file, so the moc output has to be included after it
// for Q_OBJECT and the test slots to work.
MORVANE_TEST_MAIN(RentalContractsTest)
#include "rental_contracts_test.moc"
