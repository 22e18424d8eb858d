/*
 * Turns an exported password file into a table of headers and equally long rows. parse() picks the
 * reader by the file name's extension: CSV gives rows directly, while JSON, KeePass XML and 1PUX
 * give records with free field names that records() lays out as columns; a workbook's first sheet
 * gives rows again. All of them end in table(), which applies the common size and shape rules.
 * Failures are thrown from any depth, and parse() decides which texts reach the user. Decoded text
 * and inflated parts sit in holders that zero their buffers.
 */
#include "services/safe/safe_import_parser.h"

#include "utils/app_exception.h"
#include "utils/bounded_archive.h"

#include "wiping_allocator.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

using morvane::safe::SecretJson;

// 5 × 1024 × 1024 bytes, the "5 MB" of the message in parse().
constexpr qsizetype kMaximumFileBytes = 5242880;
constexpr qint64 kMaximumPartBytes = 20971520;
constexpr int kMaximumArchiveEntries = 1000;
// 2000 entries and the header row. kMaximumItems is one less because a JSON list has no header.
constexpr int kMaximumRows = 2001;
constexpr int kMaximumColumns = 128;
constexpr std::size_t kMaximumItems = 2000;
// Real exports nest a few levels; a deeper document is refused before the recursive writer of
// a cell's JSON text could run out of stack on it.
constexpr int kMaximumJsonDepth = 64;

const char *const kInvalid = "Formato non valido. Controlla il file esportato.";
const char *const kArchiveTooLarge = "Archivio troppo grande. Esporta un gruppo più piccolo.";
const char *const kOtherFormat = "Esporta prima in CSV, JSON, XML, XLSX o 1PUX.";
const char *const kEncrypted = "Il file è cifrato. Esporta una copia non cifrata dal programma originale.";
const char *const kTooMany = "Massimo 2000 voci e 128 colonne per importazione.";
const char *const kTooFew = "Il file deve contenere intestazioni e almeno una voce.";
const char *const kUneven = "Le righe non hanno lo stesso numero di colonne.";
const char *const kFormulas = "Il foglio contiene formule: esporta i valori in CSV prima di importare.";
const char *const kNothing = "Nessuna password o nota importabile nel file.";
const char *const kNotImported = "Allegati e storico delle password non vengono importati.";

// Marked noreturn so that functions returning a value can end in it.
[[noreturn]] void fail(const char *text)
{
    throw FormatException(QString::fromUtf8(text));
}

// A failure the user only reads as kInvalid.
[[noreturn]] void invalid()
{
    fail(kInvalid);
}

// Tells the messages that may pass parse() unchanged from the rest. A new text given to fail() has
// to be listed here too, or the user sees kInvalid in its place.
bool isUserText(const QString &text)
{
    for (const char *known :
         {kArchiveTooLarge, kOtherFormat, kEncrypted, kTooMany, kTooFew, kUneven, kFormulas, kNothing})
        if (text == QString::fromUtf8(known))
            return true;
    return false;
}

// Decoded file text or an inflated part: zeroed when it goes, also on failure. Only a buffer
// that nothing else shares is zeroed, since writing into a shared one would detach a copy.
class WipedText final
{
public:
    explicit WipedText(QString text)
        : text(std::move(text))
    {}
    ~WipedText()
    {
        // Up to the capacity: removing the leading mark moved the text and left its last unit there.
        if (!text.isEmpty() && text.isDetached())
            morvane::safe::secureZero(text.data(), std::size_t(text.capacity()) * sizeof(QChar));
    }
    // A copy would share the buffer, and the holder destroyed first would then skip the zeroing.
    WipedText(const WipedText &) = delete;
    WipedText &operator=(const WipedText &) = delete;

    QString text;
};

// The same for inflated bytes.
class WipedBytes final
{
public:
    WipedBytes() = default;
    ~WipedBytes()
    {
        if (!bytes.isEmpty() && bytes.isDetached())
            morvane::safe::secureZero(bytes.data(), std::size_t(bytes.size()));
    }
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;

    QByteArray bytes;
};

// The fields of one record in order of their first setting; setting a field again replaces
// its value in place.
class RecordBuilder
{
public:
    void set(const QString &name, QString value)
    {
        const auto at = m_index.constFind(name);
        if (at != m_index.constEnd()) {
            m_fields[*at].second = std::move(value);
            return;
        }
        m_index.insert(name, m_fields.size());
        m_fields.append({name, std::move(value)});
    }
    bool has(const QString &name) const { return m_index.contains(name); }
    // Moves the fields out but keeps the index, which then points into an empty list; a builder is
    // done after this call.
    QList<std::pair<QString, QString>> take() { return std::move(m_fields); }

private:
    QList<std::pair<QString, QString>> m_fields;
    QHash<QString, qsizetype> m_index;
};

