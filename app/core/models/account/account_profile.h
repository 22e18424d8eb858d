#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The names in an account's user metadata. Values are read as text whatever their type: absent
// and null are empty, other values in their JSON form.
struct AccountProfile
{
    QString firstName;
    QString lastName;
    // The first of "full_name", "name" and "display_name" that is present, trimmed (blank or not).
    std::optional<QString> fullName;

    static AccountProfile fromMap(const QJsonObject &metadata);
    static QString textOf(const QJsonValue &value);

    // First and last name; else the full name when it is not blank; else the e-mail's local
    // part ("Account" without an e-mail).
    QString displayName(const QString &email) const;
};
