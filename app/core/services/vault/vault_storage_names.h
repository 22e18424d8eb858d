#pragma once

#include <QString>

// Names of the vault's secure-storage entries. The company key cache and the key pair belong
// to one company and one user, so another user of this computer never meets them; the older
// local key of encryption version 1 keeps the name its rows were written under.
namespace vault_storage {

inline QString installationId()
{
    return QStringLiteral("quillane_device_installation_id");
}
inline QString privateKey(const QString &companyId, const QString &userId)
{
    return QStringLiteral("vault_x25519_private_") + companyId + u'_' + userId;
}
inline QString publicKey(const QString &companyId, const QString &userId)
{
    return QStringLiteral("vault_x25519_public_") + companyId + u'_' + userId;
}
inline QString cachedKey(const QString &companyId, const QString &userId)
{
    return QStringLiteral("vault_company_key_cache_") + companyId + u'_' + userId;
}
inline QString cachedVersion(const QString &companyId, const QString &userId)
{
    return QStringLiteral("vault_company_key_version_") + companyId + u'_' + userId;
}
inline QString legacyKey(const QString &companyId)
{
    return QStringLiteral("vault_master_key_") + companyId;
}
// The companies whose key this user has cached, as a JSON array: what the clean-up removes.
inline QString cacheIndex(const QString &userId)
{
    return QStringLiteral("vault_company_key_cache_index_") + userId;
}

} // namespace vault_storage
