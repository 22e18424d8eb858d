#include "models/safe/safe_import_table.h"

#include "utils/app_exception.h"

#include "safe_json.h"
#include "safe_text.h"

#include <array>
#include <string_view>
#include <unordered_set>

namespace {

constexpr std::size_t kMaximumTitle = 500;
constexpr std::size_t kMaximumRecordBytes = 65536;

struct Field
{
    const char *key;
    QStringList synonyms;
};

const std::array<Field, 4> &fields()
{
    static const std::array<Field, 4> all = {
        Field{"title",
              {QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("titolo"), QStringLiteral("nome"),
               QStringLiteral("account"), QStringLiteral("servizio")}},
        Field{"username",
              {QStringLiteral("username"), QStringLiteral("user name"), QStringLiteral("login_username"),
               QStringLiteral("login"), QStringLiteral("utente"), QStringLiteral("nome utente"),
               QStringLiteral("email"), QStringLiteral("login name")}},
        Field{"password",
              {QStringLiteral("password"), QStringLiteral("login_password"), QStringLiteral("pass"),
               QStringLiteral("pwd"), QStringLiteral("parola chiave")}},
        Field{"notes",
              {QStringLiteral("notes"), QStringLiteral("note"), QStringLiteral("comments"), QStringLiteral("comment"),
               QStringLiteral("extra"), QStringLiteral("descrizione")}},
    };
    return all;
}

// Compact JSON texts of contents; they hold passwords, so they wipe themselves.
struct TextHash
{
    std::size_t operator()(const morvane::safe::WipedString &text) const
    {
        return std::hash<std::string_view>()(std::string_view(text.data(), text.size()));
    }
};
using KnownContents = std::unordered_set<morvane::safe::WipedString, TextHash>;

morvane::safe::WipedString compactText(const morvane::safe::ReservedContent &content)
{
    return morvane::safe::compactJson(content.toJson());
}

std::string wipedUtf8(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    std::string result(bytes.constData(), std::size_t(bytes.size()));
    morvane::safe::secureZero(bytes.data(), std::size_t(bytes.size()));
    return result;
}

} // namespace

SafeImportTable::SafeImportTable(QStringList headers, QList<QStringList> rows, QString format, QStringList warnings)
    : m_headers(std::move(headers))
    , m_rows(std::move(rows))
    , m_format(std::move(format))
    , m_warnings(std::move(warnings))
{}

SafeImportMapping SafeImportTable::suggestedMapping() const
{
    SafeImportMapping mapping;
    for (const Field &field : fields()) {
        int found = -1;
        for (qsizetype column = 0; column < m_headers.size() && found < 0; ++column)
            if (field.synonyms.contains(m_headers[column].trimmed().toLower()))
                found = int(column);
        mapping.insert(QLatin1String(field.key), found);
    }
    return mapping;
}

SafeImportPlan SafeImportTable::plan(const SafeImportMapping &mapping, const QList<SafeEntry> &existing) const
{
    std::array<int, 4> columns{};
    for (std::size_t at = 0; at < columns.size(); ++at)
        columns[at] = mapping.value(QLatin1String(fields()[at].key), -1);
    if (columns[0] < 0)
        throw FormatException(QStringLiteral("Seleziona la colonna del titolo."));
    QList<bool> mapped(m_headers.size(), false);
    for (const int column : columns) {
        if (column < 0)
            continue;
        if (column >= m_headers.size() || mapped[column])
            throw FormatException(QStringLiteral("Associa ogni colonna a un solo campo."));
        mapped[column] = true;
    }

    KnownContents known;
    known.reserve(std::size_t(existing.size() + m_rows.size()));
    for (const SafeEntry &entry : existing)
        known.insert(compactText(entry.content()));

    SafeImportPlan plan;
    for (qsizetype at = 0; at < m_rows.size(); ++at) {
        const QStringList &row = m_rows[at];
        const auto cell = [&row](int column) { return column < 0 ? QString() : row.value(column); };
        QStringList notes;
        if (!cell(columns[3]).isEmpty())
            notes.append(cell(columns[3]));
        for (qsizetype column = 0; column < m_headers.size(); ++column)
            if (!mapped[column] && !row.value(column).isEmpty())
                notes.append(m_headers[column] + QStringLiteral(": ") + row.value(column));
        morvane::safe::ReservedContent content(wipedUtf8(cell(columns[0]).trimmed()), wipedUtf8(cell(columns[1])),
                                               wipedUtf8(cell(columns[2])), wipedUtf8(notes.join(QLatin1Char('\n'))));
        morvane::safe::WipedString text = compactText(content);
        // What encryption would refuse is listed here, so every planned entry can be saved.
        const bool storable = morvane::safe::hasUtf16LengthBetween(content.title(), 1, kMaximumTitle)
                              && !morvane::safe::isBlank(content.title()) && text.size() <= kMaximumRecordBytes;
        if (!storable) {
            plan.rejected.append(int(at) + 2);
        } else if (known.insert(std::move(text)).second) {
            plan.entries.push_back(std::move(content));
        } else {
            ++plan.duplicates;
        }
    }
    return plan;
}
