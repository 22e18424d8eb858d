#include "models/audit/audit_event.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

AuditEvent::AuditEvent(std::optional<QString> actorEmail, QString eventType, QString entityType,
                       std::optional<QString> entityLabel, QDateTime createdAt)
    : m_actorEmail(std::move(actorEmail)), m_eventType(std::move(eventType)), m_entityType(std::move(entityType)),
      m_entityLabel(std::move(entityLabel)), m_createdAt(std::move(createdAt))
{
}

AuditEvent AuditEvent::fromMap(const QJsonObject &row)
{
    // Checked in column order so the first bad column is the one reported.
    model_fields::requireString(row, QStringLiteral("id"));
    model_fields::requireString(row, QStringLiteral("company_id"));
    model_fields::requireString(row, QStringLiteral("actor_user_id"));
    std::optional<QString> actorEmail = model_fields::optionalString(row, QStringLiteral("actor_email"));
    QString eventType = model_fields::requireString(row, QStringLiteral("event_type"));
    QString entityType = model_fields::requireString(row, QStringLiteral("entity_type"));
    model_fields::optionalString(row, QStringLiteral("entity_id"));
    std::optional<QString> entityLabel = model_fields::optionalString(row, QStringLiteral("entity_label"));
    model_fields::objectOrEmpty(row, QStringLiteral("metadata"));
    const QString createdText = model_fields::requireString(row, QStringLiteral("created_at"));
    QDateTime createdAt = QDateTime::fromString(createdText, Qt::ISODateWithMs);
    if (!createdAt.isValid())
        createdAt = QDateTime::fromString(createdText, Qt::ISODate);
    if (!createdAt.isValid())
        throw FormatException(QStringLiteral("Data non valida in created_at: ") + createdText);
    return AuditEvent(std::move(actorEmail), std::move(eventType), std::move(entityType), std::move(entityLabel),
                      createdAt.toUTC());
}
