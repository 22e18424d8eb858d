#pragma once

#include "utils/app_exception.h"

#include <QString>

// The vault's own failure texts, shared by its services.
namespace vault_texts {

inline QString notSignedIn()
{
    return QStringLiteral("Utente non autenticato");
}
// The key services' variant, with the full stop.
inline QString notSignedInKeys()
{
    return QStringLiteral("Utente non autenticato.");
}
inline QString notAuthorised()
{
    return QStringLiteral("Vault non autorizzato su questo dispositivo.");
}
inline QString staleKey()
{
    return QStringLiteral("Company Vault Key aggiornata non disponibile su questo dispositivo.");
}
inline QString lastDevice()
{
    return QStringLiteral("Impossibile revocare l’ultimo dispositivo autorizzato del Vault.");
}
inline QString deviceRevoked()
{
    return QStringLiteral("Il dispositivo è stato revocato.");
}
inline QString alreadyInitialised()
{
    return QStringLiteral(
        "Il Vault è già inizializzato. Registra questo dispositivo e fallo approvare da un proprietario.");
}
inline QString staleEnvelope()
{
    return QStringLiteral("Envelope Vault non aggiornato. Aggiorna l’autorizzazione del dispositivo.");
}
inline QString deviceNotAuthorised()
{
    return QStringLiteral("Questo dispositivo non è autorizzato ad aprire il Vault.");
}
inline QString unsupportedVersion(int version)
{
    return QStringLiteral("Versione di cifratura non supportata: ") + QString::number(version);
}
inline QString blankTitle()
{
    return QStringLiteral("Il titolo della credenziale non può essere vuoto");
}
inline QString emptyValue()
{
    return QStringLiteral("Il valore della credenziale non può essere vuoto");
}
inline QString entryNotWritten()
{
    return QStringLiteral("Credenziale non trovata o non modificabile.");
}
inline QString deviceNotWritten()
{
    return QStringLiteral("Dispositivo Vault non trovato o non modificabile.");
}
inline QString malformedEnvelope()
{
    return QStringLiteral("Envelope Vault non valido.");
}
inline QString malformedValue()
{
    return QStringLiteral("Valore cifrato non valido.");
}
inline QString malformedStoredKey()
{
    return QStringLiteral("Chiave Vault salvata non valida.");
}

} // namespace vault_texts

// A GCM tag that did not verify: a wrong key, or an altered value or envelope.
class VaultAuthenticationFailure final : public AppException
{
public:
    VaultAuthenticationFailure()
        : AppException(QStringLiteral("Il contenuto cifrato non è verificabile."))
    {}
};

// "Vault non autorizzato su questo dispositivo.": this device holds no usable copy of the
// company key, so the vault's pages can show the way to "Chiavi del Vault".
class VaultNotAuthorised final : public AppException
{
public:
    VaultNotAuthorised()
        : AppException(vault_texts::notAuthorised())
    {}
};
