#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One passkey of the signed-in user, as the authentication service lists it.
class Passkey final
{
public:
    Passkey(QString id, std::optional<QString> friendlyName, QDateTime createdAt, std::optional<QDateTime> lastUsedAt);

    // Throws FormatException when `id` or `created_at` is not a text.
    static Passkey fromMap(const QJsonObject &map);

    const QString &id() const { return m_id; }
    const std::optional<QString> &friendlyName() const { return m_friendlyName; }
    const QDateTime &createdAt() const { return m_createdAt; }
    const std::optional<QDateTime> &lastUsedAt() const { return m_lastUsedAt; }

    // The friendly name unless it is missing or blank (kept untrimmed), else "Passkey".
    QString shownName() const;
    // Local date as dd/MM/yyyy.
    static QString shownDate(const QDateTime &time);

private:
    QString m_id;
    std::optional<QString> m_friendlyName;
    QDateTime m_createdAt;
    std::optional<QDateTime> m_lastUsedAt;
};
