#pragma once

#include "models/vault/vault_entry.h"
#include "models/vault/vault_readiness.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;
class SecureStorage;

// The technical codes of a system: list, create, update, deactivate and reveal, each change and
// reveal written to the activity log.
class VaultService final
{
public:
    static constexpr int kPageSize = 1000;

    struct CreateArgs
    {
        QString companyId{};
        std::optional<QString> credentialType{};
        QString customerId{};
        std::optional<QString> deviceId{};
        std::optional<QString> notes{};
        QString systemId{};
        QString title{};
        std::optional<QString> username{};
        QString value{};
    };

    struct UpdateArgs
    {
        QString companyId{};
        std::optional<QString> credentialType{};
        std::optional<QString> deviceId{};
        std::optional<VaultEntry> entry{};
        std::optional<QString> notes{};
        QString title{};
        std::optional<QString> username{};
        QString value{};
    };

    // `storage` defaults to Platform::secureStorage().
    explicit VaultService(BackendClient &client, SecureStorage *storage = nullptr);

    // The system's active codes in the company, newest first.
    QCoro::Task<QList<VaultEntry>> getEntries(QString companyId, QString systemId);
    // The new row's id. "Utente non autenticato" without a signed-in user.
    QCoro::Task<QString> createEntry(CreateArgs args);
    // Fails on a blank title, an empty value, or when the backend changed no row.
    QCoro::Task<> updateEntry(UpdateArgs args);
    // Deactivates; fails when the backend changed no row. Rows are never deleted.
    QCoro::Task<> deleteEntry(QString companyId, VaultEntry entry);
    QCoro::Task<QString> revealValue(QString companyId, VaultEntry entry);
    // Whether codes can be saved and read on this device for the signed-in member.
    QCoro::Task<VaultReadiness> readiness(QString companyId);

private:
    BackendClient &m_client;
    SecureStorage *m_storage;
};
