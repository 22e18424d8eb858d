/*
 * Keeps values of several types in one variant map. Setters and remove() pass through write()
 * before they touch the map, so a write that fails changes neither the map nor the log.
 */
#include "support/fake_preferences.h"

#include "utils/app_exception.h"

std::optional<QString> FakePreferences::getString(const QString &key) const
{
    const auto it = m_values.constFind(key);
    // The stored type must match exactly, with no conversion: a bool stored under the key reads as
    // nullopt here, just like a missing key, and not as "true".
    if (it == m_values.cend() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<bool> FakePreferences::getBool(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->typeId() != QMetaType::Bool)
        return std::nullopt;
    return it->toBool();
}

std::optional<QStringList> FakePreferences::getStringList(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend() || it->typeId() != QMetaType::QStringList)
        return std::nullopt;
    return it->toStringList();
}

void FakePreferences::write(const QString &entry)
{
    if (failNextWrite) {
        // Reset before the throw, so one armed failure hits a single write and a retry succeeds.
        failNextWrite = false;
        throw AppException(QStringLiteral("Scrittura impostazioni non riuscita."));
    }
    m_writeLog.append(entry);
}

void FakePreferences::setString(const QString &key, const QString &value)
{
    write(QStringLiteral("set:") + key);
    m_values.insert(key, value);
}

void FakePreferences::setBool(const QString &key, bool value)
{
    write(QStringLiteral("set:") + key);
    m_values.insert(key, value);
}

void FakePreferences::setStringList(const QString &key, const QStringList &value)
{
    write(QStringLiteral("set:") + key);
    m_values.insert(key, value);
}

void FakePreferences::remove(const QString &key)
{
    // Logged even when the key is not in the map.
    write(QStringLiteral("remove:") + key);
    m_values.remove(key);
}
