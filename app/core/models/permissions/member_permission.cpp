#include "models/permissions/member_permission.h"

#include <QHash>

#include "models/permissions/member_feature.h"
#include "models/common/model_fields.h"

#include <QJsonValue>

using model_fields::boolOr;

MemberPermission::MemberPermission(Fields fields) : m_fields(std::move(fields)) {}

MemberPermission MemberPermission::fromMap(const QJsonObject &row)
{
    QMap<QString, bool> features;
    const QJsonObject stored = model_fields::objectOrEmpty(row, QStringLiteral("feature_permissions"));
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (it.value().isBool() && MemberFeature::find(it.key()))
            features.insert(it.key(), it.value().toBool());
    }

    return MemberPermission(Fields{
        .companyId = model_fields::requireString(row, QStringLiteral("company_id")),
        .userId = model_fields::requireString(row, QStringLiteral("user_id")),
        .canViewCustomers = boolOr(row, QStringLiteral("can_view_customers"), true),
        .canEditCustomers = boolOr(row, QStringLiteral("can_edit_customers"), false),
        .canViewSystems = boolOr(row, QStringLiteral("can_view_systems"), true),
        .canEditSystems = boolOr(row, QStringLiteral("can_edit_systems"), false),
        .canViewDocuments = boolOr(row, QStringLiteral("can_view_documents"), true),
        .canEditDocuments = boolOr(row, QStringLiteral("can_edit_documents"), false),
        .canViewInterventions = boolOr(row, QStringLiteral("can_view_interventions"), true),
        .canEditInterventions = boolOr(row, QStringLiteral("can_edit_interventions"), false),
        .canValidateInterventions = boolOr(row, QStringLiteral("can_validate_interventions"), false),
        .canEditInterventionCosts = boolOr(row, QStringLiteral("can_edit_intervention_costs"), false),
        .canViewSiteSurveys = boolOr(row, QStringLiteral("can_view_site_surveys"), false),
        .canEditSiteSurveys = boolOr(row, QStringLiteral("can_edit_site_surveys"), false),
        .canViewWorkOrders = boolOr(row, QStringLiteral("can_view_work_orders"), false),
        .canEditWorkOrders = boolOr(row, QStringLiteral("can_edit_work_orders"), false),
        .canViewActivities = boolOr(row, QStringLiteral("can_view_activities"), false),
        .canEditActivities = boolOr(row, QStringLiteral("can_edit_activities"), false),
        .canViewRentalContracts = boolOr(row, QStringLiteral("can_view_rental_contracts"), false),
        .canEditRentalContracts = boolOr(row, QStringLiteral("can_edit_rental_contracts"), false),
        .vaultAccess = model_fields::optionalString(row, QStringLiteral("vault_access")).value_or(QStringLiteral("none")),
        .canManageUsers = boolOr(row, QStringLiteral("can_manage_users"), false),
        .featurePermissions = features,
    });
}

MemberPermission MemberPermission::none(QString companyId, QString userId)
{
    return MemberPermission(Fields{
        .companyId = std::move(companyId),
        .userId = std::move(userId),
        .canViewCustomers = false,
        .canEditCustomers = false,
        .canViewSystems = false,
        .canEditSystems = false,
        .canViewDocuments = false,
        .canEditDocuments = false,
        .canViewInterventions = false,
        .canEditInterventions = false,
        .canValidateInterventions = false,
        .canEditInterventionCosts = false,
        .canViewSiteSurveys = false,
        .canEditSiteSurveys = false,
        .canViewWorkOrders = false,
        .canEditWorkOrders = false,
        .canViewActivities = false,
        .canEditActivities = false,
        .canViewRentalContracts = false,
        .canEditRentalContracts = false,
        .vaultAccess = QStringLiteral("none"),
        .canManageUsers = false,
        .featurePermissions = {},
    });
}

