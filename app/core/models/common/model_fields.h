#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Typed reads of backend rows. A value of the wrong type is a malformed row and
// throws FormatException naming the column; absent and null count as missing.
namespace model_fields {

QString requireString(const QJsonObject &row, const QString &key);
std::optional<QString> optionalString(const QJsonObject &row, const QString &key);
// A whole number within int; anything else (missing and null included) is malformed.
int requireInt(const QJsonObject &row, const QString &key);
bool boolOr(const QJsonObject &row, const QString &key, bool fallback);
// An object column; empty when absent or null.
QJsonObject objectOrEmpty(const QJsonObject &row, const QString &key);
// A column as a list shows it, never throwing: strings as they are, numbers and flags written
// out, anything else none.
std::optional<QString> shownText(const QJsonObject &row, const QString &key);
std::optional<QString> shownText(const QJsonValue &value);
// Any value as text, as nested columns are read: a whole number without a fraction (12345, not
// 12345.0), true/false, an object or array as compact JSON; none for absent or null.
std::optional<QString> anyText(const QJsonValue &value);
// Any scalar as text, as the labels read it; empty for absent or null.
QString scalarText(const QJsonValue &value);
// A string column, never throwing: empty when absent, null or not a string.
QString stringOrEmpty(const QJsonObject &row, const QString &key);
// optionalString, or the fallback when missing.
QString stringOr(const QJsonObject &row, const QString &key, const QString &fallback);
// An ISO 8601 date-time, with or without milliseconds; invalid when it is neither.
QDateTime isoDateTime(const QString &text);
// A date column ("2024-03-01", at local midnight) or a full ISO date-time as written, zone and all;
// none when absent, null or unreadable.
std::optional<QDateTime> dateOrDateTime(const QJsonValue &value);

// Values written to backend rows, shared by the models and services that had each their own copy.
// The text, or null without one.
QJsonValue textOrNull(const std::optional<QString> &text);
// The trimmed text, or null when there is none or it is blank.
QJsonValue trimmedTextOrNull(const std::optional<QString> &text);
// A time as the backend stores it: UTC ISO 8601 with milliseconds.
QString utcText(const QDateTime &time);

} // namespace model_fields
