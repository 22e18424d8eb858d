/*
 * Reads a rental contract row into texts, a numeric fee and the customer's name, without rejecting
 * anything. Dates stay as stored text, and dateOf parses them only when a caller asks. The fee is
 * held in three forms, since display, arithmetic and editing each need their own.
 */
#include "models/contracts/rental_contract.h"

#include "models/common/model_fields.h"
#include "models/customers/customer_name.h"

using model_fields::shownText;

namespace {

// A stored fee read leniently: a number, or a text with "," or "." as its decimal point.
std::optional<double> lenientFee(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString();
    // "80,5" becomes "80.5" and reads as 80.5. With a thousands dot as well, "1.200,50" turns into
    // "1.200.50", which does not parse and gives none.
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double fee = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(fee) : std::nullopt;
}

// Present (neither absent nor null): its text, empty when not a text.
std::optional<QString> presentText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<QDate> RentalContract::dateOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // The first ten characters are the day, so "2024-03-01T22:30:00Z" gives 1 March 2024 as
    // written, with no time zone conversion.
    const QDate date = QDate::fromString(text->left(10), Qt::ISODate);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

RentalContract RentalContract::fromMap(const QJsonObject &row)
{
    RentalContract contract;
    contract.m_id = shownText(row, QStringLiteral("id")).value_or(QString());
    contract.m_customerId = shownText(row, QStringLiteral("customer_id"));
    contract.m_contractNumber = shownText(row, QStringLiteral("contract_number"));
    contract.m_contractYear = shownText(row, QStringLiteral("contract_year"));
    contract.m_title = shownText(row, QStringLiteral("title"));
    const QJsonValue fee = row.value(QLatin1String("fee"));
    contract.m_feeText = shownText(fee);
    contract.m_fee = lenientFee(fee);
    // Fifteen significant digits show 80.1 as "80.1", without the binary tail that 17 digits would
    // bring. A fee stored as text goes to the form untouched, so "80,5" keeps its comma there
    // while m_fee holds 80.5.
    contract.m_feeFormText = fee.isDouble()   ? QString::number(fee.toDouble(), 'g', 15)
                             : fee.isString() ? fee.toString()
                                              : QString();
    contract.m_billingPeriod = shownText(row, QStringLiteral("billing_period"));
    contract.m_status = shownText(row, QStringLiteral("status"));
    contract.m_subscriptionDate = presentText(row.value(QLatin1String("subscription_date")));
    contract.m_firstBillingDate = presentText(row.value(QLatin1String("first_billing_date")));
    contract.m_documentId = shownText(row, QStringLiteral("contract_document_id")).value_or(QString());
    contract.m_notes = shownText(row, QStringLiteral("notes"));
    contract.m_customerName = customer_name::ofEmbedded(row.value(QLatin1String("customers")));
    return contract;
}
