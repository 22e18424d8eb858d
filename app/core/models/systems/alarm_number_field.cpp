#include "models/systems/alarm_number_field.h"

#include "utils/app_exception.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

int requireAlarmNumber(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || std::trunc(number) != number || number < std::numeric_limits<int>::min()
        || number > std::numeric_limits<int>::max())
        throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
    return static_cast<int>(number);
}
