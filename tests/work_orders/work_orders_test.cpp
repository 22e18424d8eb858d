/*
 * Tests work orders from pure list functions up to whole pages, with a local backend behind them.
 * A backend test makes its own company, seeds rows by SQL, acts through the service, list page,
 * dialog or detail page, and then compares widgets and stored rows. The shared client reaches the
 * backend through a gateway that can refuse chosen requests, and file picker, camera, clock and
 * preferences are fakes. These parts live for the whole run, so settings made by one test are
 * reset after it. The window is made anew for a page or dialog, after signing in the member it is
 * shown to.
 */
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_image_picker.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/work_orders/work_order_detail_page.h"
#include "pages/work_orders/work_order_dialog.h"
#include "pages/work_orders/work_orders_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/work_orders/work_order_service.h"
#include "theme/morvane_theme.h"
#include "widgets/customers/customer_search_field.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on; can refuse the next links of documents or inserts of work orders.
class WorkOrdersGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Counters, not flags: a refused request uses one up, so a test that sets 1 sees the first try
    // fail and the next press go through without touching the gateway again.
    int refuseDocumentLinks = 0;
    int refuseInserts = 0;
    // A flag, because a page may read more than once while it loads: reads stay refused until the
    // test clears it.
    bool refuseReads = false;

protected:
    // An answer returned here ends the request; nullopt lets it go on to the backend. Targets are
    // compared by their start because a query may follow the path.
    std::optional<Answer> intercept(const QByteArray &method, const QByteArray &target) override
    {
        // Tests compare only the fixed prefix of the message shown after a refusal, so this
        // wording can change without breaking them.
        const Answer refused{500, "application/json", "{\"message\":\"Servizio non disponibile\"}", {}};
        // Matches only the PATCH that links a document. The requests that store the document pass,
        // so with the counter at 1 a document exists but points at no work order, which is the
        // state the retry test needs.
        if (method == "PATCH" && target.startsWith("/rest/v1/documents") && refuseDocumentLinks > 0) {
            --refuseDocumentLinks;
            return refused;
        }
        if (method == "POST" && target.startsWith("/rest/v1/work_orders") && refuseInserts > 0) {
            --refuseInserts;
            return refused;
        }
        if (method == "GET" && target.startsWith("/rest/v1/work_orders") && refuseReads)
            return refused;
        return std::nullopt;
    }
};

// The names are QJsonValue rather than QString so that a row can hold JSON null, as a nullable
// column is read.
QJsonObject customerFields(const QString &type, const QJsonValue &first, const QJsonValue &last,
                           const QJsonValue &company)
{
    return QJsonObject{{QStringLiteral("customer_type"), type},
                       {QStringLiteral("first_name"), first},
                       {QStringLiteral("last_name"), last},
                       {QStringLiteral("company_name"), company}};
}

// Four work orders as the list read gives them.
QList<WorkOrder> listRows()
{
    // Explicit null and a missing key both occur on purpose: rows b and c have a null
    // quote_reference, row d has no such key. Row c also has a code and a last name of blanks
    // only, which must count as none.
    const QJsonValue none(QJsonValue::Null);
    QList<WorkOrder> rows;
    for (const QJsonObject &row : QList<QJsonObject>{
             QJsonObject{{"id", "a"},
                         {"code", "C-1"},
                         {"title", "Antifurto villa"},
                         {"quote_reference", "Offerta_77.pdf"},
                         {"customers", customerFields("company", none, none, "Rossi Impianti")}},
             QJsonObject{{"id", "b"},
                         {"code", none},
                         {"title", "Videosorveglianza"},
                         {"quote_reference", none},
                         {"customers", customerFields("private", "Anna", "Verdi", none)}},
             QJsonObject{{"id", "c"},
                         {"code", "  "},
                         {"title", "Rete dati"},
                         {"quote_reference", none},
                         {"customers", customerFields("private", none, " ", none)}},
             QJsonObject{{"id", "d"}, {"code", "C-4"}, {"title", "Citofono"}, {"customers", none}},
         })
        rows.append(WorkOrder::fromMap(row));
    // The order a, b, c, d is part of the fixture: namesAndTitles() picks rows by index and
    // search() compares the ids in order.
    return rows;
}

} // namespace

