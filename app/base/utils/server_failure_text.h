#pragma once

#include <QString>
#include <QStringView>

// The sentences a user reads for a failed exchange with the server, in place of the backend
// client's own description (which stays in the log). Each has a translation row; the l10n layer
// recognises them after a page's fixed prefix too, since they are our own texts, not data.
namespace ServerFailureText {

inline constexpr QStringView kUnreachable = u"Impossibile raggiungere il server. Controlla la connessione.";
inline constexpr QStringView kTimedOut = u"Il server non ha risposto in tempo. Riprova.";
inline constexpr QStringView kServerError = u"Il server ha avuto un problema interno. Riprova più tardi.";
inline constexpr QStringView kRefused = u"Il server ha rifiutato la richiesta.";
// Followed by the server's own reason, exactly as it gave it.
inline constexpr QStringView kRefusedBecause = u"Il server ha rifiutato la richiesta: ";

// The sentence for a refusal, with the server's reason when it gave one.
inline QString refused(const QString &reason)
{
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty())
        return kRefused.toString();
    QString text = kRefusedBecause.toString() + trimmed;
    if (trimmed.back().isLetterOrNumber())
        text += QLatin1Char('.');
    return text;
}

} // namespace ServerFailureText
