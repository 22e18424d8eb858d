/*
 * Lays out an estimate request as an A4 PDF in two passes. The first pass turns each text into a
 * box measured against the PDF writer and hands it to a page flow as a height plus a drawing
 * closure; the second, once the page count is known, paints header, placed blocks and footer on
 * each page. Boxes are shared through a cache local to one build, so equal texts in the same font,
 * width and alignment are shaped once. Lengths are written in points and converted to the writer's
 * dots before they reach a box or the flow. The asynchronous entry loads the fonts and then calls
 * the synchronous one.
 */
#include "pdf/estimate_request_pdf_builder.h"

#include "pdf/page_flow.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Page margin in points on all four sides. An A4 page is 595 points wide, so the body gets 595 - 2
// * 36 = 523.
constexpr qreal kEstimateMargin = 36;
// The writer's default style: the base print font at 12 points.
constexpr qreal kTextSize = 12;
constexpr qreal kCellSize = 9;
// Space between a cell's edge and its text, taken on both sides: a 50 point column leaves 40 for
// the text.
constexpr qreal kPad = 5;
constexpr qreal kLabelColumn = 110;
const QColor kHeadingFill(0xEE, 0xEE, 0xEE);

// A text laid out once for a width and drawn from that layout, so that it is shaped once: shaping
// is most of the sheet's cost. A text that fits on one line (most table cells) sits at its
// alignment's offset as one run; a longer one wraps.
class EstimateTextBox
{
public:
    // `width` and all results are in the device's dots. The font metrics are read only during
    // construction, so the box does not depend on them later.
    EstimateTextBox(const QString &text, const QFont &font, const QFontMetricsF &metrics, QPaintDevice &device,
                    qreal width, Qt::Alignment align)
    {
        // A column narrower than its padding would give a zero or negative width; the floor keeps
        // the line breaking and the offsets defined.
        const qreal room = std::max<qreal>(width, 1);
        // A text with a line break can't be a single run, so it goes straight to the wrapping
        // branch. Otherwise fitsOneLine() does the measuring and leaves its layout or run behind
        // for paint().
        if (!text.contains(u'\n') && !text.contains(QChar::LineSeparator) && fitsOneLine(text, font, metrics, device, room)) {
            // The height comes from the font, not from the text, so an empty cell is still one
            // line high.
            m_height = metrics.ascent() + metrics.descent();
            if (align & Qt::AlignHCenter)
                m_offset = (room - m_width) / 2;
            else if (align & Qt::AlignRight)
                m_offset = room - m_width;
            return;
        }
        m_wrapped = true;
        // fitsOneLine() may have left the unwrapped width here; it has to go, because the maximum
        // taken below would otherwise keep it.
        m_width = 0;
        m_layout = std::make_unique<QTextLayout>(text, font, &device);
        m_layout->setCacheEnabled(true); // keeps the glyphs for drawing
        QTextOption option(align);
        // Words break where they can, and a word longer than the column breaks inside itself
        // instead of running over the border.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
            // Setting the width is what breaks the text, so it must come before the line's height
            // is read and before the next line is created.
            line.setLineWidth(room);
            line.setPosition(QPointF(0, m_height));
            m_height += line.height();
        }
        m_layout->endLayout();
        for (int i = 0; i < m_layout->lineCount(); ++i)
            m_width = std::max(m_width, m_layout->lineAt(i).naturalTextWidth());
    }

    qreal height() const { return m_height; }
    // Width the text really takes, at most the one it was laid out for when it fits. build() uses
    // it to set left-aligned boxes against the right margin.
    qreal naturalWidth() const { return m_width; }
    // Three cases: a wrapped layout carries its own alignment and line positions; a one-line
    // layout is shifted by the offset; a plain run is drawn at its baseline. An empty text has
    // neither layout nor run and draws nothing.
    void paint(QPainter &painter, const QPointF &topLeft) const
    {
        painter.setPen(Qt::black);
        if (m_wrapped) {
            m_layout->draw(&painter, topLeft);
            return;
        }
        const qreal baseline = topLeft.y() + m_ascent;
        if (m_layout) {
            // The writer cuts glyph positions to 1/64 of a dot; cutting the baseline, not the top,
            // puts the line where a run drawn at that baseline would be.
            m_layout->draw(&painter, QPointF(topLeft.x() + m_offset, std::trunc(baseline * 64) / 64 - m_ascent));
        } else if (!m_run.isEmpty()) {
            painter.setFont(m_font);
            painter.drawText(QPointF(topLeft.x() + m_offset, baseline), m_run);
        }
    }

