/*
 * Turns one intervention into an A4 PDF report. A local report class measures each block, gives it
 * to a page flow with a closure that draws it, and keeps nothing else but the page geometry. The
 * builder decodes the signature, measures letterhead and footer to find the space left for the
 * body, and then fills the report from top to bottom. Painting is a second pass over the finished
 * pages, because the footer shows the total number of pages.
 */
#include "pdf/intervention_pdf_builder.h"

#include "models/interventions/intervention_time.h"
#include "pdf/page_flow.h"
#include "pdf/pdf_safe_text.h"
#include "pdf/pdf_text_box.h"
#include "pdf/section_pdf_builder.h"
#include "utils/app_exception.h"

#include <QBuffer>
#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <QTextOption>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace {

// In points, like the two sizes below. The body is 595 - 2 * 32 = 531 points wide, which leaves
// 386 for the values beside the 145 of the labels.
constexpr qreal kPageMargin = 32;
constexpr qreal kLabelWidth = 145;
constexpr qreal kSignatureHeight = 90;
constexpr int kCutAt = 700;
constexpr int kCutNoEarlierThan = 200;

const QColor kTitleText(0x19, 0x34, 0x4B);
const QColor kTitleFill(0xED, 0xF3, 0xF8);
const QColor kSecondary(0x61, 0x61, 0x61);
const QColor kDivider(0xBD, 0xBD, 0xBD);

const QString kReportTitle = QStringLiteral("Rapporto intervento");

