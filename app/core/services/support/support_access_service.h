#pragma once

#include "models/support/support_access_request.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class BackendClient;

// A company's side of support access: its requests, filing one, cancelling or revoking one.
class SupportAccessService final
{
public:
    explicit SupportAccessService(BackendClient &client);

    // Newest open requests first, in the backend's order; a null answer is an empty list.
    QCoro::Task<QList<SupportAccessRequest>> loadRequests(QString companyId);
    // `reason` is sent trimmed, or null when nothing is left of it.
    QCoro::Task<> createRequest(QString companyId, QString reason, QStringList scopes, int durationMinutes);
    // Cancels a pending request or ends an active one.
    QCoro::Task<> revoke(QString requestId);

private:
    BackendClient &m_client;
};
