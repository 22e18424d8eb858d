/*
 * Lists, inserts and switches rows of one releases table. Creating builds a full row from a Draft
 * and returns what the backend stored. Promoting fills a Draft from an existing release and takes
 * the same path, so both share the trimming, the null handling and the new publication time. The
 * client is held by reference and must outlive the service and its tasks.
 */
#include "services/platform/app_release_admin_service.h"

#include "backend_client/backend_client.h"
#include "utils/app_exception.h"

#include <QDateTime>
#include <QJsonObject>

namespace {

const QString kReleasesTable = QStringLiteral("app_releases");

QJsonValue nullIfBlank(const QString &text)
{
    // "  abc " becomes "abc"; "   " becomes null, so a blank field is stored as not given rather
    // than as empty text.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(trimmed);
}

// ISO 8601 in UTC with milliseconds and "Z", as the backend stores publication times.
QString publishedAtText(const QDateTime &now)
{
    // The "Z" is plain text added at the end, so the conversion to UTC must come first:
    // 14:30:00.250 at UTC+2 gives 12:30:00.250Z.
    return now.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

} // namespace

AppReleaseAdminService::AppReleaseAdminService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<AppRelease>> AppReleaseAdminService::listReleases()
{
    const auto query = m_client.from(kReleasesTable)
                           .select()
                           .order(QStringLiteral("published_at"), Order::Descending, Nulls::Last)
                           .limit(50);
    auto reading = query.rows();
    const QList<QJsonObject> rows = co_await std::move(reading);
    QList<AppRelease> releases;
    releases.reserve(rows.size());
    for (const QJsonObject &row : rows)
        releases.append(AppRelease::fromMap(row));
    co_return releases;
}

QCoro::Task<AppRelease> AppReleaseAdminService::createRelease(Draft draft)
{
    QJsonObject row;
    row.insert(QStringLiteral("platform"), draft.platform);
    row.insert(QStringLiteral("channel"), draft.channel);
    // Trimmed but never turned into null: a blank version is sent as empty text. Platform and
    // channel go out exactly as given.
    row.insert(QStringLiteral("version"), draft.version.trimmed());
    row.insert(QStringLiteral("build_number"), draft.buildNumber);
    row.insert(QStringLiteral("download_url"), nullIfBlank(draft.downloadUrl));
    row.insert(QStringLiteral("sha256"), nullIfBlank(draft.sha256));
    row.insert(QStringLiteral("release_notes"), nullIfBlank(draft.releaseNotes));
    row.insert(QStringLiteral("mandatory"), draft.mandatory);
    row.insert(QStringLiteral("minimum_version"), nullIfBlank(draft.minimumVersion));
    row.insert(QStringLiteral("active"), true);
    row.insert(QStringLiteral("published_at"), publishedAtText(m_client.now()));
    // The select makes the insert return the stored row, which the result is built from, so values
    // set by the backend are included.
    const auto query = m_client.from(kReleasesTable).insert(row).select();
    auto inserting = query.single();
    const QJsonObject stored = co_await std::move(inserting);
    co_return AppRelease::fromMap(stored);
}

QCoro::Task<AppRelease> AppReleaseAdminService::promoteRelease(AppRelease release, QString channel)
{
    Draft draft;
    draft.platform = release.platform();
    draft.channel = channel;
    draft.version = release.version();
    draft.buildNumber = release.buildNumber();
    // A missing optional becomes empty text here and null again in createRelease, so absent values
    // stay absent in the copy.
    draft.downloadUrl = release.downloadUrl().value_or(QString());
    draft.sha256 = release.sha256().value_or(QString());
    draft.releaseNotes = release.releaseNotes().value_or(QString());
    draft.mandatory = release.isMandatory();
    draft.minimumVersion = release.minimumVersion().value_or(QString());
    co_return co_await createRelease(std::move(draft));
}

QCoro::Task<> AppReleaseAdminService::setActive(QString releaseId, bool active)
{
    // The id is selected only to learn which rows changed; an empty answer means none did.
    const auto query = m_client.from(kReleasesTable)
                           .update(QJsonObject{{QStringLiteral("active"), active}})
                           .eq(QStringLiteral("id"), releaseId)
                           .select(QStringLiteral("id"));
    auto updating = query.rows();
    // A row the caller may not change is left out silently by the backend: say so.
    if ((co_await std::move(updating)).isEmpty())
        throw StateException(QStringLiteral("Release non trovata o non modificabile."));
}
