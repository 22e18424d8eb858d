#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One technical code of a system as stored: clear title, type, username and notes, the secret
// value only as AES-GCM cipher text, nonce and tag in base64.
class VaultEntry final
{
public:
    struct Fields
    {
        QString id;
        QString companyId;
        std::optional<QString> systemId;
        std::optional<QString> deviceId;
        QString title;
        std::optional<QString> credentialType;
        std::optional<QString> username;
        QString encryptedValue;
        QString nonce;
        QString mac;
        std::optional<QString> notes;
        int encryptionVersion = 1;
    };

    explicit VaultEntry(Fields fields)
        : m_fields(std::move(fields))
    {}

    // FormatException naming the column for a missing or mistyped required column. A missing
    // or null `encryption_version` is 1 (the rows written before versions existed).
    static VaultEntry fromMap(const QJsonObject &row);

    const QString &id() const { return m_fields.id; }
    const QString &companyId() const { return m_fields.companyId; }
    const std::optional<QString> &systemId() const { return m_fields.systemId; }
    const std::optional<QString> &deviceId() const { return m_fields.deviceId; }
    const QString &title() const { return m_fields.title; }
    const std::optional<QString> &credentialType() const { return m_fields.credentialType; }
    const std::optional<QString> &username() const { return m_fields.username; }
    const QString &encryptedValue() const { return m_fields.encryptedValue; }
    const QString &nonce() const { return m_fields.nonce; }
    const QString &mac() const { return m_fields.mac; }
    const std::optional<QString> &notes() const { return m_fields.notes; }
    int encryptionVersion() const { return m_fields.encryptionVersion; }

private:
    Fields m_fields;
};
