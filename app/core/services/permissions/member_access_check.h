#pragma once

#include "models/permissions/member_access_status.h"

#include <QLatin1String>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class BackendClient;

// The backend's answer on one capability (a feature key or a module column name
// such as "can_view_customers") for the signed-in member in `companyId`. Never
// throws: every failure becomes a status. The member's own rule decides first;
// only a company server is then asked whether it offers the section at all.
QCoro::Task<MemberAccessStatus> accessStatus(BackendClient &client, QString companyId, QString capability);

// accessStatus over `client`, for a check that must not use the process-wide client.
std::function<QCoro::Task<MemberAccessStatus>(QString companyId, QString capability)>
accessStatusOver(BackendClient &client);

namespace member_access_detail {

inline constexpr QLatin1String kCapabilityProcedure{"native_capability_status"};

// accessStatus with the server procedure named, so a server that lacks it can be met.
QCoro::Task<MemberAccessStatus> accessStatus(BackendClient &client, QString companyId, QString capability,
                                             QString procedure);

} // namespace member_access_detail