// The concatenated text of everything inside the current element, which the reader leaves.
QString innerText(QXmlStreamReader &reader)
{
    // Leaves the reader on the element's own end tag, so callers that track depth must not count
    // this element.
    QString text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
    if (reader.hasError())
        invalid();
    return text;
}

// Reads to the end of the current element.
void skipElement(QXmlStreamReader &reader)
{
    // Starts at 1 for the element whose start tag was just read, and stops once that element's end
    // tag brings it to zero.
    for (int depth = 1; depth > 0;) {
        const auto token = BoundedArchive::readNextToken(reader);
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
}

// Static, so the reference that member() returns for an absent name stays valid after the call.
const SecretJson &nullJson()
{
    static const SecretJson value;
    return value;
}

// A member of an object, null when absent; anything but an object fails.
const SecretJson &member(const SecretJson &object, const char *name)
{
    if (!object.is_object())
        invalid();
    // The result points into `object`, so it can be used only while the parsed document lives.
    const auto found = object.find(name);
    return found == object.end() ? nullJson() : *found;
}

// The elements of a list, none for null; anything else fails.
const SecretJson &listOf(const SecretJson &value)
{
    static const SecretJson empty = SecretJson::array();
    if (value.is_null())
        return empty;
    if (!value.is_array())
        invalid();
    return value;
}

// Parses without the library's own syntax exceptions: a malformed text comes back as a discarded
// value and is refused below. The UTF-8 copy made for the parser holds the secrets too, so it is
// zeroed both on success and when the depth check throws.
SecretJson parseJson(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    const auto depthCheck = [](int depth, nlohmann::detail::parse_event_t, SecretJson &) {
        if (depth > kMaximumJsonDepth)
            invalid();
        // True keeps the value just parsed; the callback is there for the depth alone and filters
        // nothing.
        return true;
    };
    SecretJson value;
    try {
        value = SecretJson::parse(utf8.cbegin(), utf8.cend(), depthCheck, false);
    } catch (...) {
        morvane::safe::secureZero(utf8.data(), std::size_t(utf8.size()));
        throw;
    }
    morvane::safe::secureZero(utf8.data(), std::size_t(utf8.size()));
    if (value.is_discarded())
        invalid();
    return value;
}

// The value must be a string. Callers test that first, either with is_string() or by comparing it
// with a literal.
QString fromJsonText(const SecretJson &value)
{
    const auto &text = value.get_ref<const SecretJson::string_t &>();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Compared as a double, so 1 and 1.0 in the file count as the same number.
bool isNumber(const SecretJson &value, double expected)
{
    return value.is_number() && value.get<double>() == expected;
}

} // namespace

// Works in two layers: the readers throw whatever they meet, and the handlers at the end let the
// known user texts through and reduce everything else to kInvalid. The view in `bytes` has to stay
// valid for the whole call, since an archive is read straight from it.
SafeImportTable SafeImportParser::parse(const QString &name, QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.size() > kMaximumFileBytes)
        throw FormatException(QStringLiteral("File vuoto o troppo grande: massimo 5 MB."));
    try {
        const QString lower = name.toLower();
        const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
        // "Export.CSV" gives "csv". A name without a dot gives an empty extension, which matches
        // no reader.
        const QString extension = dot < 0 ? QString() : lower.mid(dot + 1);
        if (extension == QLatin1String("xlsx") || extension == QLatin1String("1pux")) {
            BoundedArchive::Limits limits;
            limits.maxEntries = kMaximumArchiveEntries;
            limits.maxEntryBytes = kMaximumPartBytes;
            limits.maxTotalBytes = kMaximumPartBytes;
            std::optional<BoundedArchive> archive;
            try {
                // Read in place: the caller's buffer is the only copy of the file.
                archive.emplace(QByteArray::fromRawData(bytes.data(), bytes.size()), limits);
            } catch (const ArchiveLimitException &) {
                // Thrown from inside the inner handler, this still passes through the outer one,
                // where its text is recognised and kept.
                fail(kArchiveTooLarge);
            }
            return extension == QLatin1String("xlsx") ? xlsx(*archive) : onePassword(*archive);
        }
        const WipedText text(decode(bytes));
        if (extension == QLatin1String("json"))
            return json(text.text);
        if (extension == QLatin1String("xml"))
            return keepass(text.text);
        if (extension == QLatin1String("csv") || extension == QLatin1String("tsv")
            || extension == QLatin1String("txt")) {
            // A .tsv file is taken at its word; for .csv and .txt the separator is worked out from
            // the first line.
            const QChar separator = extension == QLatin1String("tsv") ? QLatin1Char('\t') : delimiter(text.text);
            return table(csv(text.text, separator), QStringLiteral("CSV / TSV"), {});
        }
        fail(kOtherFormat);
    } catch (const FormatException &error) {
        // An unlisted message falls out of the handler and reaches invalid() below, as does any
        // other exception.
        if (isUserText(error.message()))
            throw FormatException(error.message());
    } catch (...) {
    }
    invalid();
}

