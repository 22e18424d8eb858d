#pragma once

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

// The signed-in member's current company, with the member's role in it.
class Company final
{
public:
    Company(QString id, QString name, QString role);

    // `id` and `name` from a `companies` row (both must be texts), the role from the membership.
    static Company fromMap(const QJsonObject &row, QString role);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &role() const { return m_role; }
    bool isOwner() const { return m_role == QLatin1String("owner"); }
    // Owner or administrator: the roles that manage the company.
    bool isAdministrator() const { return isOwner() || m_role == QLatin1String("admin"); }

    bool operator==(const Company &other) const = default;

private:
    QString m_id;
    QString m_name;
    QString m_role;
};
