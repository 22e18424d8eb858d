// The contract check report with logo and signature, 4 and 300 verifications, against the
// floor: the same strings drawn with bare QPainter calls on the same kind of writer, without
// layout, wrapping or pagination logic. Run: contract_check_pdf_bench [runs]
#include "bench_checks.h"
#include "paired_timing.h"

#include "models/company/company_profile.h"
#include "pdf/print_fonts.h"
#include "services/contracts/contract_check_report_service.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>

#include <QCoroTask>

#include <cstdio>
#include <stdexcept>

namespace contract_check_pdf_bench {

namespace {

// Draws a diagonal and a filled corner on white, so the same arguments give the same picture on
// each run. It stands in for both the logo and the signature.
QByteArray png(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved below.
        QPainter painter(&image);
        painter.setPen(QPen(colour, 3));
        painter.drawLine(10, height - 10, width - 10, 10);
        painter.fillRect(0, 0, width / 4, height / 4, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Texts and dates are fixed, so two reports differ only in their number of verifications. The logo
// is always filled in, which floorPdf relies on when it dereferences it.
ContractCheckReport reportWith(int items)
{
    Customer::Fields customer;
    customer.id = QStringLiteral("u");
    customer.companyId = QStringLiteral("k");
    customer.customerType = QStringLiteral("company");
    customer.companyName = QStringLiteral("Società Rossi & Figli");
    customer.assistanceContractType = QStringLiteral("Assistenza Gold");
    ContractCheckReport report{
        .customer = Customer(customer),
        .performedAt = QDateTime(QDate(2026, 3, 5), QTime(9, 30)),
        .systemName = QStringLiteral("Antifurto sede"),
        .technicianName = QStringLiteral("Mario Bianchi"),
        .items = {},
        .workPerformed = QStringLiteral("Pulizia sensori e prova delle sirene."),
        .anomalies = QStringLiteral("Batteria della centrale in esaurimento."),
        .recommendations = QStringLiteral("Sostituire la batteria entro un mese."),
        .notes = QStringLiteral("Cliente presente."),
        .nextCheckDue = QDateTime(QDate(2027, 3, 5), QTime(0, 0)),
        .signedByName = QStringLiteral("Luigi Rossi"),
        .signatureBase64 = QString::fromLatin1(png(600, 200, Qt::black).toBase64()),
        .profile = CompanyProfile::fromMap(QJsonObject{{"id", "k"}, {"name", "Sicurezza Nord"}, {"address", "Via Roma 1"},
                                                       {"city", "Milano"}, {"phone", "02 123456"},
                                                       {"vat_number", "01234567890"}, {"brand_color", "#1E88E5"}}),
        .logoBytes = png(420, 180, QColor(0xC6, 0x28, 0x28)),
    };
    // Every third item is "attention" and every odd one has a note, so all four combinations occur
    // in a long list: 3 is attention with a note, 6 attention without. With 4 items, only item 3
    // is attention.
    for (int i = 1; i <= items; ++i)
        report.items.append(ContractCheckItem(QStringLiteral("Verifica sensore %1").arg(i),
                                              i % 3 ? QStringLiteral("ok") : QStringLiteral("attention"),
                                              i % 2 ? QStringLiteral("Nessuna anomalia") : QString()));
    return report;
}

// The same strings, images and a rule per row, placed one under another at fixed steps.
QByteArray floorPdf(const ContractCheckReport &r, const PdfTheme &theme)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer must be open before the writer paints to it, and it is declared first so that it
    // outlives the writer.
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // Device units per point, read after the resolution is set: 1200 / 72 is about 16.67, so a 14
    // point step is about 233 units. All positions below are points times this factor.
    const qreal unit = writer.logicalDpiY() / 72.0;
    const QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Point) * unit;
    const qreal margin = 34 * unit;
    const qreal step = 14 * unit;
    const QImage logo = QImage::fromData(*r.logoBytes);
    const QImage signature = QImage::fromData(QByteArray::fromBase64(r.signatureBase64.toLatin1()));
    QPainter painter(&writer);
    qreal y = margin;
    const auto line = [&](const QString &text) {
        // A4 is 842 points high, so a row must end by 808. The first page starts its text at 84
        // and takes 51 rows, later ones start at 34 and take 55. After the 12 heading strings, 300
        // items therefore reach a sixth page.
        if (y + step > page.height() - margin) {
            writer.newPage();
            y = margin;
        }
        painter.drawText(QRectF(margin, y, page.width() - 2 * margin, step), Qt::AlignLeft | Qt::AlignTop, text);
        y += step;
    };
    painter.setFont(theme.base(9));
    painter.drawImage(QRectF(margin, y, 105 * unit, 45 * unit), logo);
    y += 50 * unit;
    for (const QString &text : {r.profile.displayName(), r.profile.addressLine(), r.profile.contactLine(),
                                r.profile.fiscalLine(), QStringLiteral("RAPPORTO DI CONTROLLO TECNICO"),
                                r.customer.displayName(), r.technicianName, r.workPerformed, r.anomalies,
                                r.recommendations, r.notes, r.signedByName})
        line(text);
    for (const ContractCheckItem &item : r.items) {
        line(item.label() + u' ' + ContractCheckReportService::result(item.result()) + u' ' + item.notes().value_or(QString()));
        // line() has already moved y down, so the rule lies on the bottom edge of the row just
        // written, on the new page if that row caused a break.
        painter.drawLine(QPointF(margin, y), QPointF(page.width() - margin, y));
    }
    painter.drawImage(QRectF(margin, y, 200 * unit, 70 * unit), signature);
    // Finishes the document, so that the bytes are complete when they are returned.
    painter.end();
    return bytes;
}

QCoro::Task<> run()
{
    // Fonts are loaded once, before any sample, so their loading is in neither side's time.
    const PdfTheme theme = co_await PrintFonts::load();
    const QStringList arguments = QCoreApplication::arguments();
    bool counted = false;
    // A missing or non-numeric argument gives 9 runs, while a number below 1, such as 0, gives 1.
    const int given = arguments.value(1).toInt(&counted);
    const int runs = counted ? std::max(1, given) : 9;
    for (const int items : {4, 300}) {
        const ContractCheckReport report = reportWith(items);
        qsizetype ours = 0, floor = 0;
        // Every sample must have written a PDF.
        const auto timed = [](const auto &write, qsizetype &size, const char *who) {
            QByteArray pdf;
            // Only the writing is timed; the size and the check of the PDF header come after the
            // clock has stopped. The size is overwritten by each sample, so the line printed later
            // shows the last one.
            const double ms = bench::timeMs([&] { pdf = write(); });
            size = pdf.size();
            bench::check(pdf.startsWith("%PDF"), "contract_check_pdf_bench",
                         QStringLiteral("%1 wrote no PDF").arg(QString::fromLatin1(who)));
            return ms;
        };
        const bench::Paired times = bench::alternate(
            2, runs, [&] { return timed([&] { return ContractCheckReportService::build(report, theme); }, ours, "the report"); },
            [&] { return timed([&] { return floorPdf(report, theme); }, floor, "the floor"); });
        std::printf("contract check report, %d verifications; PDF %lld bytes (report), %lld bytes (floor)\n", items,
                    static_cast<long long>(ours), static_cast<long long>(floor));
        bench::print(times, "ContractCheckReportService", "bare QPainter");
    }
}

} // namespace

int benchMain(int argc, char **argv)
{
    // Set before QApplication is built, because that is when the platform plugin is chosen. A
    // value already in the environment is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The work starts from inside the event loop. Called directly, run() could finish before
    // exec(), and a quit() made before the loop starts has no effect, so the program would not
    // end.
    QTimer::singleShot(0, [] {
        []() -> QCoro::Task<> {
            try {
                // Nothing awaits the outer task, so an exception has to be caught inside this
                // coroutine to be reported.
                co_await run();
            } catch (const std::exception &error) {
                bench::fail("contract_check_pdf_bench", QString::fromUtf8(error.what()));
            }
            QCoreApplication::quit();
        }();
    });
    return app.exec();
}

} // namespace contract_check_pdf_bench
