#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `devices`: a piece of equipment in one system. An immutable value; writes go
// through DeviceService. The row's customer and system are checked but not kept: the caller
// knows the system it listed.
class Device final
{
public:
    struct Fields
    {
        QString id;
        QString companyId;
        QString name;
        std::optional<QString> deviceType;
        std::optional<QString> moduleCode;
        std::optional<QString> deviceRole;
        std::optional<QString> brand;
        std::optional<QString> model;
        std::optional<QString> serialNumber;
        std::optional<QString> location;
        std::optional<QString> zoneNumber;
        std::optional<QString> notes;

        bool operator==(const Fields &other) const = default;
    };

    explicit Device(Fields fields);

    // `id`, `company_id`, `name`, `customer_id` and `system_id` must be texts, the others texts or
    // null; otherwise FormatException. Nothing is trimmed.
    static Device fromMap(const QJsonObject &row);

    const Fields &fields() const { return m_fields; }
    const QString &id() const { return m_fields.id; }
    const QString &companyId() const { return m_fields.companyId; }
    const QString &name() const { return m_fields.name; }
    const std::optional<QString> &deviceType() const { return m_fields.deviceType; }
    const std::optional<QString> &moduleCode() const { return m_fields.moduleCode; }
    const std::optional<QString> &deviceRole() const { return m_fields.deviceRole; }
    const std::optional<QString> &brand() const { return m_fields.brand; }
    const std::optional<QString> &model() const { return m_fields.model; }
    const std::optional<QString> &serialNumber() const { return m_fields.serialNumber; }
    const std::optional<QString> &location() const { return m_fields.location; }
    const std::optional<QString> &zoneNumber() const { return m_fields.zoneNumber; }
    const std::optional<QString> &notes() const { return m_fields.notes; }

    bool operator==(const Device &other) const = default;

private:
    Fields m_fields;
};
