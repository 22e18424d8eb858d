/*
 * Turns the bytes of a CSV or XLSX file into an ImportTable of header names and rows cut or padded
 * to the header width. The extension alone picks the parser; both parsers build plain lists of
 * cells and hand them to tableOf, which names the headers and drops blank rows. For XLSX the
 * shared strings are read before the sheet, because cells refer to them by index, and the sheet
 * itself is found by way of the workbook's relationships. Unusable input ends in an exception
 * carrying Italian text.
 */
#include "services/imports/import_table_reader.h"

#include "services/documents/workbook_decoder.h"
#include "services/systems/alarm_zone_import_service.h"
#include "utils/app_exception.h"
#include "utils/bounded_archive.h"

#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>

namespace {

// Returned by firstWorksheetPath at its dead ends; parseXlsx still checks that the archive holds
// this entry.
const QString kFallbackSheet = QStringLiteral("xl/worksheets/sheet1.xml");

// Prefixes are matched by hand, not by namespace: a workbook may use a prefix it never declares.
QStringView localName(QStringView name)
{
    const qsizetype colon = name.indexOf(u':');
    // A lone colon in first place marks no prefix: "x:row" gives "row", while ":row" stays whole.
    if (colon >= 0 && name.indexOf(u':', 1) >= 1)
        return name.mid(colon + 1);
    return name;
}

// Call it before the first token is read, so that qualifiedName gives names as written, which
// localName then takes apart.
void openXml(QXmlStreamReader &reader)
{
    reader.setNamespaceProcessing(false);
}

// Finds "r:id" under whatever prefix the workbook uses. Unlike attribute(), it tells a missing
// attribute (nothing) from one that is present but empty.
std::optional<QString> attributeByLocalName(const QXmlStreamAttributes &attributes, QStringView name)
{
    for (const QXmlStreamAttribute &attribute : attributes)
        if (localName(attribute.qualifiedName()) == name)
            return attribute.value().toString();
    return std::nullopt;
}

// Matches the name exactly as written, prefix included; a missing attribute and an empty one both
// come back as an empty string.
QString attribute(const QXmlStreamAttributes &attributes, QStringView name)
{
    for (const QXmlStreamAttribute &attribute : attributes)
        if (attribute.qualifiedName() == name)
            return attribute.value().toString();
    return {};
}

// Every "si" item: the texts of all its "t" descendants, rich and phonetic runs alike.
QStringList readImportSharedStrings(const QString &xml)
{
    QStringList strings;
    QXmlStreamReader reader(xml);
    openXml(reader);
    int itemDepth = 0; // depth inside the current "si", 0 outside
    int textDepth = 0; // open "t" elements inside it
    QString current;
    while (BoundedArchive::readNextToken(reader) != QXmlStreamReader::EndDocument) {
        if (reader.isStartElement()) {
            const QStringView name = localName(reader.qualifiedName());
            // Inside an item the depth counts each nested element, so that only the end of the
            // "si" itself brings it back to 0. Two runs holding "Ro" and "ma" become the one
            // string "Roma".
            if (itemDepth > 0) {
                ++itemDepth;
                if (name == u"t")
                    ++textDepth;
            } else if (name == u"si") {
                itemDepth = 1;
                current.clear();
            }
        } else if (reader.isEndElement() && itemDepth > 0) {
            if (localName(reader.qualifiedName()) == u"t" && textDepth > 0)
                --textDepth;
            // An item without text is appended too: cells name strings by position, and skipping
            // one would shift those after it.
            if (--itemDepth == 0)
                strings.append(current);
        } else if (reader.isCharacters() && textDepth > 0) {
            // Text outside a "t", such as the line breaks between elements, is left out.
            current += reader.text();
        }
    }
    return strings;
}

// A cell as the XML holds it: the value may still be an index into the shared strings, which
// cellValue resolves.
struct Cell
{
    QString reference;
    QString type;
    QString value;
};

// The reader stands on a "c" start element; reads it to its end.
Cell readCell(QXmlStreamReader &reader)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    Cell cell{attribute(attributes, u"r"), attribute(attributes, u"t"), {}};
    QString inlineText;
    QString stored;
    bool valueSeen = false;
    int valueDepth = 0; // depth of the first "v" child while inside it
    int textDepth = 0;
    int depth = 1;
    while (depth > 0) {
        const QXmlStreamReader::TokenType token = BoundedArchive::readNextToken(reader);
        if (token == QXmlStreamReader::EndDocument)
            break;
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView name = localName(reader.qualifiedName());
            if (name == u"t")
                ++textDepth;
            // Depth has already been raised, so 2 means a direct child of the cell. Later "v"
            // elements and the text of a formula add nothing to the stored value.
            if (depth == 2 && name == u"v" && !valueSeen) {
                valueSeen = true;
                valueDepth = depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (localName(reader.qualifiedName()) == u"t" && textDepth > 0)
                --textDepth;
            // Compared before depth drops: at an end tag, depth is still that of the element being
            // closed.
            if (depth == valueDepth)
                valueDepth = 0;
            --depth;
        } else if (token == QXmlStreamReader::Characters) {
            if (textDepth > 0)
                inlineText += reader.text();
            if (valueDepth > 0)
                stored += reader.text();
        }
    }
    // Inline strings keep their text in "t" elements, the other types in "v"; both were collected
    // because the choice needs only the type.
    cell.value = cell.type == u"inlineStr" ? inlineText : stored;
    return cell;
}

