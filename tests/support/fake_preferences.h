/*
 * Declares an in-memory store whose setters and remove() share one private gate, which fails on
 * demand and otherwise logs the change.
 */
#pragma once

#include "platform/preferences.h"

#include <QHash>
#include <QVariant>

// An in-memory preferences store; `failNextWrite` makes the next write throw.
class FakePreferences final : public Preferences
{
public:
    bool contains(const QString &key) const override { return m_values.contains(key); }
    // The order is that of a hash and is not specified, so a test should sort before comparing.
    QStringList keys() const override { return m_values.keys(); }
    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void setStringList(const QString &key, const QStringList &value) override;
    void remove(const QString &key) override;

    // Holds successful writes only; a write that threw leaves no entry.
    QStringList writeLog() const { return m_writeLog; } // "set:key" / "remove:key", in order
    bool failNextWrite = false;

private:
    // Must run before m_values is changed, since it may throw.
    void write(const QString &entry);
    QHash<QString, QVariant> m_values;
    QStringList m_writeLog;
};
