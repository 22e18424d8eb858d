/*
 * Reads a stored technical code strictly, without decrypting anything. The text columns go through
 * model_fields, while the version has its own reader because it alone accepts a default. Any
 * refused column throws before an entry exists, so a returned entry has its cipher text, nonce and
 * tag as texts, though their base64 is not checked here.
 */
#include "models/vault/vault_entry.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Any JSON number, truncated; 1 when absent or null.
int encryptionVersionOf(const QJsonObject &row)
{
    const QJsonValue value = row.value(QStringLiteral("encryption_version"));
    // Only absence and null earn the default; a version stored as the text "2" is refused below.
    if (value.isUndefined() || value.isNull())
        return 1;
    if (!value.isDouble())
        throw FormatException(QStringLiteral("Valore non valido nel campo encryption_version."));
    // Truncating comes before the range check, so 2.9 reads as 2.
    const double number = std::trunc(value.toDouble());
    // Must precede the cast, since converting a double outside int's range is undefined behaviour.
    // Zero and negative versions pass: whether a version is known is not decided here.
    if (!std::isfinite(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw FormatException(QStringLiteral("Valore non valido nel campo encryption_version."));
    return static_cast<int>(number);
}

} // namespace

VaultEntry VaultEntry::fromMap(const QJsonObject &row)
{
    // Not held, but a row with it of another type is malformed all the same.
    model_fields::optionalString(row, QStringLiteral("customer_id"));
    // The fields are read in this order, so the first malformed column is the one that throws.
    return VaultEntry(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .companyId = model_fields::requireString(row, QStringLiteral("company_id")),
        .systemId = model_fields::optionalString(row, QStringLiteral("system_id")),
        .deviceId = model_fields::optionalString(row, QStringLiteral("device_id")),
        .title = model_fields::requireString(row, QStringLiteral("title")),
        .credentialType = model_fields::optionalString(row, QStringLiteral("credential_type")),
        .username = model_fields::optionalString(row, QStringLiteral("username")),
        .encryptedValue = model_fields::requireString(row, QStringLiteral("encrypted_value")),
        .nonce = model_fields::requireString(row, QStringLiteral("nonce")),
        .mac = model_fields::requireString(row, QStringLiteral("mac")),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
        .encryptionVersion = encryptionVersionOf(row),
    });
}
