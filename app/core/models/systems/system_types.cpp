/*
 * Holds the single table of system types and looks labels and icons up in it. Both lookups go
 * through find, a linear search by exact code, and supply their own fallback when it returns null.
 */
#include "models/systems/system_types.h"

namespace system_types {

const QList<SystemType> &known()
{
    // Built once, on the first call, and never changed, which keeps the reference returned here
    // and the pointers from find valid.
    static const QList<SystemType> types = {
        {QStringLiteral("intrusion"), QStringLiteral("Antintrusione"), QStringLiteral("shield")},
        {QStringLiteral("cctv"), QStringLiteral("Videosorveglianza"), QStringLiteral("video_camera")},
        {QStringLiteral("fire"), QStringLiteral("Rivelazione incendio"), QStringLiteral("flame")},
        {QStringLiteral("access_control"), QStringLiteral("Controllo accessi"), QStringLiteral("key")},
        {QStringLiteral("home_automation"), QStringLiteral("Domotica"), QStringLiteral("house")},
        {QStringLiteral("network"), QStringLiteral("Rete dati"), QStringLiteral("router")},
        {QStringLiteral("voice"), QStringLiteral("Fonia / Telefonia"), QStringLiteral("phone_in_talk")},
    };
    return types;
}

namespace {

// Null for an unknown code, so callers must check before reading the entry.
const SystemType *find(const QString &code)
{
    for (const SystemType &type : known())
        if (type.code == code)
            return &type;
    return nullptr;
}

} // namespace

QString systemTypeLabel(const QString &code)
{
    const SystemType *type = find(code);
    return type ? type->label : QStringLiteral("Altro");
}

QString systemTypeIcon(const QString &code)
{
    const SystemType *type = find(code);
    return type ? type->icon : QStringLiteral("cog");
}

} // namespace system_types
