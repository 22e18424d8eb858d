// The estimate request sheet and the survey conversion, each against its floor:
//  - the sheet with 150 materials and 150 labour rows against the same strings drawn with bare
//    QPainter calls on the same kind of writer, without layout, wrapping or pagination logic;
//  - `convert_site_survey_to_work_order` through the client against the client inserting one
//    customer and one work order itself (two requests), signed in as the owner on an approved device.
// Needs the local backend for the second: MORVANE_BACKEND_ENV=<data dir>/backend.env.
//   site_survey_estimate_bench [runs]
#include "paired_timing.h"

#include "support/await.h"
#include "support/test_backend.h"

#include "backend_client/backend_client.h"
#include "pdf/estimate_request_pdf_builder.h"
#include "services/site_surveys/site_survey_estimate_request_service.h"

#include <QApplication>
#include <QBuffer>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>
#include <string>
#include <stdexcept>

namespace site_survey_estimate_bench {

namespace {

// The content depends on the row count alone, so every run of both writers draws the same strings.
EstimateSheet sheetWith(int rows)
{
    EstimateSheet sheet;
    sheet.companyName = QStringLiteral("Sicurezza Nord");
    sheet.survey = QJsonObject{{"id", "s"}, {"company_name", "Rossi & Figli S.r.l."}, {"address", "Via Roma 1"},
                               {"postal_code", "20100"}, {"city", "Milano"}, {"mobile", "333 1234567"},
                               {"email", "info@rossi.it"}, {"request", "Antifurto e videosorveglianza della sede"}};
    // Quantities cycle from 1 to 7 for materials and 1 to 5 for labour: row 1 gets 2 of each, row
    // 7 gets 1 and 3. Odd material rows carry a note and even ones have none.
    for (int i = 1; i <= rows; ++i) {
        sheet.materials.append(EstimateRow{QString::number(i % 7 + 1), QStringLiteral("pz"),
                                           QStringLiteral("Rilevatore doppia tecnologia modello %1").arg(i),
                                           i % 2 ? QStringLiteral("Soffitto, altezza 3 m") : QString()});
        sheet.labour.append(EstimateRow{QString::number(i % 5 + 1), QStringLiteral("h"),
                                        QStringLiteral("Posa e collaudo linea %1").arg(i), QString()});
    }
    sheet.technicianNotes = QStringLiteral("Accesso dal cortile; cantiere aperto dalle 8.");
    return sheet;
}

// The same strings one under another at fixed steps, with a rule per row.
QByteArray floorPdf(const EstimateSheet &s, const PdfTheme &theme)
{
    // The buffer writes straight into this array, so it is declared first and outlives the buffer,
    // the writer and the painter.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(1200);
    // With no page margins the origin is the corner of the paper; the 36 point margin is added by
    // hand below.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    // Device units per point: 1200 / 72, about 16.67. The margin is then 600 units and a step
    // about 233, which fits roughly 55 lines on an A4 page. The resolution must be set before this
    // is read.
    const qreal unit = writer.logicalDpiY() / 72.0;
    const QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Point) * unit;
    const qreal margin = 36 * unit;
    const qreal step = 14 * unit;
    QPainter painter(&writer);
    painter.setFont(theme.base(9));
    qreal y = margin;
    const auto line = [&](const QString &text) {
        // The break is decided before drawing, so a line that would run into the bottom margin
        // goes to the top of a new page.
        if (y + step > page.height() - margin) {
            writer.newPage();
            y = margin;
        }
        painter.drawText(QRectF(margin, y, page.width() - 2 * margin, step), Qt::AlignLeft | Qt::AlignTop, text);
        y += step;
    };
    for (const QString &text : {s.companyName, QStringLiteral("SCHEDA TECNICA PER PREVENTIVAZIONE"),
                                EstimateRequestRules::prospectName(s.survey), EstimateRequestRules::siteLine(s.survey),
                                EstimateRequestRules::contactLine(s.survey), s.survey.value("request").toString()})
        line(text);
    for (const QList<EstimateRow> *rows : {&s.materials, &s.labour})
        for (const EstimateRow &row : *rows) {
            // Material row 1 becomes "2 pz Rilevatore doppia tecnologia modello 1 Soffitto,
            // altezza 3 m". An empty note only leaves a trailing space.
            line(row.quantity + u' ' + row.unit + u' ' + row.description + u' ' + row.notes);
            // line() has already moved y on by one step, so the rule falls under the row just
            // drawn.
            painter.drawLine(QPointF(margin, y), QPointF(page.width() - margin, y));
        }
    line(s.technicianNotes);
    // Ending the painter finishes the document; the bytes are not a complete PDF before that.
    painter.end();
    return bytes;
}

// Fonts, sheet and shield are prepared once before the rounds, so neither side's time includes
// loading them.
void pdfBench(int runs)
{
    const PdfTheme theme = awaitTask(PrintFonts::load());
    const EstimateSheet sheet = sheetWith(150);
    const std::optional<QImage> shield = EstimateRequestPdfBuilder::shield();
    qsizetype ours = 0, floor = 0;
    // Every sample must have written a PDF.
    const auto timed = [](const auto &write, qsizetype &size, const char *who) {
        // Only write() runs under the clock; the size and the header check come after. An empty
        // result fails the header check as well.
        QByteArray pdf;
        const double ms = bench::timeMs([&] { pdf = write(); });
        size = pdf.size();
        if (!pdf.startsWith("%PDF"))
            throw std::runtime_error(std::string(who) + " wrote no PDF");
        return ms;
    };
    const bench::Paired times = bench::alternate(
        2, runs, [&] { return timed([&] { return EstimateRequestPdfBuilder::build(sheet, theme, shield); }, ours, "the sheet"); },
        [&] { return timed([&] { return floorPdf(sheet, theme); }, floor, "the floor"); });
    // The sizes are those of the last round, so they can be printed only after the rounds have
    // run.
    std::printf("estimate sheet, 150 materials and 150 labour rows; PDF %lld bytes (sheet), %lld bytes (floor)\n",
                static_cast<long long>(ours), static_cast<long long>(floor));
    bench::print(times, "EstimateRequestPdfBuilder", "bare QPainter");
}

void conversionBench(int runs)
{
    TestBackend backend;
    const TestCompany company = backend.createCompany();
    awaitTask(BackendClient::initialize(backend.url(), backend.anonKey(), AuthOptions{}));
    backend.signIn(BackendClient::instance(), company.owner.user.email, company.owner.user.password);
    BackendClient &client = BackendClient::instance();
    SiteSurveyEstimateRequestService service(client);
    // Inserts through the test backend, not the client being measured. The random UUID gives every
    // survey a different company name.
    const auto newSurvey = [&] {
        return backend
            .sql(QStringLiteral("insert into public.site_surveys (company_id, contact_name, company_name, city, request)"
                                " values ($1::uuid, 'Contatto', 'Impresa ' || gen_random_uuid(), 'Torino', 'Antifurto')"
                                " returning id::text as id"),
                 {company.id})
            .first()
            .value("id")
            .toString();
    };
    // Both counters include the two warm-up rounds, so they are compared with runs + 2: with 27
    // runs each must reach 29.
    int converted = 0, inserted = 0;
    const bench::Paired times = bench::alternate(
        2, runs,
        [&] {
            // Each round converts a survey of its own, created before the clock starts so that its
            // insert is not timed.
            const QString survey = newSurvey();
            return bench::timeMs([&] {
                if (awaitTask(service.convertSurvey(survey)))
                    ++converted;
            });
        },
        [&] {
            return bench::timeMs([&] {
                // The work order needs the id of this customer, so the two requests cannot overlap
                // and their times add up.
                const QJsonObject customer = awaitTask(
                    client.from(QStringLiteral("customers"))
                        .insert(QJsonObject{{"company_id", company.id}, {"customer_type", "company"},
                                            {"company_name", "Impresa"}, {"city", "Torino"}})
                        .select(QStringLiteral("id"))
                        .single());
                const QJsonObject order = awaitTask(
                    client.from(QStringLiteral("work_orders"))
                        .insert(QJsonObject{{"company_id", company.id}, {"customer_id", customer.value("id")},
                                            {"title", "Antifurto"}, {"created_by", company.owner.user.id}})
                        .select(QStringLiteral("id"))
                        .single());
                if (order.contains(QStringLiteral("id")))
                    ++inserted;
            });
        });
    // Each side made what it timed.
    if (converted != runs + 2 || inserted != runs + 2)
        throw std::runtime_error("a conversion or an insert made no work order");
    bench::print(times, "convert_site_survey_to_work_order", "client inserts");
}

} // namespace

// A std::exception from either part is reported on stderr and turns into exit code 1.
int benchMain(int argc, char **argv)
{
    // A platform chosen by the caller is kept; offscreen is only the default.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    bool counted = false;
    // A missing or non-numeric argument leaves counted false and gives 9 runs, while 0 or a
    // negative number is raised to 1.
    const int given = QCoreApplication::arguments().value(1).toInt(&counted);
    const int runs = counted ? std::max(1, given) : 9;
    try {
        pdfBench(runs);
        // By default this makes 27 counted rounds against 9 for the sheet. It comes second, so the
        // sheet's figures are already printed when the backend is first needed.
        conversionBench(runs * 3);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench failed: %s\n", error.what());
        return 1;
    }
    return 0;
}

} // namespace site_survey_estimate_bench
