#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// A calendar linked to the company (CalDAV or OAuth), as the backend keeps it: which calendar of
// which account, whether its synchronisation is on, and how the last cycle went.
class CalendarConnection final
{
public:
    // Texts that came as numbers or booleans read as their text; a missing switch counts as off.
    static CalendarConnection fromMap(const QJsonObject &map);

    const QString &id() const { return m_id; }
    const QString &provider() const { return m_provider; }
    const QString &accountLabel() const { return m_accountLabel; }
    // None when the backend has no name for it.
    const std::optional<QString> &calendarName() const { return m_calendarName; }
    bool syncEnabled() const { return m_syncEnabled; }
    // The last cycle's error code; empty for an error that is not a text, none without an error.
    const std::optional<QString> &lastError() const { return m_lastError; }
    // Invalid before the first cycle (or when the time does not read).
    const QDateTime &lastSyncedAt() const { return m_lastSyncedAt; }

private:
    QString m_id;
    QString m_provider;
    QString m_accountLabel;
    std::optional<QString> m_calendarName;
    bool m_syncEnabled = false;
    std::optional<QString> m_lastError;
    QDateTime m_lastSyncedAt;
};
