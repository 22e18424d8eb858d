/*
 * Builds JSON objects that keep insertion order by writing each value to compact text when it is
 * added and joining the texts in toJson(). value() and entries() go the other way and parse a
 * member's text again. A nested ordered object is therefore a snapshot: changing it after add()
 * does not reach its parent.
 */
#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonValue parsed(const QByteArray &json)
{
    // The array lets a scalar be parsed: true becomes [true], and item 0 is the value. Nested
    // objects come back as QJsonObject, so their keys are sorted.
    return QJsonDocument::fromJson("[" + json + "]").array().at(0);
}

} // namespace

QByteArray compactJson(const QJsonValue &value)
{
    // QJsonDocument writes only arrays and objects: a scalar goes through a one-item array.
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // Undefined is written as null. The number 5 becomes [5], and cutting the first and last byte
    // leaves 5.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value})
                                   .toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QJsonValue &value)
{
    // No check for duplicates: a key added twice is written twice, and value() finds the first.
    // Use set() to replace.
    m_members.append({key, compactJson(value)});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const OrderedJsonObject &object)
{
    m_members.append({key, object.toJson()});
    return *this;
}

OrderedJsonObject &OrderedJsonObject::add(const QString &key, const QList<OrderedJsonObject> &array)
{
    QByteArray text = "[";
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            text += ',';
        text += array.at(i).toJson();
    }
    text += ']';
    m_members.append({key, text});
    return *this;
}

void OrderedJsonObject::set(const QString &key, const QJsonValue &value)
{
    for (auto &member : m_members) {
        if (member.first == key) {
            member.second = compactJson(value);
            return;
        }
    }
    add(key, value);
}

bool OrderedJsonObject::contains(const QString &key) const
{
    for (const auto &member : m_members) {
        if (member.first == key)
            return true;
    }
    return false;
}

QJsonValue OrderedJsonObject::value(const QString &key) const
{
    for (const auto &member : m_members) {
        if (member.first == key)
            return parsed(member.second);
    }
    return QJsonValue(QJsonValue::Undefined);
}

QList<QPair<QString, QJsonValue>> OrderedJsonObject::entries() const
{
    QList<QPair<QString, QJsonValue>> entries;
    entries.reserve(m_members.size());
    for (const auto &member : m_members)
        entries.append({member.first, parsed(member.second)});
    return entries;
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray text = "{";
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            text += ',';
        // Written as a JSON string, so quotes and control characters in a key are escaped.
        text += compactJson(QJsonValue(m_members.at(i).first));
        text += ':';
        text += m_members.at(i).second;
    }
    text += '}';
    return text;
}
