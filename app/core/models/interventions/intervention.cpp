/*
 * Turns one backend row, with its nested customer and system objects, into an Intervention, and
 * works out hours, amounts and the planned end from it. Reading is strict for times and the
 * planned duration, which throw FormatException when malformed, and lenient for costs, rates and
 * hours, which fall back to a default. The derived figures are not stored but computed from
 * m_fields on each call: the hours feed the labour cost and the taxable total, and that total
 * feeds the VAT and the final sum. Questions about the status are passed on to InterventionStatus.
 */
#include "models/interventions/intervention.h"

#include "models/common/model_fields.h"
#include "models/interventions/intervention_status.h"
#include "utils/app_exception.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace {

// A missing key and an explicit JSON null count the same; an empty text or a 0 is a value and does
// not count as empty.
bool empty(const QJsonValue &value) { return value.isUndefined() || value.isNull(); }

// Being [[noreturn]], it lets callers use the checked value on the following lines without a
// return of their own.
[[noreturn]] void wrongType(const QString &key)
{
    throw FormatException(QStringLiteral("Valore non valido nel campo ") + key + u'.');
}

// Costs, rates and hours: a number as it is, anything else read as a decimal text with "."; the
// fallback for empty, unreadable or non-finite values.
double numberOr(const QJsonValue &value, double fallback)
{
    if (empty(value))
        return fallback;
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else {
        bool ok = false;
        number = model_fields::anyText(value).value_or(QString()).trimmed().toDouble(&ok);
        if (!ok)
            return fallback;
    }
    // The texts "inf" and "nan" convert successfully, so ok alone does not prove a usable number;
    // one of them would spread into the totals.
    return std::isfinite(number) ? number : fallback;
}

// Tells absent from malformed: a missing or null value gives none, while a value that is not a
// text, or a text that does not parse (the empty one included), throws.
std::optional<QDateTime> timestampOf(const QJsonObject &row, const QString &key)
{
    const QJsonValue value = row.value(key);
    if (empty(value))
        return std::nullopt;
    if (!value.isString())
        wrongType(key);
    const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        wrongType(key);
    return parsed;
}

// A nested record's value, trimmed; none when absent or blank.
std::optional<QString> nestedText(const QJsonObject &nested, const QString &key)
{
    const QString text = model_fields::anyText(nested.value(key)).value_or(QString()).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// For records embedded in the row: anything but an object, such as null, gives none instead of an
// exception.
std::optional<QString> nestedTextOf(const QJsonValue &nested, const QString &key)
{
    if (!nested.isObject())
        return std::nullopt;
    return nestedText(nested.toObject(), key);
}

// Address, postal code, city and province of a nested record, the blank ones dropped, joined by " • ".
std::optional<QString> addressLine(const QJsonValue &nested)
{
    if (!nested.isObject())
        return std::nullopt;
    const QJsonObject object = nested.toObject();
    QStringList parts;
    // The order of the keys is the order of the line. With only the city "Roma" and the province
    // "RM" filled in, the result is "Roma • RM", without stray separators.
    for (const char *key : {"address", "postal_code", "city", "province"}) {
        if (const std::optional<QString> part = nestedText(object, QLatin1String(key)))
            parts.append(*part);
    }
    return parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QStringLiteral(" • ")));
}

// A company goes by its company name; with that name blank it falls through to first and last
// name, like the other customer types. A customer with no usable name gives none, not "", because
// InterventionFilter::sortKey moves on to the system name only when the name is unset.
std::optional<QString> interventionCustomerName(const QJsonValue &nested)
{
    if (!nested.isObject())
        return std::nullopt;
    const QJsonObject customer = nested.toObject();
    if (model_fields::anyText(customer.value(QStringLiteral("customer_type"))) == QStringLiteral("company")) {
        if (const std::optional<QString> company = nestedText(customer, QStringLiteral("company_name")))
            return company;
    }
    QStringList names;
    for (const char *key : {"first_name", "last_name"}) {
        if (const std::optional<QString> name = nestedText(customer, QLatin1String(key)))
            names.append(*name);
    }
    return names.isEmpty() ? std::nullopt : std::optional<QString>(names.join(u' '));
}

} // namespace

