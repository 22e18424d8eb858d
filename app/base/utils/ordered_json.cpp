#include "utils/ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One value in compact JSON: QJsonDocument writes only arrays and objects, so the value goes
// inside a one-element array whose brackets are then cut off.
QByteArray encoded(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace

void OrderedJsonObject::set(const QString &key, const QJsonValue &value)
{
    for (auto &entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

bool OrderedJsonObject::contains(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

QJsonValue OrderedJsonObject::value(const QString &key) const
{
    for (const auto &entry : m_entries) {
        if (entry.first == key)
            return entry.second;
    }
    return QJsonValue(QJsonValue::Undefined);
}

QByteArray OrderedJsonObject::toJson() const
{
    QByteArray out("{");
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (i > 0)
            out += ',';
        out += encoded(m_entries[i].first);
        out += ':';
        out += encoded(m_entries[i].second);
    }
    out += '}';
    return out;
}
