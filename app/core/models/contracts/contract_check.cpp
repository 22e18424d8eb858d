/*
 * Builds a ContractCheck from a database row by filling a local Fields, moved into the object at
 * the end. A required column that does not hold throws at once, so the caller gets a complete
 * check or none. Some columns are read only to have them checked, and their values are dropped.
 * The entries of the list are left to ContractCheckItem::fromMap.
 */
#include "models/contracts/contract_check.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonValue>

namespace {

// A date-time the row cannot be without.
QDateTime requiredUtcDateTime(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    // A value that is not a text gives an invalid date-time, so it ends in the same exception as
    // an unreadable text.
    const QDateTime parsed = value.isString() ? model_fields::isoDateTime(value.toString().trimmed()) : QDateTime();
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("Data non valida nel campo %1.").arg(key));
    // A time of 10:00 at +01:00 is kept as 09:00 UTC.
    return parsed.toUTC();
}

} // namespace

// Does no conversion to UTC, unlike requiredUtcDateTime; callers get the date-time as the shared
// reader returns it.
std::optional<QDateTime> ContractCheck::d(const QJsonValue &value)
{
    return model_fields::dateOrDateTime(value);
}

ContractCheck ContractCheck::fromMap(const QJsonObject &row)
{
    Fields fields;
    fields.id = model_fields::requireString(row, QStringLiteral("id"));
    // Called for the check alone: a row without these texts is refused, though neither value is
    // kept.
    model_fields::requireString(row, QStringLiteral("company_id"));
    model_fields::requireString(row, QStringLiteral("customer_id"));
    const QJsonValue status = row.value(QStringLiteral("status"));
    // Only null or absent means a draft; a value without a readable text becomes empty instead, so
    // it does not pass for one.
    fields.status = status.isNull() || status.isUndefined() ? QStringLiteral("draft")
                                                            : model_fields::shownText(status).value_or(QString());
    fields.performedAt = requiredUtcDateTime(row, QStringLiteral("performed_at"));
    requiredUtcDateTime(row, QStringLiteral("created_at"));

    const QJsonValue items = row.value(QStringLiteral("check_items"));
    if (items.isArray()) {
        const QJsonArray list = items.toArray();
        fields.items.reserve(list.size());
        // An entry that is not an object is read as an empty one, so it still counts as an item,
        // with an empty label and result "ok".
        for (const QJsonValue &item : list)
            fields.items.append(ContractCheckItem::fromMap(item.toObject()));
    }

    fields.systemId = model_fields::optionalString(row, QStringLiteral("system_id"));
    fields.workPerformed = model_fields::optionalString(row, QStringLiteral("work_performed"));
    fields.anomalies = model_fields::optionalString(row, QStringLiteral("anomalies"));
    fields.recommendations = model_fields::optionalString(row, QStringLiteral("recommendations"));
    fields.notes = model_fields::optionalString(row, QStringLiteral("notes"));
    fields.signedByName = model_fields::optionalString(row, QStringLiteral("signed_by_name"));
    fields.signatureBase64 = model_fields::optionalString(row, QStringLiteral("signature_base64"));
    fields.technicianNameSnapshot = model_fields::optionalString(row, QStringLiteral("technician_name_snapshot"));
    // Not kept either, but a value of the wrong type still rejects the whole row.
    for (const char *key : {"technician_user_id", "contract_type_snapshot", "customer_name_snapshot",
                            "report_file_name", "report_storage_path"})
        model_fields::optionalString(row, QString::fromLatin1(key));

    const QJsonValue system = row.value(QStringLiteral("systems"));
    if (system.isObject()) {
        const QJsonValue name = system.toObject().value(QStringLiteral("name"));
        if (!name.isNull() && !name.isUndefined())
            fields.systemName = model_fields::shownText(name).value_or(QString());
    }

    fields.nextCheckDue = d(row.value(QStringLiteral("next_check_due")));
    fields.customerEmailSentAt = d(row.value(QStringLiteral("customer_email_sent_at")));
    d(row.value(QStringLiteral("internal_email_sent_at")));
    d(row.value(QStringLiteral("completed_at")));
    return ContractCheck(std::move(fields));
}
