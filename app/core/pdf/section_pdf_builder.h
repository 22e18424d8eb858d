#pragma once

#include "models/company/company_profile.h"
#include "pdf/print_fonts.h"
#include "pdf/section_print_table.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QPaintDevice;
class QPainter;

// A block of a printed page (letterhead, footer), laid out for a width before it is painted.
// Geometry is in the device units of the paint device; sizes are given in points inside.
class PdfBlock
{
public:
    virtual ~PdfBlock() = default;
    // Answers the block's height for `width`.
    virtual qreal layout(QPaintDevice &device, qreal width) = 0;
    virtual void paint(QPainter &painter, const QPointF &topLeft) const = 0;
};

// One printed row: a piece of every cell of one record.
struct SectionPrintRow
{
    QStringList cells;
    int recordIndex = 0; // from 0; odd records get the tinted background
};

// Lays section lists out as paginated A4 PDF tables with letterhead and footer, drawn with
// QPainter on a PDF writer. Holds no state between calls.
class SectionPdfBuilder final
{
public:
    // The checked content of one section, ready for layout.
    struct Section
    {
        QStringList columns;
        QList<QStringList> records;
        QList<double> widths;
        QString heading;
        QString subtitle;
        bool landscape = false;
    };

    // `tables` when given, else one section for `table` (or for `lines` without a table).
    // Throws InvalidArgumentException for inconsistent columns or widths, before anything is drawn.
    static QByteArray build(QString companyName, QString documentTitle, QStringList lines,
                            std::optional<QByteArray> logoBytes, std::optional<CompanyProfile> profile,
                            std::optional<SectionPrintTable> table, std::optional<QList<SectionPrintTable>> tables,
                            const PdfTheme &theme, QDateTime now = QDateTime::currentDateTime());

    // The page letterhead: logo, display name and the profile's lines, the title at the right.
    // A logo that is neither a readable raster image nor SVG is left out.
    static std::unique_ptr<PdfBlock> header(QString companyName, std::optional<QByteArray> logoBytes,
                                            std::optional<CompanyProfile> profile, QString title,
                                            const PdfTheme &theme);
    // The page footer: the footer text and "Pagina n di N". Its height does not depend on the numbers.
    static std::unique_ptr<PdfBlock> footer(int pageNumber, int pageCount, std::optional<CompanyProfile> profile,
                                            const PdfTheme &theme);

    // The footer text before cleaning: the trimmed print footer and "Morvane", joined by " | ".
    static QString footerText(const std::optional<CompanyProfile> &profile);
    // Columns, records and widths of one section, checked.
    static Section prepareSection(const std::optional<SectionPrintTable> &table, const QStringList &lines,
                                  const QString &documentTitle);
    // A cell text cut into pieces of at most 220 characters and 9 line breaks.
    static QStringList cutCell(const QString &text);
    // Where a wrapped line of `text` that starts at `start` and would end at `end` should end
    // instead: a line cut inside an e-mail address ends after its last "@" or "." on the line,
    // so the address reads in whole parts. Any other cut, or one with no such mark, stays at `end`.
    static int addressLineEnd(const QString &text, int start, int end);
    // Records cleaned, cut and expanded into printed rows with "(segue)" marks.
    static QList<SectionPrintRow> expandRecords(const QList<QStringList> &records);
};
