#include "services/documents/workbook_decoder.h"

#include "services/documents/compound_file.h"
#include "services/documents/workbook_number_format.h"
#include "utils/app_exception.h"

#include <QDir>
#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QtEndian>

#include <freexl.h>

#include <algorithm>
#include <cstring>

namespace {

const QString kMainNamespaceRelationship = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

using Token = QXmlStreamReader::TokenType;

Token next(QXmlStreamReader &reader)
{
    return BoundedArchive::readNextToken(reader);
}

// Every text of the element the reader is on, up to its end; phonetic runs are skipped.
QString stringItemText(QXmlStreamReader &reader)
{
    QString text;
    int depth = 1;
    int skipDepth = 0;
    while (depth > 0) {
        const Token token = next(reader);
        if (token == Token::EndDocument)
            throw FormatException(QStringLiteral("XML troncato."));
        if (token == Token::StartElement) {
            ++depth;
            if (reader.name() == u"rPh" && skipDepth == 0)
                skipDepth = depth;
        } else if (token == Token::EndElement) {
            if (depth == skipDepth)
                skipDepth = 0;
            --depth;
        } else if (token == Token::Characters && skipDepth == 0) {
            text += reader.text();
        }
    }
    return text;
}

// Relationship targets are relative to the workbook's folder unless they start at the root.
QString resolveTarget(const QString &target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(QStringLiteral("xl/") + target);
}

struct Styles
{
    QList<int> formatOfStyle;
    QHash<int, QString> customCodes;
};

Styles readStyles(const QByteArray &xml)
{
    Styles styles;
    QXmlStreamReader reader(xml);
    bool inCellXfs = false;
    while (next(reader) != Token::EndDocument) {
        if (reader.isStartElement()) {
            if (reader.name() == u"numFmt")
                styles.customCodes.insert(reader.attributes().value(QLatin1String("numFmtId")).toInt(),
                                          reader.attributes().value(QLatin1String("formatCode")).toString());
            else if (reader.name() == u"cellXfs")
                inCellXfs = true;
            else if (inCellXfs && reader.name() == u"xf")
                styles.formatOfStyle.append(reader.attributes().value(QLatin1String("numFmtId")).toInt());
        } else if (reader.isEndElement() && reader.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    return styles;
}

QStringList readSharedStrings(const QByteArray &xml)
{
    QStringList strings;
    QXmlStreamReader reader(xml);
    while (next(reader) != Token::EndDocument)
        if (reader.isStartElement() && reader.name() == u"si")
            strings.append(stringItemText(reader));
    return strings;
}

struct SheetContext
{
    const QStringList &sharedStrings;
    const Styles &styles;
    bool date1904;
    qint64 &cells; // held so far in the workbook, gaps included
};

void countCells(qint64 &cells, qint64 more)
{
    cells += more;
    if (cells > WorkbookDecoder::kMaxCells)
        throw FormatException(QStringLiteral("Il foglio è troppo grande per essere mostrato."));
}

QString cellText(const QString &type, const QString &value, const QString &formula, const QString &inlineText,
                 int style, const SheetContext &context)
{
    if (!formula.isEmpty())
        return formula;
    if (type == u"s") {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= context.sharedStrings.size())
            throw FormatException(QStringLiteral("Riferimento a un testo condiviso inesistente."));
        return context.sharedStrings.at(index);
    }
    if (type == u"inlineStr")
        return inlineText;
    if (type == u"b")
        return value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == u"e" || type == u"str" || type == u"d")
        return value;
    if (value.isEmpty())
        return {};
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value;
    const int formatId = style >= 0 && style < context.styles.formatOfStyle.size() ? context.styles.formatOfStyle.at(style) : 0;
    return WorkbookNumberFormat::format(number, formatId, context.styles.customCodes.value(formatId), context.date1904);
}

int rowOfReference(QStringView reference)
{
    qsizetype i = 0;
    while (i < reference.size() && reference.at(i).isLetter())
        ++i;
    bool ok = false;
    const int row = reference.mid(i).toInt(&ok);
    // Rows count from 1; below that (down to INT_MIN, where row - 1 would overflow) there is none.
    return ok && row >= 1 ? row - 1 : -1;
}

QList<QStringList> readSheet(const QByteArray &xml, const SheetContext &context)
{
    QList<QStringList> rows;
    QXmlStreamReader reader(xml);
    while (next(reader) != Token::EndDocument) {
        if (!reader.isStartElement() || reader.name() != u"row")
            continue;
        int rowIndex = rows.size();
        if (reader.attributes().hasAttribute(QStringLiteral("r"))) {
            bool ok = false;
            const int declared = reader.attributes().value(QLatin1String("r")).toInt(&ok);
            if (ok)
                rowIndex = declared >= 1 ? declared - 1 : -1; // from 1; -1 is out of place (and never overflows)
        }
        if (rowIndex < rows.size() || rowIndex > WorkbookDecoder::kMaxRow)
            throw FormatException(QStringLiteral("Riga %1 fuori posto o oltre il limite del foglio.").arg(rowIndex + 1));
        countCells(context.cells, rowIndex + 1 - rows.size());
        // At once: a far row must not cost an append per row skipped.
        rows.resize(rowIndex);
        QStringList cells;
        // Cells of the row, up to its end.
        while (!(next(reader) == Token::EndElement && reader.name() == u"row")) {
            if (reader.atEnd())
                throw FormatException(QStringLiteral("XML troncato."));
            if (!reader.isStartElement() || reader.name() != u"c")
                continue;
            const QXmlStreamAttributes attributes = reader.attributes();
            int column = int(cells.size());
            if (attributes.hasAttribute(QStringLiteral("r"))) {
                const int declared = WorkbookDecoder::columnOfReference(attributes.value(QLatin1String("r")));
                if (declared >= 0)
                    column = declared;
                const int cellRow = rowOfReference(attributes.value(QLatin1String("r")));
                if (cellRow >= 0 && cellRow != rowIndex)
                    throw FormatException(QStringLiteral("Cella %1 fuori dalla sua riga.").arg(attributes.value(QLatin1String("r"))));
            }
            if (column > WorkbookDecoder::kMaxColumn)
                throw FormatException(QStringLiteral("Il foglio usa colonne oltre XFD."));
            if (column < cells.size())
                throw FormatException(QStringLiteral("Celle fuori ordine nella riga %1.").arg(rowIndex + 1));
            const QString type = attributes.value(QLatin1String("t")).toString();
            const int style = attributes.hasAttribute(QStringLiteral("s")) ? attributes.value(QLatin1String("s")).toInt() : -1;
            QString value;
            QString formula;
            QString inlineText;
            while (!(next(reader) == Token::EndElement && reader.name() == u"c")) {
                if (reader.atEnd())
                    throw FormatException(QStringLiteral("XML troncato."));
                if (!reader.isStartElement())
                    continue;
                if (reader.name() == u"v")
                    value = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (reader.name() == u"f")
                    formula = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (reader.name() == u"is")
                    inlineText = stringItemText(reader);
            }
            // A far cell pads its row: counted first, so sparse references cannot exhaust memory.
            countCells(context.cells, column + 1 - cells.size());
            cells.resize(column);
            cells.append(cellText(type, value, formula, inlineText, style, context));
        }
        rows.append(cells);
    }
    return rows;
}

} // namespace

