#include "models/permissions/member_role.h"

QString roleLabel(const QString &role)
{
    if (role == QLatin1String("owner"))
        return QStringLiteral("Owner");
    if (role == QLatin1String("admin"))
        return QStringLiteral("Amministratore");
    if (role == QLatin1String("technical_manager"))
        return QStringLiteral("Responsabile tecnico");
    if (role == QLatin1String("technician"))
        return QStringLiteral("Tecnico");
    if (role == QLatin1String("office"))
        return QStringLiteral("Amministrazione");
    if (role == QLatin1String("viewer"))
        return QStringLiteral("Solo lettura");
    return role;
}
