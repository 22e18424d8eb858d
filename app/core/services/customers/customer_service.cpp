/*
 * Reads, creates, changes and deletes a company's customers through the backend client. Long lists
 * are read in pages, the smaller lookups in one call. Creating and updating follow one path: check
 * the sign-in, validate the contract values, build the columns with customerValues, send them in
 * one RPC, make a Customer from the answer and then write an audit entry. Validation throws before
 * anything is sent, so rejected input stores nothing. Deletion works in batches and writes its
 * audit entry at the end, even when a batch fails.
 */
#include "services/customers/customer_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "backend_client/read_paged_lanes.h"
#include "models/common/model_fields.h"
#include "models/contracts/assistance_contract_summary.h"
#include "utils/app_exception.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <exception>

namespace {

const QString kCustomerNotSignedIn = QStringLiteral("Utente non autenticato");

QJsonValue jsonNumber(const std::optional<double> &number)
{
    return number ? QJsonValue(*number) : QJsonValue();
}

// Without a contract the type is dropped even if one was typed. With a contract a blank type
// throws, and " Full " becomes "Full".
std::optional<QString> validatedContractType(bool hasContract, const std::optional<QString> &type)
{
    if (!hasContract)
        return std::nullopt;
    const QString trimmed = type.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        throw AppException(QStringLiteral("Inserisci il tipo di contratto di assistenza."));
    return trimmed;
}

// Follows the same rule as the type and cuts the time: 5 March 2024 17:30 becomes 5 March 2024
// 00:00. The day is read in the value's own time zone, with no conversion that could move it to a
// neighbouring day.
std::optional<QDateTime> validatedContractStartDate(bool hasContract, const std::optional<QDateTime> &date)
{
    if (!hasContract)
        return std::nullopt;
    if (!date || !date->isValid())
        throw AppException(QStringLiteral("Inserisci la data di inizio del contratto."));
    return QDateTime(date->date(), QTime(0, 0));
}

// Lets changedFields treat a stored null and an empty input as the same value.
QString trimmedOrEmpty(const std::optional<QString> &text) { return text.value_or(QString()).trimmed(); }

// The columns a create and an update write alike, from the validated contract values.
QJsonObject customerValues(const CustomerService::CustomerFields &fields, const std::optional<double> &fee,
                           const std::optional<QString> &type, const std::optional<QDateTime> &startDate)
{
    using S = CustomerService;
    // The fee, type and start date come from the parameters, not from fields, whose raw values
    // have not been validated. The two codes are normalized here, so changedFields has to put them
    // through the same two functions before it compares.
    return QJsonObject{
        {QStringLiteral("customer_type"), fields.customerType},
        {QStringLiteral("first_name"), model_fields::trimmedTextOrNull(fields.firstName)},
        {QStringLiteral("last_name"), model_fields::trimmedTextOrNull(fields.lastName)},
        {QStringLiteral("company_name"), model_fields::trimmedTextOrNull(fields.companyName)},
        {QStringLiteral("tax_code"), model_fields::trimmedTextOrNull(S::normalizeFiscalCode(fields.taxCode))},
        {QStringLiteral("vat_number"),
         model_fields::trimmedTextOrNull(S::normalizeVatNumber(fields.vatNumber))},
        {QStringLiteral("email"), model_fields::trimmedTextOrNull(fields.email)},
        {QStringLiteral("phone"), model_fields::trimmedTextOrNull(fields.phone)},
        {QStringLiteral("mobile"), model_fields::trimmedTextOrNull(fields.mobile)},
        {QStringLiteral("address"), model_fields::trimmedTextOrNull(fields.address)},
        {QStringLiteral("city"), model_fields::trimmedTextOrNull(fields.city)},
        {QStringLiteral("province"), model_fields::trimmedTextOrNull(fields.province)},
        {QStringLiteral("postal_code"), model_fields::trimmedTextOrNull(fields.postalCode)},
        {QStringLiteral("country"), model_fields::trimmedTextOrNull(fields.country)},
        {QStringLiteral("has_assistance_contract"), fields.hasAssistanceContract},
        {QStringLiteral("assistance_contract_annual_fee"), jsonNumber(fee)},
        {QStringLiteral("assistance_contract_type"), model_fields::textOrNull(type)},
        {QStringLiteral("assistance_contract_start_date"), model_fields::textOrNull(S::dateText(startDate))},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(fields.notes)},
    };
}

} // namespace

CustomerService::CustomerService(BackendClient &client) : m_client(client), m_audit(client) {}

QString CustomerService::normalizeFiscalCode(const QString &text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return QString(text).remove(whiteSpace).toUpper();
}