private:
    // Lays `text` out as one line, its trailing spaces counted, and keeps it when it fits.
    bool fitsOneLine(const QString &text, const QFont &font, const QFontMetricsF &metrics, QPaintDevice &device, qreal room)
    {
        // Width and ascent stay 0 and no layout is made; the caller still gives the box one line
        // of height.
        if (text.isEmpty())
            return true;
        // A line that ends in a soft hyphen would show it once laid out; as one run it does not.
        if (text.endsWith(QChar::SoftHyphen)) {
            m_width = metrics.horizontalAdvance(text);
            m_ascent = metrics.ascent();
            m_run = text;
            m_font = font;
            return m_width <= room;
        }
        m_layout = std::make_unique<QTextLayout>(text, font, &device);
        m_layout->setCacheEnabled(true);
        QTextOption option(Qt::AlignLeft);
        // Without wrapping the natural width is that of the whole text, which is what has to be
        // compared with the room.
        option.setWrapMode(QTextOption::NoWrap);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        m_layout->setTextOption(option);
        m_layout->beginLayout();
        QTextLine line = m_layout->createLine();
        line.setLineWidth(room);
        m_layout->endLayout();
        m_width = line.naturalTextWidth();
        m_ascent = line.ascent();
        return m_width <= room;
    }

    std::unique_ptr<QTextLayout> m_layout;
    bool m_wrapped = false;
    QString m_run; // a one-line text drawn as a plain run
    QFont m_font;
    qreal m_width = 0;
    qreal m_ascent = 0;
    qreal m_offset = 0;
    qreal m_height = 0;
};

using Box = std::shared_ptr<EstimateTextBox>;

// Identifies a laid out box. `font` is an index into the metrics list of build(), which only
// grows, so an index keeps meaning the same font for the whole build. Widths are compared exactly:
// the same column expression gives the same key, while a slightly different width just makes
// another box.
struct BoxKey
{
    QString text;
    std::size_t font = 0;
    qreal width = 0;
    unsigned align = 0;

    bool operator==(const BoxKey &other) const = default;
};

// Has to cover the same fields as the comparison, so that equal keys hash alike.
size_t qHash(const BoxKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, key.align);
}

struct TableCell
{
    QString text;
    QFont font;
    Qt::Alignment align = Qt::AlignLeft;
};

} // namespace

QString EstimateRequestPdfBuilder::safe(QString text)
{
    // Every sign replaced below lies outside ASCII, and most texts hold none.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text;
    // The last two entries are three-character sequences. None of their characters is replaced by
    // an earlier entry, so they are still whole when their turn comes. An ellipsis grows from one
    // character to three, so texts must be cleaned before they are measured.
    static const std::pair<QString, QString> replacements[] = {
        {QStringLiteral("\u2022"), QStringLiteral("-")},
        {QStringLiteral("\u2013"), QStringLiteral("-")},
        {QStringLiteral("\u2014"), QStringLiteral("-")},
        {QStringLiteral("\u2019"), QStringLiteral("'")},
        {QStringLiteral("\u201C"), QStringLiteral("\"")},
        {QStringLiteral("\u201D"), QStringLiteral("\"")},
        {QStringLiteral("\u2026"), QStringLiteral("...")},
        {QStringLiteral("\u00E2\u20AC\u00A2"), QStringLiteral("-")},
        {QStringLiteral("\u00E2\u20AC\u2122"), QStringLiteral("'")},
    };
    for (const auto &[from, to] : replacements)
        text.replace(from, to);
    return text;
}

