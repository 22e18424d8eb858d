#pragma once

#include "models/company.h"

#include <QCoro/QCoroTask>

#include <optional>

class BackendClient;

// Finds the signed-in user's current company. Keeps nothing between calls.
class CompanyService final
{
public:
    explicit CompanyService(BackendClient &client);

    // Nothing without a signed-in user, without an active membership or when its
    // company is inactive. Backend failures and malformed rows reach the caller.
    QCoro::Task<std::optional<Company>> getCurrentCompany();

private:
    BackendClient &m_client;
};