QJsonObject MemberPermission::toUpsertMap() const
{
    QJsonObject features;
    for (auto it = m_fields.featurePermissions.constBegin(); it != m_fields.featurePermissions.constEnd(); ++it)
        features.insert(it.key(), it.value());

    const Fields &f = m_fields;
    return QJsonObject{
        {QStringLiteral("company_id"), f.companyId},
        {QStringLiteral("user_id"), f.userId},
        {QStringLiteral("can_view_customers"), f.canViewCustomers},
        {QStringLiteral("can_edit_customers"), f.canEditCustomers},
        {QStringLiteral("can_view_systems"), f.canViewSystems},
        {QStringLiteral("can_edit_systems"), f.canEditSystems},
        {QStringLiteral("can_view_documents"), f.canViewDocuments},
        {QStringLiteral("can_edit_documents"), f.canEditDocuments},
        {QStringLiteral("can_view_interventions"), f.canViewInterventions},
        {QStringLiteral("can_edit_interventions"), f.canEditInterventions},
        {QStringLiteral("can_validate_interventions"), f.canValidateInterventions},
        {QStringLiteral("can_edit_intervention_costs"), f.canEditInterventionCosts},
        {QStringLiteral("can_view_site_surveys"), f.canViewSiteSurveys},
        {QStringLiteral("can_edit_site_surveys"), f.canEditSiteSurveys},
        {QStringLiteral("can_view_work_orders"), f.canViewWorkOrders},
        {QStringLiteral("can_edit_work_orders"), f.canEditWorkOrders},
        {QStringLiteral("can_view_activities"), f.canViewActivities},
        {QStringLiteral("can_edit_activities"), f.canEditActivities},
        {QStringLiteral("can_view_rental_contracts"), f.canViewRentalContracts},
        {QStringLiteral("can_edit_rental_contracts"), f.canEditRentalContracts},
        {QStringLiteral("vault_access"), f.vaultAccess},
        {QStringLiteral("can_manage_users"), f.canManageUsers},
        {QStringLiteral("feature_permissions"), features},
    };
}

bool MemberPermission::allows(const QString &featureKey) const
{
    const MemberFeature *feature = MemberFeature::find(featureKey);
    if (!feature)
        return false;
    if (feature->parentKey() && !allows(*feature->parentKey()))
        return false;
    const auto explicitEntry = m_fields.featurePermissions.constFind(featureKey);
    if (explicitEntry != m_fields.featurePermissions.cend())
        return explicitEntry.value();

    const Fields &f = m_fields;
    const auto is = [&featureKey](const char *key) { return featureKey == QLatin1String(key); };
    if (is("chat.view") || is("chat.send") || is("board.view") || is("tickets.view") || is("materials.view")
        || is("materials.edit"))
        return true;
    if (is("calendar.view"))
        return f.canViewInterventions;
    if (is("calendar.edit"))
        return f.canViewInterventions && f.canEditInterventions;
    if (is("statistics.view"))
        return f.canViewInterventions || f.canViewSiteSurveys;
    if (is("contracts.view"))
        return f.canViewCustomers;
    if (is("contracts.edit"))
        return f.canViewCustomers && f.canEditCustomers;
    // board.publish, calendar.manage, tickets.edit, tickets.accounts, import,
    // company.manage, servers.manage, audit.view
    return f.canManageUsers;
}

bool MemberPermission::grants(const QString &capability) const
{
    const Fields &f = m_fields;
    static const QHash<QString, bool Fields::*> columns = {
        {QStringLiteral("can_view_customers"), &Fields::canViewCustomers},
        {QStringLiteral("can_edit_customers"), &Fields::canEditCustomers},
        {QStringLiteral("can_view_systems"), &Fields::canViewSystems},
        {QStringLiteral("can_edit_systems"), &Fields::canEditSystems},
        {QStringLiteral("can_view_documents"), &Fields::canViewDocuments},
        {QStringLiteral("can_edit_documents"), &Fields::canEditDocuments},
        {QStringLiteral("can_view_interventions"), &Fields::canViewInterventions},
        {QStringLiteral("can_edit_interventions"), &Fields::canEditInterventions},
        {QStringLiteral("can_validate_interventions"), &Fields::canValidateInterventions},
        {QStringLiteral("can_edit_intervention_costs"), &Fields::canEditInterventionCosts},
        {QStringLiteral("can_view_site_surveys"), &Fields::canViewSiteSurveys},
        {QStringLiteral("can_edit_site_surveys"), &Fields::canEditSiteSurveys},
        {QStringLiteral("can_view_work_orders"), &Fields::canViewWorkOrders},
        {QStringLiteral("can_edit_work_orders"), &Fields::canEditWorkOrders},
        {QStringLiteral("can_view_activities"), &Fields::canViewActivities},
        {QStringLiteral("can_edit_activities"), &Fields::canEditActivities},
        {QStringLiteral("can_view_rental_contracts"), &Fields::canViewRentalContracts},
        {QStringLiteral("can_edit_rental_contracts"), &Fields::canEditRentalContracts},
        {QStringLiteral("can_manage_users"), &Fields::canManageUsers},
    };
    const auto column = columns.constFind(capability);
    if (column != columns.cend())
        return f.*(column.value());
    return allows(capability);
}
