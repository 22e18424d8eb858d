/*
 * Turns a vault row into a record, strict about its texts and flags and lenient only about the
 * content of the revocation time.
 */
#include "models/devices/vault_device_record.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonValue>

namespace {

// A missing key reads as undefined, which is no bool, so it is refused like null, 0 or "true";
// neither flag gets a silent default.
bool requireBool(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (!value.isBool())
        throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
    return value.toBool();
}

std::optional<QDateTime> dateTimeOrNone(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    // A value that is not a string is written out as text first, and the date parser then decides.
    const QString text = value.isString() ? value.toString() : value.toVariant().toString();
    const QDateTime parsed = model_fields::isoDateTime(text);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

} // namespace

VaultDeviceRecord VaultDeviceRecord::fromMap(const QJsonObject &row)
{
    // Not held, but a row with them of another type is malformed all the same.
    model_fields::requireString(row, QStringLiteral("user_id"));
    model_fields::optionalString(row, QStringLiteral("revoked_by"));
    // The two flags are adjacent bools, so the compiler would not notice them swapped. The order
    // in which arguments are evaluated is not fixed, so neither is the column named when several
    // are bad.
    return VaultDeviceRecord(model_fields::requireString(row, QStringLiteral("id")),
                             model_fields::requireString(row, QStringLiteral("device_name")),
                             requireBool(row, QStringLiteral("approved")), requireBool(row, QStringLiteral("revoked")),
                             model_fields::requireString(row, QStringLiteral("public_key")),
                             dateTimeOrNone(row.value(QStringLiteral("revoked_at"))));
}
