/*
 * Turns the bytes of a zone list into headers and trimmed rows, finds the header that suits a
 * target, checks numbers and writes zones back as semicolon-separated text. Reading goes from
 * bytes to text, to non-blank lines, to a delimiter taken from the first line, to cells; the first
 * cell of that line decides whether it is a header. The export is shaped for that same path: text
 * fields are quoted, inner quotes doubled and line breaks flattened. The only shared state is the
 * constant keyword lists.
 */
#include "services/systems/alarm_zone_import_service.h"

#include <QStringDecoder>

#include <limits>

// Keywords have to be in lower case: guess lowers the header but compares the keyword as it
// stands.
const QStringList AlarmZoneImportService::kNumberKeywords{QStringLiteral("zona"), QStringLiteral("zone"),
                                                          QStringLiteral("numero"), QStringLiteral("nr")};
const QStringList AlarmZoneImportService::kDescriptionKeywords{QStringLiteral("descrizione"),
                                                               QStringLiteral("description"), QStringLiteral("nome"),
                                                               QStringLiteral("name")};
const QStringList AlarmZoneImportService::kTypeKeywords{QStringLiteral("tipo"), QStringLiteral("type")};
// "aree" too, so the export's own header is found again.
const QStringList AlarmZoneImportService::kAreaKeywords{QStringLiteral("area"), QStringLiteral("aree"),
                                                        QStringLiteral("partizione"), QStringLiteral("partition")};
const QStringList AlarmZoneImportService::kNotesKeywords{QStringLiteral("note"), QStringLiteral("notes")};

namespace {

// An empty result sends parse to its Latin-1 reading.
std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // The mark is skipped above; a second one is kept as a character.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(view);
    // The decoder does its work when its result becomes a QString, so the error can only be asked
    // for after that.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Gives 0 to 15, or -1 for any other character. parseInteger compares the value with its base, so
// "a" is 10 and is refused in a decimal number.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

QString oneLine(const QString &field)
{
    QString text = field;
    // The pair goes first; otherwise "a\r\nb" would get two blanks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QString quoted(const QString &field)
{
    QString text = oneLine(field);
    // split reads a doubled quote inside quotes as one, so a field like 3" pipe is written as "3""
    // pipe" and comes back unchanged.
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

} // namespace

bool AlarmZoneImportService::isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    // U+FEFF is included, so a second byte-order mark kept by strictUtf8 disappears when it stands
    // at the edge of a cell.
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F
        || u == 0x3000 || u == 0xFEFF;
}

QString AlarmZoneImportService::trim(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isWhiteSpace(text.at(start)))
        ++start;
    while (end > start && isWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<qint64> AlarmZoneImportService::parseInteger(const QString &text)
{
    const QString trimmed = trim(text);
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() && (trimmed.at(at) == u'+' || trimmed.at(at) == u'-')) {
        negative = trimmed.at(at) == u'-';
        ++at;
    }
    int base = 10;
    // At least one character has to follow the prefix. A bare "0x" stays decimal and fails at the
    // "x", while "-0x1F" gives -31.
    if (trimmed.size() - at > 2 && trimmed.at(at) == u'0' && (trimmed.at(at + 1) == u'x' || trimmed.at(at + 1) == u'X')) {
        base = 16;
        at += 2;
    }
    // Empty text or a lone sign has no digits and is no number.
    if (at >= trimmed.size())
        return std::nullopt;
    // The magnitude may reach 2^63 for a negative value.
    const quint64 limit = negative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                   : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; at < trimmed.size(); ++at) {
        const int digit = hexValue(trimmed.at(at));
        if (digit < 0 || digit >= base)
            return std::nullopt;
        // Tested before multiplying, so the magnitude never overflows. With limit
        // 9223372036854775807 and magnitude 922337203685477580, a next digit 7 is accepted, since
        // (limit - 7) / 10 equals the magnitude; an 8 gives one less and is refused.
        if (magnitude > (limit - quint64(digit)) / quint64(base))
            return std::nullopt;
        magnitude = magnitude * quint64(base) + quint64(digit);
    }
    // A magnitude of 2^63 does not fit a qint64 and cannot be converted and then negated, so the
    // smallest value is returned directly.
    if (negative)
        return magnitude == quint64(std::numeric_limits<qint64>::max()) + 1 ? std::numeric_limits<qint64>::min()
                                                                            : -qint64(magnitude);
    return qint64(magnitude);
}

std::optional<int> AlarmZoneImportService::parseNumber(const QString &text)
{
    const std::optional<qint64> number = parseInteger(text);
    // The range is checked on the 64-bit value, so 2147483648 is refused rather than wrapped by
    // the cast; "0" and "-3" are refused too.
    if (!number || *number < 1 || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*number);
}

