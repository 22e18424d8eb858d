/*
 * Carries one check item between its JSON object and its members. Reading keeps the texts as they
 * are and writing tidies them, so a label with outer spaces comes back trimmed after a save.
 */
#include "models/contracts/contract_check_item.h"

#include "models/common/model_fields.h"

#include <QJsonValue>

ContractCheckItem::ContractCheckItem(QString label, QString result, std::optional<QString> notes)
    : m_label(std::move(label)), m_result(std::move(result)), m_notes(std::move(notes))
{
}

ContractCheckItem ContractCheckItem::fromMap(const QJsonObject &map)
{
    return ContractCheckItem(
        model_fields::shownText(map.value(QStringLiteral("label"))).value_or(QString()),
        model_fields::shownText(map.value(QStringLiteral("result"))).value_or(QStringLiteral("ok")),
        model_fields::shownText(map.value(QStringLiteral("notes"))));
}

QJsonObject ContractCheckItem::toMap() const
{
    // Absent and blank notes both become an empty text here, so one test below writes either as
    // null.
    const QString notes = m_notes.value_or(QString()).trimmed();
    return QJsonObject{{QStringLiteral("label"), m_label.trimmed()},
                       {QStringLiteral("result"), m_result},
                       {QStringLiteral("notes"), notes.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(notes)}};
}
