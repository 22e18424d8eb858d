/*
 * Drives the import data page and the import center inside a real window, with fakes for clock,
 * file selector and preferences. initTestCase builds what the tests share; each test then creates
 * its own company, signs a member in through openWindow or openImport, and acts on the page. Input
 * files wait in the queue of m_files, and outcomes are read from the page's accessors, the message
 * texts and SQL counts. cleanup drops the window after each test and restores Italian, because the
 * expected texts depend on the language.
 */
#include "backend_client/backend_client.h"
#include "documents/workbook_files.h"
#include "l10n/app_locale_controller.h"
#include "l10n/app_locale_scope.h"
#include "models/company/company.h"
#include "pages/documents/bulk_document_import_page.h"
#include "pages/imports/import_center_page.h"
#include "pages/vault/vault_import_page.h"
#include "pages/imports/import_data_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "screen/section_registry.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The import data page and the import center as widgets on the offscreen platform, against the
// local backend.
class ImportPagesTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    // Owns the widgets of the current test. It is reset explicitly before the locale scope and the
    // fakes go, because plain member destruction runs from last to first and would remove those
    // before the window.
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<AppLocaleController> m_locale;
    // Built on the raw pointer of m_locale, so it is declared after it and destroyed before it.
    std::unique_ptr<AppLocaleScope> m_localeScope;
    // Platform receives the plain addresses of this object and of m_files, so both have to stay
    // alive until cleanupTestCase has set the pointers back to null.
    FakePreferences m_preferences;
    FakeFileSelector m_files;
    QTemporaryDir m_dir;
    // Belongs to m_window through its layout: after m_window.reset() it dangles until openWindow
    // assigns a new one.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Writes the bytes into the temporary directory and returns the full path. The QFile closes
    // when the function ends, so the content is flushed before a caller hands the path to the
    // page. A name used twice overwrites the earlier file.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.path() + u'/' + name;
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return path;
    }

    // Signs the member in and replaces window, navigator and message host together. Pages opened
    // through an earlier call must not be used afterwards, as their window is destroyed here.
    void openWindow(const TestMember &member)
    {
        // The sign-in comes first, so whatever page is placed in the new window already asks for
        // its rights as this member.
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1100, 800);
        m_window->show();
    }

    // Creates the page through the section registry, as the section "import_data" with the entity
    // in the request, and returns it once its rights are known. Null means the registry gave no
    // page of this type, which is why callers check the pointer.
    ImportDataPage *openImport(const TestCompany &company, const TestMember &member, const QString &entity)
    {
        openWindow(member);
        SectionRequest request;
        request.importEntity = entity;
        auto *page = qobject_cast<ImportDataPage *>(SectionRegistry::instance().create(
            QStringLiteral("import_data"), Company(company.id, company.name, member.role), request));
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // The QTRY macro contains a bare return, which does not compile in a function returning a
        // pointer, hence the void lambda. A timeout leaves only the lambda: the failure is
        // recorded, but openImport still returns the page. Waiting for both conditions matters
        // because the tests read the gate and the file button right after this call.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(page->gate()->status().has_value() && page->isPermissionLoaded(), 15000); }();
        return page;
    }

    // Takes the first visible message only, so a test that expects a second message has to call
    // removeAll() before triggering it. Without any message the result is empty and the comparison
    // fails with a readable difference.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // Asks the database directly, so the check does not rely on the figures the page shows. An
    // aggregate without grouping returns exactly one row, also for zero customers, so first() has
    // something to read.
    int customerCount(const QString &companyId)
    {
        return m_backend->sql(QStringLiteral("select count(*)::int as n from public.customers where company_id = $1::uuid"), {companyId})
            .first()
            .value("n")
            .toInt();
    }

    // Selects a mapping by its visible label, as a user would. The QVERIFY checks leave only this
    // helper: after a missing box or label the calling test goes on, although it is already marked
    // as failed.
    static void choose(ImportDataPage *page, int column, const QString &label)
    {
        auto *box = page->findChild<QComboBox *>(QStringLiteral("mappingBox%1").arg(column));
        QVERIFY(box);
        const int index = box->findText(label);
        QVERIFY2(index >= 0, qPrintable(label));
        box->setCurrentIndex(index);
        // setCurrentIndex does not send activated, which Qt keeps for user interaction, so the
        // signal is emitted by hand.
        emit box->activated(index);
    }

    // Whole inside the visible part of the scroll area around it.
    static bool shownWhole(QWidget *widget)
    {
        if (!widget || !widget->isVisible())
            return false;
        // The nearest scroll area decides. The widget's rectangle is moved into viewport
        // coordinates, so a widget that is cut off at one edge by a single pixel does not count as
        // shown. Without a scroll area around it the answer is false.
        for (QWidget *up = widget->parentWidget(); up; up = up->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(up))
                return area->viewport()->rect().contains(
                    QRect(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size()));
        return false;
    }

    // Reads one figure of the result by its object name. A missing label gives an empty string, so
    // the caller's comparison fails instead of dereferencing null.
    static QString figure(ImportDataPage *page, int index)
    {
        auto *text = page->findChild<Text *>(QStringLiteral("resultFigure%1").arg(index));
        return text ? text->text() : QString();
    }

