#pragma once

#include "models/contracts/contract_check_item.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One row of `contract_checks`, read with its system embedded ("*, systems(name)"). Immutable;
// built only by fromMap. Every write goes through ContractCheckService.
class ContractCheck final
{
public:
    struct Fields
    {
        QString id;
        QString status; // "draft", "completed" or "sent"
        std::optional<QString> systemId;
        std::optional<QString> workPerformed;
        std::optional<QString> anomalies;
        std::optional<QString> recommendations;
        std::optional<QString> notes;
        std::optional<QString> signedByName;
        std::optional<QString> signatureBase64;
        std::optional<QString> technicianNameSnapshot;
        std::optional<QString> systemName;
        QDateTime performedAt; // as stored, UTC
        std::optional<QDateTime> nextCheckDue;
        std::optional<QDateTime> customerEmailSentAt;
        QList<ContractCheckItem> items;
    };

    // Strict where the row must hold: `id`, `company_id`, `customer_id` texts, the text columns
    // texts or null (FormatException otherwise), `performed_at` and `created_at` ISO 8601
    // date-times. Lenient for the dates that only inform: a value that does not parse reads as
    // none. `check_items` that is not a list reads as no items.
    static ContractCheck fromMap(const QJsonObject &row);

    // A date or date-time column read leniently: null, absent or unparsable gives none; a plain
    // date is that local day at midnight.
    static std::optional<QDateTime> d(const QJsonValue &value);

    const QString &id() const { return m_fields.id; }
    const QString &status() const { return m_fields.status; }
    const std::optional<QString> &systemId() const { return m_fields.systemId; }
    const std::optional<QString> &workPerformed() const { return m_fields.workPerformed; }
    const std::optional<QString> &anomalies() const { return m_fields.anomalies; }
    const std::optional<QString> &recommendations() const { return m_fields.recommendations; }
    const std::optional<QString> &notes() const { return m_fields.notes; }
    const std::optional<QString> &signedByName() const { return m_fields.signedByName; }
    const std::optional<QString> &signatureBase64() const { return m_fields.signatureBase64; }
    const std::optional<QString> &technicianNameSnapshot() const { return m_fields.technicianNameSnapshot; }
    const std::optional<QString> &systemName() const { return m_fields.systemName; }
    const QDateTime &performedAt() const { return m_fields.performedAt; }
    const std::optional<QDateTime> &nextCheckDue() const { return m_fields.nextCheckDue; }
    const std::optional<QDateTime> &customerEmailSentAt() const { return m_fields.customerEmailSentAt; }
    const QList<ContractCheckItem> &items() const { return m_fields.items; }

private:
    explicit ContractCheck(Fields fields) : m_fields(std::move(fields)) {}
    Fields m_fields;
};
