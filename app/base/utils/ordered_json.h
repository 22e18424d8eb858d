#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// A JSON object that keeps its keys in the order they were added (QJsonObject sorts them), for
// bodies and documents whose peers read the keys in order. Values are any JSON value, or another
// ordered object or a list of them.
class OrderedJsonObject
{
public:
    // Appends a member.
    OrderedJsonObject &add(const QString &key, const QJsonValue &value);
    OrderedJsonObject &add(const QString &key, const OrderedJsonObject &object);
    OrderedJsonObject &add(const QString &key, const QList<OrderedJsonObject> &array);

    // Replaces the value of a key already present, in its place; otherwise appends it.
    void set(const QString &key, const QJsonValue &value);
    bool contains(const QString &key) const;
    // Undefined when the key is absent.
    QJsonValue value(const QString &key) const;
    QList<QPair<QString, QJsonValue>> entries() const;

    // Compact UTF-8 JSON text, keys in order.
    QByteArray toJson() const;

private:
    QList<QPair<QString, QByteArray>> m_members; // key, value already written
};

// A JSON value written compactly (objects inside keep QJsonObject's sorted order).
QByteArray compactJson(const QJsonValue &value);
