#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// A JSON object that keeps its keys in the order they were added (QJsonObject sorts them), for
// bodies whose key order is fixed. Values are any JSON value, or another ordered object.
class OrderedJsonObject
{
public:
    OrderedJsonObject &add(const QString &key, const QJsonValue &value);
    OrderedJsonObject &add(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &add(const QString &key, const QList<OrderedJsonObject> &array);

    // Compact UTF-8 JSON text.
    QByteArray toJson() const;

private:
    QList<QPair<QString, QByteArray>> m_members; // key, value already written
};

// A JSON value written compactly (objects inside keep QJsonObject's sorted order).
QByteArray compactJson(const QJsonValue &value);
