/*
 * Builds the bulk import page through SectionRegistry in a window with a Navigator and a
 * MessageHost, and works it as a user would: picks files or a folder, sets a customer, starts a
 * run. The results are read from the page's candidates, its texts and messages, and the documents
 * table. File choices are answers queued in the FakeFileSelector before the page asks for them. A
 * page method that opens a dialog is started without waiting; the test then finds the dialog,
 * clicks in it, and only after that awaits the task. The shared BackendClient is set up once, and
 * openPage() signs in the owner of the test's own company.
 */
#include "backend_client/backend_client.h"
#include "models/company/company.h"
#include "pages/documents/bulk_document_import_page.h"
#include "pages/documents/bulk_import_dialogs.h"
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
#include "widgets/lists/card_list_area.h"
#include "widgets/section/member_feature_gate.h"
#include "widgets/text/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// Calls back whenever the watched widget is enabled or disabled.
class EnabledWatch final : public QObject
{
public:
    // The callback runs while the change is being delivered, so it sees the page at that very
    // moment; polling could miss a state that lasts only as long as a short run.
    explicit EnabledWatch(std::function<void()> onChange) : m_onChange(std::move(onChange)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Qt sends this event after the state has changed, so isEnabled() already gives the new
        // value inside the callback.
        if (event->type() == QEvent::EnabledChange)
            m_onChange();
        // False lets the event go on to the widget, so watching does not alter its behaviour.
        return false;
    }

private:
    std::function<void()> m_onChange;
};

} // namespace

