#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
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
