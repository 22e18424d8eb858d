#include "services/company/audit_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/log.h"
#include "services/log.h"

#include <QJsonValue>

#include <exception>

AuditService::AuditService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<> AuditService::log(QString companyId, QString entityType, QString eventType,
                                std::optional<QString> entityId, std::optional<QString> entityLabel,
                                std::optional<QJsonObject> metadata)
{
    try {
        const std::optional<Session> session = m_client.currentSession();
        if (!session || session->user.id.isEmpty())
            co_return;
        const User &user = session->user;
        const auto nullable = [](const std::optional<QString> &value) {
            return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
        };
        QJsonObject row;
        row.insert(QStringLiteral("company_id"), companyId);
        row.insert(QStringLiteral("actor_user_id"), user.id);
        row.insert(QStringLiteral("actor_email"),
                   user.email.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(user.email));
        row.insert(QStringLiteral("event_type"), eventType);
        row.insert(QStringLiteral("entity_type"), entityType);
        row.insert(QStringLiteral("entity_id"), nullable(entityId));
        row.insert(QStringLiteral("entity_label"), nullable(entityLabel));
        row.insert(QStringLiteral("metadata"), metadata.value_or(QJsonObject()));
        co_await m_client.from(QStringLiteral("audit_events")).insert(row).execute();
    } catch (const std::exception &error) {
        // Best effort by design: an audited operation must not fail for its entry.
        qCWarning(lcAudit).noquote() << "audit entry" << eventType << "not written:" << logText(error);
    }
}

QCoro::Task<QList<AuditEvent>> AuditService::getEvents(QString companyId, QString eventType)
{
    PostgrestBuilder query = m_client.from(QStringLiteral("audit_events")).select().eq(QStringLiteral("company_id"), companyId);
    if (!eventType.isEmpty())
        query = query.eq(QStringLiteral("event_type"), eventType);
    const QList<QJsonObject> rows = co_await query.order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                        .limit(kMaxEvents)
                                        .rows();
    QList<AuditEvent> events;
    events.reserve(rows.size());
    for (const QJsonObject &row : rows)
        events.append(AuditEvent::fromMap(row));
    co_return events;
}
