/*
 * Reads single columns of JSON rows and turns values back into JSON for writing. The strict
 * readers check the type and end in wrongType, which throws; those for optional columns ask
 * missing first, so only a present value of another type is malformed. The lenient readers give
 * none or an empty text instead, and differ in how they write numbers.
 */
#include "models/common/model_fields.h"

#include "utils/app_exception.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <limits>

namespace model_fields {

namespace {

// Being noreturn, it lets callers carry on below the check as if the type were right.
[[noreturn]] void wrongType(const QString &key)
{
    throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
}

bool missing(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

} // namespace

QString requireString(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    // An absent or null column is not a string either, so it throws too.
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

int requireInt(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        wrongType(key);
    return static_cast<int>(number);
}

bool boolOr(const QJsonObject &row, const QString &key, bool fallback)
{
    const QJsonValue value = row.value(key);
    if (missing(value))
        return fallback;
    // No conversion is tried: the number 1 or the text "true" is malformed, not a flag.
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

std::optional<QString> anyText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 1e15 are exact in a double and fit qint64, so the cast loses
        // nothing: 12345.0 gives "12345".
        if (std::isfinite(number) && number == std::trunc(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        // 17 significant digits are enough to read back the same double, though not the shortest
        // form: 0.1 gives "0.10000000000000001".
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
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
    // The fallback replaces only an absent or null column: an empty text is kept, and a value of
    // another type still throws.
    return optionalString(row, key).value_or(fallback);
}

std::optional<QDateTime> dateOrDateTime(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // An object or array has no shown text and becomes an empty one here, which neither parse
    // accepts, so the result is none rather than an exception.
    const QString text = shownText(value).value_or(QString()).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    const QDateTime parsed = isoDateTime(text);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

QDateTime isoDateTime(const QString &text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // When neither form reads, the second attempt's invalid QDateTime is returned, so callers must
    // test isValid().
    return parsed.isValid() ? parsed : QDateTime::fromString(text, Qt::ISODate);
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    // An explicit Null, because inserting an undefined value into a QJsonObject removes the key.
    // An empty text stays an empty text here, unlike in trimmedTextOrNull.
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue trimmedTextOrNull(const std::optional<QString> &text)
{
    // Folds no value and a blank text into one case: "  " gives null, " a " gives "a".
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

QString utcText(const QDateTime &time)
{
    // The conversion comes first so that the text carries UTC: 09:00 at +01:00 is written as
    // 08:00:00.000Z.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace model_fields