QChar AlarmZoneImportService::delimiter(const QString &line)
{
    const QChar candidates[] = {u';', u',', u'\t', u'|'};
    QChar chosen = candidates[0];
    qsizetype best = line.count(chosen);
    // Only a strictly higher count replaces the choice, which gives ties to the earlier candidate:
    // "a,b;c" gives ";". A line with none of the four also gives ";" and so becomes a single cell.
    for (QChar candidate : candidates) {
        const qsizetype count = line.count(candidate);
        if (count > best) {
            best = count;
            chosen = candidate;
        }
    }
    return chosen;
}

QStringList AlarmZoneImportService::split(const QString &line, QChar delimiter)
{
    QStringList cells;
    QString buffer;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'"') {
            if (!quoted) {
                quoted = true;
            } else if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                buffer.append(u'"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == delimiter && !quoted) {
            cells.append(trim(buffer));
            buffer.clear();
        } else {
            buffer.append(c);
        }
    }
    // The last cell has no delimiter after it. Adding it here means the result has at least one
    // cell, which parse relies on when it reads the first cell of the first row.
    cells.append(trim(buffer));
    return cells;
}

ParsedZoneFile AlarmZoneImportService::parse(const QByteArray &bytes)
{
    const std::optional<QString> utf8 = strictUtf8(bytes);
    // Latin-1 gives every byte a character, so this reading cannot fail.
    QString text = utf8 ? *utf8 : QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines;
    // Lines are cut before quotes are looked at, so a quoted field cannot span two lines.
    for (const QString &line : text.split(u'\n'))
        if (!trim(line).isEmpty())
            lines.append(line);
    ParsedZoneFile file;
    if (lines.isEmpty())
        return file;
    const QChar chosen = delimiter(lines.first());
    QList<QStringList> rows;
    rows.reserve(lines.size());
    for (const QString &line : std::as_const(lines))
        rows.append(split(line, chosen));
    // A first cell that reads as an integer marks the line as data, and it stays among the rows.
    // Anything else, even an empty cell, makes the line the header, and it is taken out of the
    // rows.
    if (!parseInteger(rows.first().first())) {
        file.headers = rows.takeFirst();
    } else {
        // The count comes from the first row alone; later rows keep their own number of cells, so
        // check a row's length before indexing it by header.
        for (qsizetype i = 1; i <= rows.first().size(); ++i)
            file.headers.append(QStringLiteral("Colonna ") + QString::number(i));
    }
    file.rows = std::move(rows);
    return file;
}

std::optional<QString> AlarmZoneImportService::guess(const QStringList &headers, const QStringList &keywords)
{
    // Header order outranks keyword order: for headers "Nome" and "Descrizione" the description
    // keywords give "Nome", though "descrizione" is listed first.
    for (const QString &header : headers) {
        const QString lower = header.toLower();
        for (const QString &keyword : keywords)
            if (lower.contains(keyword))
                return header;
    }
    return std::nullopt;
}

QStringList AlarmZoneImportService::areaNames(const AlarmZone &zone, const QList<AlarmArea> &areas)
{
    QStringList names;
    for (const QString &id : zone.areaIds())
        for (const AlarmArea &area : areas)
            if (area.id() == id) {
                names.append(area.name());
                break;
            }
    return names;
}

QByteArray AlarmZoneImportService::exportCsv(const QList<AlarmZone> &zones, const QList<AlarmArea> &areas)
{
    QString text = QStringLiteral("Zona;Descrizione;Tipo;Aree;Note\n");
    for (const AlarmZone &zone : zones) {
        // The number goes unquoted, and null type or notes become an empty quoted field, the same
        // as empty text. Area names share one field, joined by ", ".
        text += QString::number(zone.zoneNumber()) + u';' + quoted(zone.name()) + u';'
            + quoted(zone.zoneType().value_or(QString())) + u';' + quoted(areaNames(zone, areas).join(QStringLiteral(", ")))
            + u';' + quoted(zone.notes().value_or(QString())) + u'\n';
    }
    return text.toUtf8();
}

QString AlarmZoneImportService::exportFileName(const QString &deviceName)
{
    QString name = deviceName;
    // The loop changes the local copy, one UTF-16 unit at a time: "Centrale 1/A" gives
    // "Centrale_1_A_zone.csv", and an empty name gives just "_zone.csv".
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_'
            || u == u'-';
        if (!kept)
            c = u'_';
    }
    return name + QStringLiteral("_zone.csv");
}
