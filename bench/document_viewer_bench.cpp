// Decoding and showing a 100,000-row × 10-column workbook against a bare pass over the same file
// (every entry inflated with QuaZip, every element read with QXmlStreamReader, no model): time and
// the peak memory each adds, as ratios; then the frame time while the grid scrolls from top to
// bottom. Each measurement runs in a fresh process, bare and full alternating.
#include "bench_checks.h"
#include "bare_workbook_pass.h"
#include "services/documents/workbook_decoder.h"
#include "widgets/documents/excel_table_grid.h"
#include "widgets/documents/excel_workbook_viewer.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace document_viewer_bench {

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 10;

// On Linux ru_maxrss is in kilobytes and is the highest value since the process started. It never
// falls, so a difference of two readings shows only growth beyond the earlier peak, and each mode
// needs a fresh process.
long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Writes the XML parts by hand and zips them in memory. The ids and indexes in them must agree
// with each other, as nothing checks them here.
QByteArray makeWorkbook()
{
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    QByteArray strings = "<?xml version=\"1.0\"?><sst>";
    // Cells refer to these strings by index modulo 1000, so the count here and that modulus must
    // change together.
    for (int i = 0; i < 1000; ++i)
        strings += "<si><t>Cliente " + QByteArray::number(i) + " S.r.l.</t></si>";
    strings += "</sst>";
    for (int row = 1; row <= kRows; ++row) {
        sheet += "<row r=\"" + QByteArray::number(row) + "\">";
        for (int column = 0; column < kColumns; ++column) {
            // Column 3 of row 7 becomes "D7". A single letter covers at most 26 columns, so
            // kColumns must not exceed that.
            const QByteArray reference = QByteArray(1, char('A' + column)) + QByteArray::number(row);
            // The column number modulo 3 picks the kind of cell: shared string, styled number or
            // plain number. Style 1 is the second xf below, whose format 14 is a date, so those
            // numbers are day serials. Row 1 starts with A1 = string 1, B1 = 40001 and C1 = 3.25.
            if (column % 3 == 0)
                sheet += "<c r=\"" + reference + "\" t=\"s\"><v>" + QByteArray::number((row + column) % 1000) + "</v></c>";
            else if (column % 3 == 1)
                sheet += "<c r=\"" + reference + "\" s=\"1\"><v>" + QByteArray::number(40000 + row % 3000) + "</v></c>";
            else
                sheet += "<c r=\"" + reference + "\"><v>" + QByteArray::number(row * 1.25 + column) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    // The sheet is found through rId1: the workbook names the id, and the relationships part maps
    // it to worksheets/sheet1.xml, relative to xl/.
    const QList<QPair<QString, QByteArray>> entries = {
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
         "<sheet name=\"Dati\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {QStringLiteral("xl/styles.xml"), "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
        {QStringLiteral("xl/sharedStrings.xml"), strings},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet}};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip archive(&buffer);
    archive.open(QuaZip::mdCreate);
    for (const auto &[name, content] : entries) {
        QuaZipFile file(&archive);
        file.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        file.write(content);
        // A zip archive takes one entry at a time, so each must be closed before the next is
        // opened.
        file.close();
    }
    // Closing writes the zip's central directory into the buffer. Without it the returned bytes
    // would not be a readable archive.
    archive.close();
    return bytes;
}

// Runs one mode in this process and prints its figures for the parent to parse: "bare", "full", or
// scrolling for any other mode.
int child(const QString &mode, const QString &path)
{
    QFile file(path);
    bench::check(file.open(QIODevice::ReadOnly), "document_viewer_bench", QStringLiteral("%1 does not open").arg(path));
    const QByteArray bytes = file.readAll();
    // Taken after the file is read, so the workbook's compressed bytes are already part of the
    // baseline.
    const long before = peakKb();
    QElapsedTimer timer;
    timer.start();
    if (mode == u"bare") {
        const qint64 elements = bench::bareWorkbookPass(bytes);
        std::printf("%lld %ld %lld\n", static_cast<long long>(timer.elapsed()), peakKb() - before, static_cast<long long>(elements));
        // The sheet has one element per row plus its cells, so a count of kRows or less means the
        // pass did not read it all, and the run fails.
        return elements > kRows ? 0 : 1;
    }
    Workbook workbook = WorkbookDecoder::decode(bytes);
    // Every row of the sheet decoded (a header row above the data rows).
    bench::check(workbook.sheets.size() == 1 && workbook.sheets.first().rows.size() >= kRows, "document_viewer_bench",
                 QStringLiteral("decoded %1 rows of %2").arg(workbook.sheets.value(0).rows.size()).arg(kRows));
    ExcelWorkbookViewer viewer(std::move(workbook));
    viewer.resize(1280, 720);
    viewer.show();
    QApplication::processEvents();
    // repaint() paints at once instead of queuing the work, so the painting falls inside the time
    // taken on the next line.
    viewer.repaint();
    const qint64 shown = timer.elapsed();
    if (mode == u"full") {
        std::printf("%lld %ld\n", static_cast<long long>(shown), peakKb() - before);
        return 0;
    }
    QTableView *table = viewer.findChild<ExcelTableGrid *>()->table();
    QScrollBar *bar = table->verticalScrollBar();
    QList<double> frames;
    const int step = table->viewport()->height();
    for (int value = 0; value <= bar->maximum(); value += step) {
        QElapsedTimer frame;
        frame.start();
        // Moving the bar and painting synchronously are both inside the frame's time.
        bar->setValue(value);
        table->viewport()->repaint();
        frames.append(frame.nsecsElapsed() / 1e6);
    }
    // A frame a screenful, all the way down: a table that did not fill would scroll nothing.
    bench::check(frames.size() > kRows / 100, "document_viewer_bench",
                 QStringLiteral("scrolled through %1 screens only").arg(frames.size()));
    std::sort(frames.begin(), frames.end());
    double total = 0;
    for (double f : frames)
        total += f;
    // The list is sorted, so a position gives a percentile: with 2,000 frames the p95 is the one
    // at index 1900, and the last is the maximum. The check above rules out an empty list.
    std::printf("frames %lld mean %.2f ms p95 %.2f ms max %.2f ms\n", static_cast<long long>(frames.size()),
                total / double(frames.size()), frames.at(qsizetype(double(frames.size()) * 0.95)), frames.last());
    return 0;
}

} // namespace

int benchMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The program name plus a mode and a path means this process was started by run() below.
    if (args.size() == 3)
        return child(args.at(1), args.at(2));
    const QString path = QDir::tempPath() + QStringLiteral("/morvane-bench-100k.xlsx");
    {
        // The inner block closes the file before a child opens it, which flushes the last buffered
        // bytes, and frees the parent's copy of the workbook.
        QFile file(path);
        const QByteArray workbook = makeWorkbook();
        bench::check(file.open(QIODevice::WriteOnly) && file.write(workbook) == workbook.size(), "document_viewer_bench",
                     QStringLiteral("%1 was not written").arg(path));
    }
    // Runs this program again in the given mode and returns its trimmed output. A timeout, a
    // non-zero exit code or empty output fails the bench, with the child's error text in the
    // message.
    const auto run = [&](const QString &mode) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {mode, path});
        const bool finished = process.waitForFinished(600000);
        const QString output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        bench::check(finished && process.exitCode() == 0 && !output.isEmpty(), "document_viewer_bench",
                     QStringLiteral("the %1 run failed: %2").arg(mode, QString::fromUtf8(process.readAllStandardError())));
        return output;
    };
    QList<double> bareMs, bareKb, fullMs, fullKb;
    for (int round = 0; round < 3; ++round) {
        // "bare" prints a third field, the element count, which is not used here. Both modes put
        // milliseconds first and kilobytes second.
        const QStringList bare = run(QStringLiteral("bare")).split(u' ');
        const QStringList full = run(QStringLiteral("full")).split(u' ');
        bareMs.append(bare.value(0).toDouble());
        bareKb.append(bare.value(1).toDouble());
        fullMs.append(full.value(0).toDouble());
        fullKb.append(full.value(1).toDouble());
        std::printf("round %d: bare %s ms %s KB | decode+show %s ms %s KB\n", round + 1, qPrintable(bare.value(0)),
                    qPrintable(bare.value(1)), qPrintable(full.value(0)), qPrintable(full.value(1)));
    }
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    };
    // The bare pass may not raise the peak at all, which gives a median of 0. The floor of 1 KB
    // keeps the division defined, but the ratio is then simply the full run's kilobytes.
    std::printf("median time ratio %.2f, peak memory ratio %.2f\n", median(fullMs) / median(bareMs),
                median(fullKb) / std::max(1.0, median(bareKb)));
    // Scrolling is measured once, in its own process, and its decoding time does not enter the
    // medians.
    std::printf("scroll: %s\n", qPrintable(run(QStringLiteral("scroll"))));
    // Only after the last child has finished, since each of them reads the workbook from this
    // path.
    QFile::remove(path);
    return 0;
}

} // namespace document_viewer_bench