// Work orders: the list's search and names, the backend's rules, and the page, dialog and
// detail as widgets on the offscreen platform against the local backend.
class WorkOrdersTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the window goes first, then the fakes and the
    // gateway, and the backend they depend on last.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<WorkOrdersGateway> m_gateway;
    // Platform gets the bare pointer, so ownership stays here and cleanupTestCase() takes the
    // pointer back.
    std::unique_ptr<FakeFileSelector> m_files;
    std::unique_ptr<FakeClock> m_clock; // snack bars stay until removed
    FakePreferences m_preferences;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QWidget> m_window;
    // Valid only from openWindow() to cleanup(): the window's layout makes the window its parent,
    // so both are deleted together.
    Navigator *m_navigator = nullptr;
    // Set by openWindow(), so snack() may be called only after a page, detail or dialog has been
    // opened.
    MessageHost *m_messages = nullptr;

    // Signs in the one shared client, so the last call decides who all open pages act as. A test
    // that opens a page for a second member should be done with the first page.
    void signIn(const TestMember &member)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
    }

    // The type is 'company', so the name given here is the one customerName() returns, as
    // insertAnswersTheWorkOrder() checks with "Bianchi".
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

    // An empty code is stored as null through nullif. The list shows the newest first and the
    // default gives the same time to every row, so a test that checks order must pass its own
    // times. The owner is the creator, whoever the test signs in.
    QString addWorkOrder(const TestCompany &company, const QString &customerId, const QString &code,
                         const QString &title, const QString &createdAt = QStringLiteral("2025-01-01T10:00:00Z"))
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.work_orders (company_id, customer_id, code, title, created_by,"
                                 " created_at) values ($1::uuid, $2::uuid, nullif($3, ''), $4, $5::uuid,"
                                 " $6::timestamptz) returning id::text as id"),
                  {company.id, customerId, code, title, company.owner.user.id, createdAt})
            .first()
            .value("id")
            .toString();
    }

    // Adds only the table row; no file is put at the storage path. createdBy matters because only
    // a document's author may link it. An empty workOrderId becomes null before the cast, since ''
    // is no valid uuid.
    QString addDocument(const TestCompany &company, const QString &customerId, const QString &createdBy,
                        const QString &workOrderId = {})
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.documents (company_id, customer_id, category, title, file_name,"
                                 " storage_path, created_by, work_order_id) values ($1::uuid, $2::uuid, 'commessa',"
                                 " 'Foto', 'foto.jpg', $1 || '/foto.jpg', $3::uuid, nullif($4, '')::uuid)"
                                 " returning id::text as id"),
                  {company.id, customerId, createdBy, workOrderId})
            .first()
            .value("id")
            .toString();
    }

    // row_to_json packs the row into one text column, so no column list is needed here. The table
    // name is put in by arg(), as a name can't be a bound parameter; arg() replaces %1 and leaves
    // $1 for the id.
    QJsonObject sqlRow(const QString &table, const QString &id)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select row_to_json(r)::text as row from public.%1 r where id = $1::uuid").arg(table), {id});
        // A missing row gives an empty object. On it value() is undefined, not null, so a test
        // that finds a column isNull() has also shown that the row exists.
        return rows.isEmpty() ? QJsonObject()
                              : QJsonDocument::fromJson(rows[0].value("row").toString().toUtf8()).object();
    }

    // Oldest first, so last() is the latest document linked to the work order; quotes() relies on
    // this. The id only keeps the order stable when two times are equal.
    QList<QJsonObject> documentsOf(const QString &workOrderId)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select row_to_json(d)::text as row from public.documents d where work_order_id = $1::uuid"
                           " order by created_at, id"),
            {workOrderId});
        QList<QJsonObject> documents;
        for (const QJsonObject &row : rows)
            documents.append(QJsonDocument::fromJson(row.value("row").toString().toUtf8()).object());
        return documents;
    }

    // The text is everything that follows "from", so a caller passes the table together with its
    // condition. count(*) is a bigint in PostgreSQL and is cast down for toInt().
    int count(const QString &sql, const QStringList &args)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from ") + sql, args).first().value("n").toInt();
    }

    // A second call in one test replaces the window and deletes the former one with its pages, so
    // pointers to those must not be used afterwards.
    void openWindow(int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent; adding it to the layout hands it to the window.
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 900);
        m_window->show();
    }

    // Signing in comes first because the page reads with the shared client as soon as it runs. The
    // result is null when the registry gives no such page, so callers check it before use.
    WorkOrdersPage *openPage(const TestCompany &company, const TestMember &member, bool openNew = false,
                             WorkOrdersPage::DialogOpener opener = {})
    {
        signIn(member);
        openWindow();
        SectionRequest request;
        request.openNewAtStart = openNew;
        // Goes through the registry instead of the constructor, so the test also covers that the
        // section key leads to this page and that the request reaches it.
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("work_orders"),
                                                           Company(company.id, company.name, member.role), request);
        auto *page = qobject_cast<WorkOrdersPage *>(made); // what the sidebar and the dashboard open
        if (!page)
            return nullptr;
        // Set before the page is placed, so that a dialog opened by itself after the first read
        // already uses the test's opener.
        if (opener)
            page->setDialogOpener(std::move(opener));
        m_navigator->setFirstPage(page);
        // The QTRY macros leave with a plain return, which a function with a result can't have, so
        // they run in a void lambda. After a timeout the test is marked failed but the page is
        // still returned. The wait ends after a failed read too, which failedReadOffersRetry()
        // needs.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000); }();
        return page;
    }

    // Built directly, unlike the list page, since it needs a work order id. The role comes from
    // the member, so the same work order can be opened with different rights.
    WorkOrderDetailPage *openDetail(const TestCompany &company, const TestMember &member, const QString &id)
    {
        signIn(member);
        openWindow();
        auto *page = new WorkOrderDetailPage(Company(company.id, company.name, member.role), id);
        m_navigator->setFirstPage(page);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000); }();
        return page;
    }

    // Uses show(), not exec(), so the call returns and the test can fill the fields while the
    // dialog is open.
    WorkOrderDialog *openDialog(const TestCompany &company, const TestMember &member)
    {
        signIn(member);
        openWindow();
        auto *dialog = new WorkOrderDialog(Company(company.id, company.name, member.role), member.user.id, m_window.get());
        // The dialog deletes itself once closed, so a test that looks at it after a successful
        // save must hold a QPointer.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoading(), 15000); }();
        return dialog;
    }

    // The name matters as well as the bytes: the upload uses it as the quote reference or as the
    // attachment's title. An existing file of the same name is overwritten. The file is closed on
    // return, so its bytes are written before the caller gets the path.
    QString pickable(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // Empty means that nothing is shown. Only the first text is looked at and texts don't time
    // out, so a test removes the old ones before it checks for the next.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // The technician may see work orders but not change them.
    void viewOnly(const TestCompany &company)
    {
        // The upsert works whether or not the technician already has a permission row; other
        // columns of an existing row keep their values. Call it before opening the page, so that
        // the page starts with these rights.
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_work_orders, can_edit_work_orders) values ($1::uuid, $2::uuid, true, false)"
                                      " on conflict (company_id, user_id) do update set can_view_work_orders = true,"
                                      " can_edit_work_orders = false"),
                       {company.id, company.technician.user.id});
    }

    // The toolbar's delete-selected entry, when it offers one.
    static std::optional<UnifiedSectionActions::Entry> deleteEntry(WorkOrdersPage *page)
    {
        // Two results must be told apart: no entry at all means that the member can't delete,
        // while an entry without onSelected means that nothing is selected yet. The toolbar is
        // read again on each call, so it can be polled with QTRY_VERIFY.
        for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
            if (entry.label == QLatin1String("Elimina selezionati"))
                return entry;
        return std::nullopt;
    }

    // The question may appear only after events have run, so this polls for the active modal
    // widget. It returns null after the timeout, and the caller has to check that.
    QDialog *waitForModal()
    {
        QDialog *dialog = nullptr;
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT((dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())), 10000);
        }();
        return dialog;
    }

