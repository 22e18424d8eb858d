#include "models/notifications/notification_delivery.h"

#include <QVariant>

QString NotificationDelivery::textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    return value.toVariant().toString();
}

NotificationDelivery NotificationDelivery::fromMap(const QJsonObject &map)
{
    NotificationDelivery delivery;
    delivery.notificationType = textOf(map.value(QLatin1String("notification_type")));
    delivery.recipientEmail = textOf(map.value(QLatin1String("recipient_email")));
    delivery.createdAt = textOf(map.value(QLatin1String("created_at")));
    const QJsonValue status = map.value(QLatin1String("status"));
    if (!status.isNull() && !status.isUndefined())
        delivery.status = textOf(status);
    return delivery;
}

TestEmailAnswer TestEmailAnswer::fromMap(const QJsonObject &map)
{
    TestEmailAnswer answer;
    const QJsonValue recipients = map.value(QLatin1String("recipients"));
    if (recipients.isDouble())
        answer.recipients = QString::number(recipients.toInteger());
    else if (!recipients.isNull() && !recipients.isUndefined())
        answer.recipients = NotificationDelivery::textOf(recipients);
    return answer;
}