// Decoded signature bytes; none for a blank text or one that is no valid Base64.
std::optional<QByteArray> signatureBytes(const std::optional<QString> &base64)
{
    // Surrounding white space is dropped first, but a line break inside the text is no Base64
    // character and makes the whole signature count as absent.
    const QString text = base64.value_or(QString()).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The decoder accepts a text without its padding; the length test does not. "TWE=" gives two
    // bytes, while "TWE" is refused.
    if (!decoded || decoded.decoded.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    return decoded.decoded;
}

QString dateOrDash(const std::optional<QDateTime> &time)
{
    return time ? intervention_time::date(*time) : QStringLiteral("-");
}

// The text is trimmed only for the test: one that is not blank comes back with its spaces as they
// were.
QString textOrDash(const std::optional<QString> &text)
{
    return text && !text->trimmed().isEmpty() ? *text : QStringLiteral("-");
}

// Stacks blocks down the body. Every method follows the same steps: build the text boxes, lay them
// out to learn their height, and place that height with a closure that paints them later. The
// closures hold boxes by shared pointer and positions by value, never the report itself, so they
// don't depend on its lifetime.
class Report
{
public:
    // The four lengths are in the writer's dots, whereas the methods below take points. The writer
    // and the theme are kept by reference and must outlive the report.
    Report(QPdfWriter &writer, const PdfTheme &theme, qreal top, qreal bottom, qreal left, qreal width)
        : m_writer(writer), m_theme(theme), m_unit(writer.logicalDpiY() / 72.0), m_flow(top, bottom), m_left(left),
          m_width(width)
    {}

    qreal pt(qreal points) const { return points * m_unit; }
    void space(qreal points) { m_flow.space(pt(points)); }

    void line(const QString &text, const QFont &font, QColor color)
    {
        // Cleaned before the layout, since replaced characters can change the width. The layout
        // call also has to precede the painting, as it fixes the line breaks.
        auto box = std::make_shared<PdfTextBox>(pdfSafeText(text), font, color);
        const qreal height = box->layout(m_writer, m_width);
        const qreal left = m_left;
        m_flow.place(height, [box, left](QPainter &painter, qreal top) { box->paint(painter, QPointF(left, top)); });
    }

    void sectionTitle(const QString &title)
    {
        auto box = std::make_shared<PdfTextBox>(pdfSafeText(title), m_theme.bold(12), kTitleText);
        const qreal padding = pt(8);
        // The title wraps within the bar less 8 points on either side, and the bar grows with it:
        // the same padding is added back above and below.
        const qreal height = box->layout(m_writer, m_width - 2 * padding) + 2 * padding;
        const qreal left = m_left;
        const qreal width = m_width;
        // Kept with at least one line of what follows.
        m_flow.place(
            height,
            [box, left, width, height, padding](QPainter &painter, qreal top) {
                painter.fillRect(QRectF(left, top, width, height), kTitleFill);
                box->paint(painter, QPointF(left + padding, top + padding));
            },
            pt(16));
    }

    void endSection() { space(14); }

    // Label and value are laid out side by side and placed as one block, as high as the taller of
    // the two, so a long value wraps in its own column and the next row starts below it.
    void row(const QString &label, const QString &value, bool boldValue = false)
    {
        auto labelBox = std::make_shared<PdfTextBox>(pdfSafeText(label), m_theme.bold(10), Qt::black);
        auto valueBox = std::make_shared<PdfTextBox>(
            pdfSafeText(value), boldValue ? m_theme.bold(10) : m_theme.base(10), Qt::black);
        const qreal labelWidth = pt(kLabelWidth);
        const qreal height = std::max(labelBox->layout(m_writer, labelWidth),
                                      valueBox->layout(m_writer, std::max<qreal>(m_width - labelWidth, pt(1))));
        const qreal left = m_left;
        m_flow.place(height, [labelBox, valueBox, left, labelWidth](QPainter &painter, qreal top) {
            labelBox->paint(painter, QPointF(left, top));
            valueBox->paint(painter, QPointF(left + labelWidth, top));
        });
        space(4);
    }

    void divider()
    {
        const qreal left = m_left;
        const qreal width = m_width;
        const qreal thickness = pt(0.5);
        space(2);
        m_flow.place(thickness, [left, width, thickness](QPainter &painter, qreal top) {
            painter.fillRect(QRectF(left, top, width, thickness), kDivider);
        });
        space(6);
    }

    // Each piece is a block of its own, so a long text can continue on the next page between
    // pieces. Pieces of one source line follow each other without a gap; the 4 points come after
    // the whole line. The static function of the same name has already cleaned the text.
    void paragraphs(const QString &text)
    {
        const qreal emptyHeight = QFontMetricsF(m_theme.base(11), &m_writer).height();
        for (const QStringList &line : InterventionPdfBuilder::paragraphs(text)) {
            for (const QString &piece : line) {
                auto box = std::make_shared<PdfTextBox>(piece, m_theme.base(11), Qt::black, Qt::AlignLeft, 3);
                // An empty line keeps the height of one line of text.
                const qreal height = piece.isEmpty() ? emptyHeight : box->layout(m_writer, m_width);
                const qreal left = m_left;
                // The box of an empty piece was never laid out, so the closure must skip painting
                // it and just leave the height free.
                const bool blank = piece.isEmpty();
                m_flow.place(height, [box, left, blank](QPainter &painter, qreal top) {
                    if (!blank)
                        box->paint(painter, QPointF(left, top));
                });
            }
            space(4);
        }
    }

    void signature(const QImage &image)
    {
        const qreal boxHeight = pt(kSignatureHeight);
        // Scaled to fit 531 x 90 points with its proportions kept, small images enlarged too. A
        // 600 x 200 image becomes 270 x 90; a 1200 x 100 one is limited by the width, becomes 531
        // x 44.25 and sits 22.9 points down. The block takes the full 90 points either way.
        const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(m_width, boxHeight), Qt::KeepAspectRatio);
        const qreal left = m_left;
        m_flow.place(boxHeight, [image, fitted, left, boxHeight](QPainter &painter, qreal top) {
            painter.drawImage(QRectF(QPointF(left, top + (boxHeight - fitted.height()) / 2), fitted), image);
        });
    }

    // What `blocks` adds, kept on one page where it fits on one: measured first on a page with no
    // end, then placed.
    void together(const std::function<void(Report &)> &blocks)
    {
        // The trial starts at 0, so its final position is the height of the blocks. Its closures
        // are thrown away with it, unpainted.
        Report measured(m_writer, m_theme, 0, std::numeric_limits<qreal>::max(), m_left, m_width);
        blocks(measured);
        m_flow.keepTogether(measured.m_flow.y());
        blocks(*this);
    }

    const PageFlow &flow() const { return m_flow; }

private:
    QPdfWriter &m_writer;
    const PdfTheme &m_theme;
    // Declared before the flow and the lengths, and initialised in that order; pt() relies on it
    // for every measure.
    qreal m_unit;
    PageFlow m_flow;
    qreal m_left;
    qreal m_width;
};

} // namespace

QString InterventionPdfBuilder::amount(double value)
{
    // QString::number ignores the system's locale: 1234.5 becomes "€ 1234.50", with a point and no
    // thousands separator.
    return QStringLiteral("€ ") + QString::number(value, 'f', 2);
}

