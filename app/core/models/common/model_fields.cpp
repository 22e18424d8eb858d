#include "models/common/model_fields.h"

#include "utils/app_exception.h"

#include <QJsonValue>
#include <QLocale>

namespace model_fields {

namespace {

[[noreturn]] void wrongType(const QString &key)
{
    throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
}

bool missing(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

} // namespace

QString requireString(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (missing(value))
        return std::nullopt;
    if (!value.isString())
        wrongType(key);
    return value.toString();
}

bool boolOr(const QJsonObject &row, const QString &key, bool fallback)
{
    const QJsonValue value = row.value(key);
    if (missing(value))
        return fallback;
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

QJsonObject objectOrEmpty(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (missing(value))
        return {};
    if (!value.isObject())
        wrongType(key);
    return value.toObject();
}

std::optional<QString> shownText(const QJsonObject &row, const QString &key)
{
    return shownText(row.value(key));
}

std::optional<QString> shownText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // The shortest text that reads back as the same number: 45.9, never 45.899999999999999.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

QString scalarText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString stringOrEmpty(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    return value.isString() ? value.toString() : QString();
}

QString stringOr(const QJsonObject &row, const QString &key, const QString &fallback)
{
    return optionalString(row, key).value_or(fallback);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue trimmedTextOrNull(const std::optional<QString> &text)
{
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

QString utcText(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace model_fields