Intervention::Intervention(Fields fields)
    : m_fields(std::move(fields))
{}

// Checks and fallbacks that need more than one expression come first, then the designated
// initialisers fill the record. Those must follow the declaration order of Fields, so a new field
// goes in the same place in both lists.
Intervention Intervention::fromMap(const QJsonObject &row)
{
    // Read for their types only: a row with a wrong one is malformed even though the record
    // does not keep them.
    model_fields::optionalString(row, QStringLiteral("site_id"));
    model_fields::optionalString(row, QStringLiteral("system_id"));
    model_fields::optionalString(row, QStringLiteral("validated_by"));
    timestampOf(row, QStringLiteral("assignment_notified_at"));
    timestampOf(row, QStringLiteral("report_notified_at"));

    // Only a missing or null request time falls back to the creation time; a malformed one throws
    // here, even when created_at is good.
    std::optional<QDateTime> requestReceivedAt = timestampOf(row, QStringLiteral("request_received_at"));
    if (!requestReceivedAt)
        requestReceivedAt = timestampOf(row, QStringLiteral("created_at"));
    if (!requestReceivedAt)
        wrongType(QStringLiteral("request_received_at"));

    int duration = 60;
    const QJsonValue durationValue = row.value(QStringLiteral("scheduled_duration_minutes"));
    if (!empty(durationValue)) {
        // The range is checked before the cast, because converting a double that does not fit an
        // int is undefined behaviour; 1e9 still fits 32 bits. A duration sent as text, such as
        // "60", is refused, unlike the costs.
        if (!durationValue.isDouble() || !std::isfinite(durationValue.toDouble())
            || std::abs(durationValue.toDouble()) > 1e9)
            wrongType(QStringLiteral("scheduled_duration_minutes"));
        // Fractions are cut, not rounded: 90.9 becomes 90 minutes.
        duration = static_cast<int>(std::trunc(durationValue.toDouble()));
    }

    // Without a status, or with an empty one, the record below counts as scheduled; any other text
    // is kept, whether known or not.
    const std::optional<QString> status = model_fields::optionalString(row, QStringLiteral("status"));
    // Kept raw to tell absent from 0: a missing or null value leaves the hours unset, so that
    // effectiveWorkedHours derives them from start and end, while a stored 0 stays 0.
    const QJsonValue workedHours = row.value(QStringLiteral("worked_hours"));
    const std::optional<QString> updatedAt = model_fields::optionalString(row, QStringLiteral("updated_at"));
    // Parsed only so that a malformed time throws; the record keeps the text itself, since a
    // reformatted one might no longer match the stored version.
    timestampOf(row, QStringLiteral("updated_at"));
    const QJsonValue customer = row.value(QStringLiteral("customers"));
    const QJsonValue system = row.value(QStringLiteral("systems"));

    return Intervention(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .companyId = model_fields::requireString(row, QStringLiteral("company_id")),
        .customerId = model_fields::requireString(row, QStringLiteral("customer_id")),
        .technicianUserId = model_fields::optionalString(row, QStringLiteral("technician_user_id")),
        .status = status && !status->isEmpty() ? *status : InterventionStatus::kScheduled,
        .requestReceivedAt = *requestReceivedAt,
        .scheduledAt = timestampOf(row, QStringLiteral("scheduled_at")),
        .scheduledDurationMinutes = duration,
        .startedAt = timestampOf(row, QStringLiteral("started_at")),
        .completedAt = timestampOf(row, QStringLiteral("completed_at")),
        .technicianCompletedAt = timestampOf(row, QStringLiteral("technician_completed_at")),
        .validatedAt = timestampOf(row, QStringLiteral("validated_at")),
        .description = model_fields::optionalString(row, QStringLiteral("description")).value_or(QString()),
        .workPerformed = model_fields::optionalString(row, QStringLiteral("work_performed")),
        .materialsUsed = model_fields::optionalString(row, QStringLiteral("materials_used")),
        .outcome = model_fields::optionalString(row, QStringLiteral("outcome")),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
        .callCost = numberOr(row.value(QStringLiteral("call_cost")), 0),
        .materialCost = numberOr(row.value(QStringLiteral("material_cost")), 0),
        .hourlyRate = numberOr(row.value(QStringLiteral("hourly_rate")), 0),
        .workedHours = empty(workedHours) ? std::nullopt : std::optional<double>(numberOr(workedHours, 0)),
        .vatRate = numberOr(row.value(QStringLiteral("vat_rate")), 22),
        .underWarranty = model_fields::boolOr(row, QStringLiteral("under_warranty"), false),
        .showCosts = model_fields::boolOr(row, QStringLiteral("show_costs"), true),
        .signedByName = model_fields::optionalString(row, QStringLiteral("signed_by_name")),
        .signatureBase64 = model_fields::optionalString(row, QStringLiteral("signature_base64")),
        .customerReportSentAt = timestampOf(row, QStringLiteral("customer_report_sent_at")),
        .customerName = interventionCustomerName(customer),
        .customerEmail = nestedTextOf(customer, QStringLiteral("email")),
        .customerAddress = addressLine(customer),
        .systemName = nestedTextOf(system, QStringLiteral("name")),
        .systemLocation = addressLine(system),
        .technicianName = model_fields::optionalString(row, QStringLiteral("technician_name")),
        .updatedAt = updatedAt,
    });
}

