#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

// One of the company's own servers as the backend lists it: its name, machine, version and last
// heartbeat (texts as the backend wrote them), and whether it was disabled.
class CompanyServer final
{
public:
    // A heartbeat younger than this keeps a server online.
    static constexpr qint64 kOnlineSeconds = 180;

    // Text fields of another type count as blank; disabled by `disabled_at` or the status "disabled".
    static CompanyServer fromMap(const QJsonObject &map);

    const QString &id() const { return m_id; }
    const QString &name() const { return m_name; }
    const QString &machineName() const { return m_machineName; }
    const QString &version() const { return m_version; }
    const QString &lastHeartbeatAt() const { return m_lastHeartbeatAt; }
    bool isDisabled() const { return m_disabled; }
    // Not disabled, with a heartbeat under kOnlineSeconds old by `now` (one in the future counts).
    bool isOnline(const QDateTime &now) const;

private:
    QString m_id;
    QString m_name;
    QString m_machineName;
    QString m_version;
    QString m_lastHeartbeatAt;
    bool m_disabled = false;
};
