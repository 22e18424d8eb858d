#pragma once

#include "platform/preferences.h"

#include <QSettings>

// The preferences store on QSettings (an INI file). Each value keeps its type: INI alone would
// read a bool back as text and a one-element list as a plain string.
class SettingsPreferences final : public Preferences
{
public:
    // The user's own settings file of the application.
    SettingsPreferences();
    // A given INI file (tests, portable set-ups).
    explicit SettingsPreferences(const QString &iniPath);

    bool contains(const QString &key) const override;
    QStringList keys() const override;
    std::optional<QString> getString(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;

    void setString(const QString &key, const QString &value) override;
    void setBool(const QString &key, bool value) override;
    void setStringList(const QString &key, const QStringList &value) override;
    void remove(const QString &key) override;

private:
    void store(const QString &key, const QString &encoded);
    std::optional<QString> stored(const QString &key, QChar type) const;
    mutable QSettings m_settings;
};
