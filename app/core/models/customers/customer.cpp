/*
 * Holds a customer read from a database row, names it for display and writes it back as a row.
 * fromMap fills a Fields, which the constructor puts into a const block that the other methods
 * only read. toMap writes the same columns that fromMap reads, so a new column has to be added to
 * both. Reading is strict on the required texts and on the fee.
 */
#include "models/customers/customer.h"

#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QDate>
#include <QJsonValue>
#include <QTimeZone>

namespace {

// Stricter than the fee reader of RentalContract: only a dot is taken as the decimal point, so
// "80,5" throws. An empty text throws too, since only null or absent means no fee.
std::optional<double> feeFrom(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (value.isDouble())
        return value.toDouble();
    bool ok = false;
    const double fee = model_fields::shownText(value).value_or(QString()).trimmed().toDouble(&ok);
    if (!ok)
        throw FormatException(QStringLiteral("Valore non valido nel campo assistance_contract_annual_fee."));
    return fee;
}

// Dates come as "2024-03-01" from a date column and as full date-times from
// older rows; a zoned date-time is taken in local time.
std::optional<QDateTime> dateFrom(const QJsonValue &value)
{
    std::optional<QDateTime> parsed = model_fields::dateOrDateTime(value);
    // The local day is what counts: 23:30 UTC on 1 March is 00:30 on 2 March at UTC+1. A plain
    // date is already local midnight and stays as it is, which toMap relies on to recognise it.
    if (parsed && parsed->timeSpec() != Qt::LocalTime)
        *parsed = parsed->toLocalTime();
    return parsed;
}

// Tests a trimmed copy only; the text itself is not changed.
bool blank(const std::optional<QString> &text) { return !text || text->trimmed().isEmpty(); }

} // namespace

// Copying the shared pointer costs a reference count instead of a copy of every text, and const
// keeps one holder from changing what another sees.
Customer::Customer(Fields fields) : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

Customer Customer::fromMap(const QJsonObject &row)
{
    // Designated initializers must follow the declaration order of Fields. They are also evaluated
    // in that order, so with several bad columns the first one listed decides which exception is
    // thrown.
    return Customer(Fields{
        .id = model_fields::requireString(row, QStringLiteral("id")),
        .companyId = model_fields::requireString(row, QStringLiteral("company_id")),
        .customerType = model_fields::requireString(row, QStringLiteral("customer_type")),
        .firstName = model_fields::optionalString(row, QStringLiteral("first_name")),
        .lastName = model_fields::optionalString(row, QStringLiteral("last_name")),
        .companyName = model_fields::optionalString(row, QStringLiteral("company_name")),
        .taxCode = model_fields::optionalString(row, QStringLiteral("tax_code")),
        .vatNumber = model_fields::optionalString(row, QStringLiteral("vat_number")),
        .email = model_fields::optionalString(row, QStringLiteral("email")),
        .phone = model_fields::optionalString(row, QStringLiteral("phone")),
        .mobile = model_fields::optionalString(row, QStringLiteral("mobile")),
        .address = model_fields::optionalString(row, QStringLiteral("address")),
        .city = model_fields::optionalString(row, QStringLiteral("city")),
        .province = model_fields::optionalString(row, QStringLiteral("province")),
        .postalCode = model_fields::optionalString(row, QStringLiteral("postal_code")),
        .country = model_fields::optionalString(row, QStringLiteral("country")),
        .hasAssistanceContract = model_fields::boolOr(row, QStringLiteral("has_assistance_contract"), false),
        .assistanceContractType = model_fields::optionalString(row, QStringLiteral("assistance_contract_type")),
        .assistanceContractStartDate = dateFrom(row.value(QStringLiteral("assistance_contract_start_date"))),
        .assistanceContractAnnualFee = feeFrom(row.value(QStringLiteral("assistance_contract_annual_fee"))),
        .notes = model_fields::optionalString(row, QStringLiteral("notes")),
    });
}

QString Customer::displayName() const
{
    // A company without a name gets the placeholder even when a first or last name is present. Any
    // other customer type is named as a person.
    if (m_fields->customerType == QLatin1String("company")) {
        const QString name = m_fields->companyName.value_or(QString()).trimmed();
        return name.isEmpty() ? QStringLiteral("Azienda senza nome") : name;
    }
    // Collecting the parts first avoids a stray space when one is missing: only "Rossi" as last
    // name gives "Rossi". The parts are joined untrimmed, unlike the company name above.
    QStringList parts;
    if (!blank(m_fields->firstName))
        parts.append(*m_fields->firstName);
    if (!blank(m_fields->lastName))
        parts.append(*m_fields->lastName);
    return parts.isEmpty() ? QStringLiteral("Cliente senza nome") : parts.join(u' ');
}

QJsonObject Customer::toMap() const
{
    const Fields &f = *m_fields;
    // A missing text becomes JSON null, not an absent key, so the row names every column and an
    // emptied field is written as empty.
    const auto text = [](const std::optional<QString> &value) { return value ? QJsonValue(*value) : QJsonValue(); };
    // A day at midnight as a date column gives it; an older row's time of day in full.
    QJsonValue startDate;
    // Local midnight on 1 March 2024 gives "2024-03-01", while 10:30 that day gives
    // "2024-03-01T10:30:00.000". Without a start date the value stays null.
    if (const auto &start = f.assistanceContractStartDate)
        startDate = start->time() == QTime(0, 0) ? start->date().toString(Qt::ISODate) : start->toString(Qt::ISODateWithMs);
    QJsonObject row{
        {QStringLiteral("id"), f.id},
        {QStringLiteral("company_id"), f.companyId},
        {QStringLiteral("customer_type"), f.customerType},
        {QStringLiteral("first_name"), text(f.firstName)},
        {QStringLiteral("last_name"), text(f.lastName)},
        {QStringLiteral("company_name"), text(f.companyName)},
        {QStringLiteral("tax_code"), text(f.taxCode)},
        {QStringLiteral("vat_number"), text(f.vatNumber)},
        {QStringLiteral("email"), text(f.email)},
        {QStringLiteral("phone"), text(f.phone)},
        {QStringLiteral("mobile"), text(f.mobile)},
        {QStringLiteral("address"), text(f.address)},
        {QStringLiteral("city"), text(f.city)},
        {QStringLiteral("province"), text(f.province)},
        {QStringLiteral("postal_code"), text(f.postalCode)},
        {QStringLiteral("country"), text(f.country)},
        {QStringLiteral("has_assistance_contract"), f.hasAssistanceContract},
        {QStringLiteral("assistance_contract_type"), text(f.assistanceContractType)},
        {QStringLiteral("assistance_contract_start_date"), startDate},
        {QStringLiteral("assistance_contract_annual_fee"),
         f.assistanceContractAnnualFee ? QJsonValue(*f.assistanceContractAnnualFee) : QJsonValue()},
        {QStringLiteral("notes"), text(f.notes)},
    };
    return row;
}
