/*
 * Builds a PDF of one or more tabular sections, with a company header and a numbered footer on
 * every page. It works in two passes: the sections are checked and laid out into planned pages
 * that hold paint closures, then the pages are painted once their number is known. Long cells are
 * cut into pieces beforehand, so a record can run over several printed rows and pages. Header and
 * footer heights are measured once per orientation and fix the body area that the rows must fit
 * into. All positions are in writer units, converted from points.
 */
#include "pdf/section_pdf_builder.h"

#include "utils/invalid_argument_exception.h"
#include "pdf/pdf_safe_text.h"
#include "pdf/pdf_text_box.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Margin and cell padding are in points and have to be multiplied by the device's unit before use.
constexpr qreal kSectionMargin = 32;
constexpr qreal kCellPadding = 9;
// Upper limits for one piece of a cell, in characters and in line breaks. They keep a single row
// from growing without bound, since a row is never split between pages.
constexpr int kMaxPieceLength = 220;
constexpr int kMaxPieceBreaks = 8;

const QColor kDarkBlue(0x19, 0x34, 0x4B);
const QColor kMutedGrey(0x61, 0x61, 0x61);
const QColor kLightGrey(0xE0, 0xE0, 0xE0);
const QColor kRuleGrey(0xBD, 0xBD, 0xBD);
const QColor kPaleBlue(0xED, 0xF3, 0xF8);

// At 1200 dpi one point is about 16.67 units.
qreal unitsPerPoint(const QPaintDevice &device) { return device.logicalDpiX() / 72.0; }

// A text of a section's sheet: its line breaks are line separators (a piece that ends with its
// break has no line after it) and a line never ends inside an address.
class TextBox final : public PdfTextBox
{
public:
    TextBox(QString text, const QFont &font, QColor color, Qt::Alignment alignment = Qt::AlignLeft,
            qreal extraLineSpacingPt = 0)
        : PdfTextBox(withSeparators(std::move(text)), font, color, alignment, extraLineSpacingPt,
                     &SectionPdfBuilder::addressLineEnd)
    {
    }

private:
    // Only one final break is dropped, and it goes before the carriage returns are removed, so
    // "a\r\n" becomes "a". Without the chop, a piece cut right after a break would show an empty
    // line at its end.
    static QString withSeparators(QString text)
    {
        if (text.endsWith(u'\n'))
            text.chop(1);
        text.replace(u'\r', QString());
        text.replace(u'\n', QChar(QChar::LineSeparator));
        return text;
    }
};

// The top band of a page: logo on the left, company lines beside it, document title on the right
// and a rule below. layout() stores the unit, width and row height that paint() uses, so one
// laid-out block can be painted on many pages of the same width.
class HeaderBlock final : public PdfBlock
{
public:
    HeaderBlock(const QString &companyName, const std::optional<QByteArray> &logoBytes,
                const std::optional<CompanyProfile> &profile, const QString &title, const PdfTheme &theme)
        : m_title(pdfSafeText(title), theme.bold(12), kDarkBlue, Qt::AlignRight)
    {
        // QImage tries the bytes first and the SVG renderer only gets them if that gives no image.
        // If neither can read them, the header is laid out as if no logo had been given.
        if (logoBytes && !logoBytes->isEmpty()) {
            m_image = QImage::fromData(*logoBytes);
            if (m_image.isNull()) {
                auto svg = std::make_unique<QSvgRenderer>(*logoBytes);
                if (svg->isValid())
                    m_svg = std::move(svg);
            }
        }
        // A profile's display name takes the place of the plain company name. Empty profile lines
        // are left out below, so they leave no gap.
        const QString name = profile ? profile->displayName() : companyName;
        m_lines.push_back(std::make_unique<TextBox>(pdfSafeText(name), theme.bold(14), kDarkBlue));
        if (profile) {
            for (const QString &line : {profile->addressLine(), profile->fiscalLine(), profile->contactLine()}) {
                if (!line.isEmpty())
                    m_lines.push_back(std::make_unique<TextBox>(pdfSafeText(line), theme.base(8), kMutedGrey));
            }
        }
    }