// Type "s" holds a zero-based index: "2" gives the third shared string. An index that is no number
// or out of range leaves the raw value instead of failing the import. For type "b" everything but
// "1" reads as FALSE, an empty value included.
QString cellValue(const Cell &cell, const QStringList &sharedStrings)
{
    if (cell.type == u"s" && !cell.value.isEmpty()) {
        bool ok = false;
        const qlonglong index = cell.value.toLongLong(&ok);
        if (ok && index >= 0 && index < sharedStrings.size())
            return sharedStrings.at(index);
        return cell.value;
    }
    if (cell.type == u"b")
        return cell.value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    return cell.value;
}

// Keeps a running total over the whole sheet; a total equal to the limit still passes.
void countImportedCells(qint64 &cells, qint64 more)
{
    cells += more;
    if (cells > WorkbookDecoder::kMaxCells)
        throw FormatException(QStringLiteral("Il foglio è troppo grande per essere importato."));
}

// Makes one list per "row" element in document order, empty ones included. Row numbers are not
// read, so gaps in the numbering leave no blank rows.
QList<QStringList> readImportSheet(const QString &xml, const QStringList &sharedStrings)
{
    QList<QStringList> rows;
    qint64 cells = 0;
    QXmlStreamReader reader(xml);
    openXml(reader);
    while (BoundedArchive::readNextToken(reader) != QXmlStreamReader::EndDocument) {
        if (!reader.isStartElement() || localName(reader.qualifiedName()) != u"row")
            continue;
        // Sorted by column, so the last key gives the width even when cells come out of order. A
        // second cell for the same column replaces the first.
        QMap<int, QString> values;
        int column = 0;
        int depth = 1;
        while (depth > 0) {
            const QXmlStreamReader::TokenType token = BoundedArchive::readNextToken(reader);
            if (token == QXmlStreamReader::EndDocument)
                break;
            if (token == QXmlStreamReader::StartElement) {
                if (depth == 1 && localName(reader.qualifiedName()) == u"c") {
                    // readCell also consumes the cell's end tag, so depth must stay at 1 in this
                    // branch.
                    const Cell cell = readCell(reader);
                    // A cell without a reference takes the column after the previous cell:
                    // following one in column 2, it lands in 3.
                    if (!cell.reference.isEmpty())
                        column = ImportTableReader::xlsxColumnIndex(cell.reference);
                    if (column > WorkbookDecoder::kMaxColumn)
                        throw FormatException(QStringLiteral("Il foglio usa colonne oltre XFD."));
                    values.insert(column, ImportTableReader::trim(cellValue(cell, sharedStrings)));
                    ++column;
                } else {
                    ++depth;
                }
            } else if (token == QXmlStreamReader::EndElement) {
                --depth;
            }
        }
        // A far cell makes its row wide: counted before the row is made, so sparse references
        // cannot exhaust memory.
        const int width = values.isEmpty() ? 0 : values.lastKey() + 1;
        // The extra one makes empty rows count as well, so a long run of them also reaches the
        // limit. A row with cells only in columns 0 and 3 has width 4 and costs 5.
        countImportedCells(cells, width + 1);
        QStringList row(width);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row[it.key()] = it.value();
        rows.append(row);
    }
    return rows;
}

bool hasNonBlank(const QStringList &row)
{
    for (const QString &cell : row)
        if (!ImportTableReader::isBlank(cell))
            return true;
    return false;
}

