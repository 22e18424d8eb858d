#include "models/safe/safe_space.h"

#include "utils/app_exception.h"

#include <QJsonValue>

#include <cmath>

SafeSpace::SafeSpace(QString id, QString access, std::optional<QString> ownerId, qint64 keyVersion)
    : m_id(std::move(id))
    , m_access(std::move(access))
    , m_ownerId(std::move(ownerId))
    , m_keyVersion(keyVersion)
{}

SafeSpace SafeSpace::fromMap(const QJsonObject &map)
{
    const QJsonValue id = map.value(QStringLiteral("id"));
    const QJsonValue access = map.value(QStringLiteral("access"));
    const QJsonValue owner = map.value(QStringLiteral("owner_id"));
    const QJsonValue version = map.value(QStringLiteral("key_version"));
    const double number = version.toDouble();
    if (!id.isString() || !access.isString() || !(owner.isString() || owner.isNull()) || !version.isDouble()
        || number < 1 || number > 9007199254740991.0 || std::floor(number) != number)
        throw FormatException(QStringLiteral("Area della cassaforte non valida."));
    return SafeSpace(id.toString(), access.toString(),
                     owner.isString() ? std::optional(owner.toString()) : std::nullopt, static_cast<qint64>(number));
}

bool SafeSpace::writable() const
{
    return m_access == QLatin1String("edit") || m_access == QLatin1String("admin");
}
