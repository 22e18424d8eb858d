/*
 * Resolves the signed-in user to one active company together with the user's role in it. The
 * membership is read first; when there is none, the pending sign-up is finalised and the same read
 * is repeated once. The company row is then fetched by the membership's id, and an empty result at
 * any of these stages ends in nothing rather than an error.
 */
#include "services/company/company_service.h"

#include "backend_client/backend_client.h"
#include "models/common/model_fields.h"

#include <QJsonObject>
#include <QJsonValue>

CompanyService::CompanyService(BackendClient &client)
    : m_client(client), m_onboarding(client)
{}

QCoro::Task<std::optional<QJsonObject>> CompanyService::readMembership(QString userId)
{
    co_return co_await m_client.from(QStringLiteral("company_members"))
        .select(QStringLiteral("company_id, role"))
        .eq(QStringLiteral("user_id"), userId)
        .eq(QStringLiteral("active"), true)
        // Of several memberships the one joined last (an invitation just accepted); the device
        // gate checks the same company.
        .order(QStringLiteral("joined_at"), Order::Descending, Nulls::Last)
        .order(QStringLiteral("company_id"), Order::Descending, Nulls::Last)
        .limit(1)
        .maybeSingle();
}

QCoro::Task<std::optional<Company>> CompanyService::getCurrentCompany()
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        co_return std::nullopt;
    std::optional<QJsonObject> membership = co_await readMembership(user->id);
    if (!membership) {
        // A self-registered user gets the company at the first sign-in.
        co_await m_onboarding.finalizePendingSignup();
        // Finalising may have created the membership, so the earlier empty answer is out of date.
        // There is no further retry: a second empty answer means no company.
        membership = co_await readMembership(user->id);
    }
    if (!membership)
        co_return std::nullopt;
    const QString companyId = model_fields::requireString(*membership, QStringLiteral("company_id"));
    const QString role = model_fields::requireString(*membership, QStringLiteral("role"));
    // The role comes from the membership because `companies` is asked only for id and name. The
    // filter on `active` makes a deactivated company look the same as an absent one.
    const std::optional<QJsonObject> row = co_await m_client.from(QStringLiteral("companies"))
                                               .select(QStringLiteral("id, name"))
                                               .eq(QStringLiteral("id"), companyId)
                                               .eq(QStringLiteral("active"), true)
                                               .maybeSingle();
    if (!row)
        co_return std::nullopt;
    co_return Company::fromMap(*row, role);
}
