// Importing 10,000 customers. Reading: the CSV and the XLSX file parsed into an import table
// against a bare pass over the same bytes (the CSV split into lines; every workbook entry inflated
// and every element read), time and added peak memory, each in a fresh process. Writing: the
// import of the parsed table into an empty company against as many single-row inserts made with
// the client alone, in the same run. Needs MORVANE_BACKEND_ENV (a --test backend).
// Usage: customer_import_bench [rounds]
#include "bench_checks.h"
#include "bare_workbook_pass.h"
#include "backend_client/backend_client.h"
#include "documents/workbook_files.h"
#include "services/imports/import_data_service.h"
#include "services/imports/import_table_reader.h"
#include "support/await.h"
#include "support/test_backend.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QJsonObject>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace customer_import_bench {

namespace {

// Both makers write customers 1 to this number, and the parse, the import and the plain inserts
// are each checked against it. The header row is not part of it.
constexpr int kCustomers = 10000;
// The order is shared by position: customerRow fills its cells in this order, and the field
// mapping and the plain inserts in benchMain pick columns 0 to 9 by it. Moving a column here means
// moving it in all of them.
const QStringList kHeaders{"Ragione sociale", "Nome", "Cognome", "Partita IVA", "Email", "Telefono", "Indirizzo", "Città",
                           "Provincia", "CAP"};

// On Linux ru_maxrss is in kilobytes and is a high-water mark that never falls, so a pass measured
// after a bigger one in the same process would show no growth.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Every third customer is a company, with a name and VAT number but no person's name; the others
// are the reverse. So 3 gives "Ditta 3 S.r.l." with IT10000003, and 4 gives "Mario4 Rossi" with
// both company cells empty. The result depends on i alone, so the CSV and the workbook hold the
// same customers.
QStringList customerRow(int i)
{
    const QString n = QString::number(i);
    const bool company = i % 3 == 0;
    return {company ? QStringLiteral("Ditta ") + n + QStringLiteral(" S.r.l.") : QString(),
            company ? QString() : QStringLiteral("Mario") + n,
            company ? QString() : QStringLiteral("Rossi"),
            company ? QStringLiteral("IT%1").arg(10000000 + i) : QString(),
            QStringLiteral("cliente%1@esempio.it").arg(i),
            QStringLiteral("06 %1").arg(1000000 + i),
            QStringLiteral("Via Roma %1").arg(i % 300),
            QStringLiteral("Roma"),
            QStringLiteral("RM"),
            QStringLiteral("00100")};
}

// Cells are joined without quoting, which holds only while no header or customerRow cell contains
// a semicolon, a quote or a line break.
QByteArray makeCsv()
{
    QByteArray csv = kHeaders.join(u';').toUtf8() + "\r\n";
    for (int i = 1; i <= kCustomers; ++i)
        csv += customerRow(i).join(u';').toUtf8() + "\r\n";
    return csv;
}

// Cell texts are written inline in the sheet, so the workbook needs no shared strings entry. The
// id rId1 ties the sheet named in the workbook to its file through the relationships entry, and
// must match in both.
QByteArray makeXlsx()
{
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const auto row = [&sheet](int number, const QStringList &cells) {
        sheet += "<row r=\"" + QByteArray::number(number) + "\">";
        // Empty cells are left out, so a cell's column is known only from its reference. Customer
        // 1 is a person on row 2: its cells are B2, C2 and then E2, with no A2 or D2. One letter
        // per column is enough for up to 26 columns.
        for (qsizetype c = 0; c < cells.size(); ++c)
            if (!cells.at(c).isEmpty())
                sheet += "<c r=\"" + QByteArray(1, char('A' + c)) + QByteArray::number(number) + "\" t=\"inlineStr\"><is><t>"
                         + cells.at(c).toHtmlEscaped().toUtf8() + "</t></is></c>";
        sheet += "</row>";
    };
    // The header takes row 1, so customer i stands on row i + 1.
    row(1, kHeaders);
    for (int i = 1; i <= kCustomers; ++i)
        row(i + 1, customerRow(i));
    sheet += "</sheetData></worksheet>";
    const QList<QPair<QString, QByteArray>> entries = {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Clienti\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}};
    return WorkbookFiles::zip(entries);
}

// The count is of pieces, not customers: the header, 10,000 rows and the empty piece after the
// last line break make 10,002. That is why child only asks a bare pass for more than zero.
qint64 bareCsv(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    return text.split(u'\n').size();
}

