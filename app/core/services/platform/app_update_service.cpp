/*
 * Picks the highest version among the ten most recently published active Windows releases of the
 * developer channel, and offers it only when it is above the running one. The running version read
 * by a check is kept in a process-wide variable behind a mutex, which running() reads without
 * needing an instance.
 */
#include "services/platform/app_update_service.h"

#include "backend_client/backend_client.h"
#include "services/update/windows_update_service.h"

#include <mutex>

namespace {

std::mutex runningLock;
std::optional<RunningVersion> lastRead;

} // namespace

AppUpdateService::AppUpdateService(BackendClient &client)
    : m_client(client)
{}

RunningVersion AppUpdateService::running()
{
    const std::lock_guard lock(runningLock);
    return lastRead ? *lastRead : RunningVersion::current();
}

QCoro::Task<AppUpdateCheck> AppUpdateService::check()
{
    {
        // The inner block releases the lock before running() takes the same mutex; std::mutex is
        // not recursive, so holding it would deadlock. It is also free again before the await.
        const std::lock_guard lock(runningLock);
        lastRead = RunningVersion::current();
    }
    const RunningVersion current = running();
    const auto query = m_client.from(QStringLiteral("app_releases"))
                           .select()
                           .eq(QStringLiteral("platform"), QStringLiteral("windows"))
                           .eq(QStringLiteral("channel"), QStringLiteral("developer"))
                           .eq(QStringLiteral("active"), true)
                           .order(QStringLiteral("published_at"), Order::Descending, Nulls::Last)
                           .limit(10);
    auto reading = query.rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    std::optional<AppRelease> candidate;
    // Publication order is not version order, so every row is compared: builds 7, 9 and 8 of one
    // version leave build 9.
    for (const QJsonObject &row : rows) {
        AppRelease release = AppRelease::fromMap(row);
        // Equal version and build: the first read, the most recently published, stays.
        if (!candidate
            || compareVersionAndBuild(release.version(), release.buildNumber(), candidate->version(),
                                      candidate->buildNumber())
                   > 0)
            candidate = std::move(release);
    }
    // Strictly greater: an equal or older candidate gives the empty result, as does having no
    // rows.
    if (candidate
        && compareVersionAndBuild(candidate->version(), candidate->buildNumber(), current.version, current.build) > 0)
        co_return AppUpdateCheck{std::move(candidate), true};
    co_return AppUpdateCheck{};
}

int AppUpdateService::compareVersionAndBuild(const QString &versionA, qint64 buildA, const QString &versionB,
                                             qint64 buildB)
{
    if (const int byVersion = WindowsUpdateService::_compareVersions(versionA, versionB))
        return byVersion;
    // Builds only break a tie between versions. They are compared, not subtracted, because a
    // qint64 difference may not fit in an int.
    return buildA == buildB ? 0 : (buildA < buildB ? -1 : 1);
}
