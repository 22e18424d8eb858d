#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `systems`: an installation the company looks after for one customer. An
// immutable value; writes go through SystemService.
class SecuritySystem final
{
public:
    struct Fields
    {
        QString id;
        QString customerId;
        QString systemType; // a code of the shared type table; unknown codes read as "Altro"
        QString name;
        std::optional<QString> brand;
        std::optional<QString> model;
        std::optional<QString> serialNumber;
        std::optional<QString> address;
        std::optional<QString> city;
        std::optional<QString> province;
        std::optional<QString> postalCode;
        std::optional<QString> notes;

        bool operator==(const Fields &other) const = default;
    };

    explicit SecuritySystem(Fields fields);

    // `id`, `company_id`, `customer_id`, `system_type` and `name` must be texts; `site_id` and the
    // optional columns texts or null. Anything else throws FormatException: there are no defaults.
    static SecuritySystem fromMap(const QJsonObject &row);

    // Address, postal code, city and province as stored, the blank ones left out, joined by " • ".
    QString locationLabel() const;

    const Fields &fields() const { return m_fields; }
    const QString &id() const { return m_fields.id; }
    const QString &customerId() const { return m_fields.customerId; }
    const QString &systemType() const { return m_fields.systemType; }
    const QString &name() const { return m_fields.name; }
    const std::optional<QString> &brand() const { return m_fields.brand; }
    const std::optional<QString> &model() const { return m_fields.model; }
    const std::optional<QString> &serialNumber() const { return m_fields.serialNumber; }
    const std::optional<QString> &address() const { return m_fields.address; }
    const std::optional<QString> &city() const { return m_fields.city; }
    const std::optional<QString> &province() const { return m_fields.province; }
    const std::optional<QString> &postalCode() const { return m_fields.postalCode; }
    const std::optional<QString> &notes() const { return m_fields.notes; }

    bool operator==(const SecuritySystem &other) const = default;

    // The separator of location and detail lines: a space, a bullet, a space.
    static const QString kSeparator;
    // The non-null, non-blank parts as they are, joined by kSeparator.
    static QString joinNonBlank(std::initializer_list<std::optional<QString>> parts);

private:
    Fields m_fields;
};
