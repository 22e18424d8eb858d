#include "services/platform/app_update_service.h"

#include "backend_client/backend_client.h"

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
    for (const QJsonObject &row : rows) {
        AppRelease release = AppRelease::fromMap(row);
        // Equal version and build: the first read, the most recently published, stays.
        if (!candidate
            || compareVersionAndBuild(release.version(), release.buildNumber(), candidate->version(),
                                      candidate->buildNumber())
                   > 0)
            candidate = std::move(release);
    }
    if (candidate
        && compareVersionAndBuild(candidate->version(), candidate->buildNumber(), current.version, current.build) > 0)
        co_return AppUpdateCheck{std::move(candidate), true};
    co_return AppUpdateCheck{};
}

QList<qint64> AppUpdateService::parts(const QString &version)
{
    const QString core = version.section(QLatin1Char('+'), 0, 0).section(QLatin1Char('-'), 0, 0);
    QList<qint64> numbers;
    for (const QString &piece : core.split(QLatin1Char('.'))) {
        bool whole = false;
        const qint64 number = piece.toLongLong(&whole, 10);
        numbers.append(whole ? number : 0);
    }
    return numbers;
}

int AppUpdateService::compareVersions(const QString &a, const QString &b)
{
    const QList<qint64> left = parts(a);
    const QList<qint64> right = parts(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int AppUpdateService::compareVersionAndBuild(const QString &versionA, qint64 buildA, const QString &versionB,
                                             qint64 buildB)
{
    if (const int byVersion = compareVersions(versionA, versionB))
        return byVersion;
    return buildA == buildB ? 0 : (buildA < buildB ? -1 : 1);
}
