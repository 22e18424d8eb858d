/*
 * Gives each import status its fixed, untranslated text.
 */
#include "models/vault/vault_import_row.h"

QString vaultImportStatusText(VaultImportStatus status)
{
    // With no default case, compilers that check enum switches can point out a newly added status;
    // a value outside the enum falls through to the empty text.
    switch (status) {
    case VaultImportStatus::ready:
        return QStringLiteral("VaultImportStatus.ready");
    case VaultImportStatus::review:
        return QStringLiteral("VaultImportStatus.review");
    case VaultImportStatus::unmatched:
        return QStringLiteral("VaultImportStatus.unmatched");
    case VaultImportStatus::duplicate:
        return QStringLiteral("VaultImportStatus.duplicate");
    case VaultImportStatus::invalid:
        return QStringLiteral("VaultImportStatus.invalid");
    }
    return {};
}