double Intervention::effectiveWorkedHours() const
{
    if (m_fields.workedHours)
        return *m_fields.workedHours;
    if (m_fields.startedAt && m_fields.completedAt) {
        // From the minutes the form shows: 06:21 to 08:21 is two hours whatever seconds the
        // stored stamps carry.
        const auto wholeMinute = [](const QDateTime &at) { return at.toMSecsSinceEpoch() / 60000; };
        // Each stamp is cut to its minute before subtracting: 06:21:50 to 08:21:10 gives 120
        // minutes, where the exact difference would give only 119 whole ones.
        const qint64 minutes = wholeMinute(*m_fields.completedAt) - wholeMinute(*m_fields.startedAt);
        // An end equal to or before the start falls through to 0, so the labour cost never takes
        // on negative hours from the stamps.
        if (minutes > 0)
            return static_cast<double>(minutes) / 60.0;
    }
    return 0;
}

double Intervention::laborCost() const { return effectiveWorkedHours() * m_fields.hourlyRate; }

// With a call cost of 30, material of 50 and 2 hours at 40, the total is 160. Nothing is rounded
// here or in the amounts built on it.
double Intervention::taxableTotal() const
{
    if (m_fields.underWarranty || !m_fields.showCosts)
        return 0;
    return m_fields.callCost + m_fields.materialCost + effectiveWorkedHours() * m_fields.hourlyRate;
}

// The rate is a percentage: 22 on a taxable 160 gives 35.2.
double Intervention::vatAmount() const { return taxableTotal() * m_fields.vatRate / 100; }

// Adds the VAT to a taxable total worked out once: 160 at 22 gives 195.2. Under warranty or with
// the costs hidden it is 0 too.
double Intervention::totalWithVat() const
{
    const double taxable = taxableTotal();
    return taxable + taxable * m_fields.vatRate / 100;
}

std::optional<QDateTime> Intervention::scheduledEndAt() const
{
    if (!m_fields.scheduledAt)
        return std::nullopt;
    // Widened before multiplying: fromMap lets through durations up to 1e9 minutes, and times 60
    // that would overflow a 32-bit int.
    return m_fields.scheduledAt->addSecs(static_cast<qint64>(m_fields.scheduledDurationMinutes) * 60);
}

bool Intervention::isTechnicallyCompleted() const { return InterventionStatus::isTechnicallyCompleted(m_fields.status); }

QString Intervention::statusLabel() const { return InterventionStatus::label(m_fields.status); }