private slots:
    // Runs once before the tests. The locale exists before the scope that points to it, and the
    // platform fakes are in place before the client is initialized and before a page can ask for
    // them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<TestBackend>();
        m_clock = std::make_unique<FakeClock>();
        m_locale = std::make_unique<AppLocaleController>(QStringLiteral("it"));
        m_localeScope = std::make_unique<AppLocaleScope>(m_locale.get());
        MorvaneTheme::light().applyToApplication();
        Platform::setPreferences(&m_preferences);
        Platform::setFileSelector(&m_files);
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    }

    // The window goes first, while locale, file selector and preferences still exist for its
    // widgets; only then are the platform pointers cleared, before the members behind them are
    // destroyed.
    void cleanupTestCase()
    {
        m_window.reset();
        m_localeScope.reset();
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Qt Test calls this after every test function, also after a failed one, so a test that stops
    // halfway in French or German does not change the texts the next one expects.
    void cleanup()
    {
        m_window.reset();
        if (m_locale->languageCode() != u"it")
            awaitTask(m_locale->setLocale(QStringLiteral("it")));
    }

    // The columns map themselves; a field on two columns and a file without a name column are
    // refused before anything is written; then the import runs; switching type drops the file.
    void customerFileMappingAndRun()
    {
        const TestCompany company = m_backend->createCompany();
        ImportDataPage *page = openImport(company, company.owner, QStringLiteral("customers"));
        QVERIFY(page);
        QVERIFY(page->entityType() == ImportEntityType::customers);
        QVERIFY(page->fileButton()->isVisibleTo(page));
        QCOMPARE(page->fileButton()->text(), QStringLiteral("Seleziona CSV o Excel"));

        // Six columns and ten data rows. "Telefono" and "Tel. ufficio" both look like a phone
        // number, so the mapping below shows that the first one takes the field and the second
        // stays unmapped.
        QByteArray csv = "Cognome;Nome;Città;E-mail;Telefono;Tel. ufficio\n";
        for (int i = 1; i <= 10; ++i)
            csv += "Rossi" + QByteArray::number(i) + ";Mario;Roma;m" + QByteArray::number(i) + "@x.it;06 1;06 2\n";
        // The queue has to be filled before pickFile() runs, because the fake answers from it in
        // place of a dialog.
        m_files.openAnswers.append({writeFile(QStringLiteral("Clienti.csv"), csv)});
        awaitTask(page->pickFile());
        QCOMPARE(m_files.calls.last().extensions, (QStringList{"csv", "xlsx"}));
        QVERIFY(page->table());
        QCOMPARE(page->mapping(), (QList<std::optional<QString>>{QStringLiteral("last_name"), QStringLiteral("first_name"),
                                                                 QStringLiteral("city"), QStringLiteral("email"),
                                                                 QStringLiteral("phone"), std::nullopt}));
        QCOMPARE(page->findChild<Text *>(QStringLiteral("importFileName"))->text(), QStringLiteral("Clienti.csv"));
        QCOMPARE(page->findChild<Text *>(QStringLiteral("importFileCounts"))->text(), QStringLiteral("10 righe • 6 colonne"));
        auto *preview = page->findChild<QTableWidget *>(QStringLiteral("importPreview"));
        // The preview is capped at 8 rows although the file has 10; the counts text above still
        // reports the whole file.
        QCOMPARE(preview->rowCount(), 8);
        QCOMPARE(preview->columnCount(), 6);
        QCOMPARE(page->fileButton()->text(), QStringLiteral("Cambia file"));

        // Column 4 already holds "Telefono", so giving it to column 5 as well makes the mapping
        // ambiguous.
        choose(page, 5, QStringLiteral("Telefono"));
        awaitTask(page->runImport());
        QCOMPARE(snack(), QStringLiteral("Importazione non avviata: Il campo \"Telefono\" è associato a più colonne."));
        QVERIFY(!page->result());
        QCOMPARE(customerCount(company.id), 0);
        m_messages->removeAll();

        // Ignoring column 5 removes the duplicate, so the refusal that follows can only come from
        // the missing name. City, e-mail and phone stay mapped and are not enough to identify a
        // customer.
        for (int column : {0, 1, 5})
            choose(page, column, QStringLiteral("Ignora colonna"));
        awaitTask(page->runImport());
        QCOMPARE(snack(), QStringLiteral("Importazione non avviata: Associa almeno una colonna a Nominativo, Nome, "
                                         "Cognome o Ragione sociale."));
        QCOMPARE(customerCount(company.id), 0);
        m_messages->removeAll();

        choose(page, 0, QStringLiteral("Cognome"));
        choose(page, 1, QStringLiteral("Nome"));
        // Ten rows are validated and written here, so the wait gets a larger limit than the
        // default.
        awaitTask(page->runImport(), 60000);
        QVERIFY(page->result());
        QCOMPARE(figure(page, 0), QStringLiteral("Righe: 10"));
        QCOMPARE(figure(page, 1), QStringLiteral("Importate: 10"));
        QCOMPARE(figure(page, 3), QStringLiteral("Errori: 0"));
        QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("showErrorsButton")));
        QCOMPARE(customerCount(company.id), 10);
        // The button stays enabled after a finished run, so the same table can be run again.
        QVERIFY(page->runButton()->isEnabled());
        // The result lands below the preview, out of sight after "Valida e importa": it is scrolled to.
        QTRY_VERIFY(shownWhole(page->resultSection()));

        // A file that is no table leaves the current one.
        m_files.openAnswers.append({writeFile(QStringLiteral("note.txt"), "x")});
        awaitTask(page->pickFile());
        QCOMPARE(snack(), QStringLiteral("Errore apertura file: Formato non supportato. Usa CSV oppure XLSX."));
        // The refused file must not touch the state: table, and with it the file name, remain
        // those of the last readable file.
        QCOMPARE(page->table()->fileName, QStringLiteral("Clienti.csv"));
        m_messages->removeAll();

        // Mapping keys differ between the two entity types, so switching has to clear table,
        // mapping and result together, along with the sections that display them.
        page->findChild<QPushButton *>(QStringLiteral("systemsSegment"))->click();
        QVERIFY(page->entityType() == ImportEntityType::systems);
        QVERIFY(!page->table());
        QVERIFY(page->mapping().isEmpty());
        QVERIFY(!page->result());
        QVERIFY(!page->tableSection());
        QVERIFY(!page->resultSection());
        QCOMPARE(page->fileButton()->text(), QStringLiteral("Seleziona CSV o Excel"));
        QCOMPARE(page->defaultTypeBox()->count(), 7);
        QCOMPARE(page->defaultTypeBox()->currentData().toString(), QStringLiteral("intrusion"));
    }

    // Every row fails: the count shows them all, the list the first 100. The workbook goes through
    // the same page path as a CSV.
    void failedRowsAreCountedAndListed()
    {
        const TestCompany company = m_backend->createCompany();
        ImportDataPage *page = openImport(company, company.owner, QStringLiteral("systems"));
        QVERIFY(page);
        // Cells carry no reference, so their column follows from their order in the row. The
        // company is new and has no customers, which makes every "Nessuno" row fail the customer
        // lookup.
        QByteArray rows = "<row><c t=\"inlineStr\"><is><t>Cliente</t></is></c><c t=\"inlineStr\"><is><t>Nome impianto</t></is></c></row>";
        for (int i = 1; i <= 250; ++i)
            rows += "<row><c t=\"inlineStr\"><is><t>Nessuno " + QByteArray::number(i) + "</t></is></c><c t=\"inlineStr\"><is><t>Centrale "
                    + QByteArray::number(i) + "</t></is></c></row>";
        m_files.openAnswers.append({writeFile(QStringLiteral("Impianti.xlsx"), WorkbookFiles::workbook({{QStringLiteral("Foglio1"), rows}}))});
        awaitTask(page->pickFile());
        QVERIFY(page->table());
        QCOMPARE(page->mapping(), (QList<std::optional<QString>>{QStringLiteral("customer_name"), QStringLiteral("name")}));
        awaitTask(page->runImport(), 60000);
        QVERIFY(page->result());
        QCOMPARE(figure(page, 0), QStringLiteral("Righe: 250"));
        QCOMPARE(figure(page, 3), QStringLiteral("Errori: 250"));
        // findChildren also returns hidden widgets, so the lines can be counted while the list is
        // still collapsed.
        const QList<Text *> lines = page->findChildren<Text *>(QStringLiteral("errorLine"));
        QCOMPARE(lines.size(), 100);
        // Row numbers are those of the sheet: the header is row 1, so the first data row is 2 and
        // the hundredth is 101.
        QCOMPARE(lines.first()->text(), QStringLiteral("Riga 2: cliente non trovato"));
        QCOMPARE(lines.last()->text(), QStringLiteral("Riga 101: cliente non trovato"));
        QTRY_VERIFY(page->resultSection()->isVisible());
        QVERIFY(!lines.first()->isVisible()); // collapsed at first
        page->findChild<QPushButton *>(QStringLiteral("showErrorsButton"))->click();
        QTRY_VERIFY(lines.first()->isVisible());
    }

    // The file button needs the edit right of what is imported; the gate needs "import".
    void rightsDecideWhatIsOffered()
    {
        const TestCompany company = m_backend->createCompany();
        // Written as an upsert because the admin may already have a permissions row. Customers are
        // allowed and systems are not, so one member shows both outcomes on the same page.
        m_backend->sql(QStringLiteral("insert into public.company_member_permissions (company_id, user_id, can_manage_users,"
                                      " can_edit_customers, can_edit_systems) values ($1::uuid, $2::uuid, true, true, false)"
                                      " on conflict (company_id, user_id) do update set can_manage_users = true,"
                                      " can_edit_customers = true, can_edit_systems = false"),
                       {company.id, company.admin.user.id});
        ImportDataPage *page = openImport(company, company.admin, QStringLiteral("systems"));
        QVERIFY(page);
        QVERIFY(page->gate()->isBodyShown());
        // isVisibleTo(page) asks whether the button itself is hidden within the page, independent
        // of whether the window is currently on screen.
        QVERIFY(!page->fileButton()->isVisibleTo(page));
        page->changeType(ImportEntityType::customers);
        QVERIFY(page->fileButton()->isVisibleTo(page));

        // This replaces the window and the signed-in member, so the earlier page pointer is not
        // used below this line.
        ImportDataPage *denied = openImport(company, company.technician, QStringLiteral("customers"));
        QVERIFY(denied);
        QVERIFY(denied->gate()->status() == MemberAccessStatus::denied);
        QVERIFY(!denied->gate()->isBodyShown());
    }

    void importCenterTextsAndTiles()
    {
        const TestCompany company = m_backend->createCompany();
        openWindow(company.owner);
        // The language changes before the page is created, so the French texts come from
        // construction; the later switch to German tests updating a page that is already open.
        awaitTask(m_locale->setLocale(QStringLiteral("fr")));
        auto *page = qobject_cast<ImportCenterPage *>(
            SectionRegistry::instance().create(QStringLiteral("import_center"), Company(company.id, company.name, QStringLiteral("owner"))));
        QVERIFY(page);
        m_navigator->setFirstPage(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->gate()->isBodyShown(), 15000);
        const auto shown = [page](const char *name) { return page->findChild<Text *>(QString::fromLatin1(name))->text(); };
        QCOMPARE(shown("importCenterTitle"), QStringLiteral("Importer"));
        QCOMPARE(shown("importCenterHeadline"), QStringLiteral("Que souhaitez-vous importer ?"));
        QCOMPARE(page->tiles().size(), 3);
        QCOMPARE(page->tiles().at(0)->accessibleName(), QStringLiteral("Installations"));
        awaitTask(m_locale->setLocale(QStringLiteral("de")));
        QTRY_COMPARE(shown("importCenterHeadline"), QStringLiteral("Was möchten Sie importieren?"));
        QCOMPARE(page->tiles().at(2)->accessibleName(), QStringLiteral("Dokumentation"));
        // The arguments after the language code are the German, English, French and Italian texts.
        // A code outside these four, such as "es", falls back to English.
        QCOMPARE(ImportCenterPage::l(QStringLiteral("es"), QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"),
                                     QStringLiteral("it")),
                 QStringLiteral("en"));
        QCOMPARE(ImportCenterPage::l(QStringLiteral("it"), QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"),
                                     QStringLiteral("it")),
                 QStringLiteral("it"));

        // Each tile opens its page on top of the center, and pop() returns to the center so that
        // the next tile can be clicked. The company has to be carried along to each of the three
        // pages.
        page->tiles().at(0)->click();
        auto *systems = qobject_cast<ImportDataPage *>(m_navigator->currentPage());
        QVERIFY(systems);
        QVERIFY(systems->entityType() == ImportEntityType::systems);
        QCOMPARE(systems->company().id(), company.id);
        m_navigator->pop();
        page->tiles().at(1)->click();
        auto *codes = qobject_cast<VaultImportPage *>(m_navigator->currentPage());
        QVERIFY(codes);
        QCOMPARE(codes->company().id(), company.id);
        QVERIFY(!codes->customer() && !codes->system());
        m_navigator->pop();
        page->tiles().at(2)->click();
        auto *documents = qobject_cast<BulkDocumentImportPage *>(m_navigator->currentPage());
        QVERIFY(documents);
        QCOMPARE(documents->company().id(), company.id);
        m_navigator->pop();
    }

    void importCenterInEnglishAndBehindTheGate()
    {
        const TestCompany company = m_backend->createCompany();
        AppLocaleController spanish(QStringLiteral("es"));
        // Placed over the suite's Italian scope for this test only. The controller is declared
        // first, so it outlives the scope that points to it.
        AppLocaleScope scope(&spanish);
        openWindow(company.owner);
        auto *page = new ImportCenterPage(Company(company.id, company.name, QStringLiteral("owner")));
        m_navigator->setFirstPage(page);
        QTRY_VERIFY_WITH_TIMEOUT(page->gate()->isBodyShown(), 15000);
        QCOMPARE(page->findChild<Text *>(QStringLiteral("importCenterHeadline"))->text(), QStringLiteral("What do you want to import?"));
        QCOMPARE(page->tiles().at(1)->accessibleName(), QStringLiteral("Codes"));
        // openWindow signs in before it replaces the window, so without this reset the owner's
        // page would still be alive while the member changes.
        m_window.reset();

        openWindow(company.technician);
        auto *denied = new ImportCenterPage(Company(company.id, company.name, QStringLiteral("technician")));
        m_navigator->setFirstPage(denied);
        QTRY_VERIFY_WITH_TIMEOUT(denied->gate()->status().has_value(), 15000);
        QVERIFY(!denied->gate()->isBodyShown());
        QVERIFY(denied->tiles().isEmpty());
        // Looks for the text among all labels of the page and also requires it to be visible,
        // since a label that exists but is hidden would tell the member nothing.
        bool messageShown = false;
        for (const Text *text : denied->findChildren<Text *>())
            messageShown = messageShown || (text->literal() == MemberFeatureGate::messageFor(MemberAccessStatus::denied)
                                            && text->isVisibleTo(denied));
        QVERIFY(messageShown);
        // cleanup() runs only after the local locale and its scope are gone, so the window is
        // destroyed here while both still exist.
        m_window.reset();
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the generated moc source has to be included
// after it for the test slots to link.
MORVANE_TEST_MAIN(ImportPagesTest)
#include "import_pages_test.moc"
