#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The user's key-value preferences store. Writes are immediate; a failure of the
// store itself is thrown as an AppException.
class Preferences
{
public:
    virtual ~Preferences() = default;

    virtual bool contains(const QString &key) const = 0;
    // Every key that holds a value.
    virtual QStringList keys() const = 0;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;

    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void setBool(const QString &key, bool value) = 0;
    virtual void setStringList(const QString &key, const QStringList &value) = 0;
    virtual void remove(const QString &key) = 0;
};

#define Morvane_Preferences_iid "com.morvane.platform.Preferences/1"
Q_DECLARE_INTERFACE(Preferences, Morvane_Preferences_iid)
