#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One entry of the company's activity log, as the log shows it.
class AuditEvent final
{
public:
    AuditEvent(std::optional<QString> actorEmail, QString eventType, QString entityType,
               std::optional<QString> entityLabel, QDateTime createdAt);

    // From an `audit_events` row. Every column is checked, even those not kept;
    // the first that does not fit throws FormatException.
    static AuditEvent fromMap(const QJsonObject &row);

    const std::optional<QString> &actorEmail() const { return m_actorEmail; }
    const QString &eventType() const { return m_eventType; }
    const QString &entityType() const { return m_entityType; }
    const std::optional<QString> &entityLabel() const { return m_entityLabel; }
    const QDateTime &createdAt() const { return m_createdAt; }

    bool operator==(const AuditEvent &other) const = default;

private:
    std::optional<QString> m_actorEmail;
    QString m_eventType;
    QString m_entityType;
    std::optional<QString> m_entityLabel;
    QDateTime m_createdAt;
};
