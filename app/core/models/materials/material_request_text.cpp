#include "models/materials/material_request_text.h"

#include "utils/ordered_json.h"

#include <QJsonArray>

namespace MaterialRequestText {

QList<QJsonObject> items(const QJsonObject &row)
{
    QList<QJsonObject> list;
    for (const QJsonValue &item : row.value(QLatin1String("items")).toArray()) {
        if (item.isObject())
            list.append(item.toObject());
    }
    return list;
}

QString quantity(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isNull() || value.isUndefined())
        return QString();
    return QString::fromUtf8(compactJson(value));
}

bool hasMaterial(const QJsonObject &item)
{
    const QJsonValue material = item.value(QLatin1String("material"));
    return material.isString() && !material.toString().isEmpty();
}

QString itemName(const QJsonObject &item)
{
    return hasMaterial(item) ? item.value(QLatin1String("material")).toString()
                             : item.value(QLatin1String("description")).toString();
}

QString title(const QJsonObject &row)
{
    QStringList parts;
    for (const QJsonObject &item : items(row))
        parts.append(itemName(item) + QStringLiteral(" × ") + quantity(item.value(QLatin1String("quantity"))));
    return parts.join(QStringLiteral(" · "));
}

QString descriptions(const QJsonObject &row)
{
    QStringList parts;
    for (const QJsonObject &item : items(row))
        parts.append(item.value(QLatin1String("description")).toString());
    return parts.join(QStringLiteral(" · "));
}

QString summary(const QJsonObject &row)
{
    QStringList lines;
    for (const QJsonObject &item : items(row)) {
        QString line = quantity(item.value(QLatin1String("quantity"))) + QStringLiteral(" × ") + itemName(item);
        if (hasMaterial(item))
            line += QStringLiteral(": ") + item.value(QLatin1String("description")).toString();
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

QString text(const QJsonObject &row, const QString &column)
{
    const QJsonValue value = row.value(column);
    return value.isString() ? value.toString() : QString();
}

bool isOpen(const QJsonObject &row)
{
    return text(row, QStringLiteral("status")) == QLatin1String("open");
}

bool isEmailSent(const QJsonObject &row)
{
    return text(row, QStringLiteral("email_status")) == QLatin1String("sent");
}

QString statusLabel(const QJsonObject &row)
{
    return text(row, QStringLiteral("status")) == QLatin1String("completed") ? QStringLiteral("Completata")
                                                                              : QStringLiteral("Aperta");
}

QString emailStatusLabel(const QJsonObject &row)
{
    return isEmailSent(row) ? QStringLiteral("Email iniziale inviata") : QStringLiteral("Email iniziale non confermata");
}

} // namespace MaterialRequestText
