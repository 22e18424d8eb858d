#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One build of one platform in one release channel, as the operators publish it.
class AppRelease final
{
public:
    // Missing values take their defaults ("stable", "0.0.0", build 0, active); a build number that
    // is neither a number nor null makes the row unreadable (FormatException).
    static AppRelease fromMap(const QJsonObject &row);

    const QString &id() const { return m_id; }
    const QString &platform() const { return m_platform; }
    const QString &channel() const { return m_channel; }
    const QString &version() const { return m_version; }
    qint64 buildNumber() const { return m_buildNumber; }
    const std::optional<QString> &downloadUrl() const { return m_downloadUrl; }
    const std::optional<QString> &sha256() const { return m_sha256; }
    const std::optional<QString> &releaseNotes() const { return m_releaseNotes; }
    bool isMandatory() const { return m_mandatory; }
    const std::optional<QString> &minimumVersion() const { return m_minimumVersion; }
    const std::optional<QDateTime> &publishedAt() const { return m_publishedAt; }
    bool isActive() const { return m_active; }

private:
    QString m_id;
    QString m_platform;
    QString m_channel;
    QString m_version;
    qint64 m_buildNumber = 0;
    std::optional<QString> m_downloadUrl;
    std::optional<QString> m_sha256;
    std::optional<QString> m_releaseNotes;
    bool m_mandatory = false;
    std::optional<QString> m_minimumVersion;
    std::optional<QDateTime> m_publishedAt;
    bool m_active = true;
};

// Whether the developer channel holds a build newer than the running one.
struct AppUpdateCheck
{
    std::optional<AppRelease> release;
    bool updateAvailable = false;
};