int WorkbookDecoder::columnOfReference(QStringView reference)
{
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < reference.size(); ++i) {
        const QChar c = reference.at(i).toUpper();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c.unicode() - u'A' + 1);
        if (column - 1 > kMaxColumn)
            throw FormatException(QStringLiteral("Il foglio usa colonne oltre XFD."));
    }
    return i == 0 ? -1 : int(column - 1);
}

Workbook WorkbookDecoder::decode(const QByteArray &bytes)
{
    return decode(bytes, BoundedArchive::Limits{});
}

Workbook WorkbookDecoder::decode(const QByteArray &bytes, BoundedArchive::Limits limits)
{
    if (bytes.startsWith("PK\x03\x04"))
        return decodeOpenXml(bytes, limits);
    if (bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")))
        return decodeBinary(bytes);
    throw FormatException(QStringLiteral("Il file non è un foglio di calcolo riconosciuto."));
}

Workbook WorkbookDecoder::decodeOpenXml(const QByteArray &bytes, BoundedArchive::Limits limits)
{
    BoundedArchive archive(bytes, limits);
    const QString workbookPath = QStringLiteral("xl/workbook.xml");
    if (!archive.contains(workbookPath))
        throw FormatException(QStringLiteral("Il file non contiene una cartella di lavoro."));

    struct SheetEntry
    {
        QString name;
        QString relationship;
    };
    QList<SheetEntry> entries;
    bool date1904 = false;
    {
        QXmlStreamReader reader(archive.read(workbookPath));
        while (next(reader) != Token::EndDocument) {
            if (!reader.isStartElement())
                continue;
            if (reader.name() == u"workbookPr") {
                const QStringView flag = reader.attributes().value(QLatin1String("date1904"));
                date1904 = flag == u"1" || flag == u"true";
            } else if (reader.name() == u"sheet") {
                const QXmlStreamAttributes attributes = reader.attributes();
                QString relationship = attributes.value(kMainNamespaceRelationship, QStringLiteral("id")).toString();
                if (relationship.isEmpty())
                    relationship = attributes.value(QLatin1String("r:id")).toString();
                entries.append({attributes.value(QLatin1String("name")).toString(), relationship});
            }
        }
    }

    QHash<QString, QString> targets;
    const QString relationsPath = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (archive.contains(relationsPath)) {
        QXmlStreamReader reader(archive.read(relationsPath));
        while (next(reader) != Token::EndDocument)
            if (reader.isStartElement() && reader.name() == u"Relationship")
                targets.insert(reader.attributes().value(QLatin1String("Id")).toString(),
                               resolveTarget(reader.attributes().value(QLatin1String("Target")).toString()));
    }

    Styles styles;
    if (archive.contains(QStringLiteral("xl/styles.xml")))
        styles = readStyles(archive.read(QStringLiteral("xl/styles.xml")));
    QStringList sharedStrings;
    if (archive.contains(QStringLiteral("xl/sharedStrings.xml")))
        sharedStrings = readSharedStrings(archive.read(QStringLiteral("xl/sharedStrings.xml")));

    qint64 cells = 0;
    const SheetContext context{sharedStrings, styles, date1904, cells};
    Workbook workbook;
    for (const SheetEntry &entry : entries) {
        const QString path = targets.value(entry.relationship);
        if (path.isEmpty() || !archive.contains(path))
            throw FormatException(QStringLiteral("Il foglio «%1» manca nel file.").arg(entry.name));
        const QByteArray xml = archive.read(path);
        workbook.sheets.append({entry.name, readSheet(xml, context)});
    }
    return workbook;
}

namespace {

[[noreturn]] void damagedBinary()
{
    throw FormatException(QStringLiteral("Il file .xls è danneggiato o non supportato."));
}

// Where a string the .xls reader copies out of a record ends: its character count at `countAt`,
// its flags at `flagsAt`, the optional fields the flags announce, then one byte a character or two.
qint64 unicodeStringEnd(const char *record, qint64 countAt, qint64 flagsAt)
{
    const quint16 characters = qFromLittleEndian<quint16>(record + countAt);
    const auto flags = static_cast<quint8>(record[flagsAt]);
    const qint64 header = 1 + ((flags & 0x08) ? 2 : 0) + ((flags & 0x04) ? 4 : 0);
    return flagsAt + header + qint64(characters) * ((flags & 0x01) ? 2 : 1);
}

// The shared strings as the .xls reader walks them through the SST record and its CONTINUE
// records. It copies each string by the length the string declares, trusting it to end within its
// record or, for the one string split at a record's end, within the next one; any other string
// would be copied from past the record's buffer, and is refused here first.
class SharedStringWalk
{
public:
    void read(const char *record, qint64 size)
    {
        qint64 at = 0;
        if (!m_started) {
            m_started = true;
            m_count = qFromLittleEndian<quint32>(record + 4);
            at = 8;
        } else if (m_split > 0) {
            // The rest of the split string, with flags of its own.
            const qint64 width = (record[0] & 0x01) ? 2 : 1;
            at = 1 + qint64(m_split - m_splitDone) * width;
            if (at > size)
                damagedBinary();
            at += m_after;
            m_after = at >= size ? quint32(at - size) : 0;
            m_carried = 0;
            m_split = 0;
            ++m_index;
        }
        for (; m_index < m_count; ++m_index) {
            if (at >= size)
                return;
            // Runs and phonetic data the last string left over belong to this record.
            at += m_carried;
            if (at + 3 > size)
                damagedBinary();
            const quint16 characters = qFromLittleEndian<quint16>(record + at);
            const auto flags = static_cast<quint8>(record[at + 2]);
            at += 3;
            quint32 runs = 0;
            quint32 extension = 0;
            if (flags & 0x08) {
                runs = qFromLittleEndian<quint16>(record + at);
                at += 2;
            }
            if (flags & 0x04) {
                extension = qFromLittleEndian<quint32>(record + at);
                at += 4;
            }
            if (at > size)
                damagedBinary();
            // The reader adds these in 32 bits.
            m_after = extension + runs * 4;
            m_carried = 0;
            const qint64 width = (flags & 0x01) ? 2 : 1;
            const qint64 available = size - at;
            if (qint64(characters) * width > available) {
                m_split = characters;
                m_splitDone = quint32(available / width);
                return;
            }
            // The reader gives up on an empty string.
            if (characters == 0)
                return;
            at += qint64(characters) * width + m_after;
            m_carried = at >= size ? quint32(at - size) : 0;
            m_after = 0;
        }
    }

private:
    bool m_started = false;
    quint32 m_count = 0;
    quint32 m_index = 0;
    // The characters of the string split at the last record's end, and how many came before it.
    quint32 m_split = 0;
    quint32 m_splitDone = 0;
    // Bytes after the current string's characters, and those of them the next record holds.
    quint32 m_after = 0;
    quint32 m_carried = 0;
};

// The .xls reader sizes a sheet's cells from its DIMENSION record and the shared strings from
// the SST record's count without checking either against anything (a product past 32 bits wraps
// to a small block it then writes past), and copies a string as long as the string declares. All
// of them are checked here first, in the stream that reader reads and record by record as it keeps
// them: one buffer that a short record only partly overwrites.
void checkBinaryRecords(const QByteArray &stream)
{
    constexpr quint16 kBof = 0x0809;
    constexpr quint16 kDimension = 0x0200;
    constexpr quint16 kSharedStrings = 0x00FC;
    constexpr quint16 kContinue = 0x003C;
    constexpr quint16 kFormat = 0x041E;
    constexpr quint16 kLabel = 0x0204;
    constexpr quint16 kExtendedFormat = 0x00E0;
    constexpr qint64 kMaxRecord = 8224;
    constexpr qint64 kReaderExtendedFormats = 8192;
    if (stream.size() < 6)
        return;
    // Only the first record, the workbook's BOF, tells 32-bit rows (BIFF8) from 16-bit ones.
    const bool biff8 = qFromLittleEndian<quint16>(stream.constData()) == kBof
                       && qFromLittleEndian<quint16>(stream.constData() + 4) == 0x0600;
    QByteArray record(kMaxRecord, '\0');
    SharedStringWalk sharedStrings;
    quint16 previousType = 0;
    qint64 extendedFormats = 0;
    for (qint64 at = 0; at + 4 <= stream.size();) {
        const quint16 type = qFromLittleEndian<quint16>(stream.constData() + at);
        const quint16 size = qFromLittleEndian<quint16>(stream.constData() + at + 2);
        // No record is longer than the format allows; the reader trusts the length and
        // reads past its own buffers on a longer one.
        if (size > kMaxRecord)
            damagedBinary();
        std::memcpy(record.data(), stream.constData() + at + 4, std::min<qint64>(size, stream.size() - at - 4));
        at += 4 + size;
        const char *data = record.constData();
        if (type == kDimension) {
            const qint64 rows = biff8 ? qFromLittleEndian<quint32>(data + 4) : qFromLittleEndian<quint16>(data + 2);
            const qint64 columns = qFromLittleEndian<quint16>(data + (biff8 ? 10 : 6));
            if (columns > WorkbookDecoder::kMaxColumn + 1)
                throw FormatException(QStringLiteral("Il foglio usa colonne oltre XFD."));
            if (rows > WorkbookDecoder::kMaxRow + 1 || rows * columns > WorkbookDecoder::kMaxCells)
                throw FormatException(QStringLiteral("Il foglio è troppo grande per essere mostrato."));
        } else if (type == kSharedStrings && qFromLittleEndian<quint32>(data + 4) > stream.size()) {
            // Every string takes three bytes at least.
            damagedBinary();
        } else if (type == kFormat && biff8 && unicodeStringEnd(data, 2, 4) > size) {
            damagedBinary();
        } else if (type == kLabel
                   && (biff8 ? unicodeStringEnd(data, 6, 8) : 8 + qint64(qFromLittleEndian<quint16>(data + 6)))
                          > size) {
            damagedBinary();
        } else if (type == kExtendedFormat && ++extendedFormats > kReaderExtendedFormats) {
            // The reader keeps the first 8192 and counts on; a cell's format index past them is
            // read from past its table.
            damagedBinary();
        }
        if (type == kSharedStrings || (type == kContinue && previousType == kSharedStrings))
            sharedStrings.read(data, size);
        if (type != kContinue)
            previousType = type;
    }
}

void checkBinaryDeclarations(const QByteArray &bytes)
{
    for (const QByteArray &stream : CompoundFile(bytes).workbookStreams())
        checkBinaryRecords(stream);
}

} // namespace

Workbook WorkbookDecoder::decodeBinary(const QByteArray &bytes)
{
    checkBinaryDeclarations(bytes);
    // The reader opens files only: the bytes go to a private temporary file, removed on return.
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/morvane-workbook-XXXXXX.xls"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        throw FormatException(QStringLiteral("Impossibile preparare il file per la lettura."));
    const void *handle = nullptr;
    if (freexl_open(QFile::encodeName(file.fileName()).constData(), &handle) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        damagedBinary();
    }
    const std::unique_ptr<const void, int (*)(const void *)> guard(handle, freexl_close);
    unsigned int sheetCount = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheetCount) != FREEXL_OK)
        damagedBinary();
    Workbook workbook;
    for (unsigned int index = 0; index < sheetCount && index <= 0xFFFF; ++index) {
        const auto sheetIndex = static_cast<unsigned short>(index);
        const char *name = nullptr;
        unsigned int rowCount = 0;
        unsigned short columnCount = 0;
        if (freexl_get_worksheet_name(handle, sheetIndex, &name) != FREEXL_OK
            || freexl_select_active_worksheet(handle, sheetIndex) != FREEXL_OK
            || freexl_worksheet_dimensions(handle, &rowCount, &columnCount) != FREEXL_OK)
            damagedBinary();
        if (columnCount > kMaxColumn + 1 || rowCount > unsigned(kMaxRow) + 1)
            throw FormatException(QStringLiteral("Il foglio usa colonne oltre XFD."));
        if (qint64(rowCount) * columnCount > kMaxCells)
            throw FormatException(QStringLiteral("Il foglio è troppo grande per essere mostrato."));
        WorkbookSheet sheet{QString::fromUtf8(name ? name : ""), {}};
        sheet.rows.reserve(int(rowCount));
        for (unsigned int row = 0; row < rowCount; ++row) {
            QStringList cells;
            for (unsigned short column = 0; column < columnCount; ++column) {
                FreeXL_CellValue cell{};
                if (freexl_get_cell_value(handle, row, column, &cell) != FREEXL_OK)
                    damagedBinary();
                switch (cell.type) {
                case FREEXL_CELL_INT: cells.append(QString::number(cell.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: cells.append(WorkbookNumberFormat::general(cell.value.double_value)); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: cells.append(QString::fromUtf8(cell.value.text_value)); break;
                default: cells.append(QString());
                }
            }
            while (!cells.isEmpty() && cells.last().isEmpty())
                cells.removeLast();
            sheet.rows.append(cells);
        }
        workbook.sheets.append(sheet);
    }
    return workbook;
}
