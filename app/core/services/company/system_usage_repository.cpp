/*
 * Asks a backend procedure for one company's usage figures and turns its JSON answer into a
 * `SystemUsage`, refusing an answer that is not an object.
 */
#include "services/company/system_usage_repository.h"

#include "backend_client/backend_client.h"
#include "utils/app_exception.h"

#include <QJsonObject>

SystemUsage SupabaseSystemUsageRepository::fromAnswer(const QJsonValue &answer)
{
    if (!answer.isObject())
        throw AppException(QStringLiteral("Risposta utilizzo sistema non valida."));
    return SystemUsage::fromMap(answer.toObject());
}

QCoro::Task<SystemUsage> SupabaseSystemUsageRepository::loadForCompany(QString companyId)
{
    // The shared client is looked up at each load, not when the repository is constructed.
    BackendClient &client = m_client ? *m_client : BackendClient::instance();
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    const QJsonValue answer = co_await client.rpc(QStringLiteral("get_company_system_usage"), params).execute();
    co_return fromAnswer(answer);
}
