/*
 * Answers one capability question in up to three steps: the member's own rule, then the backend
 * mode, then a server procedure. A yes from the first step ends the check; a no is final only in
 * cloud mode, and elsewhere the server's word replaces it. Failures are logged and returned as a
 * status, with one status kept apart for a server that lacks the procedure.
 */
#include "services/permissions/member_access_check.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/log.h"
#include "models/configuration/backend_mode.h"
#include "services/configuration/backend_configuration_service.h"
#include "services/log.h"
#include "services/permissions/member_permission_service.h"

#include <QJsonObject>
#include <QJsonValue>

#include <exception>

namespace {

// Only the three known words get a status of their own. A non-object answer, a missing or non-text
// status and an unknown word all end as unavailable, so an unexpected answer never reads as
// allowed.
MemberAccessStatus statusFromAnswer(const QJsonValue &answer)
{
    if (!answer.isObject())
        return MemberAccessStatus::unavailable;
    const QJsonValue status = answer.toObject().value(QStringLiteral("status"));
    if (status == QLatin1String("allowed"))
        return MemberAccessStatus::allowed;
    if (status == QLatin1String("denied"))
        return MemberAccessStatus::denied;
    if (status == QLatin1String("not_implemented"))
        return MemberAccessStatus::notImplemented;
    return MemberAccessStatus::unavailable;
}

// What an older server answers when it cannot be asked at all.
bool meansServerTooOld(const QString &code)
{
    // PGRST202 is PostgREST's code for a function it cannot find, which is how a missing procedure
    // shows.
    return code == QLatin1String("501") || code == QLatin1String("native_operation_not_available")
        || code == QLatin1String("PGRST202");
}

} // namespace

QCoro::Task<MemberAccessStatus> accessStatus(BackendClient &client, QString companyId, QString capability)
{
    co_return co_await member_access_detail::accessStatus(client, std::move(companyId), std::move(capability),
                                                          QString(member_access_detail::kCapabilityProcedure));
}

QCoro::Task<MemberAccessStatus> member_access_detail::accessStatus(BackendClient &client, QString companyId,
                                                                   QString capability, QString procedure)
{
    // A failed read of the rule or the configuration ends here as unavailable, not denied: the
    // member may well have the right.
    try {
        MemberPermissionService permissions(client);
        if (co_await permissions.allows(companyId, capability))
            co_return MemberAccessStatus::allowed;
        BackendConfigurationService configurations;
        const BackendConfiguration configuration = co_await configurations.load();
        if (configuration.mode() == BackendMode::cloud)
            co_return MemberAccessStatus::denied;
    } catch (const std::exception &error) {
        qCWarning(lcPermissions).noquote() << "member rights not read:" << logText(error);
        co_return MemberAccessStatus::unavailable;
    }
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_company_id"), companyId);
        params.insert(QStringLiteral("p_capability"), capability);
        const QJsonValue answer = co_await client.rpc(procedure, params).execute();
        co_return statusFromAnswer(answer);
    } catch (const BackendException &error) {
        // Needs the error code, so BackendException has its own handler ahead of the general one.
        if (meansServerTooOld(error.code())) {
            qCInfo(lcPermissions).noquote() << "the server has no access check yet:" << logText(error);
            co_return MemberAccessStatus::serverUpdateRequired;
        }
        qCWarning(lcPermissions).noquote() << "access check failed:" << logText(error);
        co_return MemberAccessStatus::unavailable;
    } catch (const std::exception &error) {
        qCWarning(lcPermissions).noquote() << "access check failed:" << logText(error);
        co_return MemberAccessStatus::unavailable;
    }
}

std::function<QCoro::Task<MemberAccessStatus>(QString companyId, QString capability)>
accessStatusOver(BackendClient &client)
{
    // The returned function keeps only this pointer, so the client must outlive the function and
    // every task it starts.
    BackendClient *over = &client;
    return [over](QString companyId, QString capability) {
        return accessStatus(*over, std::move(companyId), std::move(capability));
    };
}
