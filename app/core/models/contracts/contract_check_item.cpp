#include "models/contracts/contract_check_item.h"

#include <QJsonValue>

namespace {

// The stored value written out as text: texts as they are, numbers and flags in their JSON form.
std::optional<QString> textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return std::nullopt;
}

} // namespace

ContractCheckItem::ContractCheckItem(QString label, QString result, std::optional<QString> notes)
    : m_label(std::move(label)), m_result(std::move(result)), m_notes(std::move(notes))
{
}

ContractCheckItem ContractCheckItem::fromMap(const QJsonObject &map)
{
    return ContractCheckItem(textForm(map.value(QStringLiteral("label"))).value_or(QString()),
                             textForm(map.value(QStringLiteral("result"))).value_or(QStringLiteral("ok")),
                             textForm(map.value(QStringLiteral("notes"))));
}

QJsonObject ContractCheckItem::toMap() const
{
    const QString notes = m_notes.value_or(QString()).trimmed();
    return QJsonObject{{QStringLiteral("label"), m_label.trimmed()},
                       {QStringLiteral("result"), m_result},
                       {QStringLiteral("notes"), notes.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(notes)}};
}
