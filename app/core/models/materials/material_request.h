#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// One line of a material request, read leniently: a text that is not a string reads empty.
struct MaterialRequestLine
{
    QString material;
    QString description;
    // Exactly as stored: a number in its JSON form, a text as it is, empty when missing or null.
    QString quantity;

    bool hasMaterial() const { return !material.isEmpty(); }
    // The material, or the description when there is none.
    QString name() const { return hasMaterial() ? material : description; }

    static MaterialRequestLine fromMap(const QJsonObject &map);
};

// A material request (a row of `material_requests`), read leniently: every text column that is
// missing, null or not a string reads empty, and `items` holds its objects only.
struct MaterialRequest
{
    QString id;
    QString customerId;
    QString customerNameSnapshot;
    QString requestedBy;
    QString requesterName;
    QString notes;
    QString status;
    QString emailStatus;
    QString createdAt;
    QList<MaterialRequestLine> items;
    // The columns a change compares with what is stored by then, exactly as read.
    QJsonValue storedItems;
    QJsonValue storedNotes;
    QJsonValue storedCustomerId;

    bool isOpen() const { return status == QLatin1String("open"); }
    bool isEmailSent() const { return emailStatus == QLatin1String("sent"); }

    static MaterialRequest fromMap(const QJsonObject &map);
};
