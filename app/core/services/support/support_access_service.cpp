/*
 * Calls three backend functions for a company's support access: one lists its requests, one files
 * a request and one ends a request by its id. The methods share nothing but the client. Filing and
 * ending give no result, so a caller that wants the new state loads the list again.
 */
#include "services/support/support_access_service.h"

#include "backend_client/backend_client.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

SupportAccessService::SupportAccessService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<SupportAccessRequest>> SupportAccessService::loadRequests(QString companyId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    auto executing = m_client.rpc(QStringLiteral("tenant_support_requests"), params).execute();
    const QJsonValue answer = co_await std::move(executing);
    QList<SupportAccessRequest> requests;
    if (answer.isNull() || answer.isUndefined())
        co_return requests;
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Risposta non valida da tenant_support_requests"));
    // One element that is not a map fails the whole load, so the caller does not get a list with
    // entries silently left out.
    for (const QJsonValue &element : answer.toArray()) {
        if (!element.isObject())
            throw FormatException(QStringLiteral("Risposta non valida da tenant_support_requests"));
        requests.append(SupportAccessRequest::fromMap(element.toObject()));
    }
    co_return requests;
}

QCoro::Task<> SupportAccessService::createRequest(QString companyId, QString reason, QStringList scopes,
                                                  int durationMinutes)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    const QString trimmed = reason.trimmed();
    // A reason of "  " goes out as null and " guasto " as "guasto". The key is sent in both cases,
    // because PostgREST finds a function by the names of the arguments it receives.
    params.insert(QStringLiteral("p_reason"), trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed));
    params.insert(QStringLiteral("p_scopes"), QJsonArray::fromStringList(scopes));
    params.insert(QStringLiteral("p_duration_minutes"), durationMinutes);
    // The answer is dropped, so a refusal reaches the caller only as an exception from this await.
    auto executing = m_client.rpc(QStringLiteral("tenant_create_support_request"), params).execute();
    co_await std::move(executing);
}

QCoro::Task<> SupportAccessService::revoke(QString requestId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_request_id"), requestId);
    auto executing = m_client.rpc(QStringLiteral("tenant_revoke_support_access"), params).execute();
    co_await std::move(executing);
}
