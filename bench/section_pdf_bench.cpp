// A 1000-row, 6-column section list to PDF bytes, against the floor of drawing the same cells
// with bare QPainter calls on the same PDF writer (fixed row height, no wrapping or cutting).
// The two run in turn after warm-up runs.
//   section_pdf_bench [runs] [--write FILE]   FILE: the builder's PDF, to compare two builds' pages
#include "bench_checks.h"
#include "paired_timing.h"
#include "pdf/print_fonts.h"
#include "pdf/section_pdf_builder.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace section_pdf_bench {

namespace {

// Builds the same rows on every run, so two builds can be compared on equal input. Numbers are
// padded with zeros to a fixed width: row 7 has the code "C00007" and the telephone "011 555
// 0007".
QList<QStringList> makeRows()
{
    QList<QStringList> rows;
    for (int i = 1; i <= 1000; ++i)
        rows.append({QStringLiteral("C%1").arg(i, 5, 10, QChar(u'0')), QStringLiteral("Cliente numero %1 S.r.l.").arg(i),
                     QStringLiteral("Via Giuseppe Garibaldi %1").arg(i), QStringLiteral("Torino"),
                     QStringLiteral("011 555 %1").arg(i, 4, 10, QChar(u'0')), QStringLiteral("cliente%1@esempio.it").arg(i)});
    return rows;
}

// Draws every cell at a position worked out by arithmetic alone, without measuring any text. The
// columns must not be empty, since the width is divided by their number.
QByteArray floorPdf(const QStringList &columns, const QList<QStringList> &rows, const PdfTheme &theme)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    // The layout has no margins of its own, so coordinates start at the page's corner and the
    // margin is added by hand.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(), QPageLayout::Point));
    // Device units in a point: 1200 / 72 is about 16.67, so the 32-point margin is about 533
    // units.
    const qreal unit = 1200 / 72.0;
    const qreal margin = 32 * unit;
    // A4 landscape is 841.89 points wide; less 32 on each side, 777.89 remain, or about 129.6 for
    // each of six columns.
    const qreal width = (841.89 - 64) * unit;
    const qreal rowHeight = 30 * unit;
    const qreal columnWidth = width / columns.size();
    // With the header, 17 lines of 30 points below the margin end at 542, within the page's 595 or
    // so. A thousand rows take 63 pages, the last holding 8.
    const int rowsPerPage = 16;
    QPainter painter(&writer);
    const QFont font = theme.base(10);
    const QFont bold = theme.bold(10);
    for (int r = 0; r < rows.size(); ++r) {
        const int onPage = r % rowsPerPage;
        if (onPage == 0) {
            // The writer already has a first page when painting begins, so a new one at row 0
            // would leave a blank page in front.
            if (r > 0)
                writer.newPage();
            painter.setFont(bold);
            for (int c = 0; c < columns.size(); ++c)
                painter.drawText(QRectF(margin + c * columnWidth, margin, columnWidth, rowHeight), Qt::AlignLeft | Qt::AlignVCenter, columns[c]);
        }
        // Set again for every row, because the header leaves the bold font in the painter.
        painter.setFont(font);
        // The added 1 skips the header's line: the first row of a page starts at 32 + 30 = 62
        // points.
        const qreal y = margin + (onPage + 1) * rowHeight;
        for (int c = 0; c < columns.size(); ++c)
            painter.drawText(QRectF(margin + c * columnWidth, y, columnWidth, rowHeight), Qt::AlignLeft | Qt::AlignTop, rows[r][c]);
    }
    // Ending the painter completes the document, so it has to come before the bytes are returned.
    painter.end();
    return bytes;
}

QCoro::Task<> run()
{
    // The fonts are loaded once, before any timing, and both sides draw with the same theme.
    const PdfTheme theme = co_await PrintFonts::load();
    const QStringList columns = {QStringLiteral("Codice"), QStringLiteral("Ragione sociale"), QStringLiteral("Indirizzo"),
                                 QStringLiteral("Città"), QStringLiteral("Telefono"), QStringLiteral("Email")};
    const QList<QStringList> rows = makeRows();
    const SectionPrintTable table(columns, rows);
    const QStringList arguments = QCoreApplication::arguments();
    bool counted = false;
    // A missing first argument is an empty string and does not parse, and neither does "--write"
    // in that place; both give 9 runs. A given 0 becomes 1.
    const int given = arguments.value(1).toInt(&counted);
    const int runs = counted ? std::max(1, given) : 9;
    const int warmup = 2;
    qsizetype builderSize = 0;
    qsizetype floorSize = 0;
    // Kept outside the lambda so that the last run's PDF is still there for --write.
    QByteArray builderPdf;
    const bench::Paired times = bench::alternate(
        warmup, runs,
        [&] {
            const double ms = bench::timeMs([&] {
                builderPdf = SectionPdfBuilder::build(QStringLiteral("Impianti Rossi"), QStringLiteral("Clienti"), {},
                                                      std::nullopt, std::nullopt, table, std::nullopt, theme);
                builderSize = builderPdf.size();
            });
            bench::check(builderPdf.startsWith("%PDF"), "section_pdf_bench", QStringLiteral("the builder wrote no PDF"));
            return ms;
        },
        [&] {
            QByteArray pdf;
            const double ms = bench::timeMs([&] { pdf = floorPdf(columns, rows, theme); });
            floorSize = pdf.size();
            bench::check(pdf.startsWith("%PDF"), "section_pdf_bench", QStringLiteral("the floor wrote no PDF"));
            return ms;
        });
    std::printf("section list, 1000 rows x 6 columns; PDF %lld bytes (builder), %lld bytes (floor)\n",
                static_cast<long long>(builderSize), static_cast<long long>(floorSize));
    bench::print(times, "SectionPdfBuilder", "bare QPainter");
    const qsizetype write = arguments.indexOf(QStringLiteral("--write"));
    // indexOf gives -1 when the option is absent, and index 0 is the program itself. Without a
    // name after it, nothing is written.
    if (write > 0 && write + 1 < arguments.size()) {
        QFile file(arguments[write + 1]);
        if (!file.open(QIODevice::WriteOnly) || file.write(builderPdf) != builderPdf.size())
            throw std::runtime_error("cannot write the PDF");
    }
}

} // namespace

int benchMain(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed. A value already
    // set is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Deferred until the event loop runs, because a quit() called before exec() would have no
    // effect.
    QTimer::singleShot(0, [] {
        // The lambda captures nothing: its closure is gone once the call returns, while the
        // coroutine may still be suspended.
        [] () -> QCoro::Task<> {
            try {
                co_await run();
            } catch (const std::exception &error) {
                // Caught inside the coroutine because nobody awaits its task, so an exception
                // leaving it would go unreported.
                bench::fail("section_pdf_bench", QString::fromUtf8(error.what()));
            }
            QCoreApplication::quit();
        }();
    });
    return app.exec();
}

} // namespace section_pdf_bench
