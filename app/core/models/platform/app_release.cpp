#include "models/platform/app_release.h"

#include "models/support/support_fields.h"
#include "utils/app_exception.h"

#include <cmath>

namespace {

std::optional<QString> columnText(const QJsonObject &row, const char *key)
{
    return support_fields::valueText(row.value(QLatin1String(key)));
}

} // namespace

AppRelease AppRelease::fromMap(const QJsonObject &row)
{
    AppRelease release;
    release.m_id = columnText(row, "id").value_or(QString());
    release.m_platform = columnText(row, "platform").value_or(QString());
    release.m_channel = columnText(row, "channel").value_or(QStringLiteral("stable"));
    release.m_version = columnText(row, "version").value_or(QStringLiteral("0.0.0"));
    const QJsonValue build = row.value(QLatin1String("build_number"));
    if (build.isDouble())
        release.m_buildNumber = qint64(std::trunc(build.toDouble())); // a fraction is cut toward zero
    else if (!build.isNull() && !build.isUndefined())
        throw FormatException(QStringLiteral("Valore non valido nel campo build_number."));
    release.m_downloadUrl = columnText(row, "download_url");
    release.m_sha256 = columnText(row, "sha256");
    release.m_releaseNotes = columnText(row, "release_notes");
    const QJsonValue mandatory = row.value(QLatin1String("mandatory"));
    release.m_mandatory = mandatory.isBool() && mandatory.toBool();
    release.m_minimumVersion = columnText(row, "minimum_version");
    release.m_publishedAt = support_fields::dateTimeFrom(row.value(QLatin1String("published_at")));
    const QJsonValue active = row.value(QLatin1String("active"));
    release.m_active = !(active.isBool() && !active.toBool());
    return release;
}
