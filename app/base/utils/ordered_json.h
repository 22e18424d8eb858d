#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// A JSON object that keeps its keys in the order they were first set, for peers that read a
// document's keys in order (QJsonObject sorts them). Setting a key already present replaces
// its value in place.
class OrderedJsonObject
{
public:
    void set(const QString &key, const QJsonValue &value);
    bool contains(const QString &key) const;
    QJsonValue value(const QString &key) const;
    const QList<QPair<QString, QJsonValue>> &entries() const { return m_entries; }

    // Compact UTF-8 JSON, keys in order.
    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_entries;
};
