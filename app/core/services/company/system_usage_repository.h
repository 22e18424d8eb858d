#pragma once

#include "models/company/system_usage.h"

#include <QJsonValue>
#include <QString>

#include <QCoroTask>

class BackendClient;

// Where the usage page reads the company's figures from.
class SystemUsageRepository
{
public:
    virtual ~SystemUsageRepository() = default;

    virtual QCoro::Task<SystemUsage> loadForCompany(QString companyId) = 0;
};

// The figures from the backend procedure get_company_system_usage.
class SupabaseSystemUsageRepository final : public SystemUsageRepository
{
public:
    // The process-wide client when none is given.
    explicit SupabaseSystemUsageRepository(BackendClient *client = nullptr) : m_client(client) {}

    QCoro::Task<SystemUsage> loadForCompany(QString companyId) override;

    // The procedure's answer: an object, else AppException "Risposta utilizzo sistema non valida.".
    static SystemUsage fromAnswer(const QJsonValue &answer);

private:
    BackendClient *m_client;
};
