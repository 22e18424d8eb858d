/*
 * Reads the active rows of `systems` and writes single ones through the backend client. The reads
 * come in two shapes: a customer's systems as SecuritySystem records, and a company's systems as
 * rows with the customer embedded, which getSystemList turns into list entries. Both use the same
 * order and paging. The writes share one function for the common columns and need a signed-in user
 * before anything is sent.
 */
#include "services/systems/system_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "models/common/models_of.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString kSystemNotSignedIn = QStringLiteral("Utente non autenticato");

// The columns a create and an update write alike.
QJsonObject systemValues(const SystemService::SystemArgs &args)
{
    return QJsonObject{
        {QStringLiteral("customer_id"), args.customerId},
        {QStringLiteral("system_type"), args.systemType},
        {QStringLiteral("name"), args.name.trimmed()},
        {QStringLiteral("brand"), model_fields::trimmedTextOrNull(args.brand)},
        {QStringLiteral("model"), model_fields::trimmedTextOrNull(args.model)},
        {QStringLiteral("serial_number"), model_fields::trimmedTextOrNull(args.serialNumber)},
        {QStringLiteral("address"), model_fields::trimmedTextOrNull(args.address)},
        {QStringLiteral("city"), model_fields::trimmedTextOrNull(args.city)},
        {QStringLiteral("province"), model_fields::trimmedTextOrNull(args.province)},
        {QStringLiteral("postal_code"), model_fields::trimmedTextOrNull(args.postalCode)},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(args.notes)},
    };
}

} // namespace

SystemService::SystemService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<SecuritySystem>> SystemService::getSystems(QString customerId)
{
    BackendClient *client = &m_client;
    const QString customer = customerId;
    // Only the customer filter is set here; the active filter, the order and the paging are added
    // by readActiveNewestFirst.
    PostgrestBuilder query =
        client->from(QStringLiteral("systems")).select(QStringLiteral("*")).eq(QStringLiteral("customer_id"), customer);
    auto reading = readActiveNewestFirst(std::move(query));
    co_return co_await std::move(reading);
}

// The caller passes a query that already has its table, columns and own filters, and must not
// order it: an earlier order would rank before the one added here. Being static, it needs no
// SystemService, so another service can use it with a query of its own.
QCoro::Task<QList<SecuritySystem>> SystemService::readActiveNewestFirst(PostgrestBuilder query)
{
    // Rows without a creation date come last, and the id separates rows created at the same
    // moment, so that page borders neither repeat nor drop a system.
    PostgrestBuilder page = std::move(query)
                                .eq(QStringLiteral("active"), true)
                                .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto readingRows = readPaged(std::move(page), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(readingRows);
    co_return modelsOf<SecuritySystem>(rows);
}

QCoro::Task<QList<QJsonObject>> SystemService::getCompanySystemRows(QString companyId)
{
    BackendClient *client = &m_client;
    const QString company = companyId;
    // The nested `customers(...)` makes the backend join the customer into each row as an object,
    // so one read serves the list instead of a further one per system.
    PostgrestBuilder page =
        client->from(QStringLiteral("systems"))
            .select(QStringLiteral("id,company_id,customer_id,site_id,system_type,name,brand,model,serial_number,"
                                   "address,city,province,postal_code,notes,"
                                   "customers(id,company_id,customer_type,first_name,last_name,company_name,email,"
                                   "phone,mobile,address,city,province,postal_code,notes)"))
            .eq(QStringLiteral("company_id"), company)
            .eq(QStringLiteral("active"), true)
            .order(QStringLiteral("created_at"), Order::Descending, Nulls::Last)
            .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(page), kPageSize);
    QList<QJsonObject> rows = co_await std::move(reading);
    co_return rows;
}

QCoro::Task<QList<SystemListRow>> SystemService::getSystemList(QString companyId)
{
    auto reading = getCompanySystemRows(std::move(companyId));
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return modelsOf<SystemListRow>(rows);
}

QCoro::Task<> SystemService::createSystem(SystemArgs args)
{
    // The user is looked up before the row is built, because its id goes into `created_by`;
    // without a user no request is made.
    const std::optional<User> user = m_client.currentUser();
    if (!user)
        throw AppException(kSystemNotSignedIn);
    QJsonObject row = systemValues(args);
    row.insert(QStringLiteral("company_id"), args.companyId);
    // An explicit null: a system created here starts without a site. updateSystem does not write
    // this column, so a later change of the other fields keeps the site a system has.
    row.insert(QStringLiteral("site_id"), QJsonValue());
    row.insert(QStringLiteral("created_by"), user->id);
    auto inserting = m_client.from(QStringLiteral("systems")).insert(row).execute();
    co_await std::move(inserting);
}

QCoro::Task<> SystemService::updateSystem(UpdateArgs args)
{
    // Only a session is needed here, not the user's id, since an update leaves `created_by` alone.
    if (!m_client.currentSession())
        throw AppException(kSystemNotSignedIn);
    // The company id in the arguments is not among these values. It serves below as a filter next
    // to the system's id, so an update cannot move a system to another company, and an id from
    // another company matches no row.
    const QJsonObject values = systemValues(args);
    // The touched row comes back, so a write the backend did not make is not taken for one.
    auto updating = m_client.from(QStringLiteral("systems"))
                        .update(values)
                        .eq(QStringLiteral("id"), args.systemId)
                        .eq(QStringLiteral("company_id"), args.companyId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(QStringLiteral("Impianto non trovato o non modificabile."));
}
