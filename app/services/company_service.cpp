/*
 * Resolves the signed-in user's company in two backend queries: the active membership gives the
 * company's id and the role, then the company row is joined with that role into the result. The
 * service and the client must outlive the task, because the coroutine uses the client again after
 * its first wait.
 */
#include "services/company_service.h"

#include "backend_client/backend_client.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QJsonValue>

CompanyService::CompanyService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<std::optional<Company>> CompanyService::getCurrentCompany()
{
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        co_return std::nullopt;
    // With several active memberships the descending order makes the choice repeatable, and the
    // limit leaves maybeSingle() at most one row.
    const std::optional<QJsonObject> membership =
        co_await m_client.from(QStringLiteral("company_members"))
            .select(QStringLiteral("company_id, role"))
            .eq(QStringLiteral("user_id"), user->id)
            .eq(QStringLiteral("active"), true)
            .order(QStringLiteral("company_id"), Order::Descending, Nulls::Last)
            .limit(1)
            .maybeSingle();
    if (!membership)
        co_return std::nullopt;
    const QJsonValue companyId = membership->value(QStringLiteral("company_id"));
    const QJsonValue role = membership->value(QStringLiteral("role"));
    // On a value that is not a string toString() gives an empty string, so the second query would
    // search for an empty id.
    if (!companyId.isString() || !role.isString())
        throw FormatException(QStringLiteral("Appartenenza all'azienda non valida."));
    const std::optional<QJsonObject> row = co_await m_client.from(QStringLiteral("companies"))
                                               .select(QStringLiteral("id, name"))
                                               .eq(QStringLiteral("id"), companyId.toString())
                                               .eq(QStringLiteral("active"), true)
                                               .maybeSingle();
    if (!row)
        co_return std::nullopt;
    co_return Company::fromMap(*row, role.toString());
}
