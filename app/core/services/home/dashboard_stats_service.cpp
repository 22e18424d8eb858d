#include "services/home/dashboard_stats_service.h"

#include "backend_client/backend_client.h"
#include "services/session/presence_service.h"

#include <QJsonObject>
#include <QList>

#include <QCoro/QCoroCore>

#include <exception>
#include <optional>

namespace {

// Runs `task` to its end and keeps either its value or its failure, so that `load` waits for
// every count before it reports the first failure.
struct Outcome
{
    int value = 0;
    std::exception_ptr failure;
};

QCoro::Task<Outcome> settle(QCoro::Task<int> task)
{
    Outcome outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Offset pages need a stable order, or rows can be skipped or read twice between pages.
QCoro::Task<int> countPages(BackendClient *client, QString table, QString column, QString companyId,
                            bool activeOnly, bool skipClosed)
{
    int total = 0;
    for (int offset = 0;; offset += DashboardStatsService::kPageSize) {
        PostgrestBuilder query = client->from(table)
                                     .select(column)
                                     .eq(QStringLiteral("company_id"), companyId);
        if (activeOnly)
            query = query.eq(QStringLiteral("active"), true);
        auto reading = query.order(QStringLiteral("id"))
                           .range(offset, offset + DashboardStatsService::kPageSize - 1)
                           .rows();
        const QList<QJsonObject> rows = co_await std::move(reading);
        if (skipClosed) {
            for (const QJsonObject &row : rows) {
                const QString status = row.value(QStringLiteral("status")).toString();
                if (status != QLatin1String("closed") && status != QLatin1String("cancelled"))
                    ++total;
            }
        } else {
            total += static_cast<int>(rows.size());
        }
        if (rows.size() < DashboardStatsService::kPageSize)
            break;
    }
    co_return total;
}

} // namespace

DashboardStatsService::DashboardStatsService(BackendClient &client, PresenceService *presence)
    : m_client(&client)
    , m_presence(presence)
{
}

QCoro::Task<int> DashboardStatsService::countActiveCustomers(QString companyId)
{
    auto counting = countPages(m_client, QStringLiteral("customers"), QStringLiteral("id"), companyId, true, false);
    co_return co_await std::move(counting);
}

QCoro::Task<int> DashboardStatsService::countInterventionsToClose(QString companyId)
{
    auto counting =
        countPages(m_client, QStringLiteral("interventions"), QStringLiteral("status"), companyId, false, true);
    co_return co_await std::move(counting);
}

QCoro::Task<DashboardStats> DashboardStatsService::load(QString companyId)
{
    PresenceService &presence = m_presence ? *m_presence : PresenceService::instance();
    // All three requests leave at once; each settles on its own.
    auto customersCount = countActiveCustomers(companyId);
    auto interventionsCount = countInterventionsToClose(companyId);
    auto onlineCount = presence.getOnlineCount(companyId);
    auto customers = settle(std::move(customersCount));
    auto interventions = settle(std::move(interventionsCount));
    auto online = settle(std::move(onlineCount));
    const Outcome first = co_await std::move(customers);
    const Outcome second = co_await std::move(interventions);
    const Outcome third = co_await std::move(online);
    for (const Outcome *outcome : {&first, &second, &third})
        if (outcome->failure)
            std::rethrow_exception(outcome->failure);
    DashboardStats stats;
    stats.activeCustomers = first.value;
    stats.interventionsToClose = second.value;
    stats.usersOnline = third.value;
    co_return stats;
}
