/*
 * Drives section printing from the job to the finished document: printSectionList hands a job to
 * the installed printer, and the fake platform keeps the resulting PDF so that its text can be
 * read back. The installed printer and the platform's printing pointer are both global, so they
 * are set or cleared around each test function. That lets the first test see the uninstalled state
 * whatever ran before it.
 */
#include "main/section_printing.h"
#include "platform/platform.h"
#include "printing/pdf_tools.h"
#include "runner/test_entry.h"
#include "support/await.h"
#include "support/fake_printing.h"
#include "pdf/section_print_table.h"
#include "widgets/section/section_print_hook.h"

#include <QTest>

// What the application installs at start: a section's print reaches the printing
// service and ends in the system print dialog with the section's rows.
class SectionPrintHookTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The fake lives as long as the test object, so jobs from an earlier function would spoil
        // the counts.
        m_printing.jobs.clear();
        Platform::setPrinting(&m_printing);
    }

    void cleanup()
    {
        // An empty printer is the uninstalled state that the first test relies on.
        setSectionListPrinter({});
        Platform::setPrinting(nullptr);
    }

    void withoutInstalling_printingIsReportedUnavailable()
    {
        // No table is needed: the call has to fail before anything reaches the fake.
        SectionListPrintJob job;
        job.companyName = QStringLiteral("Allarmi Rossi");
        job.documentTitle = QStringLiteral("Clienti");
        QVERIFY_THROWS_EXCEPTION(std::exception, awaitTask(printSectionList(job)));
        QVERIFY(m_printing.jobs.isEmpty());
    }

    void installed_sectionTableReachesThePrintDialog()
    {
        installSectionListPrinter();
        SectionListPrintJob job;
        job.companyName = QStringLiteral("Allarmi Rossi");
        job.documentTitle = QStringLiteral("Clienti");
        job.table = std::make_shared<SectionPrintTable>(
            QStringList{QStringLiteral("Nome"), QStringLiteral("Città")},
            QList<QStringList>{{QStringLiteral("Mario Bianchi"), QStringLiteral("Forlì")},
                               {QStringLiteral("Giulia Verdi"), QStringLiteral("Cesena")}});
        awaitTask(printSectionList(job));

        QCOMPARE(m_printing.jobs.size(), 1);
        const QString text = pdf_tools::text(m_printing.jobs.first().pdf);
        QVERIFY2(text.contains(QStringLiteral("Mario Bianchi")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Forlì")));
        QVERIFY(text.contains(QStringLiteral("Giulia Verdi")));
        QVERIFY(text.contains(QStringLiteral("Allarmi Rossi")));
    }

private:
    FakePrinting m_printing;
};

MORVANE_TEST_MAIN(SectionPrintHookTest)
#include "section_print_hook_test.moc"