// Stricter than the fiscal code, which loses white space alone: whatever is not an ASCII letter or
// digit goes, so "it 01.23-4" becomes "IT01234".
QString CustomerService::normalizeVatNumber(const QString &text)
{
    static const QRegularExpression other(QStringLiteral("[^0-9A-Za-z]"));
    return QString(text).remove(other).toUpper();
}

std::optional<double> CustomerService::validateAnnualFee(std::optional<double> fee)
{
    // The leading :: picks the free function. Without it the call would find this method again and
    // recurse without end.
    return ::validateAnnualFee(fee);
}

std::optional<QString> CustomerService::dateText(const std::optional<QDateTime> &date)
{
    if (!date || !date->isValid())
        return std::nullopt;
    return date->date().toString(Qt::ISODate);
}

// The columns getCustomers asks for. A Customer field fed by a further column needs that column
// added here, or the rows arrive without it. The data SIM columns are not in the list; getDataSim
// fetches those values for one customer at a time.
const QString &CustomerService::recordColumns()
{
    static const QString columns = QStringLiteral(
        "id,company_id,customer_type,first_name,last_name,company_name,tax_code,vat_number,email,phone,mobile,"
        "address,city,province,postal_code,country,has_assistance_contract,assistance_contract_type,"
        "assistance_contract_start_date,assistance_contract_annual_fee,notes");
    return columns;
}

QCoro::Task<QList<Customer>> CustomerService::getCustomers(QString companyId)
{
    const QString company = companyId;
    PostgrestBuilder page = m_client.from(QStringLiteral("customers"))
                                .select(recordColumns())
                                .eq(QStringLiteral("company_id"), company)
                                .eq(QStringLiteral("active"), true)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                // Rows created in the same instant keep one order, so each page starts after the last.
                                .order(QStringLiteral("id"));
    // Stretches of the list read at once, each page made into records off the interface thread;
    // a row that fails to build fails the whole read.
    std::function<Customer(const QJsonObject &)> make = [](const QJsonObject &row) { return Customer::fromMap(row); };
    auto reading = readPagedAs<Customer>(std::move(page), kPageSize, std::move(make));
    QList<Customer> customers = co_await std::move(reading);
    co_return customers;
}

