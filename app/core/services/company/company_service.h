#pragma once

#include "models/company/company.h"
#include "services/session/onboarding_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <optional>

class BackendClient;

// Finds the signed-in user's current company. Keeps nothing between calls.
class CompanyService final
{
public:
    explicit CompanyService(BackendClient &client);

    // The active membership with the greatest company id; without one, a pending
    // self-registration is finalised and the membership read once more. Nothing
    // without a signed-in user, without an active membership or when its company
    // is inactive. Backend failures and malformed rows reach the caller.
    QCoro::Task<std::optional<Company>> getCurrentCompany();

private:
    QCoro::Task<std::optional<QJsonObject>> readMembership(QString userId);

    BackendClient &m_client;
    OnboardingService m_onboarding;
};
