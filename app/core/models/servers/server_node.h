#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A registered server of any company as the platform operators list it, with its company's name.
// Never fails: texts as the backend wrote them, a number written out (a build number may come as
// one); absent, null and lists or objects read as none, while an empty text stays empty.
class ServerNode final
{
public:
    static ServerNode fromMap(const QJsonObject &row);

    const std::optional<QString> &id() const { return m_id; }
    const std::optional<QString> &companyId() const { return m_companyId; }
    const std::optional<QString> &companyName() const { return m_companyName; }
    const std::optional<QString> &name() const { return m_name; }
    const std::optional<QString> &machineName() const { return m_machineName; }
    const std::optional<QString> &version() const { return m_version; }
    const std::optional<QString> &buildNumber() const { return m_buildNumber; }
    const std::optional<QString> &operatingSystem() const { return m_operatingSystem; }
    const std::optional<QString> &localIp() const { return m_localIp; }
    const std::optional<QString> &lastHeartbeatAt() const { return m_lastHeartbeatAt; }
    // By the status "disabled" or by any disabling time.
    bool isDisabled() const { return m_disabled; }

private:
    ServerNode() = default;

    std::optional<QString> m_id;
    std::optional<QString> m_companyId;
    std::optional<QString> m_companyName;
    std::optional<QString> m_name;
    std::optional<QString> m_machineName;
    std::optional<QString> m_version;
    std::optional<QString> m_buildNumber;
    std::optional<QString> m_operatingSystem;
    std::optional<QString> m_localIp;
    std::optional<QString> m_lastHeartbeatAt;
    bool m_disabled = false;
};