// Has no status filter, so a rental contract counts whatever its state; hasActiveRentalContract is
// the one that looks at the status. Ordering by id keeps the pages from overlapping or leaving
// rows out.
QCoro::Task<QSet<QString>> CustomerService::getRentalCustomerIds(QString companyId)
{
    BackendClient *client = &m_client;
    const QString company = companyId;
    PostgrestBuilder page = client->from(QStringLiteral("rental_contracts"))
                                .select(QStringLiteral("customer_id"))
                                .eq(QStringLiteral("company_id"), company)
                                .order(QStringLiteral("id"));
    auto readingRows = readPaged(std::move(page), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(readingRows);
    QSet<QString> ids;
    for (const QJsonObject &row : rows) {
        const QJsonValue id = row.value(QStringLiteral("customer_id"));
        // Ids may come as text or as numbers and leave as text. With 17 digits 1234567 stays
        // "1234567"; the default of 6 would give "1.23457e+06". A null id is skipped.
        if (id.isString())
            ids.insert(id.toString());
        else if (id.isDouble())
            ids.insert(QString::number(id.toDouble(), 'g', 17));
    }
    co_return ids;
}

QCoro::Task<bool> CustomerService::hasActiveRentalContract(QString companyId, QString customerId)
{
    auto reading = m_client.from(QStringLiteral("rental_contracts"))
                       .select(QStringLiteral("id"))
                       .eq(QStringLiteral("company_id"), companyId)
                       .eq(QStringLiteral("customer_id"), customerId)
                       .eq(QStringLiteral("status"), QStringLiteral("active"))
                       .limit(1)
                       .rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return !rows.isEmpty();
}

// Strict about the answer as a whole, lenient about its fields: a non-object throws, but a missing
// or non-text field becomes an empty string, and a has_data_sim that is not a boolean becomes
// false.
QCoro::Task<CustomerService::DataSim> CustomerService::getDataSim(QString companyId, QString customerId)
{
    const QJsonObject params{{QStringLiteral("p_company_id"), companyId},
                             {QStringLiteral("p_customer_id"), customerId}};
    auto reading = m_client.rpc(QStringLiteral("customer_data_sim"), params).execute();
    const QJsonValue answer = co_await std::move(reading);
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Risposta non valida sui dati della SIM."));
    const QJsonObject sim = answer.toObject();
    const auto text = [&sim](const char *key) {
        const QJsonValue value = sim.value(QLatin1String(key));
        return value.isString() ? value.toString() : QString();
    };
    DataSim result;
    result.hasDataSim = sim.value(QStringLiteral("has_data_sim")).toBool(false);
    result.phone = text("data_sim_phone");
    result.pin = text("data_sim_pin");
    result.puk = text("data_sim_puk");
    result.serial = text("data_sim_serial");
    co_return result;
}

QCoro::Task<QHash<QString, QString>> CustomerService::getTicketingStatuses(QString companyId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_company_id"), companyId);
    auto reading = m_client.rpc(QStringLiteral("customer_ticketing_status"), params).execute();
    const QJsonValue answer = co_await std::move(reading);
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Risposta non valida sugli stati del self-ticketing."));
    QHash<QString, QString> statuses;
    const QJsonObject object = answer.toObject();
    // Keys are copied as they come. Entries whose value is not text are left out, so {"a": "open",
    // "b": null} gives one entry, and callers must expect customers without a status.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.value().isString())
            statuses.insert(it.key(), it.value().toString());
    co_return statuses;
}

QCoro::Task<Customer> CustomerService::createCustomer(CreateArgs args)
{
    // Reads the user and not just the session, because the id is stored in created_by below.
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(kCustomerNotSignedIn);
    const bool contract = args.hasAssistanceContract;
    // Without a contract the three values are none, whatever the arguments hold. With one, the
    // order of the checks decides which error shows first: fee, then type, then start date.
    const std::optional<double> fee = contract ? validateAnnualFee(args.assistanceContractAnnualFee) : std::nullopt;
    const std::optional<QString> type = validatedContractType(contract, args.assistanceContractType);
    const std::optional<QDateTime> startDate = validatedContractStartDate(contract, args.assistanceContractStartDate);

    const bool sim = args.hasDataSim;
    // With the SIM switched off the four texts are sent as null, even if they were filled in.
    auto simText = [sim](const QString &text) {
        return sim ? model_fields::trimmedTextOrNull(text) : QJsonValue();
    };
    QJsonObject customer = customerValues(args, fee, type, startDate);
    // The SIM values go into the customer object itself here, while updateCustomer passes them as
    // a parameter of their own, where null has a meaning.
    customer.insert(QStringLiteral("has_data_sim"), sim);
    customer.insert(QStringLiteral("data_sim_phone"), simText(args.dataSimPhone));
    customer.insert(QStringLiteral("data_sim_pin"), simText(args.dataSimPin));
    customer.insert(QStringLiteral("data_sim_puk"), simText(args.dataSimPuk));
    customer.insert(QStringLiteral("data_sim_serial"), simText(args.dataSimSerial));
    customer.insert(QStringLiteral("company_id"), args.companyId);
    customer.insert(QStringLiteral("created_by"), user->id);
    const QJsonObject params{{QStringLiteral("p_customer"), customer},
                             {QStringLiteral("p_has_rental"), args.hasRentalContract}};
    const QJsonValue answer = co_await m_client.rpc(QStringLiteral("create_customer_with_rental"), params).execute();
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Risposta non valida dalla creazione del cliente."));
    // Built from the answer, not from the arguments, so it carries the id the backend returned,
    // which the audit entry needs.
    const Customer created = Customer::fromMap(answer.toObject());

    const QJsonObject metadata{
        {QStringLiteral("has_assistance_contract"), contract},
        {QStringLiteral("assistance_contract_annual_fee"), jsonNumber(fee)},
        {QStringLiteral("assistance_contract_type"), model_fields::textOrNull(type)},
        {QStringLiteral("assistance_contract_start_date"), model_fields::textOrNull(dateText(startDate))},
    };
    co_await m_audit.log(args.companyId, QStringLiteral("customer"), QStringLiteral("customer.create"), created.id(),
                         std::nullopt, metadata);
    co_return created;
}

// Names the columns an update changes, for the audit entry. The fee, type and start date must be
// the values updateCustomer has resolved: in args an unset one can mean keep the stored value, and
// would look like a removal here.
QStringList CustomerService::changedFields(const Customer &existing, const UpdateArgs &args,
                                           std::optional<double> newFee, const std::optional<QString> &newType,
                                           const std::optional<QDateTime> &newStartDate)
{
    QStringList changed;
    const std::optional<double> oldFee = existing.assistanceContractAnnualFee();
    // The first test settles the cases where one side is empty, so after it a set oldFee means
    // newFee is set too. 100 against none is a change, none against none is not.
    if (oldFee.has_value() != newFee.has_value() || (oldFee && *oldFee != *newFee))
        changed.append(QStringLiteral("assistance_contract_annual_fee"));
    if (existing.customerType() != args.customerType)
        changed.append(QStringLiteral("customer_type"));
    // The two codes are normalized on the new side alone. A stored tax code "ab 1" thus counts as
    // changed when "ab 1" is entered again, because "AB1" is what gets written.
    const std::pair<const char *, std::pair<std::optional<QString>, QString>> texts[] = {
        {"first_name", {existing.firstName(), args.firstName}},
        {"last_name", {existing.lastName(), args.lastName}},
        {"company_name", {existing.companyName(), args.companyName}},
        {"tax_code", {existing.taxCode(), normalizeFiscalCode(args.taxCode)}},
        {"vat_number", {existing.vatNumber(), normalizeVatNumber(args.vatNumber)}},
        {"email", {existing.email(), args.email}},
        {"phone", {existing.phone(), args.phone}},
        {"mobile", {existing.mobile(), args.mobile}},
        {"address", {existing.address(), args.address}},
        {"city", {existing.city(), args.city}},
        {"province", {existing.province(), args.province}},
        {"postal_code", {existing.postalCode(), args.postalCode}},
        {"country", {existing.country(), args.country}},
        {"notes", {existing.notes(), args.notes}},
    };
    // Compares trimmed text, so added outer spaces are no change, nor is "" against a stored null.
    for (const auto &[column, values] : texts) {
        if (trimmedOrEmpty(values.first) != values.second.trimmed())
            changed.append(QString::fromLatin1(column));
    }
    if (existing.hasAssistanceContract() != args.hasAssistanceContract)
        changed.append(QStringLiteral("has_assistance_contract"));
    if (existing.assistanceContractType() != newType)
        changed.append(QStringLiteral("assistance_contract_type"));
    if (dateText(existing.assistanceContractStartDate()) != dateText(newStartDate))
        changed.append(QStringLiteral("assistance_contract_start_date"));
    return changed;
}

QCoro::Task<Customer> CustomerService::updateCustomer(UpdateArgs args)
{
    if (!m_client.currentSession())
        throw AppException(kCustomerNotSignedIn);
    // Refers into args, which lives in the coroutine frame, so it stays valid across the awaits
    // below.
    const Customer &existing = args.existing;
    const bool contract = args.hasAssistanceContract;
    // Take a contract with a stored fee of 120: nothing given keeps 120, 150 given replaces it,
    // and clearAnnualFee gives none even when a fee is given too. A kept fee goes through
    // validation again like a new one.
    const std::optional<double> fee = contract && !args.clearAnnualFee
        ? validateAnnualFee(args.assistanceContractAnnualFee ? args.assistanceContractAnnualFee
                                                             : existing.assistanceContractAnnualFee())
        : std::nullopt;
    // An unset type falls back to the stored one, but a given blank type does not: it throws. The
    // start date works the same way, with an invalid date in place of the blank text.
    const std::optional<QString> type = validatedContractType(
        contract, args.assistanceContractType ? args.assistanceContractType : existing.assistanceContractType());
    const std::optional<QDateTime> startDate = validatedContractStartDate(
        contract, args.assistanceContractStartDate ? args.assistanceContractStartDate
                                                   : existing.assistanceContractStartDate());

    QJsonValue sim; // null: left as stored
    // Null and an object with has_data_sim false are not the same: the first leaves the SIM alone,
    // the second switches it off and sends its texts as null.
    if (args.dataSim) {
        const DataSim &given = *args.dataSim;
        const bool on = given.hasDataSim;
        // Switched off, the SIM keeps none of its texts.
        auto simText = [on](const QString &text) {
            return on ? model_fields::trimmedTextOrNull(text) : QJsonValue();
        };
        sim = QJsonObject{
            {QStringLiteral("has_data_sim"), on},
            {QStringLiteral("data_sim_phone"), simText(given.phone)},
            {QStringLiteral("data_sim_pin"), simText(given.pin)},
            {QStringLiteral("data_sim_puk"), simText(given.puk)},
            {QStringLiteral("data_sim_serial"), simText(given.serial)},
        };
    }
    const QJsonObject params{
        {QStringLiteral("p_company_id"), existing.companyId()},
        {QStringLiteral("p_customer_id"), existing.id()},
        {QStringLiteral("p_customer"), customerValues(args, fee, type, startDate)},
        {QStringLiteral("p_has_rental"), args.rentalContract ? QJsonValue(*args.rentalContract) : QJsonValue()},
        {QStringLiteral("p_data_sim"), sim},
        // A contract started now counts from the year of the day of saving, on the local calendar.
        {QStringLiteral("p_contract_year"), QDate::currentDate().year()},
    };
    auto saving = m_client.rpc(QStringLiteral("update_customer_with_rental"), params).execute();
    const QJsonValue answer = co_await std::move(saving);
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Risposta non valida dal salvataggio del cliente."));
    const QJsonObject row = answer.toObject();
    const Customer updated = Customer::fromMap(row);

    // existing still holds the values from before the save. The comparison is with the values
    // sent, not with the row that came back.
    const QStringList changed = changedFields(existing, args, fee, type, startDate);
    const QJsonObject metadata{{QStringLiteral("changed_fields"), QJsonArray::fromStringList(changed)}};
    co_await m_audit.log(existing.companyId(), QStringLiteral("customer"), QStringLiteral("customer.updated"),
                         existing.id(), updated.displayName(), metadata);
    co_return updated;
}

QCoro::Task<CustomerService::DeletionResult> CustomerService::deleteCustomersPermanently(QString companyId,
                                                                                       QList<Customer> customers)
{
    DeletionResult result;
    // An empty selection ends here, before the sign-in check, and leaves no audit entry.
    if (customers.isEmpty())
        co_return result;
    if (!m_client.currentSession())
        throw AppException(kCustomerNotSignedIn);
    QStringList ids;
    // The whole list is checked before the first batch goes out, so one customer of another
    // company stops the call with nothing deleted.
    for (const Customer &customer : customers) {
        if (customer.companyId() != companyId)
            throw AppException(QStringLiteral("Cliente non appartenente all’azienda corrente"));
        ids.append(customer.id());
    }

    // The entry is written once the outcome is known, so it says what happened.
    std::exception_ptr failure;
    // co_await is not allowed inside a catch handler, so the exception is kept in failure and the
    // audit entry is awaited after the block.
    try {
        // mid() shortens the last slice by itself: with a batch size of 100, 250 ids would go out
        // as 100, 100 and 50.
        for (qsizetype start = 0; start < ids.size(); start += kDeleteBatchSize) {
            const QStringList batch = ids.mid(start, kDeleteBatchSize);
            const QJsonObject params{{QStringLiteral("p_company_id"), companyId},
                                     {QStringLiteral("p_customer_ids"), QJsonArray::fromStringList(batch)}};
            const QJsonValue answer =
                co_await m_client.rpc(QStringLiteral("delete_customers_permanently"), params).execute();
            // An answer that is no object yields empty lists here and does not throw; the query
            // below decides whether the batch succeeded.
            const QJsonObject outcome = answer.toObject();
            for (const QJsonValue &id : outcome.value(QStringLiteral("deleted")).toArray())
                result.deletedIds.append(id.toString());
            for (const QJsonValue &id : outcome.value(QStringLiteral("deactivated")).toArray())
                result.deactivatedIds.append(id.toString());

            QVariantList batchValues;
            for (const QString &id : batch)
                batchValues.append(id);
            // Asks the table itself: a deleted row is gone and a deactivated one is not active, so
            // a row found here was neither. One such row is enough to fail the batch, hence the
            // limit.
            const QList<QJsonObject> stillActive = co_await m_client.from(QStringLiteral("customers"))
                                                       .select(QStringLiteral("id"))
                                                       .eq(QStringLiteral("company_id"), companyId)
                                                       .eq(QStringLiteral("active"), true)
                                                       .in(QStringLiteral("id"), batchValues)
                                                       .limit(1)
                                                       .rows();
            // Ends the loop, so later batches are not sent. The ids collected so far stay in
            // result for the audit counts.
            if (!stillActive.isEmpty())
                throw AppException(QStringLiteral("Impossibile eliminare uno o più clienti selezionati."));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // count is what was asked for, the next two are what the backend reported. If 150 are asked
    // for, a first batch of 100 is deleted and the second RPC throws, the entry says 150, 100, 0
    // and completed false.
    const QJsonObject metadata{
        {QStringLiteral("mode"), QStringLiteral("test_permanent_delete")},
        {QStringLiteral("count"), static_cast<int>(ids.size())},
        {QStringLiteral("deleted"), static_cast<int>(result.deletedIds.size())},
        {QStringLiteral("deactivated"), static_cast<int>(result.deactivatedIds.size())},
        {QStringLiteral("completed"), !failure},
    };
    co_await m_audit.log(companyId, QStringLiteral("customer"), QStringLiteral("customer.bulk_delete_permanent"),
                         std::nullopt, QString::number(ids.size()) + QStringLiteral(" clienti"), metadata);
    // Comes after the log call so that the entry is written first. The caller then gets the
    // exception and not the partial lists.
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}
