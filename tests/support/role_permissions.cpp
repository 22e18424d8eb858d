/*
 * Turns a role name into a full set of member rights. The name is first matched against four kinds
 * of role, these are combined into three wider groups, and the groups fill the permission fields.
 */
#include "support/role_permissions.h"

MemberPermission rolePermission(QString companyId, const QString &role, QString userId)
{
    // The match is exact and case-sensitive. An unknown role fails all four tests and keeps just
    // the view rights set to true for everyone.
    const bool administrator = role == QLatin1String("owner") || role == QLatin1String("admin");
    const bool office = role == QLatin1String("office");
    const bool manager = role == QLatin1String("technical_manager");
    const bool technician = role == QLatin1String("technician");

    // For "technician" this is false but fieldWork is true: interventions and activities can be
    // edited, customers cannot.
    const bool editsRecords = administrator || office || manager;
    const bool backOffice = administrator || office; // validation, costs, rental contracts
    const bool fieldWork = editsRecords || technician; // interventions and activities

    // Designated initializers must follow the order in which Fields declares its members.
    return MemberPermission(MemberPermission::Fields{
        .companyId = std::move(companyId),
        .userId = std::move(userId),
        .canViewCustomers = true,
        .canEditCustomers = editsRecords,
        .canViewSystems = true,
        .canEditSystems = editsRecords,
        .canViewDocuments = true,
        .canEditDocuments = editsRecords,
        .canViewInterventions = true,
        .canEditInterventions = fieldWork,
        .canValidateInterventions = backOffice,
        .canEditInterventionCosts = backOffice,
        .canViewSiteSurveys = editsRecords,
        .canEditSiteSurveys = editsRecords,
        .canViewWorkOrders = editsRecords,
        .canEditWorkOrders = editsRecords,
        .canViewActivities = fieldWork,
        .canEditActivities = fieldWork,
        .canViewRentalContracts = backOffice,
        .canEditRentalContracts = backOffice,
        .vaultAccess = administrator ? QStringLiteral("admin") : QStringLiteral("none"),
        .canManageUsers = administrator,
        .featurePermissions = {},
    });
}