// Headers come first because their number sets the row width: with three headers, a row of five
// cells loses its last two and a row of one gains two empty cells. Rows before firstData are
// ignored.
ImportTable tableOf(const QString &fileName, const QStringList &headerCells, const QList<QStringList> &rows,
                    qsizetype firstData)
{
    ImportTable table;
    table.fileName = fileName;
    table.headers = ImportTableReader::uniqueHeaders(headerCells);
    for (qsizetype i = firstData; i < rows.size(); ++i)
        if (hasNonBlank(rows.at(i)))
            table.rows.append(ImportTableReader::padRow(rows.at(i), table.headers.size()));
    return table;
}

} // namespace

QString ImportTableReader::trim(const QString &text)
{
    return AlarmZoneImportService::trim(text);
}

// An empty text counts as blank.
bool ImportTableReader::isBlank(const QString &text)
{
    for (const QChar c : text)
        if (!AlarmZoneImportService::isWhiteSpace(c))
            return false;
    return true;
}

// Takes what follows the last dot: "elenco.v2.XLSX" gives "xlsx". A name without a dot gives an
// empty text, which read() refuses.
QString ImportTableReader::extensionOf(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

ImportTable ImportTableReader::read(const QString &fileName, const QByteArray &bytes)
{
    const QString extension = extensionOf(fileName);
    if (extension == u"csv")
        return parseCsv(fileName, bytes);
    if (extension == u"xlsx")
        return parseXlsx(fileName, bytes);
    throw AppException(QStringLiteral("Formato non supportato. Usa CSV oppure XLSX."));
}

ImportTable ImportTableReader::parseCsv(const QString &fileName, const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes); // malformed sequences become U+FFFD
    // Removed before the first line is taken, so that the byte order mark cannot end up in the
    // first header.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const qsizetype lineFeed = text.indexOf(u'\n');
    QString firstLine = lineFeed < 0 ? text : text.left(lineFeed);
    if (lineFeed >= 0 && firstLine.endsWith(u'\r'))
        firstLine.chop(1);
    // The first line alone settles the delimiter for the whole file. If the text has no line feed,
    // the whole text serves as that line.
    const QList<QStringList> rows = parseDelimited(text, detectDelimiter(firstLine));
    if (rows.isEmpty())
        throw AppException(QStringLiteral("Il file CSV è vuoto."));
    // The first row is the header even when blank, whereas parseXlsx skips leading blank rows.
    return tableOf(fileName, rows.first(), rows, 1);
}

QChar ImportTableReader::detectDelimiter(const QString &firstLine)
{
    QChar best = u';';
    int bestCount = -1;
    for (const QChar candidate : {QChar(u';'), QChar(u','), QChar(u'\t')}) {
        const int count = countOutsideQuotes(firstLine, candidate);
        // Only a higher count wins, so ties go to the earlier candidate, and a line with no
        // delimiter at all gives the semicolon. In `Nome;"Via Po, 3";Email` the semicolon counts 2
        // and the quoted comma 0.
        if (count > bestCount) {
            best = candidate;
            bestCount = count;
        }
    }
    return best;
}

int ImportTableReader::countOutsideQuotes(const QString &line, QChar delimiter)
{
    bool quoted = false;
    int count = 0;
    for (const QChar c : line) {
        // A doubled quote flips the state twice and so leaves it unchanged, which agrees with
        // parseDelimited.
        if (c == u'"')
            quoted = !quoted;
        else if (c == delimiter && !quoted)
            ++count;
    }
    return count;
}

QList<QStringList> ImportTableReader::parseDelimited(const QString &text, QChar delimiter)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    const auto finishCell = [&] {
        // Quoted cells are trimmed too, so quotes do not preserve outer white space.
        row.append(trim(cell));
        cell.clear();
    };
    const auto finishRow = [&] {
        finishCell();
        rows.append(row);
        row.clear();
    };
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == u'"') {
            // Inside quotes a doubled quote stands for one: `"a""b"` gives a"b. Any other quote
            // switches the state, even in mid-cell.
            if (quoted && i + 1 < size && text.at(i + 1) == u'"') {
                cell.append(u'"');
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (quoted) {
            // Delimiters and line breaks within quotes are plain text; a quote left open draws the
            // rest of the file into this cell.
            cell.append(c);
        } else if (c == delimiter) {
            finishCell();
        } else if (c == u'\n' || c == u'\r') {
            // Takes CR LF as one break; otherwise each such line would be followed by a blank row.
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            finishRow();
        } else {
            cell.append(c);
        }
    }
    // Closes a last line that has no line break. After a final break both are empty, so no extra
    // row appears.
    if (!cell.isEmpty() || !row.isEmpty())
        finishRow();
    return rows;
}

