#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One registration of a device in the company's credential vault: its name, the public key
// envelopes are sealed to, and whether it is approved or revoked.
class VaultDeviceRecord final
{
public:
    VaultDeviceRecord(QString id, QString deviceName, bool approved, bool revoked, QString publicKey = {},
                      std::optional<QDateTime> revokedAt = std::nullopt)
        : m_id(std::move(id))
        , m_deviceName(std::move(deviceName))
        , m_publicKey(std::move(publicKey))
        , m_approved(approved)
        , m_revoked(revoked)
        , m_revokedAt(std::move(revokedAt))
    {}

    // From a `vault_devices` row; FormatException naming a missing or mistyped column. A
    // revocation time that does not parse is none.
    static VaultDeviceRecord fromMap(const QJsonObject &row);

    const QString &id() const { return m_id; }
    const QString &deviceName() const { return m_deviceName; }
    const QString &publicKey() const { return m_publicKey; }
    bool approved() const { return m_approved; }
    bool revoked() const { return m_revoked; }
    const std::optional<QDateTime> &revokedAt() const { return m_revokedAt; }

private:
    QString m_id;
    QString m_deviceName;
    QString m_publicKey;
    bool m_approved;
    bool m_revoked;
    std::optional<QDateTime> m_revokedAt;
};
