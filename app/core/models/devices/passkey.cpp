/*
 * Reads a passkey from a JSON object and prepares its name and dates for display. Times are parsed
 * from ISO text and held in UTC; shownDate turns them back into local time.
 */
#include "models/devices/passkey.h"

#include "utils/app_exception.h"

Passkey::Passkey(QString id, std::optional<QString> friendlyName, QDateTime createdAt, std::optional<QDateTime> lastUsedAt)
    : m_id(std::move(id))
    , m_friendlyName(std::move(friendlyName))
    , m_createdAt(std::move(createdAt))
    , m_lastUsedAt(std::move(lastUsedAt))
{
}

namespace {

QDateTime requiredTime(const QString &text)
{
    // Tries the form with milliseconds, then the plain one, and throws only when both fail.
    // "2025-03-05T08:00:00+01:00" becomes 07:00 UTC.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        throw FormatException(QStringLiteral("Data non valida: ") + text);
    return time.toUTC();
}

} // namespace

Passkey Passkey::fromMap(const QJsonObject &map)
{
    const QJsonValue id = map.value(QStringLiteral("id"));
    const QJsonValue createdAt = map.value(QStringLiteral("created_at"));
    if (!id.isString())
        throw FormatException(QStringLiteral("Passkey senza identificativo."));
    if (!createdAt.isString())
        throw FormatException(QStringLiteral("Passkey senza data di creazione."));
    const QJsonValue name = map.value(QStringLiteral("friendly_name"));
    const QJsonValue lastUsed = map.value(QStringLiteral("last_used_at"));
    // A name or last use that is not a text counts as none, but a last use that is a text and no
    // date fails the whole passkey.
    return Passkey(id.toString(), name.isString() ? std::optional(name.toString()) : std::nullopt,
                   requiredTime(createdAt.toString()),
                   lastUsed.isString() ? std::optional(requiredTime(lastUsed.toString())) : std::nullopt);
}

QString Passkey::shownName() const
{
    if (m_friendlyName && !m_friendlyName->trimmed().isEmpty())
        return *m_friendlyName;
    return QStringLiteral("Passkey");
}

QString Passkey::shownDate(const QDateTime &time)
{
    // The local day can differ from the stored one: 23:30 UTC on 4 March shows as 05/03 one hour
    // ahead of UTC.
    return time.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}
