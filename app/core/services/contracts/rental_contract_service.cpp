/*
 * Turns rental contract drafts into JSON rows and backend replies into models, with one request
 * per call except the list, which is read in pages. Insert and update share one draft-to-row
 * mapping, so both write the same columns. The contract number and the document link are outside
 * that mapping: the number is only read back, and the link has its own update. Updates ask for the
 * changed row in return, and its absence becomes an AppException.
 */
#include "services/contracts/rental_contract_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "models/common/models_of.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QJsonValue>

namespace {

const QString kRentalsTable = QStringLiteral("rental_contracts");
constexpr int kRentalsPageSize = 1000;

// An absent date becomes an explicit JSON null, so an update clears the stored date instead of
// leaving the old one; 5 March 2024 becomes "2024-03-05".
QJsonValue isoDateOrNull(const std::optional<QDate> &date)
{
    return date ? QJsonValue(date->toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

// A number comes back as a JSON number; shown as text.
QString numberText(const QJsonValue &value)
{
    // The integer cast keeps all the digits: 1234567 gives "1234567", while QString::number on the
    // double would give "1.23457e+06". A fraction would be cut off.
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    // Null, or a column absent from the row, ends here as an empty string.
    return value.isString() ? value.toString() : QString();
}

// An update that changed no row: gone, or not the caller's to change.
const QString kRentalNotChanged = QStringLiteral("Noleggio non trovato o non modificabile.");

} // namespace

const QString RentalContractService::kColumns =
    QStringLiteral("*, customers(customer_type, first_name, last_name, company_name)");

RentalContractService::RentalContractService(BackendClient &client) : m_client(client)
{
}

QCoro::Task<QList<RentalContract>> RentalContractService::getContracts(QString companyId)
{
    BackendClient *client = &m_client;
    // The order by id settles ties between equal creation times. Without it, such rows could
    // change places between two page requests, and one could be read twice or missed.
    PostgrestBuilder page = client->from(kRentalsTable)
                                .select(kColumns)
                                .eq(QStringLiteral("company_id"), companyId)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kRentalsPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<RentalContract>(rows);
}

// Every key is present even when its draft field is empty, so an update replaces all these columns
// and a partly filled draft would erase stored values. The fee is tested for presence, not for
// value: a fee of 0 is written as 0, and only a missing one as null.
QJsonObject RentalContractService::rowOf(const RentalContractDraft &draft)
{
    return QJsonObject{{QStringLiteral("company_id"), draft.companyId},
                       {QStringLiteral("customer_id"), draft.customerId},
                       {QStringLiteral("contract_year"), draft.contractYear},
                       {QStringLiteral("title"), draft.title},
                       {QStringLiteral("subscription_date"), isoDateOrNull(draft.subscriptionDate)},
                       {QStringLiteral("first_billing_date"), isoDateOrNull(draft.firstBillingDate)},
                       {QStringLiteral("fee"), draft.fee ? QJsonValue(*draft.fee) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("billing_period"), model_fields::textOrNull(draft.billingPeriod)},
                       {QStringLiteral("status"), draft.status},
                       {QStringLiteral("notes"), model_fields::textOrNull(draft.notes)}};
}

QCoro::Task<InsertedRentalContract> RentalContractService::insertContract(RentalContractDraft draft)
{
    const auto query = m_client.from(kRentalsTable).insert(rowOf(draft)).select(QStringLiteral("id, contract_number"));
    auto inserting = query.single();
    const QJsonObject row = co_await std::move(inserting);
    co_return InsertedRentalContract{row.value(QStringLiteral("id")).toString(),
                                     numberText(row.value(QStringLiteral("contract_number")))};
}

QCoro::Task<QString> RentalContractService::updateContract(QString id, RentalContractDraft draft)
{
    const QString companyId = draft.companyId;
    // The company filter and the row's own company_id come from the same draft, so a save can't
    // move a contract to another company. The select makes the update return the matched row;
    // without a match the optional stays empty and the call throws.
    const auto query = m_client.from(kRentalsTable)
                           .update(rowOf(draft))
                           .eq(QStringLiteral("company_id"), companyId)
                           .eq(QStringLiteral("id"), id)
                           .select(QStringLiteral("contract_number"));
    auto updating = query.maybeSingle();
    const std::optional<QJsonObject> row = co_await std::move(updating);
    if (!row)
        throw AppException(kRentalNotChanged);
    co_return numberText(row->value(QStringLiteral("contract_number")));
}

QCoro::Task<> RentalContractService::linkDocument(QString companyId, QString id, std::optional<QString> documentId)
{
    // Only the link column is sent, so the contract's other fields keep their values. The id is
    // selected just to show that a row matched.
    const auto query =
        m_client.from(kRentalsTable)
            .update(QJsonObject{{QStringLiteral("contract_document_id"), model_fields::textOrNull(documentId)}})
            .eq(QStringLiteral("company_id"), companyId)
            .eq(QStringLiteral("id"), id)
            .select(QStringLiteral("id"));
    auto updating = query.maybeSingle();
    const std::optional<QJsonObject> row = co_await std::move(updating);
    if (!row)
        throw AppException(kRentalNotChanged);
}

QCoro::Task<AppDocument> RentalContractService::getDocument(QString companyId, QString documentId)
{
    // Filtering by company as well as id keeps another company's document from matching, even when
    // its id is known.
    const auto query = m_client.from(QStringLiteral("documents"))
                           .select(QStringLiteral("*"))
                           .eq(QStringLiteral("company_id"), companyId)
                           .eq(QStringLiteral("id"), documentId);
    auto reading = query.single();
    const QJsonObject row = co_await std::move(reading);
    co_return AppDocument::fromMap(row);
}
