/*
 * Runs the real document page inside a small window against a test backend and checks it from
 * outside: through its child widgets, the messages shown and the download events the backend has
 * recorded. A test uploads bytes or makes up a row, passes the document to open(), then waits
 * until the page stops loading before looking at it. Backend, company and signed-in user are set
 * up once and shared by the tests, so download counts are compared with a number taken just before
 * opening. The window is replaced on each opening and dropped after each test, which ends the life
 * of the page and of pointers into it.
 */
#include "backend_client/backend_client.h"
#include "pages/documents/document_viewer_page.h"
#include "platform/platform.h"
#include "runner/test_entry.h"
#include "screen/message_host.h"
#include "screen/navigator.h"
#include "services/documents/document_service.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_file_selector.h"
#include "support/fake_preferences.h"
#include "support/test_backend.h"
#include "theme/morvane_theme.h"
#include "widgets/documents/csv_viewer.h"
#include "widgets/documents/excel_workbook_viewer.h"
#include "widgets/section/unified_section_actions.h"
#include "workbook_files.h"

#include <QApplication>
#include <QBuffer>
#include <QGraphicsView>
#include <QJsonObject>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <QVBoxLayout>

#include <memory>

// The viewer against the local backend: what one opening and each copy leave in the audit, what
// the page shows for each kind and for failures, and a page closed while its download runs.
class DocumentViewerPageTest final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestBackend> m_backend;
    // Supplies the company id, the signed-in owner and the client used for uploads, so it has to
    // exist before any test runs.
    std::unique_ptr<TestCompany> m_company;
    FakePreferences m_preferences;
    FakeClock m_clock;
    FakeFileSelector m_selector;
    // Declared after the clock and so destroyed before it, because the message host made for this
    // window is given the clock's address.
    std::unique_ptr<QWidget> m_window;
    // Not owned here: it goes with the window of the latest open(), so it must not be used once
    // m_window has been reset.
    MessageHost *m_messages = nullptr;

    // Stores a real file and returns its row. The wait ends before the local service goes out of
    // scope, so the task never outlives the service it runs on.
    AppDocument upload(const QString &name, const QByteArray &bytes, const QString &mimeType)
    {
        DocumentService service(*m_company->owner.client);
        return awaitTask(service.uploadDocument(m_company->id, {name, bytes, mimeType, QStringLiteral("upload")},
                                                QStringLiteral("Documento ") + name, QStringLiteral("altro"), {}),
                         60000);
    }

    // Counts the download events of the whole company, not of one document. The number grows from
    // test to test, so only its difference from an earlier reading means anything.
    int downloads()
    {
        return int(m_backend
                       ->sql(QStringLiteral("select id from public.audit_events where company_id = $1::uuid"
                                            " and event_type = 'document.downloaded'"),
                             {m_company->id})
                       .size());
    }

    // A row whose file was never stored: its download fails.
    AppDocument missing(const QString &name)
    {
        // Built in memory only, with nothing uploaded. The company id is the real one, so the
        // missing file is what sets this row apart.
        return AppDocument::fromMap({{QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-00000000abcd")},
                                     {QStringLiteral("company_id"), m_company->id},
                                     {QStringLiteral("storage_path"), m_company->id + QStringLiteral("/nessuno/") + name},
                                     {QStringLiteral("title"), QStringLiteral("Sparito")},
                                     {QStringLiteral("file_name"), name},
                                     {QStringLiteral("mime_type"), QStringLiteral("application/pdf")}});
    }

    // Replacing the window destroys the one before it, so a page returned by an earlier call is no
    // longer valid. The page is only pushed here; the caller waits for its loading to end.
    DocumentViewerPage *open(const AppDocument &document)
    {
        m_window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(m_window.get());
        auto *navigator = new Navigator;
        layout->addWidget(navigator);
        // Gives the navigator a page to return to when the viewer is popped.
        navigator->setFirstPage(new QWidget);
        m_messages = new MessageHost(m_window.get(), &m_clock);
        m_window->resize(1100, 760);
        m_window->show();
        auto *page = new DocumentViewerPage(document);
        navigator->push(page);
        return page;
    }

    // Searches the whole page tree. Without an error label it gives an empty string, so a
    // comparison fails with a readable result instead of a crash.
    static QString errorMessage(const QWidget *page)
    {
        const auto *label = page->findChild<QLabel *>(QStringLiteral("errorMessage"));
        return label ? label->text() : QString();
    }

private slots:
    // Order matters: the client instance has to be initialized before the sign-in uses it, and the
    // company has to be created first because its owner supplies the email and password.
    void initTestCase()
    {
        m_backend = std::make_unique<TestBackend>();
        Platform::setPreferences(&m_preferences);
        Platform::setFileSelector(&m_selector);
        awaitTask(BackendClient::initialize(m_backend->url(), m_backend->anonKey(), AuthOptions{}));
        m_company = std::make_unique<TestCompany>(m_backend->createCompany());
        m_backend->signIn(BackendClient::instance(), m_company->owner.user.email, m_company->owner.user.password);
        MorvaneTheme::light().applyToApplication();
    }

    // Qt Test calls this after each test function, even a failed one, so no page is carried over
    // into the next test.
    void cleanup() { m_window.reset(); }

    // Platform was given the addresses of members of this object, so they are taken back before
    // the object is destroyed.
    void cleanupTestCase()
    {
        Platform::setFileSelector(nullptr);
        Platform::setPreferences(nullptr);
    }

    // One download when the page opens, one more for each copy saved.
    void openingAndCopiesAreRecorded()
    {
        const AppDocument document = upload(QStringLiteral("Offerta.docx"), QByteArray("PK finto docx"),
                                            QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
        const int before = downloads();
        DocumentViewerPage *page = open(document);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
        // Compared at once, without polling: the event must already be recorded when the page
        // reports that loading has ended.
        QCOMPARE(downloads(), before + 1);
        QWidget *panel = page->findChild<QWidget *>(QStringLiteral("unsupportedPanel"));
        QVERIFY(panel);
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("unsupportedName"))->text(), QStringLiteral("Offerta.docx"));
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("unsupportedText"))->text(),
                 QStringLiteral("Questo formato non dispone ancora di anteprima interna."));

        // One answer for each save below, in order: a path for the panel's button, then an empty
        // one that stands for the user cancelling.
        m_selector.saveAnswers = {QStringLiteral("/tmp/copia.docx"), QString()};
        m_selector.saved.clear();
        QTest::mouseClick(panel->findChild<QPushButton *>(QStringLiteral("saveCopy")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(downloads(), before + 2, 20000);
        QTRY_COMPARE(m_selector.saved.size(), 1);
        QCOMPARE(m_selector.saved.first().bytes, QByteArray("PK finto docx"));
        // The toolbar's entry does the same; a cancelled save shows nothing.
        auto *toolbar = page->findChild<UnifiedSectionActions *>();
        QVERIFY(toolbar);
        // Stays empty if no entry has the label, and the check below then stops the test before
        // the value is used.
        std::optional<UnifiedSectionActions::Entry> save;
        for (const UnifiedSectionActions::Entry &entry : toolbar->entries())
            if (entry.label == QStringLiteral("Scarica una copia"))
                save = entry;
        QVERIFY(save && save->icon == SectionIcon::Download);
        awaitTask(save->onSelected(), 20000);
        // The cancelled save counts too. Starting from 0 events, opening gives 1, the button's
        // copy 2 and this one 3.
        QTRY_COMPARE_WITH_TIMEOUT(downloads(), before + 3, 20000);
        // The absence of a message cannot be polled for, so a late one is given a moment to
        // appear.
        QTest::qWait(100);
        QVERIFY(m_messages->visibleTexts().isEmpty());
    }

    void failuresShowTheErrorPanel()
    {
        DocumentViewerPage *page = open(missing(QStringLiteral("perso.pdf")));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
        QVERIFY(page->error());
        QVERIFY(errorMessage(page).startsWith(QStringLiteral("Impossibile aprire il documento all\u2019interno di Morvane.\n")));
        // The fixed opening, line break included, is 56 characters long, so more than 60 proves
        // that a reason follows it.
        QVERIFY(errorMessage(page).size() > 60);
        // The copy fails the same way and says so.
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("saveCopy")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages->visibleTexts().isEmpty(), 20000);
        QVERIFY(m_messages->visibleTexts().first().startsWith(QStringLiteral("Errore download: ")));
    }

    // Content by kind, in order: a CSV sent as an Excel file is decoded as a workbook and fails.
    void contentByKind()
    {
        DocumentViewerPage *csvAsExcel =
            open(upload(QStringLiteral("dati.csv"), QByteArray("a;b\n1;2\n"), QStringLiteral("application/vnd.ms-excel")));
        QTRY_VERIFY_WITH_TIMEOUT(!csvAsExcel->isLoading(), 20000);
        QCOMPARE(errorMessage(csvAsExcel),
                 QStringLiteral("Impossibile aprire il documento all\u2019interno di Morvane.\n"
                                "Il file non è un foglio di calcolo riconosciuto."));

        // The byte 0xFF never occurs in valid UTF-8, so this text cannot be read strictly as
        // UTF-8. The table must appear all the same.
        DocumentViewerPage *csv =
            open(upload(QStringLiteral("elenco.csv"), QByteArray("Nome;Città\nRossi;Ro\xffma\n"), QStringLiteral("text/csv")));
        QTRY_VERIFY_WITH_TIMEOUT(!csv->isLoading(), 20000);
        QVERIFY(csv->findChild<CsvViewer *>());

        // The generic MIME type says nothing about the content, so the .xlsx name has to lead to
        // the workbook viewer. The cell carries its text inline.
        const QByteArray book = WorkbookFiles::workbook(
            {{QStringLiteral("Foglio1"), "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Mario Rossi</t></is></c></row>"}});
        DocumentViewerPage *excel = open(upload(QStringLiteral("clienti.xlsx"), book, QStringLiteral("application/octet-stream")));
        QTRY_VERIFY_WITH_TIMEOUT(!excel->isLoading(), 20000);
        QVERIFY(excel->findChild<ExcelWorkbookViewer *>());

        // A workbook without sheets gets its own message, different from the one for bytes that
        // are no workbook at all.
        DocumentViewerPage *empty = open(upload(QStringLiteral("vuoto.xlsx"), WorkbookFiles::workbook({}),
                                                QStringLiteral("application/octet-stream")));
        QTRY_VERIFY_WITH_TIMEOUT(!empty->isLoading(), 20000);
        QCOMPARE(errorMessage(empty), QStringLiteral("Il file Excel non contiene fogli leggibili."));

        // A picture larger than the view opens fitted: all of it in sight.
        QImage large(4000, 3000, QImage::Format_RGB32);
        large.fill(Qt::darkGreen);
        QByteArray png;
        {
            // The inner scope closes the buffer before the bytes are uploaded.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            large.save(&buffer, "PNG");
        }
        DocumentViewerPage *photo = open(upload(QStringLiteral("foto.png"), png, QStringLiteral("image/png")));
        QTRY_VERIFY_WITH_TIMEOUT(!photo->isLoading(), 20000);
        auto *photoView = photo->findChild<QGraphicsView *>(QStringLiteral("imageView"));
        QVERIFY(photoView);
        // The scene's corners are mapped to viewport coordinates and their bounds must lie inside
        // the viewport. In a window 760 high, a picture 3000 high needs a scale of about 0.25 or
        // less. Polled, since the fit depends on the laid-out size.
        QTRY_VERIFY(photoView->viewport()->rect().contains(photoView->mapFromScene(photoView->sceneRect()).boundingRect()));

        // Bytes that are no picture still get the image view, which reports the failed decoding
        // through its property instead of being replaced.
        DocumentViewerPage *heic = open(upload(QStringLiteral("foto.heic"), QByteArray("non un'immagine"), QStringLiteral("image/heic")));
        QTRY_VERIFY_WITH_TIMEOUT(!heic->isLoading(), 20000);
        auto *image = heic->findChild<QGraphicsView *>(QStringLiteral("imageView"));
        QVERIFY(image);
        QCOMPARE(image->property("decoded").toBool(), false);

        // A damaged PDF named in capitals: the PDF kind, refused by the PDF module with its reason.
        DocumentViewerPage *pdf = open(upload(QStringLiteral("Listino.PDF"), QByteArray("%PDF-1.4 rotto"),
                                              QStringLiteral("application/octet-stream")));
        QTRY_VERIFY_WITH_TIMEOUT(!pdf->isLoading(), 20000);
        QVERIFY(errorMessage(pdf).endsWith(QStringLiteral("Documento PDF non leggibile.")));
    }

    // A real PDF shown and then left with the back arrow's pop and with Esc: the view and its
    // document go without the document's closing reaching a half-destroyed view.
    void pdfOpensAndCloses()
    {
        QByteArray bytes;
        {
            // Destruction runs in reverse: the painter ends first, then the writer, then the
            // buffer. The PDF is complete only after that, so the bytes are used outside this
            // scope.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            writer.setPageSize(QPageSize(QPageSize::A4));
            QPainter painter(&writer);
            painter.drawText(QPointF(100, 100), QStringLiteral("Pagina uno"));
            writer.newPage();
            painter.drawText(QPointF(100, 100), QStringLiteral("Pagina due"));
        }
        const AppDocument document = upload(QStringLiteral("Manuale.pdf"), bytes, QStringLiteral("application/pdf"));
        for (const bool byKey : {false, true}) {
            // Guarded pointers turn null when their object is destroyed, which is how the end of
            // the page and of its view is seen below.
            QPointer<DocumentViewerPage> page = open(document);
            QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
            QVERIFY2(!page->error(), qPrintable(errorMessage(page)));
            QPointer<QWidget> view = page->findChild<QWidget *>(QStringLiteral("pdfView"));
            QVERIFY(view);
            QTRY_VERIFY(view->isVisible());
            // Page n of m and the zoom under the document; a step in changes the zoom shown.
            auto *pageLabel = page->findChild<QLabel *>(QStringLiteral("pdfPageLabel"));
            auto *zoomLabel = page->findChild<QLabel *>(QStringLiteral("pdfZoomLabel"));
            QVERIFY(pageLabel && zoomLabel);
            QTRY_COMPARE(pageLabel->text(), QStringLiteral("Pagina 1 di 2"));
            // The label shows the view's zoom; the fitted zoom itself follows the view's width until
            // the layout settles, so the step is checked against the zoom at the moment of the click.
            QTRY_COMPARE(zoomLabel->text(), QString::number(view->property("zoomPercent").toInt()) + u'%');
            const int fitted = view->property("zoomPercent").toInt();
            // Above the lower limit of 10 used below, so the fit has given a usable zoom to step
            // from.
            QVERIFY(fitted > 10);
            page->findChild<QToolButton *>(QStringLiteral("pdfZoomIn"))->click();
            // One step multiplies by 1.25, rounds and stays between 10 and 800: 63 gives 78.75 and
            // shows 79%, while 700 would stop at 800%.
            QTRY_COMPARE(zoomLabel->text(), QString::number(std::clamp(int(std::lround(fitted * 1.25)), 10, 800)) + u'%');
            auto *navigator = m_window->findChild<Navigator *>();
            if (byKey)
                QTest::keyClick(page.data(), Qt::Key_Escape);
            else
                navigator->pop();
            // Polled, as the page need not be gone when the pop or key press returns. The view is
            // a descendant of the page, so it must be gone by then without further waiting.
            QTRY_VERIFY(!page);
            QVERIFY(!view);
            m_window.reset();
        }
    }

    // Closed before the download ends: the late result is dropped without harm.
    void closedWhileLoading()
    {
        const AppDocument document = upload(QStringLiteral("tardi.csv"), QByteArray("a,b\n"), QStringLiteral("text/csv"));
        const int before = downloads();
        DocumentViewerPage *page = open(document);
        // Checked before the test waits on anything, so the download is still under way when the
        // window is destroyed.
        QVERIFY(page->isLoading());
        m_window.reset();
        // The download is recorded even though its page no longer exists, so closing early does
        // not remove it from the audit.
        QTRY_COMPARE_WITH_TIMEOUT(downloads(), before + 1, 20000);
        // Leaves time for the late result to arrive with no page to receive it; the count must
        // then still show a single download.
        QTest::qWait(200);
        QCOMPARE(downloads(), before + 1);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
MORVANE_TEST_MAIN(DocumentViewerPageTest)
#include "document_viewer_page_test.moc"
