#include "models/platform/developer_platform_diagnostics.h"

#include "models/support/support_fields.h"

namespace {

qint64 answerInteger(const QJsonObject &answer, const char *key)
{
    return support_fields::integerFrom(answer.value(QLatin1String(key))).value_or(0);
}

bool flagOf(const QJsonObject &answer, const char *key)
{
    const QJsonValue value = answer.value(QLatin1String(key));
    return value.isBool() && value.toBool();
}

QString answerText(const QJsonObject &answer, const char *key, const QString &fallback)
{
    return support_fields::valueText(answer.value(QLatin1String(key))).value_or(fallback);
}

} // namespace

DeveloperPlatformDiagnostics DeveloperPlatformDiagnostics::fromMap(const QJsonObject &answer)
{
    DeveloperPlatformDiagnostics d;
    d.m_database = answerText(answer, "database", QStringLiteral("unknown"));
    const std::optional<QString> serverTime = support_fields::valueText(answer.value(QStringLiteral("server_time")));
    if (serverTime)
        d.m_serverTime = support_fields::dateTimeFrom(QJsonValue(*serverTime));
    d.m_publicTables = answerInteger(answer, "public_tables");
    d.m_activeSupportSessions = answerInteger(answer, "active_support_sessions");
    d.m_pendingSupportRequests = answerInteger(answer, "pending_support_requests");
    d.m_activeReleases = answerInteger(answer, "active_releases");
    d.m_activePlatformDevelopers = answerInteger(answer, "active_platform_developers");
    d.m_tenantDataExposed = flagOf(answer, "tenant_data_exposed");
    d.m_storageStatus = answerText(answer, "storage_status", QStringLiteral("unknown"));
    d.m_storageDocumentsBucket = flagOf(answer, "storage_documents_bucket");
    d.m_storageBrandingBucket = flagOf(answer, "storage_branding_bucket");
    d.m_storageDocumentsLimitBytes = answerInteger(answer, "storage_documents_limit_bytes");
    d.m_storagePolicyCount = answerInteger(answer, "storage_policy_count");
    d.m_migrationCount = answerInteger(answer, "migration_count");
    d.m_latestMigrationVersion = answerText(answer, "latest_migration_version", QString());
    d.m_latestMigrationName = answerText(answer, "latest_migration_name", QString());
    return d;
}
