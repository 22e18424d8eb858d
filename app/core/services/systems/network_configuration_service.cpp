/*
 * Reads and writes the rows of `network_ports` through the backend client, one coroutine per
 * operation. Create and update build their row with the same function, so a port's fields are
 * stored alike by both; create then adds the company and the device, which an update leaves as
 * they are. The read collects its pages through readPaged and turns each row into a NetworkPort.
 * Update and delete ask for the touched ids back and throw when none come.
 */
#include "services/systems/network_configuration_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/read_paged.h"
#include "models/common/model_fields.h"
#include "utils/app_exception.h"

#include <QJsonObject>
#include <QJsonValue>

namespace {

const QString kPortNotFound = QStringLiteral("Porta non trovata o non modificabile.");

// A link that is not set is written as an explicit JSON null, and so is a blank text. On an update
// this clears the stored value; a key left out would keep the old one.
QJsonObject portValues(const NetworkConfigurationService::PortValues &values)
{
    return QJsonObject{
        {QStringLiteral("port_number"), values.portNumber},
        {QStringLiteral("name"), model_fields::trimmedTextOrNull(values.name)},
        {QStringLiteral("port_type"), values.portType},
        {QStringLiteral("poe"), values.poe},
        {QStringLiteral("vlan"), model_fields::trimmedTextOrNull(values.vlan)},
        {QStringLiteral("mode"), values.mode},
        {QStringLiteral("connected_device_id"),
         values.connectedDeviceId ? QJsonValue(*values.connectedDeviceId) : QJsonValue()},
        {QStringLiteral("connected_label"), model_fields::trimmedTextOrNull(values.connectedLabel)},
        {QStringLiteral("notes"), model_fields::trimmedTextOrNull(values.notes)},
    };
}

} // namespace

NetworkConfigurationService::NetworkConfigurationService(BackendClient &client)
    : m_client(client)
{}

QCoro::Task<QList<NetworkPort>> NetworkConfigurationService::getPorts(QString deviceId)
{
    BackendClient *client = &m_client;
    const QString device = deviceId;
    // The id settles the order of rows with the same port number. Without a full order, a row
    // could be repeated on the next page or skipped between two.
    PostgrestBuilder page = client->from(QStringLiteral("network_ports"))
                                .select(QStringLiteral("*"))
                                .eq(QStringLiteral("device_id"), device)
                                .order(QStringLiteral("port_number"), Order::Descending, Nulls::Last)
                                .order(QStringLiteral("id"));
    auto readingRows = readPaged(std::move(page), kPageSize);
    const QList<QJsonObject> rows = co_await std::move(readingRows);
    QList<NetworkPort> ports;
    ports.reserve(rows.size());
    for (const QJsonObject &row : rows)
        ports.append(NetworkPort::fromMap(row));
    co_return ports;
}

QCoro::Task<> NetworkConfigurationService::createPort(CreateArgs args)
{
    QJsonObject row = portValues(args);
    row.insert(QStringLiteral("company_id"), args.companyId);
    row.insert(QStringLiteral("device_id"), args.deviceId);
    auto inserting = m_client.from(QStringLiteral("network_ports")).insert(row).execute();
    co_await std::move(inserting);
}

QCoro::Task<> NetworkConfigurationService::updatePort(UpdateArgs args)
{
    const QJsonObject values = portValues(args);
    // An update whose filter matches no row is no error to the backend, so the ids it returns are
    // what tells a saved change from a miss.
    auto updating = m_client.from(QStringLiteral("network_ports"))
                        .update(values)
                        .eq(QStringLiteral("id"), args.portId)
                        .select(QStringLiteral("id"))
                        .rows();
    const QList<QJsonObject> touched = co_await std::move(updating);
    if (touched.isEmpty())
        throw AppException(kPortNotFound);
}

QCoro::Task<> NetworkConfigurationService::deletePort(QString portId)
{
    auto deleting = m_client.from(QStringLiteral("network_ports"))
                        .remove()
                        .eq(QStringLiteral("id"), portId)
                        .select(QStringLiteral("id"))
                        .rows();
    // An empty list covers both an unknown id and a row the backend's rules hide from this user;
    // the two cannot be told apart here.
    const QList<QJsonObject> touched = co_await std::move(deleting);
    if (touched.isEmpty())
        throw AppException(kPortNotFound);
}
