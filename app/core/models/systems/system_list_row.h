#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of the company's system list (a `systems` map with its embedded `customers`), read
// leniently: a list shows every row, even one a record would refuse. A field that is not text
// is absent.
struct SystemListRow
{
    // The backend's maps as read: the system's detail page opens on them.
    QJsonObject row;
    // Absent when the customer could not be read.
    std::optional<QJsonObject> customer;

    std::optional<QString> name;
    QString systemType;
    std::optional<QString> address;
    std::optional<QString> postalCode;
    std::optional<QString> city;
    std::optional<QString> province;
    std::optional<QString> brand;
    std::optional<QString> model;
    std::optional<QString> serialNumber;

    // The customer's name as listed: a company's name, else the person's first and last name;
    // when it has none, one of the fallbacks "Cliente non disponibile" (no customer), "Azienda"
    // or "Cliente", and `customerNameIsFallback` says it is a literal to translate.
    QString customerName;
    bool customerNameIsFallback = false;

    static SystemListRow fromMap(const QJsonObject &row);
};
