#pragma once

#include "models/audit/audit_event.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// The one writer and reader of the company's activity log.
class AuditService final
{
public:
    explicit AuditService(BackendClient &client);

    // Best effort: writes nothing without a signed-in user, and drops every
    // failure, so an audited operation never fails because of its entry. Without
    // metadata an empty object is written.
    QCoro::Task<> log(QString companyId, QString entityType, QString eventType,
                      std::optional<QString> entityId = std::nullopt,
                      std::optional<QString> entityLabel = std::nullopt,
                      std::optional<QJsonObject> metadata = std::nullopt);

    // The company's newest entries first, at most 1000, of one type when `eventType`
    // is not empty. One malformed row fails the whole call.
    QCoro::Task<QList<AuditEvent>> getEvents(QString companyId, QString eventType = {});

    static constexpr int kMaxEvents = 1000;

private:
    BackendClient &m_client;
};
