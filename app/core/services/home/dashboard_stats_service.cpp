#include "services/home/dashboard_stats_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/postgrest_filter.h"
#include "services/session/presence_service.h"

#include <QVariant>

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

QCoro::Task<Outcome> settleCount(QCoro::Task<int> task)
{
    Outcome outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

} // namespace

DashboardStatsService::DashboardStatsService(BackendClient &client, PresenceService *presence)
    : m_client(&client)
    , m_presence(presence)
{
}

// Counted by the database (a head request with an exact count), under the caller's own rights:
// no row travels.
QCoro::Task<int> DashboardStatsService::countActiveCustomers(QString companyId)
{
    auto counting = m_client->from(QStringLiteral("customers"))
                        .select(QStringLiteral("id"))
                        .eq(QStringLiteral("company_id"), companyId)
                        .eq(QStringLiteral("active"), true)
                        .count();
    const qint64 count = co_await std::move(counting);
    co_return static_cast<int>(count);
}

QCoro::Task<int> DashboardStatsService::countInterventionsToClose(QString companyId)
{
    const QVariantList closed{QStringLiteral("closed"), QStringLiteral("cancelled")};
    auto counting = m_client->from(QStringLiteral("interventions"))
                        .select(QStringLiteral("id"))
                        .eq(QStringLiteral("company_id"), companyId)
                        .orFilter({PostgrestFilter::is(QStringLiteral("status"), QVariant()),
                                   PostgrestFilter::in(QStringLiteral("status"), closed).negated()})
                        .count();
    const qint64 count = co_await std::move(counting);
    co_return static_cast<int>(count);
}

QCoro::Task<DashboardStats> DashboardStatsService::load(QString companyId)
{
    PresenceService &presence = m_presence ? *m_presence : PresenceService::instance();
    // All three requests leave at once; each settles on its own.
    auto customersCount = countActiveCustomers(companyId);
    auto interventionsCount = countInterventionsToClose(companyId);
    auto onlineCount = presence.getOnlineCount(companyId);
    auto customers = settleCount(std::move(customersCount));
    auto interventions = settleCount(std::move(interventionsCount));
    auto online = settleCount(std::move(onlineCount));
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
