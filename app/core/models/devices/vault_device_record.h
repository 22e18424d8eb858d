#pragma once

#include <QString>

// One device of the company's credential vault, with what removing a member needs of it.
class VaultDeviceRecord final
{
public:
    VaultDeviceRecord(QString id, QString deviceName, bool approved, bool revoked)
        : m_id(std::move(id)), m_deviceName(std::move(deviceName)), m_approved(approved), m_revoked(revoked)
    {}

    const QString &id() const { return m_id; }
    const QString &deviceName() const { return m_deviceName; }
    bool approved() const { return m_approved; }
    bool revoked() const { return m_revoked; }

private:
    QString m_id;
    QString m_deviceName;
    bool m_approved;
    bool m_revoked;
};
