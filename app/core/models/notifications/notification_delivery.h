#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One row of `notification_deliveries` as the settings page lists it. Values are read as text
// whatever their type (a number as written); missing or null ones read empty.
struct NotificationDelivery
{
    QString notificationType;
    QString recipientEmail;
    QString createdAt;
    // None when missing or null.
    std::optional<QString> status;

    static NotificationDelivery fromMap(const QJsonObject &map);
    // A value as the page shows it: a string as it is, missing or null empty, anything else written out.
    static QString textOf(const QJsonValue &value);
};

// What the test e-mail function answered.
struct TestEmailAnswer
{
    // How many it was sent to, as text; none when the answer does not say.
    std::optional<QString> recipients;

    static TestEmailAnswer fromMap(const QJsonObject &map);
};