private slots:
    // The order is fixed: the gateway needs the backend's address, and the client needs the
    // gateway's. An exception becomes a failure with its text, and Qt Test then runs none of the
    // tests.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<WorkOrdersGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            // The client is given the gateway's address rather than the backend's; otherwise the
            // refusals would never reach the pages.
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        m_files = std::make_unique<FakeFileSelector>();
        Platform::setFileSelector(m_files.get());
        Platform::setPreferences(&m_preferences);
        m_dir = std::make_unique<QTemporaryDir>();
    }

    // Platform would otherwise keep pointers to fakes that are destroyed with this object.
    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Qt Test calls this after a failed test too, so a test that stopped early with reads still
    // refused doesn't spoil the next one.
    void cleanup()
    {
        // Deletes the pages before the gateway is set back, so no page of the finished test is
        // left to react.
        m_window.reset();
        m_gateway->refuseDocumentLinks = 0;
        m_gateway->refuseInserts = 0;
        m_gateway->refuseReads = false;
        m_files->openAnswers.clear();
        // linkRetriedWithoutStoringAgain() compares the number of picks with 1, so calls of
        // earlier tests must be gone.
        m_files->calls.clear();
    }

    void search_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("empty") << "" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("blanks filter nothing") << "   " << QStringList{"a", "b", "c", "d"};
        // Outer blanks and case are ignored: " offerta_77 " finds "Offerta_77.pdf" of row a.
        QTest::newRow("quote reference, any case") << " offerta_77 " << QStringList{"a"};
        QTest::newRow("company customer") << "ROSSI" << QStringList{"a"};
        // First and last name are separate fields, so this matches only if the search looks at the
        // joined name "Anna Verdi".
        QTest::newRow("private customer's full name") << "anna verdi" << QStringList{"b"};
        QTest::newRow("code") << "c-4" << QStringList{"d"};
        QTest::newRow("description") << "rete" << QStringList{"c"};
        // No field holds this word. It is the name shown when there is none, so the search must
        // use the shown name: row c has only a blank last name and row d has no customer.
        QTest::newRow("fallback customer name") << "cliente" << QStringList{"c", "d"};
        QTest::newRow("nothing") << "ascensore" << QStringList{};
    }

    // Needs neither page nor backend, as the filter is a static function of rows and text.
    // Comparing the lists also checks that filtering keeps the order.
    void search()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        QStringList found;
        for (const WorkOrder &row : WorkOrdersPage::filteredRows(listRows(), search))
            found.append(row.id());
        QCOMPARE(found, ids);
    }

    void namesAndTitles_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("quote");
        // The index is the position in listRows(). Row 0 has a code, so the title joins both
        // parts: "C-1" and "Antifurto villa" give "C-1 • Antifurto villa".
        QTest::newRow("company") << 0 << "Rossi Impianti" << "C-1 • Antifurto villa" << "Preventivo: Offerta_77.pdf";
        QTest::newRow("private, no code") << 1 << "Anna Verdi" << "Videosorveglianza" << "Preventivo da inserire";
        // The code of two blanks adds no bullet, and the blank last name falls through to
        // "Cliente".
        QTest::newRow("private without names, blank code") << 2 << "Cliente" << "Rete dati" << "Preventivo da inserire";
        QTest::newRow("no customer") << 3 << "Cliente" << "C-4 • Citofono" << "Preventivo da inserire";
    }

    void namesAndTitles()
    {
        QFETCH(int, index);
        QFETCH(QString, customer);
        QFETCH(QString, title);
        QFETCH(QString, quote);
        const WorkOrder row = listRows().at(index);
        QCOMPARE(row.customerName(), customer);
        QCOMPARE(WorkOrdersPage::titleOf(row), title);
        QCOMPARE(WorkOrdersPage::quoteLine(row), quote);
    }

    // A status of none reads "open"; an empty one stays empty.
    void statusLine_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("line");
        QTest::newRow("absent") << QJsonObject{{"id", "a"}} << "Stato: open";
        QTest::newRow("null") << QJsonObject{{"status", QJsonValue::Null}} << "Stato: open";
        QTest::newRow("empty") << QJsonObject{{"status", ""}} << "Stato: ";
        QTest::newRow("stored") << QJsonObject{{"status", "closed"}} << "Stato: closed";
    }

    // Three of the four rows carry no id, so fromMap() has to accept a map without one.
    void statusLine()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, line);
        QCOMPARE(WorkOrderDetailPage::statusLine(WorkOrder::fromMap(row)), line);
    }

    // The insert answers the work order as a read gives it: none stays none, the customer named.
    void insertAnswersTheWorkOrder()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        // Uses the owner's own client, so this test needs no window and no sign-in of the shared
        // client.
        WorkOrderService service(*company.owner.client);
        // The draft is filled by position, so a change in the order of its fields must be followed
        // here.
        const WorkOrder inserted = awaitTask(service.insertWorkOrder(WorkOrderDraft{
            company.id, customerId, std::nullopt, QStringLiteral("Allarme"), std::nullopt, company.owner.user.id}));
        QVERIFY(!inserted.id().isEmpty());
        const WorkOrder read = awaitTask(service.getWorkOrder(inserted.id()));
        // Both rows go through the same checks, so the insert's answer can't differ from a later
        // read in any of these fields.
        for (const WorkOrder &row : {inserted, read}) {
            QCOMPARE(row.id(), inserted.id());
            QCOMPARE(row.title(), std::optional<QString>(QStringLiteral("Allarme")));
            QVERIFY(!row.code());
            // No status is stored for a new work order; the detail page is what turns this into
            // "open".
            QVERIFY(!row.status());
            QCOMPARE(row.customerId(), customerId);
            QCOMPARE(row.customerName(), QStringLiteral("Bianchi"));
        }
    }

    // Rows selected and then hidden by the search survive a refresh and are deleted with the
    // others; the texts count every selected row; the selection is empty afterwards.
    void selectionSurvivesSearchAndRefresh()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        // The three times are a day apart, so newest first puts B-1 on top whatever the order of
        // the inserts.
        const QString first = addWorkOrder(company, customerId, QStringLiteral("A-1"), QStringLiteral("Allarme"),
                                           QStringLiteral("2025-01-01T10:00:00Z"));
        const QString second = addWorkOrder(company, customerId, QStringLiteral("A-2"), QStringLiteral("Rete"),
                                            QStringLiteral("2025-01-02T10:00:00Z"));
        const QString kept = addWorkOrder(company, customerId, QStringLiteral("B-1"), QStringLiteral("Citofono"),
                                          QStringLiteral("2025-01-03T10:00:00Z"));
        WorkOrdersPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QTRY_VERIFY(deleteEntry(page) && !deleteEntry(page)->onSelected); // nothing selected yet
        QCOMPARE(page->rows().size(), 3);
        QCOMPARE(page->rows().first().id(), kept); // newest first
        QVERIFY(page->canEdit());
        // Selection goes by id, not by row or position, which is why it can outlast a filter and a
        // reload.
        page->toggleSelected(first);
        page->toggleSelected(second);
        page->toggleSearch();
        page->searchField()->setText(QStringLiteral("citofono"));
        // Only B-1 matches, so both selected rows are now hidden.
        QCOMPARE(page->filteredRows().size(), 1);
        awaitTask(page->load());
        QCOMPARE(page->selection(), (QSet<QString>{first, second}));
        QTRY_VERIFY(deleteEntry(page) && deleteEntry(page)->onSelected);

        // Not awaited: the task can't finish before the question is answered, and that happens
        // further down in this same function.
        page->deleteSelected();
        QDialog *question = waitForModal();
        QVERIFY(question);
        QCOMPARE(question->objectName(), QStringLiteral("deleteWorkOrdersDialog"));
        const QList<Text *> texts = question->findChildren<Text *>();
        // Only the start is compared, as more text may follow. The number is 2 although the search
        // shows neither of the selected rows.
        QVERIFY(std::any_of(texts.begin(), texts.end(), [](const Text *text) {
            return text->text().startsWith(QStringLiteral("Confermi la cancellazione di 2 commesse selezionati?"));
        }));
        question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->click();
        // The click only starts the deletion, so the message is waited for; the checks after it
        // rely on the deletion being done.
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("2 commesse cancellati."), 15000);
        QVERIFY(page->selection().isEmpty());
        QTRY_VERIFY(deleteEntry(page) && !deleteEntry(page)->onSelected);
        // Of three seeded rows two were deleted, so one is left in the table, and the page must
        // show that same one.
        QCOMPARE(count(QStringLiteral("public.work_orders where company_id = $1::uuid"), {company.id}), 1);
        QCOMPARE(page->rows().size(), 1);
        QCOMPARE(page->rows().first().id(), kept);
    }

    // What the page hides is refused by the backend too: a technician neither inserts nor deletes.
    void technicianWritesAreRefused()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString id = addWorkOrder(company, customerId, QStringLiteral("A-1"), QStringLiteral("Allarme"));
        // Goes straight to the service, past the page, so that the refusal can only come from
        // behind it.
        WorkOrderService service(*company.technician.client);
        bool refused = false;
        try {
            awaitTask(service.insertWorkOrder(WorkOrderDraft{company.id, customerId, std::nullopt,
                                                             QStringLiteral("Nuova"), std::nullopt,
                                                             company.technician.user.id}));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        // The two refusals look different: an insert throws, while a deletion of rows the member
        // may not delete simply answers that 0 were deleted.
        QCOMPARE(awaitTask(service.deleteWorkOrders(company.id, {id})), 0);
        // Still the one seeded row, so neither call had an effect.
        QCOMPARE(count(QStringLiteral("public.work_orders where company_id = $1::uuid"), {company.id}), 1);

        // Allowed to see work orders only, the technician is offered no new one and no deletion.
        viewOnly(company);
        WorkOrdersPage *page = openPage(company, company.technician);
        QVERIFY(page);
        QCOMPARE(page->rows().size(), 1);
        QVERIFY(!page->canEdit());
        QVERIFY(!page->newButton()->isVisible());
        // Selected by call, so the missing entry is due to the member's rights and not to an empty
        // selection.
        page->toggleSelected(id);
        // An entry that must not appear can't be waited for, so events get a moment to update the
        // toolbar before the check.
        QTest::qWait(20);
        QVERIFY(!deleteEntry(page));
    }

    // A document points only at a work order of its company and customer, and only its author
    // links it; deleting the work order leaves its documents, unlinked.
    void documentLinks()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString otherCustomer = addCustomer(company.id, QStringLiteral("Neri"));
        const QString id = addWorkOrder(company, customerId, QStringLiteral("A-1"), QStringLiteral("Allarme"));
        const QString ownDocument = addDocument(company, customerId, company.owner.user.id);
        // This one breaks only the author rule, as its customer fits; the next breaks only the
        // customer rule, as its author fits. So each refusal has a single cause.
        const QString adminDocument = addDocument(company, customerId, company.admin.user.id);
        const QString otherDocument = addDocument(company, otherCustomer, company.owner.user.id);
        WorkOrderService service(*company.owner.client);

        for (const QString &refusedDocument : {adminDocument, otherDocument}) {
            bool refused = false;
            try {
                awaitTask(service.linkDocument(refusedDocument, id));
            } catch (const std::exception &) {
                refused = true;
            }
            QVERIFY(refused);
            QVERIFY(sqlRow(QStringLiteral("documents"), refusedDocument).value("work_order_id").isNull());
        }
        awaitTask(service.linkDocument(ownDocument, id));
        QCOMPARE(documentsOf(id).size(), 1);

        // The second id is well formed but belongs to no seeded work order, so the answer counts
        // deleted rows, 1, and not the 2 ids asked for.
        QCOMPARE(awaitTask(service.deleteWorkOrders(company.id, {id, QStringLiteral("00000000-0000-4000-8000-000000000001")})), 1);
        QVERIFY(sqlRow(QStringLiteral("work_orders"), id).isEmpty());
        const QJsonObject left = sqlRow(QStringLiteral("documents"), ownDocument);
        // Shows that the document row itself is still there, before the next check looks at its
        // cleared link.
        QCOMPARE(left.value("id").toString(), ownDocument);
        QVERIFY(left.value("work_order_id").isNull());
    }

    // Opened for a new work order: the dialog once after the first read, never after a refresh.
    void openNewAtStartOnce()
    {
        const TestCompany company = m_backend->createCompany();
        // The page holds the opener until cleanup() deletes it, after this function has returned,
        // so the counter is shared instead of being a local captured by reference.
        auto opened = std::make_shared<int>(0);
        WorkOrdersPage *page = openPage(company, company.owner, true,
                                        [opened](Company, QWidget *) -> QCoro::Task<std::optional<WorkOrder>> {
                                            ++*opened;
                                            // Nullopt stands for a dialog closed without a new
                                            // work order.
                                            co_return std::nullopt;
                                        });
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(*opened, 1, 10000);
        awaitTask(page->load());
        // Leaves time for a wrong second opening to show up; without it the count could be
        // compared too early.
        QTest::qWait(50);
        QCOMPARE(*opened, 1);
    }

    // A failed read shows its text with a retry, which reads again.
    void failedReadOffersRetry()
    {
        const TestCompany company = m_backend->createCompany();
        // Set before the page exists, so that its very first read fails.
        m_gateway->refuseReads = true;
        WorkOrdersPage *page = openPage(company, company.owner);
        QVERIFY(page);
        QVERIFY(page->error());
        QVERIFY(page->errorView()->isVisible());
        m_gateway->refuseReads = false;
        page->errorView()->findChild<QPushButton *>(QStringLiteral("workOrdersRetry"))->click();
        // Both conditions are needed: right after the click loading may not have begun yet, but
        // the old error is still there and keeps the wait going.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && !page->error(), 10000);
        QVERIFY(!page->errorView()->isVisible());
    }

    // A quote becomes a "preventivo" document linked to the work order and fills both quote
    // columns; a second quote replaces the reference and both documents stay linked.
    void quotes()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString id = addWorkOrder(company, customerId, QString(), QStringLiteral("Allarme villa"));
        // The admin uploads to a work order made by the owner. The link is allowed because the
        // uploader is the author of the new document.
        WorkOrderDetailPage *page = openDetail(company, company.admin, id);
        QVERIFY(page);
        QCOMPARE(page->statusText()->text(), QStringLiteral("Stato: open"));
        QCOMPARE(page->quoteText()->text(), QStringLiteral("Nessun preventivo associato."));
        QCOMPARE(page->quoteButton()->text(), QStringLiteral("Carica preventivo"));

        // One answer for one pick. The file name is used further down as the expected quote
        // reference.
        m_files->openAnswers = {{pickable(QStringLiteral("Offerta 1.pdf"), "%PDF-1 prima")}};
        awaitTask(page->uploadQuote());
        QList<QJsonObject> documents = documentsOf(id);
        QVERIFY2(snack().isEmpty(), qPrintable(snack())); // no message on success
        QCOMPARE(documents.size(), 1);
        const QJsonObject first = documents.first();
        QCOMPARE(first.value("category").toString(), QStringLiteral("preventivo"));
        QCOMPARE(first.value("title").toString(), QStringLiteral("Preventivo • Allarme villa"));
        // Without a code, the description names the work order by its title.
        QCOMPARE(first.value("description").toString(),
                 QStringLiteral("Preventivo di riferimento della commessa Allarme villa"));
        QCOMPARE(first.value("customer_id").toString(), customerId);
        QJsonObject stored = sqlRow(QStringLiteral("work_orders"), id);
        // The id must be that of the linked document, so the two quote columns can't point at
        // different files.
        QCOMPARE(stored.value("quote_document_id").toString(), first.value("id").toString());
        QCOMPARE(stored.value("quote_reference").toString(), QStringLiteral("Offerta 1.pdf"));
        // The test doesn't reload, so the page must have taken over the new quote by itself.
        QCOMPARE(page->quoteText()->text(), QStringLiteral("Offerta 1.pdf"));
        QCOMPARE(page->quoteButton()->text(), QStringLiteral("Sostituisci preventivo"));

        m_files->openAnswers = {{pickable(QStringLiteral("Offerta 2.pdf"), "%PDF-1 seconda")}};
        awaitTask(page->uploadQuote());
        documents = documentsOf(id);
        QCOMPARE(documents.size(), 2);
        stored = sqlRow(QStringLiteral("work_orders"), id);
        // last() is the second upload, because documentsOf() sorts by creation time.
        QCOMPARE(stored.value("quote_document_id").toString(), documents.last().value("id").toString());
        QCOMPARE(stored.value("quote_reference").toString(), QStringLiteral("Offerta 2.pdf"));
        QCOMPARE(page->quoteButton()->text(), QStringLiteral("Sostituisci preventivo"));
        QVERIFY(!page->isUploading());
    }

    // A link refused once: the stored document is kept, and the next press links it instead of
    // storing the file again. A cancelled pick changes nothing; a failed photo is said.
    void linkRetriedWithoutStoringAgain()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString id = addWorkOrder(company, customerId, QStringLiteral("C-9"), QStringLiteral("Rete"));
        WorkOrderDetailPage *page = openDetail(company, company.admin, id);
        QVERIFY(page);
        // Counts linked and unlinked documents alike, while documentsOf() sees only linked ones.
        // Comparing the two shows a file that was stored but not linked.
        const auto storedFiles = [&] {
            return count(QStringLiteral("public.documents where company_id = $1::uuid"), {company.id});
        };

        m_files->openAnswers = {{pickable(QStringLiteral("schema.pdf"), "%PDF-1 schema")}};
        // Refuses one link only: the first press stores the file and fails at the link, the second
        // press gets through.
        m_gateway->refuseDocumentLinks = 1;
        awaitTask(page->uploadAttachment(false));
        QVERIFY(snack().startsWith(QStringLiteral("Errore caricamento allegato: ")));
        m_messages->removeAll();
        QCOMPARE(storedFiles(), 1);
        QVERIFY(documentsOf(id).isEmpty());
        // The button must be usable again after the failure, as pressing it is the way to retry.
        QVERIFY(page->fileButton()->isEnabled());

        awaitTask(page->uploadAttachment(false));
        QCOMPARE(m_files->calls.size(), 1); // no second pick
        // Still 1: the retry took the document already stored. A second upload would make it 2.
        QCOMPARE(storedFiles(), 1);
        const QList<QJsonObject> linked = documentsOf(id);
        QCOMPARE(linked.size(), 1);
        QCOMPARE(linked.first().value("title").toString(), QStringLiteral("schema.pdf"));
        QCOMPARE(linked.first().value("category").toString(), QStringLiteral("commessa"));
        QCOMPARE(linked.first().value("description").toString(), QStringLiteral("Allegato commessa C-9"));
        QCOMPARE(snack(), QStringLiteral("Allegato archiviato nei Documenti cliente."));
        m_messages->removeAll();

        // The same for a quote: its columns are filled at the second press.
        m_files->openAnswers = {{pickable(QStringLiteral("offerta.pdf"), "%PDF-1 offerta")}};
        m_gateway->refuseDocumentLinks = 1;
        awaitTask(page->uploadQuote());
        QVERIFY(snack().startsWith(QStringLiteral("Errore caricamento preventivo: ")));
        m_messages->removeAll();
        // schema.pdf from before and offerta.pdf make 2, although the latter isn't linked yet.
        QCOMPARE(storedFiles(), 2);
        // The work order names a quote only after its document is linked, so the failed link
        // leaves the column null.
        QVERIFY(sqlRow(QStringLiteral("work_orders"), id).value("quote_reference").isNull());
        awaitTask(page->uploadQuote());
        QCOMPARE(storedFiles(), 2);
        QCOMPARE(sqlRow(QStringLiteral("work_orders"), id).value("quote_reference").toString(),
                 QStringLiteral("offerta.pdf"));
        QCOMPARE(documentsOf(id).size(), 2);

        // Cancelled: nothing stored, nothing said.
        QVERIFY(snack().isEmpty());
        // No answer was set for this pick, which the fake gives back as a cancelled one.
        awaitTask(page->uploadAttachment(false));
        QCOMPARE(storedFiles(), 2);
        QVERIFY(snack().isEmpty());
        // No camera here: the failure is said.
        FakeImagePicker camera;
        // The fake is a local here, so Platform must drop it again before the function ends. It
        // has no answers, and so stands for a device without a camera.
        Platform::setImagePicker(&camera);
        awaitTask(page->uploadAttachment(true));
        Platform::setImagePicker(nullptr);
        QVERIFY(snack().startsWith(QStringLiteral("Errore caricamento allegato: ")));
        // The message is a prefix followed by the picker's own text, so the two ends are checked
        // apart.
        QVERIFY(snack().endsWith(QStringLiteral("Fotocamera non disponibile su questo dispositivo.")));
        QCOMPARE(storedFiles(), 2);
    }

    // A photo's title names the work order; a member who only views sees no upload buttons.
    void photoTitleAndRights()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        const QString id = addWorkOrder(company, customerId, QStringLiteral("C-3"), QStringLiteral("Citofono"));
        // Set by SQL because addWorkOrder() leaves the status out.
        m_backend->sql(QStringLiteral("update public.work_orders set status = 'closed' where id = $1::uuid"), {id});
        WorkOrderDetailPage *page = openDetail(company, company.admin, id);
        QVERIFY(page);
        QCOMPARE(page->statusText()->text(), QStringLiteral("Stato: closed"));
        QCOMPARE(page->titleText()->text(), QStringLiteral("C-3 • Citofono"));
        FakeImagePicker camera;
        // The bytes are no real picture, so this test holds only while the upload doesn't decode
        // the photo.
        camera.answers = {pickable(QStringLiteral("scatto.jpg"), "jpeg")};
        Platform::setImagePicker(&camera);
        awaitTask(page->uploadAttachment(true));
        Platform::setImagePicker(nullptr);
        const QList<QJsonObject> linked = documentsOf(id);
        QCOMPARE(linked.size(), 1);
        // Built from the work order's title alone: neither the code C-3 nor the file name
        // scatto.jpg appears, unlike a picked file, which is titled by its name.
        QCOMPARE(linked.first().value("title").toString(), QStringLiteral("Foto commessa • Citofono"));
        QCOMPARE(linked.first().value("source_type").toString(), QStringLiteral("camera"));

        // The rights are cut before the second page opens. Opening it signs in the technician and
        // replaces the window, so the admin's page is gone from here on.
        viewOnly(company);
        WorkOrderDetailPage *viewer = openDetail(company, company.technician, id);
        QVERIFY(viewer);
        QVERIFY(!viewer->canEdit());
        QVERIFY(!viewer->quoteButton()->isVisible());
        QVERIFY(!viewer->photoButton()->isVisible());
    }

    // A keyboard user picks the customer by typing, then Tab goes to the code, the description,
    // the notes and the buttons, in the order they show, and the choice stays as made.
    void dialogKeyboardOrder()
    {
        const TestCompany company = m_backend->createCompany();
        addCustomer(company.id, QStringLiteral("Bianchi"));
        WorkOrderDialog *dialog = openDialog(company, company.owner);
        // Key focus exists only in an active window; without these steps focusWidget() could be
        // null when the keys are sent.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        auto *search = dialog->customerField()->findChild<QLineEdit *>(QStringLiteral("customerSearchEdit"));
        search->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), search);
        // "Bian" matches the only customer, so Return has just one choice to take.
        QTest::keyClicks(search, QStringLiteral("Bian"));
        QTest::keyClick(search, Qt::Key_Return);
        QVERIFY(dialog->customerId());
        // Kept to show later that leaving the field with Tab doesn't rewrite the chosen name.
        const QString chosen = search->text();

        QList<QWidget *> reached;
        for (int i = 0; i < 5; ++i) {
            // Sent to whatever has the focus now, so each step starts where the last one ended, as
            // it would for a user.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        QList<QWidget *> visible;
        for (QWidget *w : reached)
            if (w->isVisible())
                visible.append(w);
        QCOMPARE(visible.size(), reached.size()); // no stop the user cannot see
        // The place of the code field is looked up, since a stop of the picker may come before it.
        // Only the order from there on is fixed. value() gives null past the end, so a short list
        // fails the comparison instead of crashing.
        const qsizetype code = reached.indexOf(dialog->codeField());
        QVERIFY(code >= 0);
        QCOMPARE(reached.value(code + 1), static_cast<QWidget *>(dialog->titleField()));
        QCOMPARE(reached.value(code + 2), static_cast<QWidget *>(dialog->notesField()));
        QVERIFY(dialog->customerId());
        QCOMPARE(search->text(), chosen);
        // Closes the dialog, which then deletes itself.
        dialog->reject();
    }

    // Validation refuses blanks and a cleared picker; empty code and notes are stored as null;
    // a refused insert keeps the dialog open with its fields and buttons.
    void dialog()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customerId = addCustomer(company.id, QStringLiteral("Bianchi"));
        WorkOrderDialog *dialog = openDialog(company, company.owner);
        // Turns null when the dialog is deleted, so it tells an open dialog from a closed one.
        const QPointer<WorkOrderDialog> alive(dialog);
        QCOMPARE(dialog->customers().size(), 1);
        dialog->chooseCustomer(dialog->customers().first());
        // The customer is set here and only the description is blank; the second try below has a
        // description but no customer. So each half of the rule is tested alone, with the same
        // message.
        dialog->titleField()->setText(QStringLiteral("   "));
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("Seleziona il cliente e inserisci la descrizione."));
        m_messages->removeAll();
        dialog->titleField()->setText(QStringLiteral(" Impianto nuovo "));
        dialog->customerField()->clearButton()->click();
        QVERIFY(!dialog->customerId());
        awaitTask(dialog->save());
        QCOMPARE(snack(), QStringLiteral("Seleziona il cliente e inserisci la descrizione."));
        // Both tries must have stopped before any insert.
        QCOMPARE(count(QStringLiteral("public.work_orders where company_id = $1::uuid"), {company.id}), 0);
        m_messages->removeAll();

        dialog->chooseCustomer(dialog->customers().first());
        dialog->codeField()->setText(QStringLiteral("  "));
        dialog->notesField()->setPlainText(QStringLiteral(" \n "));
        // Set only now, when the fields are valid: the earlier saves never send an insert that
        // could use up the counter.
        m_gateway->refuseInserts = 1;
        awaitTask(dialog->save());
        QVERIFY(alive);
        QVERIFY(snack().startsWith(QStringLiteral("Errore: ")));
        // The field keeps the blanks as typed. Trimming applies to the value that is stored, not
        // to the text in the dialog.
        QCOMPARE(dialog->titleField()->text(), QStringLiteral(" Impianto nuovo "));
        QCOMPARE(dialog->customerId().value_or(QString()), customerId);
        QVERIFY(dialog->saveButton()->isEnabled());
        QVERIFY(dialog->cancelButton()->isEnabled());
        QVERIFY(dialog->titleField()->isEnabled());

        // The counter is back at 0, so the same fields go through without being entered again.
        awaitTask(dialog->save());
        // The dialog is deleted through the event loop, so this waits instead of checking at once.
        QTRY_VERIFY(!alive);
        const QList<QJsonObject> stored = m_backend->sql(
            QStringLiteral("select row_to_json(w)::text as row from public.work_orders w where company_id = $1::uuid"),
            {company.id});
        // One row after two saves: the refused one left nothing behind.
        QCOMPARE(stored.size(), 1);
        const QJsonObject row = QJsonDocument::fromJson(stored.first().value("row").toString().toUtf8()).object();
        QCOMPARE(row.value("title").toString(), QStringLiteral("Impianto nuovo"));
        // isNull() is true only for a column that is there and null, so a code stored as an empty
        // string would fail here.
        QVERIFY(row.value("code").isNull());
        QVERIFY(row.value("notes").isNull());
        QCOMPARE(row.value("customer_id").toString(), customerId);
        QCOMPARE(row.value("created_by").toString(), company.owner.user.id);
    }
};

// Qt Test finds the slots and their _data partners through the meta-object. As the Q_OBJECT class
// stands in a .cpp file, its .moc must be included after it.
MORVANE_TEST_MAIN(WorkOrdersTest)
#include "work_orders_test.moc"
