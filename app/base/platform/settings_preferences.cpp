/*
 * Keeps typed preferences as tagged text in an INI file. Setters put a one-letter type before the
 * value, and getters go through stored(), which gives nothing unless the tag is the one asked for.
 * Writes and removals share store(), which syncs at once and throws on an error, so the caller
 * learns of a failed write from the call itself.
 */
#include "platform/settings_preferences.h"

#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Stored as "<type>:<value>": s text, b bool ("1"/"0"), l JSON array of texts.
constexpr QChar kText = u's';
constexpr QChar kBool = u'b';
constexpr QChar kList = u'l';

// True becomes "b:1". An empty text becomes "s:", which is not null, so store() keeps it instead
// of removing the key.
QString encoded(QChar type, const QString &value) { return QString(type) + u':' + value; }
} // namespace

SettingsPreferences::SettingsPreferences() : m_settings(QSettings::IniFormat, QSettings::UserScope,
                                                        QStringLiteral("Morvane"), QStringLiteral("Morvane"))
{
}

SettingsPreferences::SettingsPreferences(const QString &iniPath) : m_settings(iniPath, QSettings::IniFormat) {}

bool SettingsPreferences::contains(const QString &key) const { return m_settings.contains(key); }

QStringList SettingsPreferences::keys() const { return m_settings.allKeys(); }

std::optional<QString> SettingsPreferences::stored(const QString &key, QChar type) const
{
    const QVariant value = m_settings.value(key);
    // A missing key gives an invalid variant, and an INI value with unquoted commas reads back as
    // a list; both count as nothing stored.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text.size() < 2 || text.at(0) != type || text.at(1) != u':')
        return std::nullopt;
    return text.mid(2);
}

std::optional<QString> SettingsPreferences::getString(const QString &key) const { return stored(key, kText); }

std::optional<bool> SettingsPreferences::getBool(const QString &key) const
{
    const auto value = stored(key, kBool);
    if (!value)
        return std::nullopt;
    // Whatever follows the tag other than "1" reads as false, not as nothing.
    return *value == u"1";
}

std::optional<QStringList> SettingsPreferences::getStringList(const QString &key) const
{
    const auto value = stored(key, kList);
    if (!value)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(value->toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : document.array()) {
        // One item that is not text discards the whole list, so a caller never gets a shortened
        // one.
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

void SettingsPreferences::store(const QString &key, const QString &value)
{
    // Null is the signal for removal; encoded values hold at least the tag and colon.
    if (value.isNull())
        m_settings.remove(key);
    else
        m_settings.setValue(key, value);
    // QSettings delays its writes, so status() tells of this one only after a sync.
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw AppException(QStringLiteral("Scrittura impostazioni non riuscita."));
}

void SettingsPreferences::setString(const QString &key, const QString &value) { store(key, encoded(kText, value)); }

void SettingsPreferences::setBool(const QString &key, bool value)
{
    store(key, encoded(kBool, value ? QStringLiteral("1") : QStringLiteral("0")));
}

void SettingsPreferences::setStringList(const QString &key, const QStringList &value)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact);
    store(key, encoded(kList, QString::fromUtf8(json)));
}

void SettingsPreferences::remove(const QString &key) { store(key, QString()); }
