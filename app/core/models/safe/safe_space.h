#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One area of the safe as the backend lists it: the company area (no owner) or a personal one.
class SafeSpace final
{
public:
    SafeSpace(QString id, QString access, std::optional<QString> ownerId, qint64 keyVersion);

    // FormatException "Area della cassaforte non valida." for a missing or mistyped key.
    static SafeSpace fromMap(const QJsonObject &map);

    const QString &id() const { return m_id; }
    // "read", "edit" or "admin".
    const QString &access() const { return m_access; }
    const std::optional<QString> &ownerId() const { return m_ownerId; }
    qint64 keyVersion() const { return m_keyVersion; }
    bool writable() const;

private:
    QString m_id;
    QString m_access;
    std::optional<QString> m_ownerId;
    qint64 m_keyVersion;
};
