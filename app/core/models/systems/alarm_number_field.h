#pragma once

#include <QJsonObject>
#include <QString>

// The area or zone number of a row: a whole number within int, else FormatException naming the
// column (missing and null included).
int requireAlarmNumber(const QJsonObject &row, const QString &key);
