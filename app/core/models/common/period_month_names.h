#pragma once

#include <QStringList>

// The months a period filter offers, by number: "Tutto l’anno" at 0 (the whole year), then
// "Gennaio" to "Dicembre". Literals: shown through the translation.
inline const QStringList &periodMonthNames()
{
    static const QStringList names{
        QStringLiteral("Tutto l’anno"), QStringLiteral("Gennaio"),   QStringLiteral("Febbraio"),
        QStringLiteral("Marzo"),        QStringLiteral("Aprile"),    QStringLiteral("Maggio"),
        QStringLiteral("Giugno"),       QStringLiteral("Luglio"),    QStringLiteral("Agosto"),
        QStringLiteral("Settembre"),    QStringLiteral("Ottobre"),   QStringLiteral("Novembre"),
        QStringLiteral("Dicembre")};
    return names;
}
