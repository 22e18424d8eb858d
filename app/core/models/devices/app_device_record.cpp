/*
 * Turns a device answer into a record without refusing incomplete ones: a missing text reads
 * empty, a missing state stays unset and a missing permission stays false.
 */
#include "models/devices/app_device_record.h"

#include "models/common/model_fields.h"

#include <QJsonValue>

AppDeviceRecord AppDeviceRecord::fromMap(const QJsonObject &map)
{
    using model_fields::stringOrEmpty;
    AppDeviceRecord record;
    record.id = stringOrEmpty(map, QStringLiteral("id"));
    record.userId = stringOrEmpty(map, QStringLiteral("user_id"));
    record.userName = stringOrEmpty(map, QStringLiteral("user_name"));
    record.userEmail = stringOrEmpty(map, QStringLiteral("user_email"));
    record.label = stringOrEmpty(map, QStringLiteral("label"));
    const QJsonValue state = map.value(QLatin1String("state"));
    if (state.isString())
        record.state = state.toString();
    record.updatedAt = stringOrEmpty(map, QStringLiteral("updated_at"));
    // Compares type and value, so the text "true", the number 1 or null all leave the device not
    // allowed.
    record.allowed = map.value(QLatin1String("allowed")) == QJsonValue(true);
    return record;
}
