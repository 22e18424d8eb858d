#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// One row of `network_ports`: a physical port of a network switch and what is plugged into it
// (a device of the same system, a free destination, or both). An immutable value.
class NetworkPort final
{
public:
    struct Fields
    {
        QString id;
        int portNumber = 0;
        std::optional<QString> name;
        QString portType; // "rj45", "sfp", "sfp_plus", "other"
        bool poe = false;
        std::optional<QString> vlan;
        QString mode; // "access", "trunk", "hybrid"
        std::optional<QString> connectedDeviceId;
        std::optional<QString> connectedLabel;
        std::optional<QString> notes;

        bool operator==(const Fields &other) const = default;
    };

    explicit NetworkPort(Fields fields);

    // `id`, `company_id` and `device_id` must be texts and `port_number` a whole number;
    // otherwise FormatException. A null type reads "rj45", a null mode "access", a null PoE off.
    static NetworkPort fromMap(const QJsonObject &row);

    const Fields &fields() const { return m_fields; }
    const QString &id() const { return m_fields.id; }
    int portNumber() const { return m_fields.portNumber; }
    const std::optional<QString> &name() const { return m_fields.name; }
    const QString &portType() const { return m_fields.portType; }
    bool poe() const { return m_fields.poe; }
    const std::optional<QString> &vlan() const { return m_fields.vlan; }
    const QString &mode() const { return m_fields.mode; }
    const std::optional<QString> &connectedDeviceId() const { return m_fields.connectedDeviceId; }
    const std::optional<QString> &connectedLabel() const { return m_fields.connectedLabel; }
    const std::optional<QString> &notes() const { return m_fields.notes; }

    bool operator==(const NetworkPort &other) const = default;

private:
    Fields m_fields;
};