ImportTable ImportTableReader::parseXlsx(const QString &fileName, const QByteArray &bytes)
{
    BoundedArchive archive(bytes); // an unreadable archive fails with the reader's own text
    const auto readEntry = [&archive](const QString &path) -> std::optional<QString> {
        if (!archive.contains(path))
            return std::nullopt;
        return QString::fromUtf8(archive.read(path));
    };
    QStringList sharedStrings;
    // The part is optional: a workbook with only numbers or inline strings is read with an empty
    // list.
    if (const std::optional<QString> xml = readEntry(QStringLiteral("xl/sharedStrings.xml")))
        sharedStrings = readImportSharedStrings(*xml);
    const std::optional<QString> sheet = readEntry(firstWorksheetPath(readEntry));
    if (!sheet)
        throw AppException(QStringLiteral("Il file Excel non contiene un foglio leggibile."));
    const QList<QStringList> rows = readImportSheet(*sheet, sharedStrings);
    qsizetype header = 0;
    // The first row with a non-blank cell becomes the header; running off the end covers both a
    // sheet without rows and one with only blank rows.
    while (header < rows.size() && !hasNonBlank(rows.at(header)))
        ++header;
    if (header == rows.size())
        throw AppException(QStringLiteral("Il primo foglio Excel è vuoto."));
    return tableOf(fileName, rows.at(header), rows, header + 1);
}

// Follows the first "sheet" element of the workbook to its relationship and that one's target:
// "rId3" may lead to "worksheets/sheet2.xml", returned as "xl/worksheets/sheet2.xml". The result
// is only a path, which need not exist in the archive.
QString ImportTableReader::firstWorksheetPath(const std::function<std::optional<QString>(const QString &)> &readEntry)
{
    try {
        const std::optional<QString> workbook = readEntry(QStringLiteral("xl/workbook.xml"));
        const std::optional<QString> relations = readEntry(QStringLiteral("xl/_rels/workbook.xml.rels"));
        if (!workbook || !relations)
            return kFallbackSheet;
        std::optional<QString> reference;
        {
            QXmlStreamReader reader(*workbook);
            openXml(reader);
            while (BoundedArchive::readNextToken(reader) != QXmlStreamReader::EndDocument) {
                if (reader.isStartElement() && localName(reader.qualifiedName()) == u"sheet") {
                    reference = attributeByLocalName(reader.attributes(), u"id");
                    if (!reference)
                        return kFallbackSheet;
                    break;
                }
            }
        }
        if (!reference)
            return kFallbackSheet;
        QString target;
        {
            QXmlStreamReader reader(*relations);
            openXml(reader);
            bool found = false;
            while (!found && BoundedArchive::readNextToken(reader) != QXmlStreamReader::EndDocument) {
                if (reader.isStartElement() && localName(reader.qualifiedName()) == u"Relationship"
                    && attribute(reader.attributes(), u"Id") == *reference) {
                    target = attribute(reader.attributes(), u"Target");
                    found = true;
                }
            }
            if (!found)
                return kFallbackSheet;
        }
        if (target.isEmpty())
            return kFallbackSheet;
        // Must precede the prefix tests below, which look for forward slashes only.
        target.replace(u'\\', u'/');
        // A leading slash means the path starts at the archive root, so no "xl/" is put before it.
        if (target.startsWith(u'/'))
            return target.mid(1);
        while (target.startsWith(QStringLiteral("../")))
            target.remove(0, 3);
        return target.startsWith(QStringLiteral("xl/")) ? target : QStringLiteral("xl/") + target;
    } catch (const std::exception &) {
        return kFallbackSheet; // an unreadable workbook part leaves the conventional first sheet
    }
}

int ImportTableReader::xlsxColumnIndex(QStringView reference)
{
    // A negative result becomes column 0, since readImportSheet uses the index as a position in
    // the row.
    return std::max(0, WorkbookDecoder::columnOfReference(reference));
}

// Keeps one name per column, so positions still match the cells: "Nome", "", "Nome" become "Nome",
// "Colonna 2", "Nome (2)". Repeats are counted on the trimmed name and case matters.
QStringList ImportTableReader::uniqueHeaders(const QStringList &cells)
{
    QStringList headers;
    headers.reserve(cells.size());
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        QString name = trim(cells.at(i));
        if (name.isEmpty())
            name = QStringLiteral("Colonna %1").arg(i + 1);
        const int count = ++seen[name];
        headers.append(count == 1 ? name : QStringLiteral("%1 (%2)").arg(name).arg(count));
    }
    return headers;
}

QStringList ImportTableReader::padRow(const QStringList &row, qsizetype length)
{
    if (row.size() >= length)
        return row.first(length);
    QStringList padded = row;
    padded.resize(length);
    return padded;
}
