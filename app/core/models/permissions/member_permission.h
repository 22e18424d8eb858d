#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

// A member's rights in one company: module flags, vault access and explicit
// feature grants. The UI decides what to offer from it; the backend enforces.
class MemberPermission final
{
public:
    // Every field, in the column order of `company_member_permissions`.
    struct Fields
    {
        QString companyId;
        QString userId;
        bool canViewCustomers;
        bool canEditCustomers;
        bool canViewSystems;
        bool canEditSystems;
        bool canViewDocuments;
        bool canEditDocuments;
        bool canViewInterventions;
        bool canEditInterventions;
        bool canValidateInterventions;
        bool canEditInterventionCosts;
        bool canViewSiteSurveys;
        bool canEditSiteSurveys;
        bool canViewWorkOrders;
        bool canEditWorkOrders;
        bool canViewActivities;
        bool canEditActivities;
        bool canViewRentalContracts;
        bool canEditRentalContracts;
        QString vaultAccess; // "none", "view", "edit" or "admin"
        bool canManageUsers;
        QMap<QString, bool> featurePermissions;

        bool operator==(const Fields &other) const = default;
    };

    explicit MemberPermission(Fields fields);

    // From a `company_member_permissions` row. Absent or null columns take their
    // defaults; a value of the wrong type throws FormatException. Only catalogue
    // keys with bool values are kept from `feature_permissions`.
    static MemberPermission fromMap(const QJsonObject &row);
    // Nothing granted: the rights of a member the caller may not read (only those who manage
    // the company's users read other members' rights). What a role has, and whose stored row
    // counts, is the backend's rule (`member_effective_permission`).
    static MemberPermission none(QString companyId, QString userId);

    // The 23 columns to upsert, `feature_permissions` as an object.
    QJsonObject toUpsertMap() const;

    // The local rule for a feature key: catalogue only, parent first, explicit
    // entry next, else derived from the module flags.
    bool allows(const QString &featureKey) const;
    // A module column ("can_view_customers") read from its flag, any other name through allows.
    bool grants(const QString &capability) const;

    // Only the three known levels see credentials: an unknown text must not reveal them.
    bool canViewVault() const { return canEditVault() || m_fields.vaultAccess == QLatin1String("view"); }
    bool canEditVault() const
    {
        return m_fields.vaultAccess == QLatin1String("edit") || m_fields.vaultAccess == QLatin1String("admin");
    }
    bool canAdminVault() const { return m_fields.vaultAccess == QLatin1String("admin"); }

    const Fields &fields() const { return m_fields; }
    const QString &companyId() const { return m_fields.companyId; }
    const QString &userId() const { return m_fields.userId; }
    bool canViewCustomers() const { return m_fields.canViewCustomers; }
    bool canEditCustomers() const { return m_fields.canEditCustomers; }
    bool canViewSystems() const { return m_fields.canViewSystems; }
    bool canEditSystems() const { return m_fields.canEditSystems; }
    bool canViewDocuments() const { return m_fields.canViewDocuments; }
    bool canEditDocuments() const { return m_fields.canEditDocuments; }
    bool canViewInterventions() const { return m_fields.canViewInterventions; }
    bool canEditInterventions() const { return m_fields.canEditInterventions; }
    bool canValidateInterventions() const { return m_fields.canValidateInterventions; }
    bool canEditInterventionCosts() const { return m_fields.canEditInterventionCosts; }
    bool canViewSiteSurveys() const { return m_fields.canViewSiteSurveys; }
    bool canEditSiteSurveys() const { return m_fields.canEditSiteSurveys; }
    bool canViewWorkOrders() const { return m_fields.canViewWorkOrders; }
    bool canEditWorkOrders() const { return m_fields.canEditWorkOrders; }
    bool canViewActivities() const { return m_fields.canViewActivities; }
    bool canEditActivities() const { return m_fields.canEditActivities; }
    bool canViewRentalContracts() const { return m_fields.canViewRentalContracts; }
    bool canEditRentalContracts() const { return m_fields.canEditRentalContracts; }
    const QString &vaultAccess() const { return m_fields.vaultAccess; }
    bool canManageUsers() const { return m_fields.canManageUsers; }
    const QMap<QString, bool> &featurePermissions() const { return m_fields.featurePermissions; }

    bool operator==(const MemberPermission &other) const = default;

private:
    Fields m_fields;
};
