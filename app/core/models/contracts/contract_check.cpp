#include "models/contracts/contract_check.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonValue>

using namespace model_fields;

namespace {

QString textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QDateTime parseDateTime(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed;
}

// A date-time the row cannot be without.
QDateTime requireDateTime(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    const QDateTime parsed = value.isString() ? parseDateTime(value.toString().trimmed()) : QDateTime();
    if (!parsed.isValid())
        throw FormatException(QStringLiteral("Data non valida nel campo %1.").arg(key));
    return parsed.toUTC();
}

} // namespace

std::optional<QDateTime> ContractCheck::d(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const QString text = textForm(value).trimmed();
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid())
        return QDateTime(date, QTime(0, 0));
    const QDateTime parsed = parseDateTime(text);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

ContractCheck ContractCheck::fromMap(const QJsonObject &row)
{
    Fields fields;
    fields.id = requireString(row, QStringLiteral("id"));
    requireString(row, QStringLiteral("company_id"));
    requireString(row, QStringLiteral("customer_id"));
    const QJsonValue status = row.value(QStringLiteral("status"));
    fields.status = status.isNull() || status.isUndefined() ? QStringLiteral("draft") : textForm(status);
    fields.performedAt = requireDateTime(row, QStringLiteral("performed_at"));
    requireDateTime(row, QStringLiteral("created_at"));

    const QJsonValue items = row.value(QStringLiteral("check_items"));
    if (items.isArray()) {
        const QJsonArray list = items.toArray();
        fields.items.reserve(list.size());
        for (const QJsonValue &item : list)
            fields.items.append(ContractCheckItem::fromMap(item.toObject()));
    }

    fields.systemId = optionalString(row, QStringLiteral("system_id"));
    fields.workPerformed = optionalString(row, QStringLiteral("work_performed"));
    fields.anomalies = optionalString(row, QStringLiteral("anomalies"));
    fields.recommendations = optionalString(row, QStringLiteral("recommendations"));
    fields.notes = optionalString(row, QStringLiteral("notes"));
    fields.signedByName = optionalString(row, QStringLiteral("signed_by_name"));
    fields.signatureBase64 = optionalString(row, QStringLiteral("signature_base64"));
    fields.technicianNameSnapshot = optionalString(row, QStringLiteral("technician_name_snapshot"));
    for (const char *key : {"technician_user_id", "contract_type_snapshot", "customer_name_snapshot", "report_file_name",
                            "report_storage_path"})
        optionalString(row, QString::fromLatin1(key));

    const QJsonValue system = row.value(QStringLiteral("systems"));
    if (system.isObject()) {
        const QJsonValue name = system.toObject().value(QStringLiteral("name"));
        if (!name.isNull() && !name.isUndefined())
            fields.systemName = textForm(name);
    }

    fields.nextCheckDue = d(row.value(QStringLiteral("next_check_due")));
    fields.customerEmailSentAt = d(row.value(QStringLiteral("customer_email_sent_at")));
    d(row.value(QStringLiteral("internal_email_sent_at")));
    d(row.value(QStringLiteral("completed_at")));
    return ContractCheck(std::move(fields));
}