QList<QStringList> InterventionPdfBuilder::paragraphs(const QString &text)
{
    QList<QStringList> result;
    // Splitting keeps empty lines: "a\n\nb" gives three groups, the middle one holding a single
    // empty piece, and an empty text gives one such group. Every group therefore has at least one
    // piece.
    const QStringList lines = pdfSafeText(text).split(u'\n');
    for (QString line : lines) {
        // Lines that ended in CR LF still carry the CR after the split on LF.
        if (line.endsWith(u'\r'))
            line.chop(1);
        QStringList pieces;
        // Exactly 700 characters stay whole. A run of 1500 without spaces gives 700, 700 and 100.
        while (line.size() > kCutAt) {
            // The lower limit also makes the loop end. The rest of a cut line starts with its
            // space; if that is the only one in reach, the search returns 0, and a cut at 0 would
            // remove nothing. Cutting at 700 instead moves on. With a last space at 650, a line of
            // 900 gives 650 and 250.
            qsizetype cut = line.lastIndexOf(u' ', kCutAt);
            if (cut < kCutNoEarlierThan)
                cut = kCutAt;
            pieces.append(line.left(cut));
            line = line.mid(cut);
        }
        pieces.append(line);
        result.append(pieces);
    }
    return result;
}

QByteArray InterventionPdfBuilder::buildPdf(const Company &company, const Intervention &intervention,
                                            const std::optional<QByteArray> &logo,
                                            const std::optional<CompanyProfile> &profile,
                                            const QString &technicianName, const PdfTheme &theme)
{
    // Done before the document is started, so an unreadable image throws without any output begun.
    // A text that isn't valid Base64 takes the other way: it counts as no signature, and the
    // report says so near its end.
    std::optional<QImage> signatureImage;
    if (const std::optional<QByteArray> bytes = signatureBytes(intervention.signatureBase64())) {
        QImage image = QImage::fromData(*bytes);
        if (image.isNull())
            throw AppException(QStringLiteral("Immagine della firma non leggibile."));
        signatureImage = std::move(image);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setTitle(kReportTitle);
    writer.setCreator(QStringLiteral("Morvane"));
    // Zero margins put the painter's origin at the corner of the paper; the report's own margin is
    // added to every position instead.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));

    const qreal unit = writer.logicalDpiY() / 72.0;
    const QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Point) * unit;
    const qreal margin = kPageMargin * unit;
    const qreal width = page.width() - 2 * margin;
    // Laid out once and painted on each page, because it doesn't depend on the page number.
    std::unique_ptr<PdfBlock> header = SectionPdfBuilder::header(company.name(), logo, profile, kReportTitle, theme);
    const qreal headerHeight = header->layout(writer, width);
    // Measured with sample numbers, before the real total is known. The end of the body and the
    // footer's position on every page both rest on this height.
    const qreal footerHeight = SectionPdfBuilder::footer(1, 1, profile, theme)->layout(writer, width);

    Report report(writer, theme, margin + headerHeight, page.height() - margin - footerHeight, margin, width);
    const Intervention &i = intervention;

    report.space(12);
    report.line(QStringLiteral("RAPPORTO DI INTERVENTO TECNICO"), theme.bold(20), Qt::black);
    if (i.validatedAt()) {
        report.space(4);
        report.line(QStringLiteral("Rapporto verificato dall'amministrazione il ") + intervention_time::date(*i.validatedAt()),
                    theme.base(9), kSecondary);
    }
    report.space(20);

    report.sectionTitle(QStringLiteral("Dati intervento"));
    // The rows of this section stay even without data: a missing customer, system, location or
    // date prints a dash.
    report.row(QStringLiteral("Cliente"), textOrDash(i.customerName()));
    report.row(QStringLiteral("Impianto"), textOrDash(i.systemName()));
    report.row(QStringLiteral("Ubicazione"), textOrDash(i.systemLocation()));
    report.row(QStringLiteral("Tecnico"), technicianName);
    report.row(QStringLiteral("Richiesta ricevuta"), intervention_time::date(i.requestReceivedAt()));
    report.row(QStringLiteral("Programmato"), dateOrDash(i.scheduledAt()));
    report.row(QStringLiteral("Inizio effettivo"), dateOrDash(i.startedAt()));
    report.row(QStringLiteral("Fine effettiva"), dateOrDash(i.completedAt()));
    report.row(QStringLiteral("Durata"), QString::number(i.effectiveWorkedHours(), 'f', 2) + QStringLiteral(" ore"));
    report.endSection();

    // The description goes in as it is, so an empty one leaves a blank line; the work performed
    // below falls back to a dash.
    report.sectionTitle(QStringLiteral("Richiesta"));
    report.paragraphs(i.description());
    report.endSection();

    report.sectionTitle(QStringLiteral("Lavoro svolto"));
    report.paragraphs(textOrDash(i.workPerformed()));
    report.endSection();

    // Unlike the rows above, these sections disappear with their title when the text is missing or
    // blank.
    const std::pair<QString, std::optional<QString>> optionalSections[] = {
        {QStringLiteral("Materiali utilizzati"), i.materialsUsed()},
        {QStringLiteral("Esito"), i.outcome()},
        {QStringLiteral("Note"), i.notes()},
    };
    for (const auto &[title, text] : optionalSections) {
        if (!text || text->trimmed().isEmpty())
            continue;
        report.sectionTitle(title);
        report.paragraphs(*text);
        report.endSection();
    }

    // The warranty is tested first, so a covered intervention shows no amounts even when its costs
    // are set to be shown.
    if (i.underWarranty()) {
        report.sectionTitle(QStringLiteral("Condizioni economiche"));
        report.line(QStringLiteral("Intervento in garanzia - nessun costo addebitato."), theme.bold(10), Qt::black);
    } else if (i.showCosts()) {
        // The table and its totals read as one: a page break inside left "Totale" alone on the next page.
        report.together([&i](Report &costs) {
            costs.sectionTitle(QStringLiteral("Costi"));
            costs.row(QStringLiteral("Diritto di chiamata"), amount(i.callCost()));
            costs.row(QStringLiteral("Materiale"), amount(i.materialCost()));
            costs.row(QStringLiteral("Costo orario"), amount(i.hourlyRate()));
            costs.row(QStringLiteral("Ore conteggiate"), QString::number(i.effectiveWorkedHours(), 'f', 2));
            costs.row(QStringLiteral("Manodopera"), amount(i.laborCost()));
            costs.divider();
            costs.row(QStringLiteral("Imponibile"), amount(i.taxableTotal()), true);
            costs.row(QStringLiteral("IVA ") + QString::number(i.vatRate(), 'f', 0) + u'%', amount(i.vatAmount()));
            costs.row(QStringLiteral("Totale"), amount(i.totalWithVat()), true);
        });
    } else {
        report.sectionTitle(QStringLiteral("Condizioni economiche"));
        report.line(QStringLiteral("Costi non esposti sul rapportino."), theme.base(10), Qt::black);
    }
    // Closes whichever of the three branches ran, so none of them adds this space itself.
    report.endSection();

    report.sectionTitle(QStringLiteral("Firma cliente"));
    report.row(QStringLiteral("Firmatario"), textOrDash(i.signedByName()));
    if (signatureImage) {
        report.space(10);
        report.signature(*signatureImage);
    } else {
        report.line(QStringLiteral("Firma non acquisita."), theme.base(10), Qt::black);
    }
    report.endSection();

    report.space(20);
    // Without a company profile the credit is printed; a profile can turn it off. The sentence on
    // the currency stays in both cases.
    const bool poweredBy = !profile || profile->showPoweredBy();
    report.line(poweredBy ? QStringLiteral("Gestito con Morvane - Importi espressi in euro.")
                          : QStringLiteral("Importi espressi in euro."),
                theme.base(9), kSecondary);

    const auto &pages = report.flow().pages();
    const int pageCount = static_cast<int>(pages.size());
    QPainter painter(&writer);
    for (int index = 0; index < pageCount; ++index) {
        // The first page is already open once the painter starts on the writer.
        if (index > 0)
            writer.newPage();
        header->paint(painter, QPointF(margin, margin));
        for (const auto &[top, draw] : pages[index])
            draw(painter, top);
        // A new footer for each page, as its text carries the number. It must be laid out before
        // it is painted, though its position uses the height measured at the start.
        const std::unique_ptr<PdfBlock> footer = SectionPdfBuilder::footer(index + 1, pageCount, profile, theme);
        footer->layout(writer, width);
        footer->paint(painter, QPointF(margin, page.height() - margin - footerHeight));
    }
    // Ending the painter completes the PDF; closing the buffer or returning the bytes before that
    // would give a truncated document.
    painter.end();
    buffer.close();
    return bytes;
}