QString SafeImportParser::decode(QByteArrayView bytes)
{
    // Read as unsigned: a plain char may be negative, and a comparison with 0xFF would then fail.
    const auto byte = [&bytes](qsizetype at) { return quint8(bytes.at(at)); };
    if (bytes.size() >= 2 && ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        // UTF-16 units take two bytes each, so an odd length means a cut file.
        if (bytes.size() % 2 != 0)
            invalid();
        // FF FE at the start means little endian, FE FF big endian. The mark itself is cut off
        // before decoding, and the flag keeps the decoder from swallowing a second one, which
        // would be text.
        QStringDecoder decoder(byte(0) == 0xFF ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(bytes.sliced(2));
        if (decoder.hasError())
            invalid();
        return text;
    }
    // The mark is kept by the decoder and dropped here, so exactly one goes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Malformed bytes refuse the file, so no password is imported with replacement characters in
    // it.
    if (decoder.hasError())
        invalid();
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Counts the candidates in the first line outside quotes. For a;b;"c,d" that is two semicolons and
// no comma, so the semicolon wins. On a tie, or with no separator at all, the earlier candidate
// stays, which makes the comma the default.
QChar SafeImportParser::delimiter(const QString &text)
{
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    int counts[] = {0, 0, 0};
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a quoted cell flips this twice and leaves it as it was.
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            break;
        for (int i = 0; i < 3; ++i)
            if (c == candidates[i])
                ++counts[i];
    }
    int best = 0;
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

// Walks the text once with two flags: `inQuotes` while inside a quoted cell, and `quotedCell` from
// its closing quote to the next separator. The line a,"x ""y""", gives three cells: a, then x "y",
// then an empty one. Separators and line breaks inside quotes are part of the cell.
QList<QStringList> SafeImportParser::csv(const QString &text, QChar delimiter)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quotedCell = false;
    bool inQuotes = false;
    const auto endCell = [&] {
        row.append(cell);
        cell.clear();
        quotedCell = false;
        // Checked as cells arrive, so a very long line is stopped at the 129th cell.
        if (row.size() > kMaximumColumns)
            fail(kTooMany);
    };
    const auto endRow = [&] {
        endCell();
        // A row of empty cells, such as an empty line or ",,", is left out. Otherwise a blank last
        // line would have a different cell count and fail the table.
        const bool blank = std::all_of(row.cbegin(), row.cend(), [](const QString &value) { return value.isEmpty(); });
        if (!blank) {
            rows.append(std::move(row));
            if (rows.size() > kMaximumRows)
                fail(kTooMany);
        }
        // The row may have been moved away, so it gets a fresh value before the next cell is
        // added.
        row = QStringList();
    };
    const qsizetype size = text.size();
    for (qsizetype at = 0; at < size; ++at) {
        const QChar c = text.at(at);
        if (inQuotes) {
            if (c != QLatin1Char('"')) {
                cell.append(c);
            } else if (at + 1 < size && text.at(at + 1) == QLatin1Char('"')) {
                // Two quotes stand for one: the first is kept and the second is stepped over.
                cell.append(c);
                ++at;
            } else {
                inQuotes = false;
                quotedCell = true;
            }
        } else if (c == delimiter) {
            endCell();
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR LF is one line end; a CR or an LF alone counts as well.
            if (c == QLatin1Char('\r') && at + 1 < size && text.at(at + 1) == QLatin1Char('\n'))
                ++at;
            endRow();
        } else if (c == QLatin1Char('"') && cell.isEmpty() && !quotedCell) {
            // A quote opens a quoted cell only as the cell's first character. The flag keeps an
            // empty quoted cell from being opened a second time.
            inQuotes = true;
        } else if (c == QLatin1Char('"') || quotedCell) {
            // Refuses ab"c, with a quote in the middle of a plain cell, and "a"b, with text after
            // the closing quote.
            invalid();
        } else {
            cell.append(c);
        }
    }
    if (inQuotes)
        invalid();
    // Ends a last line that has no line break. After a final line break all three conditions are
    // false and no extra row is made.
    if (!cell.isEmpty() || !row.isEmpty() || quotedCell)
        endRow();
    return rows;
}

// The common last step of every format. The first row must be the header, and each later row must
// have exactly as many cells as it does. The size test comes first because the following lines
// read that first row.
SafeImportTable SafeImportParser::table(QList<QStringList> rows, const QString &format, const QStringList &warnings)
{
    if (rows.size() < 2)
        fail(kTooFew);
    if (rows.size() > kMaximumRows || rows.first().size() > kMaximumColumns)
        fail(kTooMany);
    const qsizetype columns = rows.first().size();
    for (const QStringList &row : std::as_const(rows))
        if (row.size() != columns)
            fail(kUneven);
    QStringList headers = rows.takeFirst();
    for (qsizetype column = 0; column < headers.size(); ++column) {
        headers[column] = headers[column].trimmed();
        // An unnamed third column becomes "Colonna 3", so each column can be told apart when the
        // user maps it.
        if (headers[column].isEmpty())
            headers[column] = QStringLiteral("Colonna ") + QString::number(column + 1);
    }
    return SafeImportTable(std::move(headers), std::move(rows), format, warnings);
}

// Lays records with different fields out as one grid. The four standard columns come first, then
// the other names in the order they first appear: a record with "URL" and a later one with "PIN"
// give title, username, password, notes, URL, PIN. A field that a record lacks is left empty in
// its row.
SafeImportTable SafeImportParser::records(const QList<Record> &records, const QString &format,
                                          const QStringList &warnings)
{
    if (records.isEmpty())
        fail(kNothing);
    QStringList columns = {QStringLiteral("title"), QStringLiteral("username"), QStringLiteral("password"),
                           QStringLiteral("notes")};
    QHash<QString, qsizetype> index;
    for (qsizetype column = 0; column < columns.size(); ++column)
        index.insert(columns[column], column);
    for (const Record &record : records) {
        for (const auto &field : record) {
            if (index.contains(field.first))
                continue;
            index.insert(field.first, columns.size());
            columns.append(field.first);
            // The table would refuse it anyway; stopping here bounds the work on a hostile file.
            if (columns.size() > kMaximumColumns)
                fail(kTooMany);
        }
    }
    QList<QStringList> rows;
    rows.reserve(records.size() + 1);
    // table() takes the first row off as the header, so the names go in as a row like the others.
    rows.append(columns);
    for (const Record &record : records) {
        QStringList row(columns.size());
        for (const auto &field : record)
            row[index.value(field.first)] = field.second;
        rows.append(std::move(row));
    }
    return table(std::move(rows), format, warnings);
}

// Makes a cell out of any JSON value: null is empty, a string is its plain text, and anything else
// keeps its JSON form, so true becomes "true" and a list stays readable as a list.
QString SafeImportParser::str(const SecretJson &value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return fromJsonText(value);
    const auto text = morvane::safe::compactJson(value);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Accepts a bare list of items, or an object that holds them under "items" or else "entries". Each
// item becomes one record, with its nested "login" object flattened into the same record.
SafeImportTable SafeImportParser::json(const QString &text)
{
    const SecretJson document = parseJson(text);
    if (document.is_object()) {
        const SecretJson &encrypted = member(document, "encrypted");
        // For "passwordProtected" its presence is enough, whatever its value; "encrypted" has to
        // be true.
        if ((encrypted.is_boolean() && encrypted.get<bool>()) || document.contains("passwordProtected"))
            fail(kEncrypted);
    }
    const SecretJson *items = &document;
    // The subscript on a const object needs an existing key, hence the contains() before it. When
    // both names are absent the result is null, which the array test below refuses.
    if (document.is_object())
        items = document.contains("items") ? &document["items"] : &member(document, "entries");
    if (!items->is_array() || items->size() > kMaximumItems)
        invalid();
    // Fields that do not become columns. "login" is among them because its members are read one by
    // one further down.
    static const QStringList skipped = {QStringLiteral("id"),
                                        QStringLiteral("type"),
                                        QStringLiteral("login"),
                                        QStringLiteral("folderId"),
                                        QStringLiteral("organizationId"),
                                        QStringLiteral("collectionIds"),
                                        QStringLiteral("revisionDate"),
                                        QStringLiteral("creationDate"),
                                        QStringLiteral("deletedDate"),
                                        QStringLiteral("passwordHistory"),
                                        QStringLiteral("attachments")};
    QList<Record> found;
    int excluded = 0;
    for (const SecretJson &item : *items) {
        if (!item.is_object())
            invalid();
        const SecretJson &type = member(item, "type");
        // A missing or textual type is accepted, so plain lists from other programs pass; just a
        // number other than 1 and 2 excludes the item.
        if (!member(item, "deletedDate").is_null() || (type.is_number() && !isNumber(type, 1) && !isNumber(type, 2))) {
            ++excluded;
            continue;
        }
        RecordBuilder record;
        for (auto field = item.begin(); field != item.end(); ++field) {
            QString key = QString::fromUtf8(field.key().data(), qsizetype(field.key().size()));
            if (skipped.contains(key))
                continue;
            // Brings common names onto the standard columns: {"name": "Bank", "user": "anna"}
            // fills title and username.
            if (key == QLatin1String("name"))
                key = QStringLiteral("title");
            else if (key == QLatin1String("user"))
                key = QStringLiteral("username");
            else if (key == QLatin1String("note"))
                key = QStringLiteral("notes");
            record.set(key, str(field.value()));
        }
        const SecretJson &login = member(item, "login");
        if (login.is_object()) {
            // Set after the item's own fields, so the login's values win. An absent one overwrites
            // with an empty text.
            record.set(QStringLiteral("username"), str(member(login, "username")));
            record.set(QStringLiteral("password"), str(member(login, "password")));
            for (auto field = login.begin(); field != login.end(); ++field) {
                const QString key = QString::fromUtf8(field.key().data(), qsizetype(field.key().size()));
                // The other login members get columns of their own, a list among them as JSON
                // text; nulls make no column.
                if (key != QLatin1String("username") && key != QLatin1String("password") && !field.value().is_null())
                    record.set(key, str(field.value()));
            }
        }
        found.append(record.take());
    }
    QStringList warnings = {QString::fromUtf8(kNotImported)};
    if (excluded > 0)
        warnings.append(QString::number(excluded)
                        + QStringLiteral(" elementi eliminati o di tipo diverso da password e note esclusi."));
    return records(found, QStringLiteral("JSON / Bitwarden"), warnings);
}

void SafeImportParser::xml(const QString &text)
{
    // Refused before any parsing, so no document type or entity is ever read.
    if (text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
        invalid();
}

// Reads two layouts in one pass: "Entry" elements whose "String" children hold a key and a value,
// and "pwentry" elements whose children are named after the fields. `open` holds the path of
// elements being read, and `entries` the imported ones among them. Field elements are consumed
// whole and are not put on the path.
SafeImportTable SafeImportParser::keepass(const QString &text)
{
    xml(text);
    QXmlStreamReader reader(text);
    // Open elements, and how many of them are a history (whose entries are old versions).
    QStringList open;
    int histories = 0;
    // Depth and record of the open entries that are imported.
    struct OpenEntry
    {
        // The length of `open` with the entry itself on it. For KeePassFile/Root/Group/Entry it is
        // 4, and an element that starts while the path still has length 4 is a direct child.
        qsizetype depth;
        bool current;
        // A position rather than a pointer, as `found` may move its elements when it grows.
        qsizetype record;
        // The names already read in a "pwentry". The builder's has() could not tell, because those
        // names are set to empty in advance.
        QSet<QString> seen;
    };
    QList<OpenEntry> entries;
    QList<RecordBuilder> found;
    static const QHash<QString, QString> knownKeys = {{QStringLiteral("Title"), QStringLiteral("title")},
                                                      {QStringLiteral("UserName"), QStringLiteral("username")},
                                                      {QStringLiteral("Password"), QStringLiteral("password")},
                                                      {QStringLiteral("Notes"), QStringLiteral("notes")}};
    static const QStringList olderFields = {QStringLiteral("title"), QStringLiteral("username"),
                                            QStringLiteral("password"), QStringLiteral("notes"), QStringLiteral("url")};
    while (!reader.atEnd()) {
        const auto token = BoundedArchive::readNextToken(reader);
        if (token == QXmlStreamReader::EndElement) {
            if (open.takeLast() == QLatin1String("History"))
                --histories;
            // The closed element is already off the path, hence the + 1: for an entry at depth 4
            // the path is now 3 long.
            if (!entries.isEmpty() && entries.last().depth == open.size() + 1)
                entries.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = reader.name().toString();
        // Checked on the root element alone, so another kind of XML is refused at its first tag.
        if (open.isEmpty() && name != QLatin1String("KeePassFile") && name != QLatin1String("pwlist"))
            invalid();
        const bool childOfEntry = !entries.isEmpty() && entries.last().depth == open.size();
        if (childOfEntry && entries.last().current && name == QLatin1String("String")) {
            QString key;
            QString value;
            bool haveKey = false;
            bool haveValue = false;
            // Depth stays at 1 throughout, because each child is read to its end tag inside the
            // loop; the next end tag is therefore that of "String".
            for (int depth = 1; depth > 0;) {
                const auto inner = BoundedArchive::readNextToken(reader);
                if (inner == QXmlStreamReader::EndElement) {
                    --depth;
                } else if (inner == QXmlStreamReader::StartElement) {
                    const auto part = reader.name();
                    if (depth == 1 && part == QLatin1String("Key") && !haveKey) {
                        key = innerText(reader);
                        haveKey = true;
                    } else if (depth == 1 && part == QLatin1String("Value") && !haveValue) {
                        // One protected value refuses the whole file, since its text would be
                        // imported as if it were the password.
                        if (reader.attributes()
                                .value(QLatin1String("Protected"))
                                .compare(QLatin1String("true"), Qt::CaseInsensitive)
                            == 0)
                            fail(kEncrypted);
                        value = innerText(reader);
                        haveValue = true;
                    } else {
                        skipElement(reader);
                    }
                }
            }
            // The four known keys move to the standard columns and a custom key keeps its name. A
            // repeated key replaces the earlier value.
            found[entries.last().record].set(knownKeys.value(key, key), std::move(value));
            continue;
        }
        if (childOfEntry && !entries.last().current && olderFields.contains(name)) {
            // The first element of each name counts; the record holds all five from the start.
            QString value = innerText(reader);
            if (!entries.last().seen.contains(name)) {
                entries.last().seen.insert(name);
                found[entries.last().record].set(name, std::move(value));
            }
            continue;
        }
        open.append(name);
        if (name == QLatin1String("History"))
            ++histories;
        const bool current = name == QLatin1String("Entry");
        // Entries inside a history get no record. Their fields are passed over as well, because
        // the path is then longer than the depth of the last imported entry.
        if (histories == 0 && (current || name == QLatin1String("pwentry"))) {
            entries.append({open.size(), current, found.size(), {}});
            found.append(RecordBuilder());
            if (!current)
                for (const QString &field : olderFields)
                    found.last().set(field, QString());
        }
    }
    QList<Record> taken;
    taken.reserve(found.size());
    for (RecordBuilder &record : found)
        taken.append(record.take());
    return records(taken, QStringLiteral("KeePass XML"), {QString::fromUtf8(kNotImported)});
}

QString SafeImportParser::archiveText(BoundedArchive &archive, const QString &name)
{
    const qint64 declared = archive.declaredSize(name);
    // The declared size is tested before anything is inflated; a name ending in a slash is a
    // folder and has no text.
    if (declared < 0 || declared > kMaximumPartBytes || name.endsWith(QLatin1Char('/')))
        invalid();
    // Zeroed on return and also when the decoding throws.
    WipedBytes inflated;
    archive.readDeclared(name, inflated.bytes);
    return decode(inflated.bytes);
}

// Follows the workbook's own links: the first sheet's id from xl/workbook.xml, that id's target
// from the relationships part, then the shared strings, and last the sheet itself. Each part is
// decoded in its own block, so its text is zeroed before the next one is opened.
SafeImportTable SafeImportParser::xlsx(BoundedArchive &archive)
{
    static const QString relationships =
        QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
    QString sheetId;
    int sheets = 0;
    {
        const WipedText workbook(archiveText(archive, QStringLiteral("xl/workbook.xml")));
        xml(workbook.text);
        QXmlStreamReader reader(workbook.text);
        // The counter comes last in the condition, so it rises for sheets alone. The first one
        // gives the id, and the total decides about the warning at the end.
        while (!reader.atEnd())
            if (BoundedArchive::readNextToken(reader) == QXmlStreamReader::StartElement
                && reader.name() == QLatin1String("sheet") && sheets++ == 0)
                sheetId = reader.attributes().value(relationships, QLatin1String("id")).toString();
    }
    if (sheets == 0)
        invalid();
    std::optional<QString> target;
    {
        const WipedText links(archiveText(archive, QStringLiteral("xl/_rels/workbook.xml.rels")));
        xml(links.text);
        QXmlStreamReader reader(links.text);
        while (!reader.atEnd() && !target)
            if (BoundedArchive::readNextToken(reader) == QXmlStreamReader::StartElement
                && reader.name() == QLatin1String("Relationship")
                && reader.attributes().value(QLatin1String("Id")) == sheetId)
                target = reader.attributes().value(QLatin1String("Target")).toString();
    }
    // The target must stay inside the archive: parent steps, URLs, drive letters and backslashes
    // are refused. An empty target passes here but becomes "xl/", which archiveText() refuses as a
    // folder.
    if (!target || target->contains(QLatin1String("..")) || target->contains(QLatin1Char(':'))
        || target->contains(QLatin1Char('\\')))
        invalid();
    // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both lead to the same part.
    const QString sheetName = target->startsWith(QLatin1Char('/')) ? target->mid(1) : QStringLiteral("xl/") + *target;

    QStringList shared;
    // This part is optional, as a sheet may hold just numbers and inline texts.
    if (archive.contains(QStringLiteral("xl/sharedStrings.xml"))) {
        const WipedText strings(archiveText(archive, QStringLiteral("xl/sharedStrings.xml")));
        xml(strings.text);
        QXmlStreamReader reader(strings.text);
        // Set while inside an "si". Its text runs are joined, "Ba" and "nk" giving "Bank", and an
        // empty one is still added, because cells refer to these strings by position.
        std::optional<QString> item;
        while (!reader.atEnd()) {
            const auto token = BoundedArchive::readNextToken(reader);
            if (token == QXmlStreamReader::StartElement && reader.name() == QLatin1String("si"))
                item = QString();
            else if (token == QXmlStreamReader::StartElement && item && reader.name() == QLatin1String("t"))
                item->append(innerText(reader));
            else if (token == QXmlStreamReader::EndElement && item && reader.name() == QLatin1String("si"))
                shared.append(*std::exchange(item, std::nullopt));
        }
    }

    QList<QStringList> rows;
    {
        const WipedText sheet(archiveText(archive, sheetName));
        xml(sheet.text);
        QXmlStreamReader reader(sheet.text);
        qsizetype depth = 0;
        // The depth just outside the open row, or -1 between rows. With the row inside worksheet
        // and sheetData it is 2; its cells start at depth 3, and its end tag brings the depth back
        // to 2.
        qsizetype rowDepth = -1;
        QStringList row;
        while (!reader.atEnd()) {
            const auto token = BoundedArchive::readNextToken(reader);
            if (token == QXmlStreamReader::EndElement) {
                if (--depth == rowDepth) {
                    rowDepth = -1;
                    const bool blank =
                        std::all_of(row.cbegin(), row.cend(), [](const QString &value) { return value.isEmpty(); });
                    if (!blank) {
                        rows.append(std::move(row));
                        // The table refuses more rows anyway; stopping here bounds the memory.
                        if (rows.size() > kMaximumRows)
                            fail(kTooMany);
                    }
                    row = QStringList();
                }
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QLatin1String("row")) {
                rowDepth = depth;
                row = QStringList();
            } else if (rowDepth >= 0 && depth == rowDepth + 1 && reader.name() == QLatin1String("c")) {
                const QString reference = reader.attributes().value(QLatin1String("r")).toString();
                const QString type = reader.attributes().value(QLatin1String("t")).toString();
                QString value;
                QString inline_;
                bool haveValue = false;
                for (int inner = 1; inner > 0;) {
                    const auto part = BoundedArchive::readNextToken(reader);
                    if (part == QXmlStreamReader::EndElement) {
                        --inner;
                    } else if (part == QXmlStreamReader::StartElement) {
                        // A formula refuses the file even when a computed value is stored beside
                        // it.
                        if (inner == 1 && reader.name() == QLatin1String("f"))
                            fail(kFormulas);
                        if (inner == 1 && reader.name() == QLatin1String("v") && !haveValue) {
                            value = innerText(reader);
                            haveValue = true;
                        } else if (reader.name() == QLatin1String("t")) {
                            inline_.append(innerText(reader));
                        } else {
                            // Steps into wrappers such as "is", so that texts nested in them are
                            // found.
                            ++inner;
                        }
                    }
                }
                qsizetype column = 0;
                for (const QChar c : reference) {
                    if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
                        break;
                    // Reads the letters as a number in base 26 whose digits run from 1 to 26:
                    // "AB12" gives 1 × 26 + 2 = 28. The last accepted column is DX, 4 × 26 + 24 =
                    // 128. Testing at each letter also stops a long run of letters before it can
                    // overflow.
                    column = column * 26 + (c.unicode() - 'A' + 1);
                    if (column > kMaximumColumns)
                        fail(kTooMany);
                }
                // A missing reference, or one that does not start with a capital letter, gives no
                // column.
                if (column == 0)
                    invalid();
                if (type == QLatin1String("s")) {
                    bool number = false;
                    const qsizetype index = value.trimmed().toLongLong(&number);
                    // A shared cell holds an index instead of text. An empty, non-numeric or
                    // out-of-range one is refused before the list is read.
                    if (!number || index < 0 || index >= shared.size())
                        invalid();
                    value = shared.at(index);
                } else if (type == QLatin1String("inlineStr")) {
                    value = inline_;
                }
                // Empty cells may be absent from the file: with just A1 and D1 the row grows to
                // four, and B and C stay empty.
                if (row.size() < column)
                    row.resize(column);
                row[column - 1] = value;
                continue; // the cell's end element is read
            }
            ++depth;
        }
    }
    // Rows whose last cells are empty end early, so they are padded to the header's width. A row
    // longer than the header is left as it is, and table() refuses it.
    for (qsizetype at = 1; at < rows.size(); ++at)
        if (rows[at].size() < rows.first().size())
            rows[at].resize(rows.first().size());
    QStringList warnings;
    if (sheets > 1)
        warnings.append(QStringLiteral("Importato solo il primo foglio. Esporta gli altri fogli separatamente."));
    return table(std::move(rows), QStringLiteral("Excel XLSX"), warnings);
}

// Walks accounts, vaults and items. An absent list counts as empty, while a value of the wrong
// type fails the whole file. table() later applies the limit on entries, as none is counted here.
SafeImportTable SafeImportParser::onePassword(BoundedArchive &archive)
{
    SecretJson document;
    {
        const WipedText text(archiveText(archive, QStringLiteral("export.data")));
        document = parseJson(text.text);
    }
    if (!document.is_object())
        invalid();
    QList<Record> found;
    int skipped = 0;
    for (const SecretJson &account : listOf(member(document, "accounts"))) {
        for (const SecretJson &vault : listOf(member(account, "vaults"))) {
            for (const SecretJson &item : listOf(member(vault, "items"))) {
                const SecretJson &state = member(item, "state");
                const SecretJson &category = member(item, "categoryUuid");
                const bool login =
                    category.is_string() && (category == "001" || category == "003" || category == "005");
                // Archived items and those outside the three categories are counted for the
                // warning and leave no record.
                if ((state.is_string() && state == "archived") || !login) {
                    ++skipped;
                    continue;
                }
                // Both objects are needed: when either is absent, the member() calls below get
                // null and refuse the file.
                const SecretJson &overview = member(item, "overview");
                const SecretJson &details = member(item, "details");
                RecordBuilder record;
                record.set(QStringLiteral("title"), str(member(overview, "title")));
                record.set(QStringLiteral("notes"), str(member(details, "notesPlain")));
                for (const SecretJson &field : listOf(member(details, "loginFields"))) {
                    const SecretJson &designation = member(field, "designation");
                    // The comparison also proves that the designation is a string, which
                    // fromJsonText() requires.
                    if (designation == "username" || designation == "password")
                        record.set(fromJsonText(designation), str(member(field, "value")));
                }
                for (const SecretJson &section : listOf(member(details, "sections"))) {
                    for (const SecretJson &field : listOf(member(section, "fields"))) {
                        const SecretJson *value = &member(field, "value");
                        // Section values may be wrapped in an object naming their type: {"string":
                        // "1234"} gives 1234. An object with more members stays whole and becomes
                        // JSON text.
                        if (value->is_object() && value->size() == 1)
                            value = &value->begin().value();
                        const SecretJson &id = member(field, "id");
                        // A section's username or password fills the standard column only if the
                        // record has none yet. Otherwise it goes under a name like "Section /
                        // Field", so the login's own value is not replaced.
                        if ((id == "password" || id == "username") && !record.has(fromJsonText(id)))
                            record.set(fromJsonText(id), str(*value));
                        else
                            record.set(str(member(section, "title")) + QStringLiteral(" / ")
                                           + str(member(field, "title")),
                                       str(*value));
                    }
                }
                // The full list is preferred and goes into one cell as JSON text; the single
                // address is used when there is no list.
                record.set(QStringLiteral("URL"),
                           str(overview.contains("urls") ? overview["urls"] : member(overview, "url")));
                found.append(record.take());
            }
        }
    }
    QStringList warnings = {QString::fromUtf8(kNotImported)};
    if (skipped > 0)
        warnings.append(QString::number(skipped)
                        + QStringLiteral(" elementi archiviati o di altre categorie esclusi."));
    return records(found, QStringLiteral("1Password 1PUX"), warnings);
}
