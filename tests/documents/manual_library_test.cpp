/*
 * Checks how manuals are filtered, labelled, added and deleted, first through static functions on
 * a fixed list and then by driving real widgets against a test backend. The widget tests share one
 * pattern: create a company, store manuals through its owner's client, sign in the shared
 * BackendClient, open a window and wait for the page to load. Actions that open a dialog return a
 * task, which is kept while the test works the dialog and awaited after it closes. The backend,
 * clock and platform fakes live for the whole run, while the window is dropped after each test.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/documents/documents_hub_page.h"
#include "pages/documents/documents_page.h"
#include "pages/documents/manual_filters_sheet.h"
#include "pages/documents/manual_library_page.h"
#include "pages/documents/manual_metadata_dialog.h"
#include "pages/documents/upload_source_sheet.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/ids_of.h"
#include "support/test_backend.h"
#include "services/session/session_context.h"
#include "theme/morvane_theme.h"
#include "widgets/lists/card_list_view.h"
#include "widgets/text/text.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Builds a document from a row map, as if it had been read from the backend. Keys left out of
// `fields` stay absent from the row, which is how the tests get manuals with no model, language or
// version.
AppDocument manual(const QString &id, QJsonObject fields)
{
    QJsonObject row{{"id", id}, {"company_id", "c"}, {"storage_path", "c/" + id}, {"title", "Manuale " + id},
                    {"document_area", "manual"}, {"category", "manuale"}};
    // Inserted after the defaults, so a field with the same key replaces the default value.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    return AppDocument::fromMap(row);
}

// In the order read: newest first.
QList<AppDocument> library()
{
    // Each entry covers an edge: "a" has a brand with outer spaces, "b" the same brand in lower
    // case, "c" codes without a label and an empty version, "d" nothing but a brand. The expected
    // ids, brands and subtitles below depend on these exact values.
    return {
        manual("a", {{"manual_brand", " Ajax "}, {"manual_system_type", "intrusion"}, {"manual_type", "user"},
                     {"manual_version", "2.1"}, {"manual_language", "it"}}),
        manual("b", {{"manual_brand", "ajax"}, {"manual_system_type", "cctv"}, {"manual_type", "technical"},
                     {"manual_model", "Hub 2"}}),
        manual("c", {{"manual_brand", "Bentel"}, {"manual_system_type", "lift"}, {"manual_type", "brochure"},
                     {"manual_version", ""}}),
        manual("d", {{"manual_brand", "Ajax"}}),
    };
}

} // namespace

// The manual library: its filter rules, and the page, filter sheet and details dialog as widgets
// on the offscreen platform against the local backend.
class ManualLibraryTest : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so it is destroyed after it; members go in reverse order.
    std::unique_ptr<TestBackend> m_backend;
    std::unique_ptr<FakeClock> m_clock;
    FakePreferences m_preferences;
    FakeFileSelector m_files;
    std::unique_ptr<QWidget> m_window;
    // Belongs to the window through its layout. Once cleanup() has dropped the window this pointer
    // is stale until the next openWindow().
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    // Needs m_clock, so it can run only after initTestCase(). The size is set before show(), so
    // the page is first laid out at the requested width.
    void openWindow(int width = 1100)
    {
        m_window = std::make_unique<QWidget>();
        MorvaneTheme::light().applyToApplication();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(width, 800);
        m_window->show();
    }

    // Signs in before the page exists, because the page loads its list through the shared client.
    // The role in the session comes from `member`, so it matches the signed-in user.
    ManualLibraryPage *openPage(const TestCompany &target, const TestMember &member, int width = 1100)
    {
        m_backend->signIn(BackendClient::instance(), member.user.email, member.user.password);
        openWindow(width);
        auto *page = new ManualLibraryPage(SessionContext(Company(target.id, target.name, member.role), std::nullopt));
        m_navigator->setFirstPage(page);
        // On a timeout the macro runs a bare `return;`, which would not compile in a function that
        // returns a pointer. The lambda gives it a void scope; the failure is recorded, but the
        // helper still goes on and returns the page.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000); }();
        return page;
    }

    // Uploads with the owner's own client rather than the shared one, so it works before sign-in
    // and also in tests where a technician uses the page.
    AppDocument storeManual(const TestCompany &target, const QString &title, const QString &brand)
    {
        DocumentService service(*target.owner.client);
        DocumentService::UploadOptions options;
        options.documentArea = QStringLiteral("manual");
        options.manualBrand = brand;
        return awaitTask(service.uploadDocument(target.id,
                                                {title + ".pdf", "%PDF-1.4 manuale\n", "application/pdf", "upload"},
                                                title, QStringLiteral("manuale"), QString(), options));
    }

    // Reads the table by SQL, past the services under test. The coalesce calls turn NULL into
    // "<null>", because toString() gives an empty string for a JSON null and would hide the
    // difference from a stored "". Without a match the object is empty; with several the first row
    // is returned, so tests use distinct titles.
    QJsonObject manualRow(const QString &companyId, const QString &title)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select document_area, category, manual_brand, manual_model, manual_system_type, manual_type,"
                           " coalesce(manual_language, '<null>') as manual_language,"
                           " coalesce(manual_version, '<null>') as manual_version from public.documents"
                           " where company_id = $1::uuid and title = $2"),
            {companyId, title});
        return rows.isEmpty() ? QJsonObject() : rows.first();
    }

    // Waits up to 10 seconds for a modal widget of type D. The cast and assignment are repeated on
    // each poll, so a modal of another type counts as not found yet. After a timeout the result is
    // null and the failure is recorded.
    template <typename D>
    D *modal()
    {
        D *found = nullptr;
        [&] { QTRY_VERIFY_WITH_TIMEOUT((found = qobject_cast<D *>(QApplication::activeModalWidget())), 10000); }();
        return found;
    }

private slots:
    void initTestCase()
    {
        // An exception must not leave a slot called by Qt, so it becomes a test failure. When
        // initTestCase() fails, Qt Test skips the test functions, which could not run without the
        // backend and clock.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_clock = std::make_unique<FakeClock>();
            awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        // Platform is handed pointers to members of this object, so cleanupTestCase() takes them
        // back before the object goes away.
        Platform::setFileSelector(&m_files);
        Platform::setPreferences(&m_preferences);
    }

    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Qt Test runs this after each test function and each data row. Dropping the window deletes
    // its child widgets too, so tasks that use the page have to be awaited before a test ends.
    void cleanup()
    {
        m_window.reset();
        m_files.openAnswers.clear();
    }

    // " Ajax " and "Ajax" merge into one entry once trimmed, while "ajax" stays separate. The
    // order rules out a plain character code sort, which would put "Bentel" before "ajax".
    void brandsKeepLetterCase()
    {
        QCOMPARE(ManualLibraryPage::brands(library()), (QStringList{"Ajax", "ajax", "Bentel"}));
    }

    // "all" switches a filter off and an empty search matches everything, so each row can test one
    // condition alone.
    void visibleManuals_data()
    {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("systemType");
        QTest::addColumn<QString>("manualType");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("everything, in the order read") << "all" << "all" << "all" << "" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("brand exactly as stored") << "ajax" << "all" << "all" << "" << QStringList{"b"};
        QTest::newRow("system type") << "all" << "cctv" << "all" << "" << QStringList{"b"};
        QTest::newRow("manual type") << "all" << "all" << "user" << "" << QStringList{"a"};
        // The filter compares the stored code, so "lift" finds "c" although that code has no
        // label.
        QTest::newRow("unknown system type only under all") << "all" << "lift" << "all" << "" << QStringList{"c"};
        // "b" stores the code "technical"; the search text matches its label "Manuale tecnico",
        // whatever the letter case.
        QTest::newRow("search by manual type label") << "all" << "all" << "all" << "MANUALE TECNICO"
                                                     << QStringList{"b"};
        QTest::newRow("search by system label") << "all" << "all" << "all" << "antintrusione" << QStringList{"a"};
        // Outer spaces and letter case don't prevent a match with the stored "Hub 2".
        QTest::newRow("search by model") << "all" << "all" << "all" << " hub 2 " << QStringList{"b"};
        // "c" has codes without a label, and no substitute such as "altro" is searched in their
        // place.
        QTest::newRow("unknown label is not searchable") << "all" << "all" << "all" << "altro" << QStringList{};
        // Filters are combined with AND: "cctv" fits just "b" and "user" just "a", so nothing is
        // left.
        QTest::newRow("filters together") << "all" << "cctv" << "user" << "" << QStringList{};
    }

    void visibleManuals()
    {
        QFETCH(QString, brand);
        QFETCH(QString, systemType);
        QFETCH(QString, manualType);
        QFETCH(QString, search);
        QFETCH(QStringList, ids);
        ManualLibraryPage::Filter filter;
        filter.brand = brand;
        filter.systemType = systemType;
        filter.manualType = manualType;
        filter.search = search;
        // Compares the ids as a list, so the order is checked as well as the selection.
        QCOMPARE(idsOf(ManualLibraryPage::visibleManuals(library(), filter)), ids);
    }

    void subtitles()
    {
        const QList<AppDocument> manuals = library();
        // The parts come in a fixed order: brand, model, system, type, language, version. A
        // missing part takes its separator with it, as the absent model does here. The brand is
        // shown as stored, hence the spaces around "Ajax".
        QCOMPARE(ManualLibraryPage::subtitleOf(manuals.at(0)),
                 QStringLiteral(" Ajax  • Antintrusione • Manuale utente • it • v. 2.1"));
        QCOMPARE(ManualLibraryPage::subtitleOf(manuals.at(1)),
                 QStringLiteral("ajax • Hub 2 • Videosorveglianza • Manuale tecnico"));
        // Unknown codes have no label; an empty version adds nothing.
        QCOMPARE(ManualLibraryPage::subtitleOf(manuals.at(2)), QStringLiteral("Bentel"));
    }

    // The hub's tile opens the library; a choice in the sheet narrows the list behind it at once,
    // "Azzera filtri" brings it all back and leaves the sheet open.
    void filterSheetActsAtOnce()
    {
        const TestCompany target = m_backend->createCompany();
        storeManual(target, QStringLiteral("Centrale"), QStringLiteral("Ajax"));
        storeManual(target, QStringLiteral("Telecamera"), QStringLiteral("Hikvision"));
        m_backend->signIn(BackendClient::instance(), target.owner.user.email, target.owner.user.password);
        openWindow();
        // Starts from the documents page instead of openPage(), so that the way through the hub is
        // tested too.
        auto *root = new DocumentsPage(SessionContext(Company(target.id, target.name, QStringLiteral("owner")), std::nullopt));
        m_navigator->setFirstPage(root);
        // The hub is tested along with the loading state, because the next line dereferences it.
        QTRY_VERIFY_WITH_TIMEOUT(!root->isLoading() && root->hub(), 15000);
        root->hub()->openManuals();
        QTRY_COMPARE(m_navigator->depth(), 2);
        auto *page = qobject_cast<ManualLibraryPage *>(m_navigator->currentPage());
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 15000);
        QCOMPARE(page->visibleManuals().size(), 2);

        // Not awaited yet: the task ends when the sheet closes, and the sheet first has to be
        // operated below.
        auto filtering = page->openManualFilters();
        auto *sheet = modal<ManualFiltersSheet>();
        QComboBox *brand = sheet->brandChoice();
        QCOMPARE(brand->itemText(0), QStringLiteral("Tutte le marche"));
        // "Tutte le marche" plus the two stored brands, Ajax and Hikvision.
        QCOMPARE(brand->count(), 3);
        brand->setCurrentIndex(brand->findData(QStringLiteral("Hikvision")));
        // QComboBox emits activated() for a user's choice but not for setCurrentIndex(), so the
        // test emits it by hand to stand in for the click.
        emit brand->activated(brand->currentIndex());
        QCOMPARE(page->visibleManuals().size(), 1);
        QCOMPARE(page->visibleManuals().first().title(), QStringLiteral("Telecamera"));
        QTest::mouseClick(sheet->resetButton(), Qt::LeftButton);
        QCOMPARE(page->visibleManuals().size(), 2);
        QVERIFY(sheet->isVisible());
        QCOMPARE(brand->currentIndex(), 0);
        // Closes the sheet, which lets the task finish before cleanup() deletes the page it works
        // on.
        QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
        awaitTask(std::move(filtering));
    }

    // Stored unchanged, a manual keeps its proposed codes; the brand is trimmed, an emptied
    // language becomes none; "Annulla" stores nothing.
    void dialogStoresWhatItShows()
    {
        const TestCompany target = m_backend->createCompany();
        ManualLibraryPage *page = openPage(target, target.owner);
        QVERIFY(page->addButton()->isVisible());
        const PendingDocumentFile file{"centrale_ajax_hub.pdf", "%PDF-1.4\n", "application/pdf", "upload"};

        // Built directly rather than through ask(), so the test can call save() and read error()
        // after each rejected attempt.
        auto *dialog = new ManualMetadataDialog(page->company(), file, m_window.get());
        dialog->show();
        QVERIFY(dialog->uploadButton()->isEnabled()); // nothing to read first
        dialog->titleField()->clear();
        awaitTask(dialog->save());
        QCOMPARE(dialog->error(), std::optional<QString>(QStringLiteral("Inserisci il titolo del manuale.")));
        dialog->titleField()->setText(QStringLiteral("Hub"));
        // A brand made of spaces counts as empty. The title is valid by now, so this error can
        // come just from the brand.
        dialog->brandField()->setText(QStringLiteral("   "));
        awaitTask(dialog->save());
        QCOMPARE(dialog->error(), std::optional<QString>(QStringLiteral("Inserisci la marca.")));
        // Removed before ask() opens the next dialog, so modal() has a single metadata dialog to
        // find.
        delete dialog;

        // "Annulla" stores nothing.
        auto asking = ManualMetadataDialog::ask(page->company(), file, page);
        auto *cancelDialog = modal<ManualMetadataDialog>();
        QTest::mouseClick(cancelDialog->cancelButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(asking)), std::optional<bool>(false));
        // Looks up the title proposed from the file name. This has to come before the upload
        // below, which stores a manual under that same title.
        QVERIFY(manualRow(target.id, QStringLiteral("centrale ajax hub")).isEmpty());

        auto storing = ManualMetadataDialog::ask(page->company(), file, page);
        auto *stored = modal<ManualMetadataDialog>();
        // The proposed title is the file name without ".pdf" and with spaces for underscores:
        // "centrale_ajax_hub.pdf" gives "centrale ajax hub".
        QCOMPARE(stored->titleField()->text(), QStringLiteral("centrale ajax hub"));
        stored->brandField()->setText(QStringLiteral("  Ajax  "));
        QTest::mouseClick(stored->uploadButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(storing)), std::optional<bool>(true));
        const QJsonObject row = manualRow(target.id, QStringLiteral("centrale ajax hub"));
        QCOMPARE(row.value("document_area").toString(), QStringLiteral("manual"));
        QCOMPARE(row.value("category").toString(), QStringLiteral("manuale"));
        QCOMPARE(row.value("manual_brand").toString(), QStringLiteral("Ajax"));
        // System type, manual type and language were not touched in the dialog, so these are the
        // values it proposes by itself.
        QCOMPARE(row.value("manual_system_type").toString(), QStringLiteral("other"));
        QCOMPARE(row.value("manual_type").toString(), QStringLiteral("technical"));
        QCOMPARE(row.value("manual_language").toString(), QStringLiteral("it"));

        auto emptied = ManualMetadataDialog::ask(page->company(), file, page);
        auto *noLanguage = modal<ManualMetadataDialog>();
        // A different title keeps this row apart from the one stored above when manualRow() looks
        // it up.
        noLanguage->titleField()->setText(QStringLiteral("Senza lingua"));
        noLanguage->brandField()->setText(QStringLiteral("Ajax"));
        noLanguage->languageField()->clear();
        QTest::mouseClick(noLanguage->uploadButton(), Qt::LeftButton);
        QCOMPARE(awaitTask(std::move(emptied)), std::optional<bool>(true));
        // "<null>" shows that the column holds NULL; a stored empty string would come back as "".
        QCOMPARE(manualRow(target.id, QStringLiteral("Senza lingua")).value("manual_language").toString(),
                 QStringLiteral("<null>"));
    }

    // Deleting reads the list again: a manual removed by another member meanwhile goes too.
    void deleteReadsTheListAgain()
    {
        const TestCompany target = m_backend->createCompany();
        const AppDocument mine = storeManual(target, QStringLiteral("Mio"), QStringLiteral("Ajax"));
        const AppDocument theirs = storeManual(target, QStringLiteral("Altrui"), QStringLiteral("Bentel"));
        storeManual(target, QStringLiteral("Resta"), QStringLiteral("Inim"));
        ManualLibraryPage *page = openPage(target, target.owner);
        QCOMPARE(page->manuals().size(), 3);
        // Deleted through the admin's own client after the page has loaded, so the page still
        // lists three manuals and its session stays the owner's.
        awaitTask(DocumentService(*target.admin.client).deleteDocument(theirs));

        auto deleting = page->remove(mine);
        QDialog *question = modal<QDialog>();
        // The confirmation is looked up as a plain QDialog, which other dialogs would match too,
        // so its object name tells which one is open.
        QCOMPARE(question->objectName(), QStringLiteral("deleteManualDialog"));
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
        awaitTask(std::move(deleting));
        // Dropping just the deleted entry from the loaded list would leave two, "Altrui" and
        // "Resta". A count of one shows that the list was read again.
        QCOMPARE(page->manuals().size(), 1);
        QCOMPARE(page->manuals().first().title(), QStringLiteral("Resta"));
    }

    // A technician reads manuals but neither adds nor deletes them.
    void technicianOnlyReads()
    {
        const TestCompany target = m_backend->createCompany();
        storeManual(target, QStringLiteral("Manuale"), QStringLiteral("Ajax"));
        ManualLibraryPage *page = openPage(target, target.technician);
        QCOMPARE(page->manuals().size(), 1);
        QVERIFY(!page->addButton()->isVisible());
        // Waits for the cards first; before they exist, the check for a missing delete button
        // would pass without proving anything.
        QTRY_VERIFY(!page->list()->visibleCards().isEmpty());
        QVERIFY(page->list()->findChild<QToolButton *>(QStringLiteral("openDocument")));
        QVERIFY(!page->list()->findChild<QToolButton *>(QStringLiteral("deleteDocument")));
        // Can be awaited at once because no sheet opens for a technician; an open sheet would keep
        // the task waiting for an answer.
        awaitTask(page->chooseUploadSource());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Below 700 px the card's actions fold into "Altre azioni".
    void narrowWindowFoldsTheActions()
    {
        const TestCompany target = m_backend->createCompany();
        storeManual(target, QStringLiteral("Manuale"), QStringLiteral("Ajax"));
        ManualLibraryPage *page = openPage(target, target.owner, 600);
        QTRY_VERIFY(!page->list()->visibleCards().isEmpty());
        QToolButton *more = nullptr;
        // Cards may be rebuilt while the layout settles, so the lookup is repeated until the menu
        // button exists.
        QTRY_VERIFY((more = page->list()->findChild<QToolButton *>(QStringLiteral("documentMenu"))));
        QCOMPARE(more->toolTip(), QStringLiteral("Altre azioni"));
        QStringList entries;
        for (QAction *action : more->menu()->actions())
            entries.append(action->text());
        QCOMPARE(entries, (QStringList{"Apri", "Scarica", "Elimina"}));
        QVERIFY(!page->list()->findChild<QToolButton *>(QStringLiteral("openDocument")));

        // Widening the same window brings the separate buttons back, without opening the page
        // anew.
        m_window->resize(1100, 800);
        QTRY_VERIFY(page->list()->findChild<QToolButton *>(QStringLiteral("openDocument")));
    }

    // The source sheet offers the file only; no bulk import for manuals.
    void uploadSheetOffersTheFileOnly()
    {
        const TestCompany target = m_backend->createCompany();
        ManualLibraryPage *page = openPage(target, target.owner);
        auto choosing = page->chooseUploadSource();
        auto *sheet = modal<UploadSourceSheet>();
        QCOMPARE(sheet->findChild<Text *>(QStringLiteral("uploadSourceHeading"))->text(), QStringLiteral("Aggiungi manuale"));
        QVERIFY(sheet->entryButton(QStringLiteral("file"))->isEnabled());
        // A null button means the entry is not in the sheet at all. Scan and camera below are
        // present but disabled, so they are checked through isEnabled() instead.
        QVERIFY(!sheet->entryButton(QStringLiteral("bulk")));
        QVERIFY(!sheet->entryButton(QStringLiteral("scan"))->isEnabled());
        QVERIFY(!sheet->entryButton(QStringLiteral("camera"))->isEnabled());
        // Closes the sheet without a choice, so the task can end and be awaited before the window
        // is destroyed.
        sheet->reject();
        awaitTask(std::move(choosing));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its generated meta-object code must be
// included after the class, as the next line does. Qt Test finds the private slots through it.
MORVANE_TEST_MAIN(ManualLibraryTest)
#include "manual_library_test.moc"
