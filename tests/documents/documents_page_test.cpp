/*
 * Tests the documents section from its pure list rules up to its widgets. A local backend is
 * started once, and the app's client talks to it through a counting gateway, so a test can tell
 * whether an action read the documents list again. Widget tests insert rows, sign a member in,
 * open a page in a fresh window and then drive its buttons and modal dialogs, while fakes answer
 * for file selection, camera and printing. Backend, fakes and one lazily made company are shared
 * by the whole run; the window is dropped after each test, but database rows stay.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/documents/customer_documents_library_page.h"
#include "pages/documents/document_metadata_dialog.h"
#include "pages/documents/document_viewer_page.h"
#include "pages/documents/documents_hub_page.h"
#include "pages/documents/documents_page.h"
#include "pages/documents/upload_source_sheet.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_image_picker.h"
#include "support/fake_preferences.h"
#include "support/forwarding_gateway.h"
#include "support/ids_of.h"
#include "support/test_backend.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/documents/library_section_card.h"
#include "widgets/controls/load_error_view.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/section/section_print_hook.h"
#include "widgets/section/unified_section_actions.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Passes everything on and counts the reads of the documents list.
class DocumentsGateway final : public ForwardingGateway
{
public:
    using ForwardingGateway::ForwardingGateway;

    // Runs on for the whole life of the gateway and is not reset between tests, so a test notes
    // the value before an action and compares afterwards.
    int documentReads = 0;
    int permissionReads = 0;

protected:
    // Matches on the method and on the start of the target, so a query string after the table name
    // still counts, while an update or insert on the same table does not.
    void observe(const QByteArray &method, const QByteArray &target, const QByteArray &) override
    {
        if (method == "GET" && target.startsWith("/rest/v1/documents"))
            ++documentReads;
        if (method == "GET" && target.startsWith("/rest/v1/company_member_permissions"))
            ++permissionReads;
    }
};

// Builds a document the way the app gets it, from a backend row, so the row parsing in fromMap()
// is exercised as well. File name and storage path are derived from the id: "zeta" gives
// "zeta.pdf" and "c/zeta".
AppDocument document(const QString &id, const QString &title, const QString &category, QJsonObject extra = {})
{
    QJsonObject row{{"id", id},
                    {"company_id", "c"},
                    {"storage_path", "c/" + id},
                    {"title", title},
                    {"category", category},
                    {"file_name", id + ".pdf"},
                    {"file_size", 10}};
    // Entries of extra are put in last and replace a default with the same key, so a caller can
    // override any field of the row as well as add links.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return AppDocument::fromMap(row);
}

// Four documents: one of a customer, one of another section's category without links, one of
// a system, one of an intervention.
QList<AppDocument> listDocuments()
{
    // The titles mix upper and lower case and include an accented first letter, which is what the
    // order tests rely on. The literal of "éclair" is split after its second byte because a hex
    // escape takes as many hex digits as follow, and the "c" of "clair" is one.
    return {
        document("zeta", "Zeta", "fattura",
                 {{"customer_id", "k1"}, {"customers", QJsonObject{{"customer_type", "company"}, {"company_name", "Rossi"}}}}),
        document("alfa", "alfa", "commessa"),
        document("beta", "Beta", "altro", {{"system_id", "s1"}}),
        document("eclair", QString::fromUtf8("\xc3\xa9" "clair"), "foto", {{"intervention_id", "i1"}}),
    };
}

} // namespace

// The documents section: its list rules, and the page, hub, library and details dialog as widgets
// on the offscreen platform against the local backend.
class DocumentsPageTest : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order of declaration, so the window with its pages goes
    // before the fakes, the clock, the gateway and the backend it uses. Keep m_window below them.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<DocumentsGateway> m_gateway;
    std::unique_ptr<FakeClock> m_clock;
    FakePreferences m_preferences;
    FakeFileSelector m_files;
    FakeImagePicker m_camera;
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_window;
    // Plain pointers to objects that live with m_window. They are valid from openWindow() until
    // the next openWindow() or cleanup().
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;
    // The company shared by the tests that do not need an empty one. It is made on first use and
    // kept to the end, so rows of earlier tests are still in it.
    std::unique_ptr<TestCompany> m_company;
    // Filled by the printer that initTestCase() installs, one entry for each print request, and
    // emptied after each test.
    QList<SectionListPrintJob> m_printed;

    // Creates the company on the first call and hands out the same one afterwards. The reference
    // stays good for the whole run because m_company is not replaced. Tests that compare complete
    // lists either add a customer of their own or create a separate company.
    const TestCompany &company()
    {
        if (!m_company)
            m_company = std::make_unique<TestCompany>(m_backend->createCompany());
        return *m_company;
    }

    // Inserts by SQL, without going through the app's services, and returns the new id as text,
    // the form in which the pages and dialogs take it.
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

    // The customer must belong to the same company as the system; the callers here pass ids made
    // by addCustomer() for that company.
    QString addSystem(const QString &companyId, const QString &customerId, const QString &name)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                 " values ($1::uuid, $2::uuid, 'intrusion', $3) returning id::text as id"),
                  {companyId, customerId, name})
            .first()
            .value("id")
            .toString();
    }

    // A document row without a stored file, for lists only.
    QString addRow(const QString &companyId, const QString &customerId, const QString &title)
    {
        // An empty customer id becomes null through nullif, which gives a document without a
        // customer. The random part of the storage path keeps several rows apart even though they
        // all carry the file name "a.pdf".
        return m_backend
            ->sql(QStringLiteral("insert into public.documents (company_id, customer_id, document_area, title, category,"
                                 " file_name, storage_path, mime_type, file_size, source_type) values ($1::uuid,"
                                 " nullif($2, '')::uuid, 'customer', $3, 'altro', 'a.pdf', $1 || '/x/' || gen_random_uuid(),"
                                 " 'application/pdf', 1, 'upload') returning id::text as id"),
                  {companyId, customerId, title})
            .first()
            .value("id")
            .toString();
    }

    // A document stored the real way, file included.
    AppDocument store(const TestCompany &owner, const QString &customerId, const QString &title)
    {
        // Uploads with the client of the company's owner, whoever is signed in to the page later.
        // The category is "altro" and the file name is the title plus ".pdf".
        DocumentService service(*owner.owner.client);
        DocumentService::UploadOptions options;
        // For an empty id the option stays unset instead of holding an empty string, so "no
        // customer" and "customer with an empty id" are not mixed up.
        if (!customerId.isEmpty())
            options.customerId = customerId;
        return awaitTask(service.uploadDocument(owner.id,
                                                {title + ".pdf", "%PDF-1.4 prova\n", "application/pdf", "upload"},
                                                title, QStringLiteral("altro"), QString(), options));
    }

    // Reads the column straight from the database, so the answer does not depend on what a page
    // shows or what the signed-in member may see. The row must exist, since the first result is
    // taken.
    bool isActive(const QString &id)
    {
        return m_backend->sql(QStringLiteral("select active::text as a from public.documents where id = $1::uuid"), {id})
                   .first()
                   .value("a")
                   .toString()
            == QLatin1String("true");
    }

    // Writes the member's row whether or not there is one already: the conflict on company and
    // user turns the insert into an update of both rights. A page that is already open keeps the
    // rights it read before.
    void setDocumentRights(const TestCompany &target, const TestMember &member, bool view, bool edit)
    {
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id,"
                                      " can_view_documents, can_edit_documents) values ($1::uuid, $2::uuid, $3::boolean,"
                                      " $4::boolean) on conflict (company_id, user_id) do update set"
                                      " can_view_documents = excluded.can_view_documents,"
                                      " can_edit_documents = excluded.can_edit_documents"),
                       {target.id, member.user.id, view ? "true" : "false", edit ? "true" : "false"});
    }

    // Builds a new window and lets go of the previous one, along with the pages in it. The
    // navigator becomes a child of the window through the layout. The message host gets the fake
    // clock.
    void openWindow()
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 800);
        m_window->show();
    }

    // Signs the member in, opens a window and lets the section registry build the page, the same
    // way for each role. It returns once loading has ended and the gate shows its body, so it does
    // not suit a member who is not let in. Any page pointer from an earlier call is invalid
    // afterwards.
    DocumentsPage *openPage(const TestCompany &target, const TestMember &member, SectionRequest request = {})
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        openWindow();
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("documents"),
                                                           Company(target.id, target.name, member.role), request);
        // Null when the registry gives nothing or a widget of another type. Callers check the
        // result before using it.
        auto *page = qobject_cast<DocumentsPage *>(made);
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // QTRY_VERIFY leaves the enclosing function with a plain return, which a function
        // returning a pointer cannot contain. The lambda takes that return; on a timeout the
        // failure is recorded and the page is still handed back.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000); }();
        return page;
    }

    // The request for the page limited to one customer. With a customer of its own, a test can
    // compare that page's whole list even in the shared company.
    SectionRequest ofCustomer(const QString &customerId)
    {
        SectionRequest request;
        request.customerId = customerId;
        request.titleSuffix = QStringLiteral("Cliente");
        return request;
    }

    // Waits up to ten seconds for the active modal widget to be of type D, handling events
    // meanwhile so that a pending task can get as far as opening it. The pointer is assigned
    // inside the polled condition, and stays null if the wait runs out.
    template <typename D>
    D *modal()
    {
        D *found = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((found = qobject_cast<D *>(QApplication::activeModalWidget())), 10000); }();
        return found;
    }

    // The first of the visible messages, or an empty string when none is shown, so a comparison
    // fails in the ordinary way instead of reaching into an empty list.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // Takes the labels at this moment. The toolbar is filled and rebuilt after the page changes,
    // so callers poll for a label they expect before they conclude that another one is absent.
    QStringList entryLabels(UnifiedSectionActions *toolbar)
    {
        QStringList labels;
        for (const UnifiedSectionActions::Entry &entry : toolbar->entries())
            labels.append(entry.label);
        return labels;
    }

    // Writes a small file that the fake file selector can return. All these files have the same
    // content, so in the bulk tests the name alone tells them apart.
    QString pickable(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("%PDF-1.4 prova\n");
        return path;
    }

    // Writes a real PNG of 40 by 60 pixels, because the scan has to turn the picked pages into a
    // PDF. The format is given explicitly and does not depend on the name.
    QString imageFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.save(path, "PNG");
        return path;
    }

private slots:
    // Runs once before all tests. The client is given the gateway's address instead of the
    // backend's own, which is what makes the read counters work.
    void initTestCase()
    {
        try {
            m_backend = std::make_unique<TestBackend>();
            m_gateway = std::make_unique<DocumentsGateway>(m_backend->url());
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_gateway->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            // An exception must not leave a test slot. Turned into a failure here, it carries its
            // message, and Qt Test then skips the tests, which could not run without a backend.
            QFAIL(error.what());
        }
        // The platform receives plain pointers to members of this object, so cleanupTestCase() has
        // to take them out again before the object goes away.
        Platform::setFileSelector(&m_files);
        Platform::setPreferences(&m_preferences);
        // Replaces real printing by keeping the job, so a test can look at the lines that would
        // have been printed. The task finishes at once, and the caller's await returns without a
        // dialog.
        setSectionListPrinter([this](SectionListPrintJob job) -> QCoro::Task<> {
            m_printed.append(job);
            co_return;
        });
    }

    void cleanupTestCase()
    {
        // The printer captures this object, and the platform points to its members. All of them
        // are removed while the object still exists.
        setSectionListPrinter({});
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
        Platform::setImagePicker(nullptr);
    }

    void cleanup()
    {
        // The window goes first, so no page is left that could ask for an answer or use the camera
        // while those are being cleared. This runs after each test function and after each row of
        // a data-driven one.
        m_window.reset();
        m_files.openAnswers.clear();
        m_camera.answers.clear();
        m_camera.calls.clear();
        m_printed.clear();
        // No camera is the normal state of the tests. One test installs the fake, and taking it
        // out here keeps scan and photo disabled for the others.
        Platform::setImagePicker(nullptr);
    }

    // Each row gives a filter and the ids expected from listDocuments(), in order. "all" switches
    // off the category or link filter.
    void visibleDocuments_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("ids");
        // Case is ignored, but accents are not folded: "alfa" comes before "Beta" although "B" has
        // the lower code, and "éclair" comes after "Zeta" because é (U+00E9) lies above "z".
        QTest::newRow("title order by character codes") << "all" << "all" << "" << true
                                                        << QStringList{"alfa", "beta", "zeta", "eclair"};
        QTest::newRow("descending") << "all" << "all" << "" << false << QStringList{"eclair", "zeta", "beta", "alfa"};
        // The search looks at the label shown. "commessa" is shown as "Altro", so alfa is found
        // together with beta, whose category really is "altro".
        QTest::newRow("unknown category found by its label") << "all" << "all" << "ALTRO" << true
                                                             << QStringList{"alfa", "beta"};
        // The filter compares the stored category, unlike the search above. The document stored as
        // "commessa" is therefore left out here, though its card reads "Altro" too.
        QTest::newRow("filter Altro is exact") << "altro" << "all" << "" << true << QStringList{"beta"};
        // The search text is trimmed and its case ignored, so " fatTURE " finds the label
        // "Fatture" of zeta.
        QTest::newRow("category label in any case") << "all" << "all" << " fatTURE " << true << QStringList{"zeta"};
        QTest::newRow("customer's name") << "all" << "all" << "rossi" << true << QStringList{"zeta"};
        QTest::newRow("blank search") << "all" << "all" << "   " << true
                                      << QStringList{"alfa", "beta", "zeta", "eclair"};
        // The company filter means no customer, system or intervention. Only alfa has none of the
        // three.
        QTest::newRow("company: no links at all") << "all" << "company" << "" << true << QStringList{"alfa"};
        QTest::newRow("customers") << "all" << "customer" << "" << true << QStringList{"zeta"};
        QTest::newRow("systems") << "all" << "system" << "" << true << QStringList{"beta"};
        QTest::newRow("interventions") << "all" << "intervention" << "" << true << QStringList{"eclair"};
        // The filters must all hold: zeta is the one "fattura", but it belongs to a customer and
        // not to a system, so nothing remains.
        QTest::newRow("filters together") << "fattura" << "system" << "" << true << QStringList{};
    }

    void visibleDocuments()
    {
        QFETCH(QString, category);
        QFETCH(QString, link);
        QFETCH(QString, search);
        QFETCH(bool, ascending);
        QFETCH(QStringList, ids);
        DocumentsPage::Filter filter;
        filter.category = category;
        filter.link = link;
        filter.search = search;
        filter.ascending = ascending;
        // Compares ids in sequence, so a wrong order fails just like a wrong selection.
        QCOMPARE(idsOf(DocumentsPage::visibleDocuments(listDocuments(), filter)), ids);
    }

    void cardLinesShowOtherCategoriesAsAltro()
    {
        QCOMPARE(DocumentsPage::categoryLabel(QStringLiteral("commessa")), QStringLiteral("Altro"));
        // "all" is a filter value, not a category with a label of its own, so it takes the same
        // fallback as "commessa".
        QCOMPARE(DocumentsPage::categoryLabel(QStringLiteral("all")), QStringLiteral("Altro"));
        QCOMPARE(DocumentsPage::categoryLabel(QStringLiteral("conformita")), QStringLiteral("Dichiarazioni di conformità"));
        // Index 1 is alfa, which has no customer and so gets a single line. Index 0 is zeta, where
        // the company name of the joined customer row adds a second one.
        QCOMPARE(DocumentsPage::cardLines(listDocuments().at(1)), QStringList{"Altro • alfa.pdf • 10 B"});
        QCOMPARE(DocumentsPage::cardLines(listDocuments().at(0)),
                 (QStringList{"Fatture • zeta.pdf • 10 B", "Rossi"}));
    }

    // The rows sit on both sides of the unit limits. Below 1024 the bytes are shown whole, and
    // 1536 / 1024 gives "1.5 KB".
    void formatBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        // The unit is chosen from the byte count, before rounding. 1048575 is one byte short of a
        // megabyte, so it stays in KB, and 1023.999 rounds to "1024.0".
        QTest::newRow("1048575") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    }

    void formatBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(DocumentsPage::formatBytes(bytes), text);
    }

    // Underscores become spaces and the last extension is cut. The title may come out empty, as
    // for ".pdf", and the dialog refuses to store a blank title.
    void proposedTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");
        QTest::newRow("extension and underscores") << "contratto_manutenzione_2025.pdf" << "contratto manutenzione 2025";
        QTest::newRow("only an extension") << ".pdf" << "";
        QTest::newRow("no dot") << "verbale_finale" << "verbale finale";
        // A dot at the very end has no extension after it, so the name is kept with its dot.
        QTest::newRow("ending with a dot") << "verbale." << "verbale.";
        QTest::newRow("last extension only") << "a.tar.gz" << "a.tar";
    }

    void proposedTitle()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QCOMPARE(DocumentMetadataDialog::proposedTitle(fileName), title);
    }

    // The proposal rests on the file name alone, with its case ignored: "Fattura" with a capital
    // gives "fattura". When the name says nothing, the category is "altro".
    void proposedCategory_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("category");
        QTest::newRow("camera photo") << "IMG_0042.JPG" << "foto";
        QTest::newRow("named photo") << "foto ingresso.png" << "foto";
        QTest::newRow("invoice") << "Fattura 12-2025.pdf" << "fattura";
        QTest::newRow("nothing to tell") << "verbale.pdf" << "altro";
    }

    void proposedCategory()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, category);
        QCOMPARE(DocumentMetadataDialog::proposedCategory(fileName), category);
    }

    // From the sidebar the page is the start screen: the rights are read, the documents are not.
    void rootShowsHubAndReadsOnlyThePermission()
    {
        const TestCompany &target = company();
        // Taken before the page opens, so a read made while it loads would show up in the
        // comparison below.
        const int reads = m_gateway->documentReads;
        // Opened without a customer or any other limit, which is what makes the page the root
        // library with a hub.
        DocumentsPage *page = openPage(target, target.owner);
        QVERIFY(page);
        QVERIFY(page->isRootLibrary());
        QVERIFY(page->hub());
        QVERIFY(page->permission().has_value());
        QCOMPARE(m_gateway->documentReads, reads);
        QTRY_VERIFY(!page->hub()->isLoadingShown());
        QCOMPARE(page->hub()->tiles().size(), 3);
        // The hub's toolbar is filled after loading, so the import entry is waited for. It is
        // there because the owner may edit.
        QTRY_VERIFY(entryLabels(page->hub()->toolbar()).contains(QStringLiteral("Importa documentazioni")));

        // The "Senza cliente" tile opens the documents without a customer.
        const QString loose = addRow(target.id, QString(), QStringLiteral("Senza padrone"));
        page->hub()->openUnassigned();
        QTRY_COMPARE(m_navigator->depth(), 2);
        auto *unassigned = qobject_cast<DocumentsPage *>(m_navigator->currentPage());
        QVERIFY(unassigned && unassigned->options().unassignedOnly);
        QTRY_VERIFY(!unassigned->isLoading());
        // Only checks that the new row is among them. The company is shared, so other tests may
        // have left documents without a customer there.
        QVERIFY(idsOf(unassigned->documents()).contains(loose));
        // None of its documents has a customer: the link filter "Clienti" leaves nothing.
        unassigned->setLinkFilter(QStringLiteral("customer"));
        QVERIFY(unassigned->visibleDocuments().isEmpty());
        // The documents are still loaded. The filter narrows what is visible and leaves the page's
        // own list alone, which rules out an empty load as the reason for the check above.
        QVERIFY(!unassigned->documents().isEmpty());
    }

    // The dashboard's quick upload opens the sheet once, for an editor only.
    void uploadChoiceOpensOnceForEditors()
    {
        const TestCompany &target = company();
        SectionRequest request;
        request.openUploadAtStart = true;
        DocumentsPage *page = openPage(target, target.owner, request);
        QVERIFY(page);
        // The sheet opens by itself from the request; the test calls nothing on the page to get
        // it.
        auto *sheet = modal<UploadSourceSheet>();
        QVERIFY(sheet->entryButton(QStringLiteral("file"))->isEnabled());
        QVERIFY(sheet->entryButton(QStringLiteral("bulk"))->isEnabled());
        // No image picker is installed, so the two entries that need a camera are disabled while
        // the ones for files work.
        QVERIFY(!sheet->entryButton(QStringLiteral("scan"))->isEnabled());
        QVERIFY(!sheet->entryButton(QStringLiteral("camera"))->isEnabled());
        sheet->reject();
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // A second load is the case in which the sheet could come up again, because the request
        // with its flag is still the same.
        awaitTask(page->load());
        // That something does not open cannot be waited for. Two rounds of events give a queued
        // opening its chance, including one that is queued during the first round.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());

        // The same request for a member who may not edit. Opening this page replaces the window,
        // so the owner's page must not be used from here on.
        DocumentsPage *technicianPage = openPage(target, target.technician, request);
        QVERIFY(technicianPage);
        QVERIFY(technicianPage->permission().has_value());
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        // The page has not marked the upload as opened either, which shows that the sheet was not
        // merely closed before the check.
        QVERIFY(!technicianPage->uploadOpenedOnStart());
    }

    // A technician reads but does not change documents, in the page and at the backend.
    void technicianCannotAddOrDelete()
    {
        const TestCompany &target = company();
        const QString customerId = addCustomer(target.id, QStringLiteral("Tecnico Spa"));
        // Stored by the owner, with its file, so the technician has a document to read and to
        // download.
        const AppDocument stored = store(target, customerId, QStringLiteral("Manuale centrale"));
        DocumentsPage *page = openPage(target, target.technician, ofCustomer(customerId));
        QVERIFY(page);
        QCOMPARE(idsOf(page->documents()), QStringList{stored.id()});
        QVERIFY(!page->canEdit());
        QVERIFY(!page->addButton()->isVisible());
        // "Aggiorna" is waited for first. Without that, the missing import entry in the next check
        // could just mean that the toolbar is still empty.
        QTRY_VERIFY(entryLabels(page->toolbar()).contains(QStringLiteral("Aggiorna")));
        QVERIFY(!entryLabels(page->toolbar()).contains(QStringLiteral("Importa documentazioni")));
        // Waits for a card for the same reason: the delete button must be missing from a card that
        // exists, and the download button must be on it.
        QTRY_VERIFY(!page->list()->visibleCards().isEmpty());
        QVERIFY(!page->list()->findChild<QToolButton *>(QStringLiteral("deleteDocument")));
        QVERIFY(page->list()->findChild<QToolButton *>(QStringLiteral("downloadDocument")));
        // Called directly, past the hidden button, to show that the methods check the right
        // themselves and do not rely on the widgets being hidden.
        awaitTask(page->chooseUploadSource());
        awaitTask(page->acquire(QStringLiteral("bulk")));
        QVERIFY(!QApplication::activeModalWidget());
        // The list of calls is not emptied in cleanup(), so this also needs that no test before it
        // has picked a file. Those that do come further down.
        QVERIFY(m_files.calls.isEmpty());

        // Straight to the backend: the deactivation is refused and the document stays.
        bool refused = false;
        // The update asks for the changed row back through single(), and any exception counts as a
        // refusal. The state in the database is checked afterwards, so the exception alone does
        // not decide.
        try {
            awaitTask(target.technician.client->from(QStringLiteral("documents"))
                          .update(QJsonObject{{"active", false}})
                          .eq(QStringLiteral("id"), stored.id())
                          .select(QStringLiteral("id"))
                          .single());
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        QVERIFY(isActive(stored.id()));
    }

    // Deleting drops the card without reading the list again; a refused delete keeps it.
    void deleteRemovesTheCardWithoutARead()
    {
        const TestCompany &target = company();
        const QString customerId = addCustomer(target.id, QStringLiteral("Elimina Srl"));
        const AppDocument first = store(target, customerId, QStringLiteral("Primo"));
        const AppDocument second = store(target, customerId, QStringLiteral("Secondo"));
        DocumentsPage *page = openPage(target, target.admin, ofCustomer(customerId));
        QVERIFY(page);
        QCOMPARE(idsOf(page->visibleDocuments()), (QStringList{first.id(), second.id()}));
        // Counted after the page has loaded. The delete must leave this number as it is, although
        // the card disappears.
        const int reads = m_gateway->documentReads;

        // The task is kept and not awaited yet, because it cannot finish before the question is
        // answered. It is awaited after the click.
        auto deleting = page->remove(first);
        QDialog *question = modal<QDialog>();
        QCOMPARE(question->objectName(), QStringLiteral("deleteDocumentDialog"));
        // The question names the title of the document in quotes, so the user sees which one is
        // meant.
        QVERIFY(question->findChild<Text *>(QStringLiteral("confirmText"))->text().contains(u"\"Primo\"?"));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        awaitTask(std::move(deleting));
        QCOMPARE(idsOf(page->documents()), QStringList{second.id()});
        QCOMPARE(idsOf(page->visibleDocuments()), QStringList{second.id()});
        QCOMPARE(m_gateway->documentReads, reads);
        // Deleting switches the row to inactive and leaves it in the table, which is why it can
        // still be read here.
        QVERIFY(!isActive(first.id()));

        // The right was withdrawn meanwhile: the backend refuses, the card stays.
        setDocumentRights(target, target.admin, true, false);
        auto refusing = page->remove(second);
        QTest::mouseClick(modal<QDialog>()->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        awaitTask(std::move(refusing));
        QCOMPARE(idsOf(page->documents()), QStringList{second.id()});
        QVERIFY(snack().startsWith(QStringLiteral("Errore eliminazione: ")));
        QVERIFY(isActive(second.id()));
        // The company is shared with the tests that follow, so the admin gets the right to edit
        // back.
        setDocumentRights(target, target.admin, true, true);
    }

    // The print lists title and customer; a document without customer ends with the separator.
    void printListsTitleAndCustomer()
    {
        const TestCompany &target = company();
        SectionRequest request;
        request.unassignedOnly = true;
        request.titleSuffix = QStringLiteral("Senza cliente");
        // The title is used by this test alone, so the search below leaves exactly one line to
        // print whatever else the company holds.
        addRow(target.id, QString(), QStringLiteral("Zz stampa"));
        DocumentsPage *page = openPage(target, target.owner, request);
        QVERIFY(page);
        page->setSearchText(QStringLiteral("zz stampa"));
        QCoreApplication::processEvents(); // the toolbar is rebuilt after the change
        // A copy of the entry, because the toolbar's own entries may be rebuilt while the print
        // task runs.
        std::optional<UnifiedSectionActions::Entry> print;
        [&] {
            // Polls until the print entry exists and has an action. An entry with the right label
            // but nothing to call does not count yet.
            QTRY_VERIFY([&] {
                for (const UnifiedSectionActions::Entry &entry : page->toolbar()->entries())
                    if (entry.label == QLatin1String("Stampa / Esporta PDF") && entry.onSelected)
                        print = entry;
                return print.has_value();
            }());
        }();
        awaitTask(print->onSelected());
        QCOMPARE(m_printed.size(), 1);
        QCOMPARE(m_printed.first().companyName, target.name);
        QCOMPARE(m_printed.first().documentTitle, QStringLiteral("Elenco documenti"));
        // Each line is the title, the separator and the customer's name. With an empty name "Zz
        // stampa" becomes "Zz stampa • ", and the trailing space is part of the expected text.
        QCOMPARE(m_printed.first().lines, QStringList{QStringLiteral("Zz stampa • ")});
    }

    // From a customer's list the dialog offers neither customer nor other customers' systems; from
    // a system's list neither choice.
    void dialogFollowsItsList()
    {
        const TestCompany &target = company();
        const QString mine = addCustomer(target.id, QStringLiteral("Mio Cliente"));
        const QString other = addCustomer(target.id, QStringLiteral("Altro Cliente"));
        // One system for each of two customers. The shared company gets its systems from this test
        // alone, so the counts of 2 and 1 below are exact.
        const QString mySystem = addSystem(target.id, mine, QStringLiteral("Impianto mio"));
        addSystem(target.id, other, QStringLiteral("Impianto altrui"));
        m_backend->signIn(BackendClient::instance(), target.owner.user.email, target.owner.user.password);
        openWindow();
        const PendingDocumentFile file{"verbale.pdf", "%PDF-1.4\n", "application/pdf", "upload"};
        const Company owner(target.id, target.name, QStringLiteral("owner"));

        // The dialogs are made directly, without the page, and shown without blocking, so the test
        // can call their setters and read their state between steps.
        auto *fromCustomer = new DocumentMetadataDialog(owner, file, mine, std::nullopt, m_window.get());
        fromCustomer->show();
        // Nothing can be stored until the options are read.
        QVERIFY(!fromCustomer->uploadButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!fromCustomer->isLoadingOptions(), 15000);
        QVERIFY(fromCustomer->uploadButton()->isEnabled());
        // isVisibleTo() asks whether the choice would show if its dialog did, so the answer does
        // not depend on the state of the window around it.
        QVERIFY(!fromCustomer->customerChoice()->isVisibleTo(fromCustomer));
        QVERIFY(fromCustomer->systemChoice()->isVisibleTo(fromCustomer));
        QStringList systems;
        for (int i = 0; i < fromCustomer->systemChoice()->count(); ++i)
            systems.append(fromCustomer->systemChoice()->itemText(i));
        // The first entry stands for "no system". value(0) gives an empty item when the list is
        // empty, so the comparison fails instead of reading past the end.
        QCOMPARE(systems, (QStringList{"Nessun impianto", fromCustomer->filteredSystems().value(0).label}));
        QCOMPARE(fromCustomer->filteredSystems().size(), 1);
        QCOMPARE(fromCustomer->filteredSystems().first().id, mySystem);
        QCOMPARE(fromCustomer->titleField()->text(), QStringLiteral("verbale"));
        // Each dialog is a child of the window and would live as long as it does. Deleting it here
        // keeps one dialog at a time on screen.
        delete fromCustomer;

        auto *fromSystem = new DocumentMetadataDialog(owner, file, mine, mySystem, m_window.get());
        fromSystem->show();
        QTRY_VERIFY_WITH_TIMEOUT(!fromSystem->isLoadingOptions(), 15000);
        QVERIFY(!fromSystem->customerChoice()->isVisibleTo(fromSystem));
        QVERIFY(!fromSystem->systemChoice()->isVisibleTo(fromSystem));
        // The system is hidden from the user but still set, so the document will be linked to it.
        QCOMPARE(fromSystem->systemId(), std::optional<QString>(mySystem));
        delete fromSystem;

        // Choosing another customer clears the system and the intervention.
        auto *free = new DocumentMetadataDialog(owner, file, std::nullopt, std::nullopt, m_window.get());
        free->show();
        QTRY_VERIFY_WITH_TIMEOUT(!free->isLoadingOptions(), 15000);
        QCOMPARE(free->filteredSystems().size(), 2);
        free->setCustomer(mine);
        free->setSystem(mySystem);
        // No intervention with this id is created. The setter takes it as it is, which is enough
        // here because nothing is stored with it.
        free->setIntervention(QStringLiteral("00000000-0000-4000-8000-000000000001"));
        QCOMPARE(free->filteredSystems().size(), 1);
        // An intervention depends on the system: taking the system away has to clear it as well.
        // Both are then set again to try the change of customer.
        free->setSystem(std::nullopt);
        QVERIFY(!free->interventionId());
        free->setSystem(mySystem);
        free->setIntervention(QStringLiteral("00000000-0000-4000-8000-000000000001"));
        free->setCustomer(other);
        QVERIFY(!free->systemId());
        QVERIFY(!free->interventionId());
        QCOMPARE(free->filteredSystems().size(), 1);
        QVERIFY(free->filteredSystems().first().id != mySystem);
        // A blank title stores nothing.
        free->titleField()->setText(QStringLiteral("   "));
        // Three spaces count as blank. save() ends with an error set and the dialog open, so the
        // user can type a title and go on.
        awaitTask(free->save());
        QCOMPARE(free->error(), std::optional<QString>(QStringLiteral("Inserisci il titolo del documento.")));
        QVERIFY(free->isVisible());
        delete free;

        // A refused store keeps every entry, so "Carica" can be pressed again.
        auto *failing = new DocumentMetadataDialog(owner, file, QStringLiteral("00000000-0000-4000-8000-00000000dead"),
                                                   std::nullopt, m_window.get());
        failing->show();
        QTRY_VERIFY_WITH_TIMEOUT(!failing->isLoadingOptions(), 15000);
        failing->titleField()->setText(QStringLiteral("Da riprovare"));
        failing->descriptionField()->setPlainText(QStringLiteral("nota"));
        failing->setCategory(QStringLiteral("fattura"));
        awaitTask(failing->save());
        QVERIFY(failing->error().has_value());
        QVERIFY(failing->isVisible());
        // The saving state has to end on failure too, otherwise the button would stay disabled and
        // the entries kept could not be sent again.
        QVERIFY(!failing->isSaving());
        QVERIFY(failing->uploadButton()->isEnabled());
        QCOMPARE(failing->titleField()->text(), QStringLiteral("Da riprovare"));
        QCOMPARE(failing->descriptionField()->toPlainText(), QStringLiteral("nota"));
        QCOMPARE(failing->category(), QStringLiteral("fattura"));
        delete failing;
    }

    // A stored document reloads the page; "Annulla" neither stores nor reloads.
    void dialogStoresAndReloads()
    {
        const TestCompany &target = company();
        const QString customerId = addCustomer(target.id, QStringLiteral("Carica Spa"));
        DocumentsPage *page = openPage(target, target.owner, ofCustomer(customerId));
        QVERIFY(page);
        QVERIFY(page->documents().isEmpty());
        const PendingDocumentFile file{"contratto_2025.pdf", "%PDF-1.4\n", "application/pdf", "upload"};

        // The starting count for both parts. The cancelled dialog must leave it unchanged, so it
        // still holds when the second one stores.
        int reads = m_gateway->documentReads;
        // Ends when the dialog is closed, so the task is held while the test works in the dialog
        // and awaited after the click.
        auto cancelled = page->openMetadataDialog(file);
        auto *dialog = modal<DocumentMetadataDialog>();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingOptions(), 15000);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        awaitTask(std::move(cancelled));
        QCOMPARE(m_gateway->documentReads, reads);
        // Asked from the database, since a page that has not reloaded would look empty in either
        // case.
        QCOMPARE(m_backend->sql(QStringLiteral("select count(*)::int as n from public.documents where customer_id ="
                                               " $1::uuid"),
                                {customerId})
                     .first()
                     .value("n")
                     .toInt(),
                 0);

        auto storing = page->openMetadataDialog(file);
        dialog = modal<DocumentMetadataDialog>();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingOptions(), 15000);
        dialog->setCategory(QStringLiteral("contratto"));
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        awaitTask(std::move(storing));
        // Any higher count proves a reload; the exact number of requests a load takes is left
        // open.
        QVERIFY(m_gateway->documentReads > reads);
        QCOMPARE(page->documents().size(), 1);
        // The title was not typed in: it is the one proposed from "contratto_2025.pdf". The
        // category is the one chosen in the dialog.
        QCOMPARE(page->documents().first().title(), QStringLiteral("contratto 2025"));
        QCOMPARE(page->documents().first().category(), QStringLiteral("contratto"));
        // The customer comes from the list the page was opened for, without a choice in the
        // dialog.
        QCOMPARE(page->documents().first().customerId(), std::optional<QString>(customerId));
    }

    // No file recognised: nothing can be imported. Files of another customer go there and do
    // not show in this customer's list.
    void bulkFlowAssignsOnlyRecognisedFiles()
    {
        const TestCompany &target = company();
        const QString here = addCustomer(target.id, QStringLiteral("Qui Srl"));
        const QString there = addCustomer(target.id, QStringLiteral("Zanzibar Impianti"));
        DocumentsPage *page = openPage(target, target.owner, ofCustomer(here));
        QVERIFY(page);

        // One answer of the selector holding two files, so both arrive in a single pick. Neither
        // name contains that of a customer.
        m_files.openAnswers = {{pickable(QStringLiteral("sconosciuto.pdf")), pickable(QStringLiteral("ignoto.pdf"))}};
        auto nothing = page->acquire(QStringLiteral("bulk"));
        QDialog *question = modal<QDialog>();
        QCOMPARE(question->objectName(), QStringLiteral("bulkImportDialog"));
        // Recognised files out of all files picked. With 0 of 2 the question still appears, but
        // its confirm button is disabled and cancelling is the way out.
        QVERIFY(question->findChild<Text *>(QStringLiteral("confirmText"))->text().startsWith(QStringLiteral("0 file su 2 ")));
        QVERIFY(!question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->isEnabled());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        awaitTask(std::move(nothing));

        // The name contains the full name of the second customer, who is not the one this page was
        // opened for.
        m_files.openAnswers = {{pickable(QStringLiteral("Contratto Zanzibar Impianti.pdf"))}};
        auto importing = page->acquire(QStringLiteral("bulk"));
        question = modal<QDialog>();
        QVERIFY(question->findChild<QPushButton *>(QStringLiteral("confirmButton"))->isEnabled());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        awaitTask(std::move(importing), 60000);
        QCOMPARE(snack(), QStringLiteral("Importati 1 documenti. 0 file non assegnati perché dubbi."));
        // The page has finished its import and still shows nothing, because its list is limited to
        // the first customer. The query below finds the document with the second.
        QVERIFY(page->documents().isEmpty());
        QCOMPARE(m_backend->sql(QStringLiteral("select count(*)::int as n from public.documents where customer_id ="
                                               " $1::uuid and active"),
                                {there})
                     .first()
                     .value("n")
                     .toInt(),
                 1);
    }

    // A failure in the middle says how many files were stored before it, and the list shows them.
    void bulkFailureTellsWhatWasStored()
    {
        const TestCompany &target = company();
        const QString kept = addCustomer(target.id, QStringLiteral("Ipsilon Impianti"));
        const QString gone = addCustomer(target.id, QStringLiteral("Omega Sicurezza"));
        DocumentsPage *page = openPage(target, target.owner, ofCustomer(kept));
        QVERIFY(page);
        // The order matters: the file of the customer who stays comes first, so one document is
        // stored before the other one fails.
        m_files.openAnswers = {{pickable(QStringLiteral("Contratto Ipsilon Impianti.pdf")),
                                pickable(QStringLiteral("Fattura Omega Sicurezza.pdf"))}};
        auto importing = page->acquire(QStringLiteral("bulk"));
        QDialog *question = modal<QDialog>();
        QVERIFY(question->findChild<Text *>(QStringLiteral("confirmText"))->text().startsWith(QStringLiteral("2 file su 2 ")));
        // The second customer goes away while the user reads the question.
        m_backend->sql(QStringLiteral("delete from public.customers where id = $1::uuid"), {gone});
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        awaitTask(std::move(importing), 60000);
        // QVERIFY2 prints the message actually shown, as the middle part comes from the backend
        // and is not fixed.
        QVERIFY2(snack().startsWith(QStringLiteral("Errore importazione massiva: ")), qPrintable(snack()));
        QVERIFY2(snack().endsWith(QStringLiteral(" Importati 1 documenti prima dell’errore.")), qPrintable(snack()));
        // The list is read again after the failure as well, so the stored document appears without
        // the user refreshing.
        QTRY_COMPARE(page->documents().size(), 1);
        QCOMPARE(page->documents().first().customerId(), std::optional<QString>(kept));
    }

    // This desktop has no camera: a photo fails with the acquisition message. Through a camera,
    // the scan loop takes pages at quality 92 and hands one PDF to the details dialog.
    void captureFailuresAndScanLoop()
    {
        const TestCompany &target = company();
        const QString customerId = addCustomer(target.id, QStringLiteral("Scanner Srl"));
        DocumentsPage *page = openPage(target, target.owner, ofCustomer(customerId));
        QVERIFY(page);
        // No image picker is set at this point, so the photo fails at once and no dialog has to be
        // answered.
        awaitTask(page->acquire(QStringLiteral("camera")));
        QVERIFY(snack().startsWith(QStringLiteral("Errore acquisizione documento: ")));
        QVERIFY(snack().contains(QStringLiteral("Fotocamera non disponibile")));

        // From here on there is a camera. The fake gives one file per call, two for two pages, and
        // cleanup() takes it out again.
        Platform::setImagePicker(&m_camera);
        m_camera.answers = {imageFile(QStringLiteral("p1.png")), imageFile(QStringLiteral("p2.png"))};
        auto scanning = page->acquire(QStringLiteral("scan"));
        QDialog *first = modal<QDialog>();
        QCOMPARE(first->objectName(), QStringLiteral("scanPageDialog"));
        QCOMPARE(first->findChild<Text *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Pagina 1 acquisita"));
        // Confirming asks for a further page. Cancelling on the second question ends the loop and
        // keeps both pages.
        QTest::mouseClick(first->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        // The first question may still be the active one right after the click, and modal() would
        // accept it. Waiting for a different widget avoids reading "Pagina 1" twice. The old
        // pointer is compared but not used any more.
        [&] {
            QTRY_VERIFY(QApplication::activeModalWidget() && QApplication::activeModalWidget() != first
                        && QApplication::activeModalWidget()->findChild<Text *>(QStringLiteral("confirmTitle")));
        }();
        QDialog *second = modal<QDialog>();
        QCOMPARE(second->findChild<Text *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("Pagina 2 acquisita"));
        QTest::mouseClick(second->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        auto *dialog = modal<DocumentMetadataDialog>();
        QCOMPARE(m_camera.calls.size(), 2);
        QCOMPARE(m_camera.calls.first().imageQuality, 92);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isLoadingOptions(), 15000);
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        awaitTask(std::move(scanning), 60000);
        QCOMPARE(page->documents().size(), 1);
        // The source stays "scan" and the type is PDF although the pages were PNG files, and two
        // pages gave one document.
        QCOMPARE(page->documents().first().sourceType(), QStringLiteral("scan"));
        QCOMPARE(page->documents().first().mimeType(), QStringLiteral("application/pdf"));
    }

    // Singular for 1, plural for the other counts tried.
    void customerCounts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "1 documento";
        QTest::newRow("twelve") << 12 << "12 documenti";
        QTest::newRow("two") << 2 << "2 documenti";
    }

    void customerCounts()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(CustomerDocumentsLibraryPage::countLabel(count), text);
    }

    // The search is trimmed, ignores case and matches inside the name: " impianti " finds "Alfa
    // Impianti".
    void visibleCustomers_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("empty") << "" << QStringList{"Alfa Impianti", "beta casa", "Gamma"};
        QTest::newRow("blanks list all") << "   " << QStringList{"Alfa Impianti", "beta casa", "Gamma"};
        QTest::newRow("any case") << "BETA" << QStringList{"beta casa"};
        QTest::newRow("inside the name, trimmed") << " impianti " << QStringList{"Alfa Impianti"};
        QTest::newRow("nothing") << "delta" << QStringList{};
    }

    void visibleCustomers()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, names);
        // Id, name and count of documents. The list is already in order, so this test covers
        // selection and not sorting.
        const QList<CustomerDocumentSummary> all{{"1", "Alfa Impianti", 3}, {"2", "beta casa", 1}, {"3", "Gamma", 12}};
        QStringList found;
        for (const CustomerDocumentSummary &summary : CustomerDocumentsLibraryPage::visibleCustomers(all, search))
            found.append(summary.customerName);
        QCOMPARE(found, names);
    }

    // The library lists the customers with documents and opens one customer's documents.
    void customerLibraryListsAndOpens()
    {
        // A company of its own, because the whole list of customers is compared and the shared one
        // holds customers of other tests.
        const TestCompany fresh = m_backend->createCompany();
        const QString one = addCustomer(fresh.id, QStringLiteral("Uno Srl"));
        const QString twelve = addCustomer(fresh.id, QStringLiteral("Dodici Spa"));
        // Has no documents, so it must be missing from the library.
        addCustomer(fresh.id, QStringLiteral("Vuoto Snc"));
        addRow(fresh.id, one, QStringLiteral("Solo"));
        for (int i = 0; i < 12; ++i)
            addRow(fresh.id, twelve, QStringLiteral("Doc ") + QString::number(i));
        DocumentsPage *root = openPage(fresh, fresh.owner);
        QVERIFY(root);
        root->hub()->openCustomers();
        QTRY_COMPARE(m_navigator->depth(), 2);
        auto *library = qobject_cast<CustomerDocumentsLibraryPage *>(m_navigator->currentPage());
        QVERIFY(library);
        QTRY_VERIFY_WITH_TIMEOUT(!library->isLoading(), 15000);
        // Reads name and count from the cards themselves, as "name|count". It is called again
        // after each search, since the set of cards changes.
        const auto shown = [library] {
            QStringList texts;
            for (QWidget *card : library->cards())
                texts.append(card->findChild<Text *>(QStringLiteral("customerLibraryName"))->text() + u'|'
                             + card->findChild<Text *>(QStringLiteral("customerLibraryCount"))->text());
            return texts;
        };
        // "Uno Srl" was added first, so the order shown is not that of insertion.
        QCOMPARE(shown(), (QStringList{"Dodici Spa|12 documenti", "Uno Srl|1 documento"}));
        // Opens the search field first, so that the keys typed next reach it.
        library->toggleSearch();
        QTest::keyClicks(library->searchField(), QStringLiteral("UNO"));
        QCOMPARE(shown(), QStringList{"Uno Srl|1 documento"});
        library->searchField()->setText(QStringLiteral("zzz"));
        QVERIFY(library->cards().isEmpty());
        QVERIFY(library->findChild<Text *>(QStringLiteral("customerLibraryEmpty"))->isVisible());

        library->searchField()->setText(QStringLiteral("dodici"));
        // The search has left one card, so the first is the one of "Dodici Spa". The click lands
        // near its corner instead of the centre.
        QTest::mouseClick(library->cards().first(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(m_navigator->depth(), 3);
        auto *documents = qobject_cast<DocumentsPage *>(m_navigator->currentPage());
        QVERIFY(documents);
        // The customer's id limits the new page and the name becomes the suffix of its title. That
        // all 12 documents arrive shows the id was really used.
        QCOMPARE(documents->options().customerId, std::optional<QString>(twelve));
        QCOMPARE(documents->options().titleSuffix, std::optional<QString>(QStringLiteral("Dodici Spa")));
        QTRY_COMPARE(documents->documents().size(), 12);
    }

    // A member without the view right gets the message; the load does not wait for the gate.
    void noViewRightShowsTheMessage()
    {
        const TestCompany fresh = m_backend->createCompany();
        // A company of its own, so taking both rights from its technician does not affect other
        // tests.
        setDocumentRights(fresh, fresh.technician, false, false);
        m_backend->signIn(BackendClient::instance(), fresh.technician.user.email, fresh.technician.user.password);
        openWindow();
        DocumentsPage::Options options;
        options.customerId = addCustomer(fresh.id, QStringLiteral("X"));
        // Built by hand, because openPage() waits for the gate to show its body, and here loading
        // has to end without that. The context is made without a permission, so the page has to
        // find out for itself.
        auto *page = new DocumentsPage(SessionContext(Company(fresh.id, fresh.name, QStringLiteral("technician")), std::nullopt), options);
        m_navigator->setFirstPage(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        // The refusal ends the load with a message for the user. The list stays empty and no
        // permission is kept.
        QCOMPARE(page->error(), std::optional<QString>(QStringLiteral("Non hai il permesso di visualizzare i documenti.")));
        QVERIFY(page->documents().isEmpty());
        QVERIFY(!page->permission());
    }
};

// Supplies the program's entry point for this class. Since the class with Q_OBJECT is defined in a
// .cpp, its moc code has to be included after it, or the program would not link.
MORVANE_TEST_MAIN(DocumentsPageTest)
#include "documents_page_test.moc"
