#pragma once

#include "models/customers/customer.h"
#include "models/systems/security_system.h"

#include <QString>

#include <optional>

// The status of one imported row. The chips know five positions; the preparation gives
// `unmatched` to every row without a certain association and never uses `review`.
enum class VaultImportStatus
{
    ready,
    review,
    unmatched,
    duplicate,
    invalid
};

// "VaultImportStatus." and the member's name.
QString vaultImportStatusText(VaultImportStatus status);

// One data row of an imported table of technical codes, with its automatic association.
struct VaultImportRow
{
    static inline const QString kCredentialType = QStringLiteral("Codice tecnico");

    int rowNumber = 0; // the first data row is 2: the header is row 1
    QString title;
    QString value;
    QString credentialType = kCredentialType;
    std::optional<QString> username;
    std::optional<QString> notes;
    std::optional<Customer> customer;
    std::optional<SecuritySystem> system;
    VaultImportStatus status = VaultImportStatus::unmatched;
    QString message;
    bool automatic = false; // exactly when the status is ready

    bool canImport() const
    {
        return automatic && customer && system && !title.trimmed().isEmpty() && !value.isEmpty()
               && status == VaultImportStatus::ready;
    }
};