// The bulk import page as a widget on the offscreen platform against the local backend.
class BulkImportPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // Given to the MessageHost and not advanced by the tests, so whatever the host times by it
    // stands still until a message has been read.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    FakePreferences m_preferences;
    FakeFileSelector m_files;
    // Shared by the tests of this class; the folder test keeps to the subfolder Clienti, so loose
    // files written by another test do not get into its count.
    QTemporaryDir m_dir;
    // This pointer and m_messages are set by openPage() and belong to the window made there. Use
    // them only between that call and cleanup(), which destroys the window.
    Navigator *m_navigator = nullptr;
    MessageHost *m_messages = nullptr;

    QString addCustomer(const QString &companyId, const QString &companyName)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                 " values ($1::uuid, 'company', $2) returning id::text as id"),
                  {companyId, companyName})
            .first()
            .value("id")
            .toString();
    }

    // Writes only the table row, with no file in storage behind it. Its customer and file name are
    // what make a candidate on the page a possible duplicate.
    void addStoredDocument(const QString &companyId, const QString &customerId, const QString &fileName)
    {
        m_backend->sql(QStringLiteral("insert into public.documents (company_id, customer_id, document_area, title, category,"
                                      " file_name, storage_path, mime_type, file_size, source_type)"
                                      " values ($1::uuid, $2::uuid, 'customer', 'Esistente', 'altro', $3,"
                                      " $1 || '/x/' || $3, 'application/pdf', 1, 'upload')"),
                       {companyId, customerId, fileName});
    }

    int documentCount(const QString &companyId)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::text as n from public.documents where company_id = $1::uuid"), {companyId})
            .first()
            .value("n")
            .toString()
            .toInt();
    }

    // Creates the folders on the way, so a path such as "Clienti/Verdi S.p.A./schema.pdf" also
    // builds the tree that the folder test picks.
    QString writeFile(const QString &relative, const QByteArray &bytes = "%PDF-1.4 prova\n")
    {
        const QString path = m_dir.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        return path;
    }

    // Gives null if the registry makes something other than this page, so callers check the result
    // before use. Otherwise it waits up to 15 s for the page to finish loading and for its gate to
    // show the body.
    BulkDocumentImportPage *openPage(const TestCompany &company)
    {
        m_backend->signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_navigator = new Navigator;
        layout->addWidget(m_navigator);
        m_messages = new MessageHost(m_window.get(), m_clock.get());
        m_window->resize(1000, 800);
        m_window->show();
        QWidget *made = SectionRegistry::instance().create(QStringLiteral("bulk_document_import"),
                                                           Company(company.id, company.name, QStringLiteral("owner")));
        auto *page = qobject_cast<BulkDocumentImportPage *>(made);
        if (!page)
            return nullptr;
        m_navigator->setFirstPage(page);
        // On failure the macro does a plain return, which a function with a result cannot contain;
        // the lambda gives it a void function to return from.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading() && page->gate()->isBodyShown(), 15000); }();
        return page;
    }

    // Waits for a dialog that a running page task opens. Without a name the first child of type D
    // is taken; one that is found but not visible keeps the wait going.
    template <typename D>
    D *dialog(const QString &name = {})
    {
        D *found = nullptr;
        [&] {
            // The search is part of the condition because the macro evaluates it again at every
            // poll.
            QTRY_VERIFY((found = m_window->findChild<D *>(name)) != nullptr && found->isVisible());
        }();
        return found;
    }

    // Gives the first message shown, or an empty text if there is none. Call removeAll() before an
    // action whose message is to be read, or an earlier message may be returned instead.
    QString snack() const
    {
        const QStringList texts = m_messages->visibleTexts();
        return texts.isEmpty() ? QString() : texts.first();
    }

    // The list builds the rows on screen only: scrolls until `row` is among them.
    QString help(BulkDocumentImportPage *page, int row)
    {
        auto *area = page->findChild<CardListArea *>();
        QScrollBar *bar = area ? area->verticalScrollBar() : nullptr;
        // The loop below only scrolls down, so a row that may lie above the ones built needs a
        // start from the top.
        if (bar && !page->rowCard(row))
            bar->setValue(0);
        // The bar's maximum ends the search for a row that does not turn up.
        while (bar && !page->rowCard(row) && bar->value() < bar->maximum())
            bar->setValue(bar->value() + bar->singleStep() * 4);
        QWidget *card = page->rowCard(row);
        // Comes back as text, so the caller's QCOMPARE fails with this sentence and no null card
        // is used.
        if (!card)
            return QStringLiteral("row %1 is never on screen").arg(row);
        return card->findChild<Text *>(QStringLiteral("rowCustomerHelp"))->literal();
    }

    // Asks whether the chip is shown within its card, whether or not the card itself can be seen.
    // The row's card must have been built, which calling help() for the same row brings about.
    bool chipShown(BulkDocumentImportPage *page, int row)
    {
        return page->rowCard(row)->findChild<Text *>(QStringLiteral("duplicateChip"))->isVisibleTo(page->rowCard(row));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<TestBackend>();
        m_clock = std::make_unique<FakeClock>();
        MorvaneTheme::light().applyToApplication();
        Platform::setPreferences(&m_preferences);
        // From here on the page's file and folder requests are met from the answers queued in
        // m_files, with no system dialog.
        Platform::setFileSelector(&m_files);
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
    }

    void cleanupTestCase()
    {
        // The window goes first, so no page is left that could still ask Platform for the fakes.
        m_window.reset();
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // Qt Test calls this after each test, failed ones included, so the next starts without the old
    // page or a dialog left open.
    void cleanup() { m_window.reset(); }

    // Files added by themselves start without customer; choosing one that already holds the
    // file name marks the row a possible duplicate, removing it clears both.
    void customerSearchSetsAndClearsTheCustomer()
    {
        const TestCompany company = m_backend->createCompany();
        const QString rossi = addCustomer(company.id, QStringLiteral("Rossi Impianti"));
        addCustomer(company.id, QStringLiteral("Bianchi Srl"));
        addStoredDocument(company.id, rossi, QStringLiteral("Contratto_2024.pdf"));
        BulkDocumentImportPage *page = openPage(company);
        QVERIFY(page);
        // With an empty list the clear button is disabled, while the import button is hidden
        // altogether.
        QVERIFY(!page->clearButton()->isEnabled());
        QVERIFY(page->importButton()->isHidden());

        m_files.openAnswers.append({writeFile(QStringLiteral("Contratto 2024.pdf")), writeFile(QStringLiteral("Rossi Impianti.pdf"))});
        awaitTask(page->pickFiles());
        QCOMPARE(m_files.calls.last().kind, QStringLiteral("openFiles"));
        QCOMPARE(m_files.calls.last().extensions.size(), 11);
        QCOMPARE(page->candidates().size(), 2);
        for (int row : {0, 1}) {
            QVERIFY(!page->candidates().at(row).customerId); // a file's own name is no customer key
            QCOMPARE(help(page, row), QStringLiteral("Premi per cercare e associare"));
        }
        QVERIFY(page->clearButton()->isEnabled());
        QVERIFY(!page->importButton()->isHidden());

        auto searching = page->searchCustomer(0);
        auto *search = dialog<CustomerSearchDialog>();
        QCOMPARE(search->shown().size(), 2);
        // Removing is offered only for a row that has a customer: the button is missing here and
        // present in the second search.
        QVERIFY(!search->findChild<QPushButton *>(QStringLiteral("removeCustomer")));
        // Capitals show that the search ignores case; of the two customers only Rossi Impianti
        // remains.
        QTest::keyClicks(search->searchField(), QStringLiteral("ROSSI"));
        QCOMPARE(search->shown().size(), 1);
        QPushButton *entry = search->findChild<QPushButton *>(QStringLiteral("customerSearchEntry"));
        QVERIFY(entry);
        entry->click();
        awaitTask(std::move(searching));
        QCOMPARE(page->candidates().at(0).customerId, std::optional<QString>(rossi));
        // A customer chosen by hand is marked as manual, and the help text differs from the one
        // for customers recognised in a folder.
        QCOMPARE(page->candidates().at(0).confidence, MatchConfidence::manual);
        QCOMPARE(help(page, 0), QStringLiteral("Associazione confermata"));
        // The stored name is "Contratto_2024.pdf" and the picked one "Contratto 2024.pdf":
        // underscore and space count as the same in this comparison.
        QVERIFY(page->candidates().at(0).duplicate);
        QVERIFY(chipShown(page, 0));

        auto removing = page->searchCustomer(0);
        search = dialog<CustomerSearchDialog>();
        QPushButton *remove = search->findChild<QPushButton *>(QStringLiteral("removeCustomer"));
        QVERIFY(remove);
        remove->click();
        awaitTask(std::move(removing));
        QVERIFY(!page->candidates().at(0).customerId);
        QVERIFY(!page->candidates().at(0).duplicate);
        QVERIFY(!chipShown(page, 0));
        QCOMPARE(help(page, 0), QStringLiteral("Premi per cercare e associare"));

        page->clearList();
        QVERIFY(page->candidates().isEmpty());
        QVERIFY(page->importButton()->isHidden());
    }

    // A parent folder: files in a customer's subfolder are recognised, the others wait for a
    // customer; the run stores only ticked, matched rows that are not duplicates, and a second
    // run does not store them again.
    void folderAndImportRun()
    {
        const TestCompany company = m_backend->createCompany();
        const QString rossi = addCustomer(company.id, QStringLiteral("Rossi Impianti"));
        addCustomer(company.id, QStringLiteral("Verdi Spa"));
        addStoredDocument(company.id, rossi, QStringLiteral("vecchio.pdf"));
        BulkDocumentImportPage *page = openPage(company);
        QVERIFY(page);
        // Already 1, from addStoredDocument(), so the later checks compare with this number and
        // not with zero.
        const int before = documentCount(company.id);

        // Each file stands for a case: a plain match, a duplicate lying one folder deeper, a photo
        // to be unticked, a folder "Verdi S.p.A." that must lead to the customer "Verdi Spa", and
        // a file directly under Clienti, which has no customer folder.
        writeFile(QStringLiteral("Clienti/Rossi Impianti/Contratto manutenzione.pdf"));
        writeFile(QStringLiteral("Clienti/Rossi Impianti/2023/vecchio.pdf"));
        writeFile(QStringLiteral("Clienti/Rossi Impianti/foto_intervento.jpg"));
        writeFile(QStringLiteral("Clienti/Verdi S.p.A./schema.pdf"));
        writeFile(QStringLiteral("Clienti/elenco.xlsx"));
        m_files.directoryAnswers.append(m_dir.path() + QStringLiteral("/Clienti"));
        auto adding = page->pickFolder();
        dialog<FolderModeDialog>()->findChild<QPushButton *>(QStringLiteral("parentFolderMode"))->click();
        awaitTask(std::move(adding));
        QCOMPARE(page->candidates().size(), 5);
        QCOMPARE(snack(), QStringLiteral("Aggiunti 5 documenti • 1 da associare. Puoi aggiungere altre cartelle senza "
                                         "svuotare l’elenco."));
        m_messages->removeAll();
        int unmatched = -1;
        int duplicate = -1;
        int photo = -1;
        // The rows are found by what they hold, so the test does not rest on the order in which
        // the folder is read.
        for (int i = 0; i < 5; ++i) {
            const ImportCandidate &c = page->candidates().at(i);
            if (!c.customerId)
                unmatched = i;
            else
                QCOMPARE(help(page, i), QStringLiteral("Riconosciuto automaticamente"));
            if (c.duplicate)
                duplicate = i;
            if (c.file.fileName == QLatin1String("foto_intervento.jpg"))
                photo = i;
        }
        QCOMPARE(page->candidates().at(unmatched).file.fileName, QStringLiteral("elenco.xlsx"));
        QCOMPARE(page->candidates().at(duplicate).file.fileName, QStringLiteral("vecchio.pdf"));
        QCOMPARE(page->candidates().at(photo).category, QStringLiteral("rapportino"));
        // The photo has a customer and is no duplicate, so the missing tick alone keeps it out of
        // the run.
        page->setSelected(photo, false);

        // What the controls show while the run is under way, caught as the import button goes off.
        QStringList during;
        EnabledWatch watch([&] {
            // Only the first moment is kept, before a file has been stored; later changes of the
            // button must not overwrite it.
            if (!page->importButton()->isEnabled() && during.isEmpty()) {
                during = {page->importButton()->text(), page->addFolderButton()->isEnabled() ? "add on" : "add off",
                          page->clearButton()->isEnabled() ? "clear on" : "clear off"};
            }
        });
        // The page lives on until cleanup(), longer than the local watch. Qt drops a filter object
        // when it is destroyed, so later changes do not call back into this function's variables.
        page->importButton()->installEventFilter(&watch);
        auto running = page->importDocuments();
        auto *summary = dialog<QDialog>(QStringLiteral("importSummaryDialog"));
        QPushButton *confirm = summary->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        // Five rows less the one without customer, the duplicate and the unticked photo leave two.
        QCOMPARE(confirm->text(), QStringLiteral("Importa 2"));
        confirm->click();
        awaitTask(std::move(running), 60000);
        // Holds only if the page has set the text and switched off the other two buttons by the
        // time the import button goes off.
        QCOMPARE(during, (QStringList{QStringLiteral("Importazione 0/2..."), QStringLiteral("add off"),
                                      QStringLiteral("clear off")}));
        QVERIFY(!page->isImporting());
        // The unticked photo appears in none of the three numbers, which add up to four of the
        // five rows.
        QCOMPARE(snack(), QStringLiteral("Importazione completata: 2 caricati • 1 senza cliente • 1 duplicati."));
        QCOMPARE(documentCount(company.id), before + 2);
        QCOMPARE(page->uploadedCount(), 2);
        QVERIFY(!page->candidates().at(photo).uploaded);
        QVERIFY(!page->candidates().at(unmatched).uploaded);

        // Nothing left to store: the stored rows are not stored again.
        m_messages->removeAll();
        // Awaited directly, because with nothing to store no summary dialog may open; one that did
        // would keep the task from ending.
        awaitTask(page->importDocuments());
        QCOMPARE(snack(), QStringLiteral("Nessun documento caricabile: 1 senza cliente • 1 duplicati."));
        QCOMPARE(documentCount(company.id), before + 2);
    }
};

// This class is also declared in a .cpp, so its moc output is included at the end.
MORVANE_TEST_MAIN(BulkImportPageTest)
#include "bulk_import_page_test.moc"