std::optional<QImage> EstimateRequestPdfBuilder::shield()
{
    QSvgRenderer renderer(QStringLiteral(":/theme/morvane_shield.svg"));
    if (!renderer.isValid())
        return std::nullopt;
    // 34 points at the writer's resolution would be huge; four pixels a point stays sharp.
    QImage image(QSize(136, 136), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without this the area around the shield would show
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QSizeF fitted = renderer.defaultSize().scaled(image.size(), Qt::KeepAspectRatio);
    // The drawing keeps its proportions and is centred in the square: a 100 x 120 original becomes
    // 113 x 136 and starts 11.5 pixels from the left.
    renderer.render(&painter, QRectF(QPointF((136 - fitted.width()) / 2, (136 - fitted.height()) / 2), fitted));
    // The painter has to let go of the image before it is handed to the caller.
    painter.end();
    return image;
}

// The sheet is taken by value so that it lives in the coroutine's frame: a reference could dangle
// while the fonts are loading.
QCoro::Task<QByteArray> EstimateRequestPdfBuilder::buildPdf(EstimateSheet sheet)
{
    auto loading = PrintFonts::load();
    const PdfTheme theme = co_await std::move(loading);
    co_return build(sheet, theme, shield());
}

QByteArray EstimateRequestPdfBuilder::build(const EstimateSheet &sheet, const PdfTheme &theme,
                                            const std::optional<QImage> &shieldImage)
{
    // The order of these declarations matters: the writer writes into the buffer and the buffer
    // into the bytes, so they must be destroyed in reverse.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setTitle(QStringLiteral("Scheda tecnica per preventivazione"));
    writer.setCreator(QStringLiteral("Morvane"));
    // The writer gets no margins of its own, so the painter's origin is the corner of the paper
    // and the margins are added by hand below.
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));

    // Dots per point. At 1200 dots an inch, for example, this would be 1200 / 72 = 16.67.
    const qreal unit = writer.logicalDpiY() / 72.0;
    const auto pt = [unit](qreal points) { return points * unit; };
    const QSizeF page = QPageSize(QPageSize::A4).size(QPageSize::Point) * unit;
    const qreal left = pt(kEstimateMargin);
    const qreal width = page.width() - 2 * left;
    // A handful of fonts measure every cell: their metrics are made once. A cell that repeats
    // (units, quantities, blank notes) is laid out once and drawn wherever it appears.
    std::vector<std::pair<QFont, QFontMetricsF>> metrics;
    QHash<BoxKey, Box> laidOut;
    // Returns the cached box for these four values, laying it out on first use. Fonts are found by
    // a linear search, which is enough for the few used here.
    const auto box = [&](const QString &text, const QFont &font, qreal boxWidth, Qt::Alignment align = Qt::AlignLeft) {
        std::size_t index = 0;
        while (index < metrics.size() && !(metrics[index].first == font))
            ++index;
        if (index == metrics.size())
            metrics.emplace_back(font, QFontMetricsF(font, &writer));
        // The reference into the hash stays valid because building a box inserts nothing into it.
        // The caller receives its own shared pointer, so later insertions do not affect it.
        Box &known = laidOut[BoxKey{text, index, boxWidth, align.toInt()}];
        if (!known)
            known = std::make_shared<EstimateTextBox>(text, font, metrics[index].second, writer, boxWidth, align);
        return known;
    };

    // Header: shield and company name on the left, the maker's line on the right.
    const qreal shieldSize = shieldImage ? pt(34) : 0;
    // With a shield the name starts 34 + 10 = 44 points from the margin, without one at the margin
    // itself.
    const qreal nameLeft = shieldImage ? shieldSize + pt(10) : 0;
    const Box maker = box(QStringLiteral("ALDERMOOR & PARTNERS"), theme.base(8), width / 2);
    // Laid out after the maker's line because it gets the width that line leaves, less a 10 point
    // gap. A long name wraps here, which raises the header and lowers the start of the body on
    // every page.
    const Box company = box(safe(sheet.companyName), theme.bold(15), width - nameLeft - maker->naturalWidth() - pt(10));
    const qreal headerHeight = std::max({shieldSize, company->height(), maker->height()});
    // Footer: one line; its height does not depend on the numbers.
    const qreal footerHeight = box(QStringLiteral("Pagina 1/1"), theme.base(8), width)->height();
    // The band the body may fill: 12 points below the header and 8 above the footer.
    PageFlow flow(pt(kEstimateMargin) + headerHeight + pt(12),
                  page.height() - pt(kEstimateMargin) - footerHeight - pt(8),
                  /*spaceAtFirstTop=*/false);

    // The closure runs in the painting loop, long after this call, so it holds the box by shared
    // pointer and the left edge by value. `keep` is the room wanted below the line, so that a
    // title isn't left alone at the foot of a page.
    const auto line = [&](const QString &text, const QFont &font, qreal keep = 0) {
        const Box b = box(text, font, width);
        flow.place(b->height(), [b, left](QPainter &p, qreal top) { b->paint(p, QPointF(left, top)); }, keep);
    };
    // One table row: cells in their columns with the lines around them, on one page.
    const auto tableRow = [&](const QList<TableCell> &cells, const QList<qreal> &columns, bool shaded, qreal keep = 0) {
        std::vector<Box> boxes;
        qreal height = 0;
        for (int c = 0; c < cells.size(); ++c) {
            boxes.push_back(box(cells[c].text, cells[c].font, columns[c] - 2 * pt(kPad), cells[c].align));
            height = std::max(height, boxes.back()->height());
        }
        height += 2 * pt(kPad);
        flow.place(height, [=](QPainter &p, qreal top) {
            qreal x = left;
            p.setPen(QPen(Qt::black, pt(1)));
            for (std::size_t c = 0; c < boxes.size(); ++c) {
                const QRectF rect(x, top, columns[int(c)], height);
                // The painter keeps its brush between calls, so an unshaded row has to clear the
                // grey of an earlier heading.
                p.setBrush(shaded ? QBrush(kHeadingFill) : QBrush(Qt::NoBrush));
                p.drawRect(rect);
                boxes[c]->paint(p, QPointF(x + pt(kPad), top + pt(kPad)));
                x += columns[int(c)];
            }
        }, keep);
    };

    // From here on the calls fill the flow in reading order; nothing is painted until the loop at
    // the end.
    line(QStringLiteral("SCHEDA TECNICA PER PREVENTIVAZIONE"), theme.bold(18));
    flow.space(pt(4));
    line(QStringLiteral("Documento interno - non destinato al prospect"), theme.base(9));
    flow.space(pt(12));

    // The prospect's data. The table has no heading row of its own, so its first row is set as
    // one: centred and in the default style.
    {
        // Of the 523 points, 110 go to the labels and 413 to the values.
        const QList<qreal> columns{pt(kLabelColumn), width - pt(kLabelColumn)};
        // A missing key or a value that is no string gives an empty text. The row is printed all
        // the same, with an empty cell one line high.
        const QString request = sheet.survey.value(QStringLiteral("request")).toString();
        const std::pair<QString, QString> rows[] = {
            {QStringLiteral("Prospect"), EstimateRequestRules::prospectName(sheet.survey)},
            {QStringLiteral("Luogo sopralluogo"), EstimateRequestRules::siteLine(sheet.survey)},
            {QStringLiteral("Contatti"), EstimateRequestRules::contactLine(sheet.survey)},
            {QStringLiteral("Richiesta"), request},
        };
        bool first = true;
        for (const auto &[label, value] : rows) {
            const QFont font = first ? theme.base(kTextSize) : theme.base(kCellSize);
            const Qt::Alignment align = first ? Qt::AlignHCenter : Qt::AlignLeft;
            tableRow({TableCell{label, font, align}, TableCell{safe(value), font, align}}, columns, false);
            first = false;
        }
    }

    // One titled table. A row counts only when its description is not blank, so one with just a
    // quantity or notes is left out. With no such row a sentence takes the table's place.
    const auto section = [&](const QString &title, const QList<EstimateRow> &rows) {
        flow.space(pt(16));
        line(title, theme.bold(13), pt(30));
        flow.space(pt(6));
        // Pointers into the sheet's own list, which outlives this call; the cells copy what they
        // need.
        QList<const EstimateRow *> described;
        for (const EstimateRow &row : rows)
            if (!row.description.trimmed().isEmpty())
                described.append(&row);
        if (described.isEmpty()) {
            line(QStringLiteral("Nessuna voce indicata"), theme.base(kTextSize));
            return;
        }
        // The two narrow columns take 100 of the 523 points. The remaining 423 are split 3 to 2:
        // 253.8 for the description and 169.2 for the notes.
        const qreal rest = width - pt(50) - pt(50);
        const QList<qreal> columns{pt(50), pt(50), rest * 3 / 5, rest * 2 / 5};
        const QFont heading = theme.bold(kCellSize);
        // The heading row stays with the first row under it.
        tableRow({TableCell{QStringLiteral("Q.tà"), heading, Qt::AlignHCenter},
                  TableCell{QStringLiteral("U.M."), heading, Qt::AlignHCenter},
                  TableCell{QStringLiteral("Descrizione"), heading, Qt::AlignHCenter},
                  TableCell{QStringLiteral("Note"), heading, Qt::AlignHCenter}},
                 columns, true, pt(30));
        const QFont cell = theme.base(kCellSize);
        for (const EstimateRow *row : described)
            tableRow({TableCell{safe(row->quantity), cell}, TableCell{safe(row->unit), cell},
                      TableCell{safe(row->description), cell}, TableCell{safe(row->notes), cell}},
                     columns, false);
    };
    section(QStringLiteral("Materiali previsti"), sheet.materials);
    section(QStringLiteral("Lavorazioni previste"), sheet.labour);

    const std::pair<QString, QString> notes[] = {
        {QStringLiteral("Mezzi / attrezzature / esigenze particolari"), sheet.equipmentNotes},
        {QStringLiteral("Note tecniche"), sheet.technicianNotes},
        {QStringLiteral("Indicazioni per amministrazione"), sheet.adminNotes},
    };
    // A blank note is skipped together with its title. Signs are replaced before the split, and an
    // empty line inside a note still takes the height of a line, because an empty box has one.
    for (const auto &[title, text] : notes) {
        if (text.trimmed().isEmpty())
            continue;
        flow.space(pt(14));
        line(title, theme.bold(kTextSize), pt(16));
        flow.space(pt(4));
        // A long text breaks between its paragraphs.
        for (const QString &paragraph : safe(text).split(u'\n'))
            line(paragraph, theme.base(kTextSize));
    }

    const auto &pages = flow.pages();
    // The total is known only now that everything is placed, which is why the footers can't be
    // made earlier.
    const int pageCount = int(pages.size());
    QPainter painter(&writer);
    for (int index = 0; index < pageCount; ++index) {
        // The painter opens the first page itself; a call for index 0 would leave a blank page in
        // front.
        if (index > 0)
            writer.newPage();
        const qreal top = pt(kEstimateMargin);
        if (shieldImage) {
            const QRectF target(left, top + (headerHeight - shieldSize) / 2, shieldSize, shieldSize);
            painter.drawImage(target, *shieldImage);
        }
        // Shield, name and maker's line are each centred on the header's height, so the lower ones
        // line up with the middle of the tallest.
        company->paint(painter, QPointF(left + nameLeft, top + (headerHeight - company->height()) / 2));
        maker->paint(painter, QPointF(left + width - maker->naturalWidth(), top + (headerHeight - maker->height()) / 2));
        for (const auto &[y, draw] : pages[size_t(index)])
            draw(painter, y);
        // Laid out per page because the number changes both the text and its width, and the width
        // decides where a right-aligned footer starts.
        const Box footer = box(QStringLiteral("Pagina %1/%2").arg(index + 1).arg(pageCount), theme.base(8), width);
        footer->paint(painter, QPointF(left + width - footer->naturalWidth(),
                                       page.height() - pt(kEstimateMargin) - footerHeight));
    }
    // Ending the painter writes the end of the PDF into the buffer, so it must come before the
    // buffer is closed and the bytes are returned.
    painter.end();
    buffer.close();
    return bytes;
}
