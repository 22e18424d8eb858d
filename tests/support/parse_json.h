#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The JSON object a text holds, or an empty object when it holds none: rows written out in a
// test, and json columns read back as text.
inline QJsonObject parseObject(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object();
}

inline QJsonObject parseObject(const QString &json)
{
    return parseObject(json.toUtf8());
}

inline QJsonObject parseObject(const char *json)
{
    return parseObject(QByteArray(json));
}

// A JSON value written out on one line, as the backend's json columns take it.
inline QString oneLineJson(const QJsonValue &value)
{
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}