// One measured pass, run in the process that benchMain starts. Its single output line holds
// milliseconds, added kilobytes and the count, separated by spaces; run splits it by position, so
// the two must change together.
int child(const QString &mode, const QString &path)
{
    QFile file(path);
    bench::check(file.open(QIODevice::ReadOnly), "customer_import_bench", QStringLiteral("%1 does not open").arg(path));
    const QByteArray bytes = file.readAll();
    // Taken after the file is in memory, so neither the disk read nor the raw bytes count towards
    // the pass.
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    if (mode == u"bare")
        count = path.endsWith(u".csv") ? bareCsv(bytes) : bench::bareWorkbookPass(bytes);
    else
        count = ImportTableReader::read(QFileInfo(path).fileName(), bytes).rows.size();
    // Time is in whole milliseconds, so a very quick pass can print 0. Memory freed before this
    // line still counts, because the peak keeps it.
    std::printf("%lld %ld %lld\n", static_cast<long long>(timer.elapsed()), peakKb() - before, static_cast<long long>(count));
    // The parse must give every customer; the bare pass must at least have read the bytes.
    return (mode == u"bare" ? count > 0 : count == kCustomers) ? 0 : 1;
}

// Takes its own copy to sort, so the caller's samples stay in round order. With an even count it
// gives the upper of the two middle values: 10, 12, 20, 30 gives 20. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int benchMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Three arguments, counting the program name, mean a child started by run with a mode and a
    // path. This must come before the rounds are read and the files are made.
    if (args.size() == 3)
        return child(args.at(1), args.at(2));
    // Text that is not a number converts to 0 and is raised to 1, so at least one round is
    // measured and the medians have a sample.
    const int rounds = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 3;

    // The extensions matter: child chooses the bare pass by ".csv", and the reader is given the
    // file name along with the bytes.
    const QString csvPath = QDir::tempPath() + QStringLiteral("/morvane-bench-customers.csv");
    const QString xlsxPath = QDir::tempPath() + QStringLiteral("/morvane-bench-customers.xlsx");
    for (const auto &[path, bytes] : {std::pair{csvPath, makeCsv()}, std::pair{xlsxPath, makeXlsx()}}) {
        // The file object ends with each turn of the loop, which flushes and closes it before a
        // child opens the path.
        QFile file(path);
        bench::check(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "customer_import_bench",
                     QStringLiteral("%1 was not written").arg(path));
    }
    const auto run = [&](const QString &mode, const QString &path) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {mode, path});
        const bool finished = process.waitForFinished(600000);
        const QStringList fields = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(u' ');
        // A child that printed nothing leaves one empty field, not three, so it fails here too,
        // and value(2) then gives an empty string instead of reading past the list.
        bench::check(finished && process.exitCode() == 0 && fields.size() == 3, "customer_import_bench",
                     QStringLiteral("the %1 pass over %2 failed (it read %3 rows)").arg(mode, path, fields.value(2)));
        return fields;
    };
    // Bare and parse take turns within each round, so a slow spell on the machine weighs on both
    // sides alike.
    for (const QString &path : {csvPath, xlsxPath}) {
        QList<double> bareMs, bareKb, parseMs, parseKb;
        run(QStringLiteral("bare"), path); // warm-up pair
        run(QStringLiteral("parse"), path);
        for (int round = 0; round < rounds; ++round) {
            const QStringList bare = run(QStringLiteral("bare"), path);
            const QStringList parse = run(QStringLiteral("parse"), path);
            bareMs.append(bare.value(0).toDouble());
            bareKb.append(bare.value(1).toDouble());
            parseMs.append(parse.value(0).toDouble());
            parseKb.append(parse.value(1).toDouble());
            std::printf("%s round %d: bare %s ms %s KB | parse %s ms %s KB (%s rows)\n", qPrintable(QFileInfo(path).suffix()),
                        round + 1, qPrintable(bare.value(0)), qPrintable(bare.value(1)), qPrintable(parse.value(0)),
                        qPrintable(parse.value(1)), qPrintable(parse.value(2)));
        }
        // The divisors are held at 1 or more, so a bare median of 0 ms does not divide by zero: 40
        // ms against 0 prints 40.00.
        std::printf("%s: parse/bare time ratio %.2f, peak memory ratio %.2f\n", qPrintable(QFileInfo(path).suffix()),
                    median(parseMs) / std::max(1.0, median(bareMs)), median(parseKb) / std::max(1.0, median(bareKb)));
    }

    // Writing: the whole import against the same number of plain inserts, into fresh companies.
    TestBackend backend;
    QFile csvFile(csvPath);
    bench::check(csvFile.open(QIODevice::ReadOnly), "customer_import_bench", QStringLiteral("%1 does not open").arg(csvPath));
    // Parsed once, outside the timers, and used by both sides, so the writing figures hold no
    // reading time.
    const ImportTable table = ImportTableReader::read(QStringLiteral("clienti.csv"), csvFile.readAll());
    bench::check(table.rows.size() == kCustomers, "customer_import_bench",
                 QStringLiteral("the file gave %1 rows of %2").arg(table.rows.size()).arg(kCustomers));
    ImportDataService::FieldMapping mapping{{QStringLiteral("company_name"), 0}, {QStringLiteral("first_name"), 1},
                                            {QStringLiteral("last_name"), 2},    {QStringLiteral("vat_number"), 3},
                                            {QStringLiteral("email"), 4},        {QStringLiteral("phone"), 5},
                                            {QStringLiteral("address"), 6},      {QStringLiteral("city"), 7},
                                            {QStringLiteral("province"), 8},     {QStringLiteral("postal_code"), 9}};
    QList<double> importMs, insertMs;
    for (int round = 0; round < rounds; ++round) {
        const TestCompany importing = backend.createCompany();
        ImportDataService service(*importing.owner.client);
        QElapsedTimer timer;
        timer.start();
        const ImportResult result =
            awaitTask(service.importCustomers(importing.id, QStringLiteral("private"), mapping, table), 3600000);
        importMs.append(double(timer.elapsed()));
        // A partial import would do less work and look faster than it is, so its time counts only
        // if every customer went in without an error.
        bench::check(result.imported == kCustomers && result.errors.isEmpty(), "customer_import_bench",
                     QStringLiteral("the import took %1 customers of %2 (%3 errors)")
                         .arg(result.imported)
                         .arg(kCustomers)
                         .arg(result.errors.size()));

        const TestCompany plain = backend.createCompany();
        BackendClient &client = *plain.owner.client;
        timer.restart();
        // Each insert is awaited before the next starts, so this side pays for 10,000 requests one
        // after another.
        for (int i = 0; i < table.rows.size(); ++i) {
            const QStringList &cells = table.rows.at(i);
            // The type follows the company name cell: customer 3 is stored as a company, customer
            // 4 as private. Empty cells are sent as empty strings, not as nulls.
            const QJsonObject values{{QStringLiteral("company_id"), plain.id},
                                     {QStringLiteral("customer_type"), cells.at(0).isEmpty() ? "private" : "company"},
                                     {QStringLiteral("company_name"), cells.at(0)},
                                     {QStringLiteral("first_name"), cells.at(1)},
                                     {QStringLiteral("last_name"), cells.at(2)},
                                     {QStringLiteral("vat_number"), cells.at(3)},
                                     {QStringLiteral("email"), cells.at(4)},
                                     {QStringLiteral("phone"), cells.at(5)},
                                     {QStringLiteral("address"), cells.at(6)},
                                     {QStringLiteral("city"), cells.at(7)},
                                     {QStringLiteral("province"), cells.at(8)},
                                     {QStringLiteral("postal_code"), cells.at(9)},
                                     {QStringLiteral("created_by"), plain.owner.user.id}};
            awaitTask(client.from(QStringLiteral("customers")).insert(values).execute());
        }
        insertMs.append(double(timer.elapsed()));
        // Runs after the time is recorded, so it costs the inserts nothing. The loop ignores what
        // each insert returns; this count shows that the rows were stored, and the company made
        // for this round keeps the imported ones out of it.
        const int inserted = backend.sql(QStringLiteral("select count(*)::int as n from public.customers where company_id = $1::uuid"),
                                         {plain.id})
                                 .value(0)
                                 .value(QStringLiteral("n"))
                                 .toInt();
        bench::check(inserted == kCustomers, "customer_import_bench",
                     QStringLiteral("the plain inserts stored %1 customers of %2").arg(inserted).arg(kCustomers));
        std::printf("import round %d: import %.0f ms (%d imported, %d skipped, %lld errors) | plain inserts %.0f ms\n",
                    round + 1, importMs.last(), result.imported, result.skipped,
                    static_cast<long long>(result.errors.size()), insertMs.last());
    }
    // Below 1 the import was quicker than the single inserts. It compares the two medians, not the
    // rounds pair by pair.
    std::printf("import/plain inserts time ratio %.2f\n", median(importMs) / std::max(1.0, median(insertMs)));
    QFile::remove(csvPath);
    QFile::remove(xlsxPath);
    return 0;
}

} // namespace customer_import_bench