    qreal layout(QPaintDevice &device, qreal width) override
    {
        m_unit = unitsPerPoint(device);
        m_width = width;
        const qreal logoWidth = hasLogo() ? (70 + 14) * m_unit : 0;
        const qreal titleWidth = 150 * m_unit;
        // The company lines get what the logo, a 12 pt gap and the title leave over. On upright A4
        // with a logo that is 531 - 84 - 12 - 150 = 285 pt. The lower bound of one point guards
        // against very narrow widths.
        const qreal columnWidth = std::max<qreal>(width - logoWidth - 12 * m_unit - titleWidth, m_unit);
        qreal column = 0;
        for (const auto &line : m_lines)
            column += line->layout(device, columnWidth);
        const qreal title = m_title.layout(device, titleWidth);
        m_rowHeight = std::max({hasLogo() ? 44 * m_unit : 0, column, title});
        // 12 pt above the rule, 1.4 pt for the rule itself and 14 pt of blank space before the
        // body. paint() draws the rule at the same offset, so the two must change together.
        return m_rowHeight + (12 + 1.4 + 14) * m_unit;
    }

    void paint(QPainter &painter, const QPointF &topLeft) const override
    {
        qreal x = topLeft.x();
        if (hasLogo()) {
            const QRectF box(x, topLeft.y(), 70 * m_unit, 44 * m_unit);
            const QSizeF natural = m_svg ? QSizeF(m_svg->defaultSize()) : QSizeF(m_image.size());
            // Scaled to fit the 70 x 44 pt box without distortion, then centred: a 200 x 100 image
            // becomes 70 x 35 with 4.5 pt free above and below. An image without a natural size
            // fills the whole box.
            QSizeF fitted = natural.isEmpty() ? box.size() : natural.scaled(box.size(), Qt::KeepAspectRatio);
            const QRectF target(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            if (m_svg)
                m_svg->render(&painter, target);
            else
                painter.drawImage(target, m_image);
            x += (70 + 14) * m_unit;
        }
        qreal y = topLeft.y();
        for (const auto &line : m_lines) {
            line->paint(painter, QPointF(x, y));
            y += line->height();
        }
        const qreal titleWidth = 150 * m_unit;
        m_title.paint(painter, QPointF(topLeft.x() + m_width - titleWidth, topLeft.y()));
        painter.fillRect(QRectF(topLeft.x(), topLeft.y() + m_rowHeight + 12 * m_unit, m_width, 1.4 * m_unit), kDarkBlue);
    }

private:
    bool hasLogo() const { return !m_image.isNull() || m_svg; }

    QImage m_image;
    std::unique_ptr<QSvgRenderer> m_svg;
    std::vector<std::unique_ptr<TextBox>> m_lines;
    TextBox m_title;
    qreal m_unit = 1;
    qreal m_width = 0;
    qreal m_rowHeight = 0;
};

// The bottom band of a page: a thin rule, the company text on the left and the page label on the
// right, each centred vertically in a shared row.
class FooterBlock final : public PdfBlock
{
public:
    // m_widest is never painted; it only serves to measure room for a label with four-digit page
    // numbers.
    FooterBlock(int pageNumber, int pageCount, const std::optional<CompanyProfile> &profile, const PdfTheme &theme)
        : m_text(pdfSafeText(SectionPdfBuilder::footerText(profile)), theme.base(8), kMutedGrey)
        , m_label(QStringLiteral("Pagina %1 di %2").arg(pageNumber).arg(pageCount), theme.base(8), kMutedGrey,
                  Qt::AlignRight)
        , m_widest(QStringLiteral("Pagina 8888 di 8888"), theme.base(8), kMutedGrey)
    {}

    qreal layout(QPaintDevice &device, qreal width) override
    {
        m_unit = unitsPerPoint(device);
        m_width = width;
        // The page label gets a fixed box, so every page's footer has the same height.
        m_widest.layout(device, width);
        // One point of slack is added to the measured width, so that rounding doesn't wrap the
        // label. The company text gets the rest, less a 12 pt gap.
        m_labelWidth = std::min(m_widest.naturalWidth() + m_unit, width);
        const qreal label = m_label.layout(device, m_labelWidth);
        const qreal text = m_text.layout(device, std::max<qreal>(width - m_labelWidth - 12 * m_unit, m_unit));
        m_rowHeight = std::max(label, text);
        // The 12 pt gap, the 0.5 pt rule and 8 pt below it come on top of the row. paint() repeats
        // these numbers to find the top of the row.
        return (12 + 0.5 + 8) * m_unit + m_rowHeight;
    }

