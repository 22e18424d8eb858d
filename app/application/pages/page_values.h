#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

class QDateTime;

// Small reads that several pages had each written for themselves: one copy, since file-local
// names must stay unique across the pages (they compile together in batches).
namespace page_values {

// A text column as it is; empty when absent or not a string.
QString stringAt(const QJsonObject &row, const QString &key);
// The text when there is one; an empty view when none.
QStringView viewOf(const std::optional<QString> &text);
// The text trimmed; none when it is blank.
std::optional<QString> trimmedOrNone(const QString &text);
// The year of today, local time.
int currentYear();
// The local day of a time, "dd/MM/yyyy".
QString localDayText(const QDateTime &time);
// The picture files a label photo may be picked from, by extension.
const QStringList &imageExtensions();

} // namespace page_values
