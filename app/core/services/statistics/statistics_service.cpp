/*
 * Gathers what the statistics page opens with: figures grouped by a backend function, the members,
 * the active rentals and one period's interventions. Each part has its own method, and `load`
 * starts the four together, waits until all have ended and then either builds the result or
 * throws. The interventions and rentals are read in pages, and the members come from the
 * permission service over the same client.
 */
#include "services/statistics/statistics_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "backend_client/read_paged_each.h"
#include "models/common/models_of.h"
#include "models/interventions/intervention_status.h"
#include "services/permissions/member_permission_service.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QTimeZone>

#include <exception>
#include <functional>

namespace {

// What the list and the printout show, and what the record needs to be read.
const QString kStatisticsColumns = QStringLiteral(
    "id,company_id,customer_id,technician_user_id,status,request_received_at,created_at,scheduled_at,started_at,"
    "completed_at,technician_completed_at,worked_hours,description,work_performed,"
    "customers(customer_type,first_name,last_name,company_name)");

// Holds how one task ended: either `value` is set or `failure` is, and the other stays empty.
template <typename T>
struct Settled
{
    std::optional<T> value;
    std::exception_ptr failure;
};

// Awaiting the result does not throw the task's own exception but stores it, so `load` can wait
// for every request before it decides what to do with a failure.
template <typename T>
QCoro::Task<Settled<T>> settle(QCoro::Task<T> task)
{
    Settled<T> settled;
    try {
        settled.value = co_await std::move(task);
    } catch (...) {
        settled.failure = std::current_exception();
    }
    co_return settled;
}

// Local midnight at two hours ahead of UTC becomes 22:00 of the previous day with a Z, so the
// period's bounds keep their instant when compared on the backend.
QString utcIso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

StatisticsService::StatisticsService()
    : StatisticsService(BackendClient::instance())
{}

StatisticsService::StatisticsService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<StatisticsService::Loaded> StatisticsService::load(QString companyId, QDateTime from, QDateTime to,
                                                                std::optional<QString> technician, bool withRentals)
{
    // Every request leaves at once; each settles on its own.
    auto figuresCall = figures(companyId);
    auto membersCall = members(companyId);
    // noRentals yields an empty summary through the same task type, so the waiting and the result
    // below need no separate path.
    auto rentalsCall = withRentals ? rentals(companyId) : noRentals();
    auto listCall = interventions(companyId, from, to, technician);
    // Awaiting the bare tasks in turn would leave this function at the first exception, while the
    // later requests were still running. Wrapped, each one is waited for.
    auto answer = settle(std::move(figuresCall));
    auto people = settle(std::move(membersCall));
    auto rentalRows = settle(std::move(rentalsCall));
    auto list = settle(std::move(listCall));
    Settled<StatisticsAnswer> first = co_await std::move(answer);
    Settled<QList<CompanyMember>> second = co_await std::move(people);
    Settled<RentalRevenueSummary> third = co_await std::move(rentalRows);
    Settled<QList<Intervention>> fourth = co_await std::move(list);
    // The order of this list decides which failure is thrown, not the time it happened. If both
    // the members and the list failed, the members' exception is the one the caller gets.
    for (const std::exception_ptr &failure : {first.failure, second.failure, third.failure, fourth.failure})
        if (failure)
            std::rethrow_exception(failure);
    // No failure is left at this point, so by the rule of `settle` each of the four values is set
    // and can be dereferenced.
    Loaded loaded{std::move(*first.value), std::move(*second.value), std::move(*third.value),
                  std::move(*fourth.value)};
    co_return loaded;
}

QCoro::Task<StatisticsAnswer> StatisticsService::figures(QString companyId)
{
    // Sends the zone's name, such as "Europe/Rome", and not an offset: a name lets daylight saving
    // be applied for each date, which one fixed offset could not do.
    auto reading = figures(std::move(companyId), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    StatisticsAnswer answer = co_await std::move(reading);
    co_return answer;
}

QCoro::Task<StatisticsAnswer> StatisticsService::figures(QString companyId, QString timeZone)
{
    const QJsonObject params{{QStringLiteral("p_company_id"), companyId}, {QStringLiteral("p_time_zone"), timeZone}};
    auto calling = m_client.rpc(QStringLiteral("company_statistics"), params).execute();
    const QJsonValue answer = co_await std::move(calling);
    if (!answer.isObject())
        throw FormatException(QStringLiteral("Statistiche non valide."));
    co_return StatisticsAnswer::fromMap(answer.toObject());
}

QCoro::Task<QList<Intervention>> StatisticsService::interventions(QString companyId, QDateTime from, QDateTime to,
                                                                  std::optional<QString> technician)
{
    // The period is half open on `statistics_at`. When one period's `to` is the next one's `from`,
    // an intervention exactly on that instant is counted once, in the later period.
    PostgrestBuilder page =
        m_client.from(QStringLiteral("interventions"))
            .select(kStatisticsColumns)
            .eq(QStringLiteral("company_id"), companyId)
            .in(QStringLiteral("status"), {InterventionStatus::kAwaitingValidation, InterventionStatus::kClosed})
            .gte(QStringLiteral("statistics_at"), utcIso(from))
            .lt(QStringLiteral("statistics_at"), utcIso(to));
    if (technician)
        page = page.eq(QStringLiteral("technician_user_id"), *technician);
    // `scheduled_at` may be null or shared by several rows, so the id is needed to give the pages
    // a fixed order.
    page = page.order(QStringLiteral("scheduled_at"), Order::Descending, Nulls::Last).order(QStringLiteral("id"));
    QList<Intervention> interventions;
    // Rows become models as they are handed over, so the JSON of the whole period need not be
    // collected first. The lambda refers to the local list, which stays alive because the reading
    // is awaited before this coroutine returns.
    std::function<void(const QList<QJsonObject> &)> take = [&interventions](const QList<QJsonObject> &rows) {
        for (const QJsonObject &row : rows)
            interventions.append(Intervention::fromMap(row));
    };
    auto reading = readPagedEach(std::move(page), kPageSize, std::move(take));
    co_await std::move(reading);
    co_return interventions;
}

QCoro::Task<RentalRevenueSummary> StatisticsService::noRentals()
{
    co_return RentalRevenueSummary::fromRows({});
}

QCoro::Task<RentalRevenueSummary> StatisticsService::rentals(QString companyId)
{
    // Only three columns are fetched, so the RentalContract models built from them lack everything
    // else. A summary that needs another field needs it added here too.
    PostgrestBuilder query = m_client.from(QStringLiteral("rental_contracts"))
                                 .select(QStringLiteral("fee,billing_period,status"))
                                 .eq(QStringLiteral("company_id"), companyId)
                                 .eq(QStringLiteral("status"), QStringLiteral("active"))
                                 .order(QStringLiteral("id"));
    auto reading = readPaged(std::move(query), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(reading);
    co_return RentalRevenueSummary::fromRows(modelsOf<RentalContract>(rows));
}

QCoro::Task<QList<CompanyMember>> StatisticsService::members(QString companyId)
{
    // The service is a local object, so its task is awaited here. Returning the task unawaited
    // would destroy the service while the listing might still be using it.
    MemberPermissionService permissions(m_client);
    auto listing = permissions.getCompanyMembers(std::move(companyId));
    QList<CompanyMember> members = co_await std::move(listing);
    co_return members;
}