    void paint(QPainter &painter, const QPointF &topLeft) const override
    {
        painter.fillRect(QRectF(topLeft.x(), topLeft.y() + 12 * m_unit, m_width, 0.5 * m_unit), kRuleGrey);
        const qreal rowTop = topLeft.y() + (12 + 0.5 + 8) * m_unit;
        m_text.paint(painter, QPointF(topLeft.x(), rowTop + (m_rowHeight - m_text.height()) / 2));
        m_label.paint(painter, QPointF(topLeft.x() + m_width - m_labelWidth, rowTop + (m_rowHeight - m_label.height()) / 2));
    }

private:
    TextBox m_text;
    TextBox m_label;
    TextBox m_widest;
    qreal m_unit = 1;
    qreal m_width = 0;
    qreal m_labelWidth = 0;
    qreal m_rowHeight = 0;
};

// Titles and names go into the XML as element text, where a bare "&" or "<" would make the
// metadata malformed.
QString xmlEscaped(const QString &text) { return text.toHtmlEscaped(); }

// Qt's PDF writer has no author entry; the document's metadata carries it instead.
QByteArray xmpMetadata(const QString &title, const QString &author)
{
    // Both values are passed in one arg() call, which fills the two places in a single pass. With
    // chained calls, a title containing "%2" would swallow the author.
    const QString xmp = QStringLiteral(
                            "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                            "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                            "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>"
                            "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>"
                            "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
                            .arg(xmlEscaped(title), xmlEscaped(author));
    return xmp.toUtf8();
}

// Page margins are zero, so painting starts at the corner of the sheet and build() adds its own
// margin to every position.
QPageLayout pageLayout(bool landscape)
{
    return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// A page as planned in the first pass. Each closure carries its own position and shares ownership
// of what it paints, because the variables used for layout are gone by the time it runs.
struct PlannedPage
{
    bool landscape = false;
    std::vector<std::function<void(QPainter &)>> draws;
};

// The laid-out cells of one printed row, also used for the column titles. Several rows can have
// the same recordIndex when a long record was cut.
struct TableRow
{
    std::vector<std::unique_ptr<TextBox>> cells;
    qreal height = 0;
    int recordIndex = 0;
};

} // namespace

// Joins the profile's own footer and the application name with " | ". Without a profile only the
// name is shown; with a blank footer and the name switched off, the result is empty.
QString SectionPdfBuilder::footerText(const std::optional<CompanyProfile> &profile)
{
    QStringList parts;
    if (profile && profile->printFooter() && !profile->printFooter()->trimmed().isEmpty())
        parts.append(profile->printFooter()->trimmed());
    if (!profile || profile->showPoweredBy())
        parts.append(QStringLiteral("Morvane"));
    return parts.join(QStringLiteral(" | "));
}

// Moves a line end that falls inside a word with "@" back to just after the nearest "@" or "." on
// that line. For "ab@cdefg" cut at 6, the search goes back to 3, so the line reads "ab@" and the
// next one starts with "cdefg".
int SectionPdfBuilder::addressLineEnd(const QString &text, int start, int end)
{
    if (end <= start || end >= text.size() || text.at(end - 1).isSpace() || text.at(end).isSpace())
        return end; // the last line, or a cut between words
    // The word is followed past both ends of the line, so an address is still recognised when its
    // "@" stands on another line.
    int wordStart = end;
    while (wordStart > 0 && !text.at(wordStart - 1).isSpace())
        --wordStart;
    int wordEnd = end;
    while (wordEnd < text.size() && !text.at(wordEnd).isSpace())
        ++wordEnd;
    if (!QStringView(text).mid(wordStart, wordEnd - wordStart).contains(u'@'))
        return end;
    // The cut stays above both the line start and the word start, so a line keeps at least one
    // character and the layout always moves forward. If no mark is found, the original end stands.
    for (int cut = end; cut > std::max(start, wordStart); --cut) {
        const QChar mark = text.at(cut - 1);
        if (mark == u'@' || mark == u'.')
            return cut;
    }
    return end;
}

// Cuts a cell into pieces of at most 220 characters and nine lines. No character is dropped, so
// the pieces joined together give the text back. An empty cell gives one empty piece, so the
// result is never an empty list.
QStringList SectionPdfBuilder::cutCell(const QString &text)
{
    QStringList pieces;
    QString rest = text;
    for (;;) {
        const qsizetype breaks = rest.count(u'\n');
        if (rest.size() <= kMaxPieceLength && breaks <= kMaxPieceBreaks) {
            pieces.append(rest);
            return pieces;
        }
        qsizetype cut = kMaxPieceLength;
        if (breaks > kMaxPieceBreaks) {
            // Finds the ninth line break, which exists because there are more than eight. The cut
            // goes right after it, leaving the break at the end of this piece, unless the length
            // limit is reached first.
            qsizetype ninth = -1;
            for (int i = 0; i <= kMaxPieceBreaks; ++i)
                ninth = rest.indexOf(u'\n', ninth + 1);
            if (ninth < kMaxPieceLength)
                cut = ninth + 1;
        }
        // The length limit decides here, so a softer place is looked for: after the last break, or
        // before the last space if the first 220 characters have no break.
        if (cut == kMaxPieceLength) {
            qsizetype softer = -1;
            const qsizetype lastBreak = rest.lastIndexOf(u'\n', kMaxPieceLength - 1);
            if (lastBreak >= 0)
                softer = lastBreak + 1;
            else
                softer = rest.lastIndexOf(u' ', kMaxPieceLength);
            // A soft cut in the first half is refused, as it would leave a very short piece. With
            // 300 characters and the last usable space at 205, the pieces are 205 and 95 long; if
            // the only space is at 50, they are 220 and 80.
            if (softer >= kMaxPieceLength / 2)
                cut = softer;
        }
        pieces.append(rest.left(cut));
        rest = rest.mid(cut);
    }
}

// Turns each record into as many printed rows as its most divided cell has pieces; cells that run
// out earlier stay empty. The input must already have passed prepareSection().
QList<SectionPrintRow> SectionPdfBuilder::expandRecords(const QList<QStringList> &records)
{
    QList<SectionPrintRow> rows;
    rows.reserve(records.size());
    for (int r = 0; r < records.size(); ++r) {
        QList<QStringList> pieces;
        pieces.reserve(records[r].size());
        qsizetype count = 1;
        for (const QString &cell : records[r]) {
            // The replacements can lengthen a text, for example one ellipsis character becomes
            // three dots, so they come before the cut that measures it.
            pieces.append(cutCell(pdfSafeText(cell)));
            count = std::max(count, pieces.last().size());
        }
        for (qsizetype k = 0; k < count; ++k) {
            SectionPrintRow row;
            row.recordIndex = r;
            for (qsizetype c = 0; c < pieces.size(); ++c)
                row.cells.append(k < pieces[c].size() ? pieces[c][k] : QString());
            // Continuation rows with nothing left for the first column get a label there, so the
            // reader knows which record goes on. Beside an unbroken 500-character text (220, 220
            // and 60), a first cell "3" prints as "3", then twice as "3" with "(segue)" below. A
            // first cell that is blank, over 100 characters or itself cut gives "Voce" and the
            // record's number, counted from 1.
            if (k >= 1 && !pieces.isEmpty() && k >= pieces[0].size()) {
                const QString first = pieces[0].size() == 1 ? pieces[0][0].trimmed() : QString();
                row.cells[0] = !first.isEmpty() && first.size() <= 100
                                   ? first + QStringLiteral("\n(segue)")
                                   : QStringLiteral("Voce ") + QString::number(r + 1) + QStringLiteral(" (segue)");
            }
            rows.append(std::move(row));
        }
    }
    return rows;
}

// Brings a table, or plain lines when there is no table, into one checked form. Lines become two
// columns, a running number from 1 and the text. It throws InvalidArgumentException unless there
// are 1 to 8 columns, every record has exactly that many cells and each column has a finite width
// above zero. Having no records is allowed.
SectionPdfBuilder::Section SectionPdfBuilder::prepareSection(const std::optional<SectionPrintTable> &table,
                                                             const QStringList &lines, const QString &documentTitle)
{
    Section section;
    if (table) {
        section.columns = table->columns();
        section.records = table->rows();
    } else {
        section.columns = {QStringLiteral("N."), QStringLiteral("Dettaglio")};
        for (int i = 0; i < lines.size(); ++i)
            section.records.append({QString::number(i + 1), lines[i]});
    }
    const qsizetype columns = section.columns.size();
    if (columns < 1 || columns > 8)
        throw InvalidArgumentException(QStringLiteral("Colonne di stampa non coerenti"));
    for (const QStringList &record : section.records) {
        if (record.size() != columns)
            throw InvalidArgumentException(QStringLiteral("Colonne di stampa non coerenti"));
    }
    // Widths are relative weights, not points: 0.5 and 9.5 give the number column 5% of the line.
    // A table without widths gets equal columns.
    if (!table)
        section.widths = {0.5, 9.5};
    else if (table->widths())
        section.widths = *table->widths();
    else
        section.widths = QList<double>(columns, 1.0);
    if (section.widths.size() != columns)
        throw InvalidArgumentException(QStringLiteral("Larghezze di stampa non valide"));
    for (const double width : section.widths) {
        if (!std::isfinite(width) || width <= 0)
            throw InvalidArgumentException(QStringLiteral("Larghezze di stampa non valide"));
    }
    section.heading = table && table->title() ? *table->title() : documentTitle;
    section.subtitle = table && table->subtitle() ? *table->subtitle() : QString();
    // Five or more columns turn the section's pages sideways.
    section.landscape = columns >= 5;
    return section;
}

std::unique_ptr<PdfBlock> SectionPdfBuilder::header(QString companyName, std::optional<QByteArray> logoBytes,
                                                    std::optional<CompanyProfile> profile, QString title,
                                                    const PdfTheme &theme)
{
    return std::make_unique<HeaderBlock>(companyName, logoBytes, profile, title, theme);
}

std::unique_ptr<PdfBlock> SectionPdfBuilder::footer(int pageNumber, int pageCount, std::optional<CompanyProfile> profile,
                                                    const PdfTheme &theme)
{
    return std::make_unique<FooterBlock>(pageNumber, pageCount, profile, theme);
}

QByteArray SectionPdfBuilder::build(QString companyName, QString documentTitle, QStringList lines,
                                    std::optional<QByteArray> logoBytes, std::optional<CompanyProfile> profile,
                                    std::optional<SectionPrintTable> table, std::optional<QList<SectionPrintTable>> tables,
                                    const PdfTheme &theme, QDateTime now)
{
    const QString date = now.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
    // Every section is checked before anything is laid out: one bad table stops the whole print.
    QList<Section> sections;
    // When `tables` is given, `table` and `lines` are not used.
    if (tables) {
        for (const SectionPrintTable &each : *tables)
            sections.append(prepareSection(each, {}, documentTitle));
    } else {
        sections.append(prepareSection(table, lines, documentTitle));
    }

    // The writer sends its output through the buffer into `bytes`, so both are declared before it
    // and outlive it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Set before the unit is computed below, since every measure in this function derives from the
    // writer's resolution.
    writer.setResolution(kPdfResolution);
    writer.setTitle(documentTitle);
    writer.setCreator(QStringLiteral("Morvane"));
    writer.setDocumentXmpMetadata(xmpMetadata(documentTitle, companyName));
    // The first page takes its orientation from here, before painting begins; later changes are
    // made between pages. The list is empty when `tables` is given without entries.
    writer.setPageLayout(pageLayout(sections.isEmpty() ? false : sections.first().landscape));

    const qreal unit = unitsPerPoint(writer);
    const qreal margin = kSectionMargin * unit;
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point) * unit;

    // Index 0 is portrait, 1 is landscape. The slots are filled when a section first needs that
    // orientation, as the content width, and with it the wrapping, differs between the two.
    std::unique_ptr<PdfBlock> headers[2];
    qreal headerHeights[2] = {0, 0};
    qreal footerHeights[2] = {0, 0};
    std::vector<PlannedPage> pages;

    for (const Section &section : sections) {
        const int orientation = section.landscape ? 1 : 0;
        const qreal pageWidth = section.landscape ? a4.height() : a4.width();
        const qreal pageHeight = section.landscape ? a4.width() : a4.height();
        const qreal contentWidth = pageWidth - 2 * margin;
        if (!headers[orientation]) {
            headers[orientation] = header(companyName, logoBytes, profile, documentTitle, theme);
            headerHeights[orientation] = headers[orientation]->layout(writer, contentWidth);
            // The page count isn't known yet, so a stand-alone "1 di 1" footer is measured. Its
            // height holds for all pages because the label's box doesn't depend on the numbers.
            footerHeights[orientation] = footer(1, 1, profile, theme)->layout(writer, contentWidth);
        }
        const qreal bodyTop = margin + headerHeights[orientation];
        const qreal bodyBottom = pageHeight - margin - footerHeights[orientation];
        qreal y = bodyTop;
        auto newPage = [&] {
            pages.push_back(PlannedPage{section.landscape, {}});
            y = bodyTop;
        };
        // Records a box at the current y without moving y; the caller adds the height. The
        // position is copied because y has moved on by the time of painting, and the shared
        // pointer keeps the laid-out box alive until then.
        auto place = [&](std::shared_ptr<TextBox> box, qreal x) {
            const qreal top = y;
            pages.back().draws.push_back([box, x, top](QPainter &painter) { box->paint(painter, QPointF(x, top)); });
        };
        // Every section starts on a page of its own.
        newPage();

        auto heading = std::make_shared<TextBox>(pdfSafeText(section.heading), theme.bold(23), kDarkBlue);
        const qreal headingHeight = heading->layout(writer, contentWidth);
        place(heading, margin);
        y += headingHeight + 6 * unit;
        auto count = std::make_shared<TextBox>(
            QString::number(section.records.size()) + QStringLiteral(" voci | ") + date, theme.base(10), kMutedGrey);
        const qreal countHeight = count->layout(writer, contentWidth);
        place(count, margin);
        y += countHeight;
        if (!section.subtitle.isEmpty()) {
            y += 8 * unit;
            auto subtitle = std::make_shared<TextBox>(pdfSafeText(section.subtitle), theme.base(10), Qt::black);
            const qreal subtitleHeight = subtitle->layout(writer, contentWidth);
            place(subtitle, margin);
            y += subtitleHeight;
        }
        y += 18 * unit;

        // An empty section still gets its page, with the headings and this notice but no table.
        if (section.records.isEmpty()) {
            auto empty = std::make_shared<TextBox>(QStringLiteral("Nessun dato da stampare."), theme.base(11), Qt::black);
            empty->layout(writer, contentWidth);
            place(empty, margin);
            continue;
        }

        double totalWeight = 0;
        for (const double width : section.widths)
            totalWeight += width;
        // Weights become positions and widths in units. With weights 0.5 and 9.5 on 531 pt, the
        // columns are 26.55 and 504.45 pt wide, and together they fill the content width.
        std::vector<qreal> columnX;
        std::vector<qreal> columnWidth;
        qreal x = margin;
        for (const double width : section.widths) {
            columnX.push_back(x);
            columnWidth.push_back(contentWidth * width / totalWeight);
            x += columnWidth.back();
        }
        const qreal padding = kCellPadding * unit;

        // Laid out once and shared by the closures of all pages that repeat it. A shared pointer
        // is needed because the row owns its cells through unique pointers and can't be copied,
        // while std::function needs copyable captures.
        auto headerRow = std::make_shared<TableRow>();
        for (qsizetype c = 0; c < section.columns.size(); ++c) {
            auto box = std::make_unique<TextBox>(pdfSafeText(section.columns[c]), theme.bold(10), Qt::white);
            headerRow->height = std::max(headerRow->height, box->layout(writer, columnWidth[c] - 2 * padding));
            headerRow->cells.push_back(std::move(box));
        }
        headerRow->height += 2 * padding;
        auto placeHeaderRow = [&] {
            const qreal top = y;
            // Captured by value: these variables belong to this pass of the section loop, and the
            // closure runs after the loop has ended.
            pages.back().draws.push_back([headerRow, columnX, contentWidth, margin, padding, top](QPainter &painter) {
                painter.fillRect(QRectF(margin, top, contentWidth, headerRow->height), kDarkBlue);
                for (size_t c = 0; c < headerRow->cells.size(); ++c) {
                    const TextBox &box = *headerRow->cells[c];
                    box.paint(painter, QPointF(columnX[c] + padding, top + (headerRow->height - box.height()) / 2));
                }
            });
            y += headerRow->height;
        };

        const QFont cellFont = theme.base(10);
        const QPen separator(kLightGrey, 0.4 * unit);
        bool headerPlaced = false;
        bool firstOnPage = true;
        for (const SectionPrintRow &printed : expandRecords(section.records)) {
            auto row = std::make_shared<TableRow>();
            row->recordIndex = printed.recordIndex;
            for (qsizetype c = 0; c < printed.cells.size(); ++c) {
                // The cells have already gone through pdfSafeText() in expandRecords(). The last
                // argument adds 2 pt between wrapped lines.
                auto box = std::make_unique<TextBox>(printed.cells[c], cellFont, Qt::black, Qt::AlignLeft, 2);
                row->height = std::max(row->height, box->layout(writer, columnWidth[c] - 2 * padding));
                row->cells.push_back(std::move(box));
            }
            row->height += 2 * padding;
            if (!headerPlaced) {
                // The column titles go with the first row: if both don't fit under the headings,
                // they move to a new page together, so titles never stand alone at the bottom.
                if (y + headerRow->height + row->height > bodyBottom && y > bodyTop)
                    newPage();
                placeHeaderRow();
                headerPlaced = true;
                firstOnPage = true;
            } else if (y + row->height > bodyBottom) {
                // The row moves over whole, and the column titles are repeated above it.
                newPage();
                placeHeaderRow();
                firstOnPage = true;
            }
            const qreal top = y;
            // The first row under the column titles gets no separator, as the dark band already
            // sets it off.
            const bool lineAbove = !firstOnPage;
            pages.back().draws.push_back([row, columnX, contentWidth, margin, padding, top, lineAbove, separator](QPainter &painter) {
                // Shading follows the record rather than the printed row, so all pieces of a cut
                // record have the same background. The fill comes before the separator and the
                // text, which it would otherwise cover.
                if (row->recordIndex % 2 == 1)
                    painter.fillRect(QRectF(margin, top, contentWidth, row->height), kPaleBlue);
                if (lineAbove) {
                    painter.setPen(separator);
                    painter.drawLine(QPointF(margin, top), QPointF(margin + contentWidth, top));
                }
                for (size_t c = 0; c < row->cells.size(); ++c)
                    row->cells[c]->paint(painter, QPointF(columnX[c] + padding, top + padding));
            });
            y += row->height;
            firstOnPage = false;
        }
    }

    // Second pass: the number of pages is now final, so the footers can state it and the recorded
    // closures can run.
    QPainter painter;
    const int pageCount = static_cast<int>(pages.size());
    for (int index = 0; index < pageCount; ++index) {
        const PlannedPage &page = pages[index];
        if (index == 0) {
            painter.begin(&writer);
        } else {
            // The new layout has to be set before newPage(), since it applies to the page that is
            // started next.
            if (page.landscape != pages[index - 1].landscape)
                writer.setPageLayout(pageLayout(page.landscape));
            writer.newPage();
        }
        const int orientation = page.landscape ? 1 : 0;
        const qreal pageWidth = page.landscape ? a4.height() : a4.width();
        const qreal pageHeight = page.landscape ? a4.width() : a4.height();
        headers[orientation]->paint(painter, QPointF(margin, margin));
        for (const auto &draw : page.draws)
            draw(painter);
        // The footer is built anew for each page because its label changes, and it must be laid
        // out before it is painted. The height measured during planning puts it right below the
        // body area.
        const auto pageFooter = footer(index + 1, pageCount, profile, theme);
        pageFooter->layout(writer, pageWidth - 2 * margin);
        pageFooter->paint(painter, QPointF(margin, pageHeight - margin - footerHeights[orientation]));
    }
    // Ending the painter makes the writer finish the document, so it has to happen before the
    // buffer is closed and the bytes are returned.
    painter.end();
    buffer.close();
    return bytes;
}
