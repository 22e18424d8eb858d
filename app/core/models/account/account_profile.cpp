#include "models/account/account_profile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

QString AccountProfile::textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return QString();
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return QString();
}

AccountProfile AccountProfile::fromMap(const QJsonObject &metadata)
{
    AccountProfile profile;
    profile.firstName = textOf(metadata.value(QLatin1String("first_name")));
    profile.lastName = textOf(metadata.value(QLatin1String("last_name")));
    for (const QLatin1String key : {QLatin1String("full_name"), QLatin1String("name"), QLatin1String("display_name")}) {
        const QJsonValue value = metadata.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        profile.fullName = textOf(value).trimmed();
        break;
    }
    return profile;
}

QString AccountProfile::displayName(const QString &email) const
{
    QStringList parts;
    for (const QString &part : {firstName.trimmed(), lastName.trimmed()}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    if (fullName && !fullName->isEmpty())
        return *fullName;
    const QString fallback = email.isEmpty() ? QStringLiteral("Account") : email;
    return fallback.section(QLatin1Char('@'), 0, 0);
}
