/*
 * Runs the port service against a real local backend as an owner, a technician and a member of
 * another company. Customers, systems and devices are inserted by SQL, then ports are written
 * through the service, and results are read back both through the service and straight from the
 * table. The second reading matters because it shows what is stored and not only what the service
 * reports. The tests share one backend connection, and each creates its own companies.
 */
#include "backend_client/backend_client.h"
#include "runner/test_entry.h"
#include "services/systems/device_service.h"
#include "services/systems/network_configuration_service.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QTest>

#include <memory>

namespace {

// Update and delete give this same answer whether the port is gone or the member may not change
// it, so the caller cannot tell the two apart.
const QString kPortNotFound = QStringLiteral("Porta non trovata o non modificabile.");

// The smallest set of values for a plain port. Name, VLAN, link and notes stay unset, and tests
// fill in only what they are about.
NetworkConfigurationService::CreateArgs portArgs(const QString &companyId, const QString &deviceId, int number)
{
    NetworkConfigurationService::CreateArgs args;
    args.companyId = companyId;
    args.deviceId = deviceId;
    args.portNumber = number;
    args.portType = QStringLiteral("rj45");
    args.mode = QStringLiteral("access");
    return args;
}

} // namespace

// The ports of a switch against the local backend: what the service writes and reads back, and
// what the backend's rules refuse, cascade and clear.
class NetworkPortsTest : public QObject
{
    Q_OBJECT

private:
    // One connection for all tests, set up before the first of them runs.
    std::unique_ptr<TestBackend> m_backend;

    // The ids, as text, of one chain of rows: the device belongs to the system, and both belong to
    // the customer.
    struct Switch
    {
        QString customer;
        QString system;
        QString device;
    };

    // The query must return at least one row and name its result "id", because the first row is
    // taken without a check. The inserts below do so with "returning id::text as id".
    QString one(const QString &query, const QStringList &params)
    {
        return m_backend->sql(query, params).first().value(QStringLiteral("id")).toString();
    }

    // A customer with a system holding one switch.
    Switch addSwitch(const QString &companyId)
    {
        Switch made;
        // The order is fixed by the references: the system needs the customer's id, and the device
        // needs both.
        made.customer = one(QStringLiteral("insert into public.customers (company_id, customer_type, last_name)"
                                           " values ($1::uuid, 'private', 'Rossi') returning id::text as id"),
                            {companyId});
        made.system = one(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                         " values ($1::uuid, $2::uuid, 'network', 'Rete') returning id::text as id"),
                          {companyId, made.customer});
        made.device = addDevice(companyId, made, QStringLiteral("Switch rack 1"));
        return made;
    }

    // Puts another device in the same system. The role is network_switch whatever the name says,
    // since the tests need a device to link to or list, not a particular kind.
    QString addDevice(const QString &companyId, const Switch &in, const QString &name)
    {
        return one(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name, device_role)"
                                  " values ($1::uuid, $2::uuid, $3::uuid, $4, 'network_switch')"
                                  " returning id::text as id"),
                   {companyId, in.customer, in.system, name});
    }

    // Reads the stored row past the service. An empty object means the row is gone, while an empty
    // column comes back as JSON null. Ids are cast to text so that they compare directly with the
    // strings the tests hold.
    QJsonObject portRow(const QString &id)
    {
        const QList<QJsonObject> rows = m_backend->sql(
            QStringLiteral("select port_number, name, port_type, poe, vlan, mode, connected_device_id::text as link,"
                           " connected_label, notes, company_id::text as company_id, device_id::text as device_id,"
                           " created_by::text as created_by from public.network_ports where id = $1::uuid"),
            {id});
        return rows.isEmpty() ? QJsonObject() : rows.first();
    }

private slots:
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    // Follows one port through its whole life: created with every field, read, overwritten,
    // deleted, then addressed again once it is gone.
    void writesReadsAndDeletes()
    {
        const TestCompany company = m_backend->createCompany();
        const Switch sw = addSwitch(company.id);
        const QString nvr = addDevice(company.id, sw, QStringLiteral("NVR"));
        NetworkConfigurationService service(*company.owner.client);

        NetworkConfigurationService::CreateArgs first = portArgs(company.id, sw.device, 2);
        // The values are deliberately untidy. Outer blanks must be trimmed, and the blank label
        // and empty notes further down must be stored as no value.
        first.name = QStringLiteral("  Uplink ");
        first.portType = QStringLiteral("sfp_plus");
        first.poe = true;
        first.vlan = QStringLiteral(" 20 ");
        first.mode = QStringLiteral("trunk");
        first.connectedDeviceId = nvr;
        first.connectedLabel = QStringLiteral("   ");
        first.notes = QStringLiteral("");
        awaitTask(service.createPort(first));
        awaitTask(service.createPort(portArgs(company.id, sw.device, 24)));
        // Stacked units share numbers: a second port 2 is kept.
        awaitTask(service.createPort(portArgs(company.id, sw.device, 2)));

        const QList<NetworkPort> ports = awaitTask(service.getPorts(sw.device));
        QCOMPARE(ports.size(), 3);
        // Created as 2, 24, 2 and listed as 24, 2, 2: the order is by number, highest first, and
        // not by time.
        QCOMPARE(ports.at(0).portNumber(), 24);
        QCOMPARE(ports.at(1).portNumber(), 2);
        QCOMPARE(ports.at(2).portNumber(), 2);
        // The two ports numbered 2 have no agreed order between them, so the one wanted is found
        // by PoE, which only the first port was given.
        const auto uplink =
            std::find_if(ports.begin(), ports.end(), [](const NetworkPort &port) { return port.poe(); });
        QVERIFY(uplink != ports.end());
        QCOMPARE(uplink->name(), std::optional<QString>(QStringLiteral("Uplink")));
        QCOMPARE(uplink->vlan(), std::optional<QString>(QStringLiteral("20")));
        QCOMPARE(uplink->portType(), QStringLiteral("sfp_plus"));
        QCOMPARE(uplink->mode(), QStringLiteral("trunk"));
        QCOMPARE(uplink->connectedDeviceId(), std::optional<QString>(nvr));
        QVERIFY(!uplink->connectedLabel());
        QVERIFY(!uplink->notes());
        // The arguments carry no creator, yet the row names the signed-in owner.
        QCOMPARE(portRow(uplink->id()).value("created_by").toString(), company.owner.user.id);

        // An update writes every value and never moves the port.
        NetworkConfigurationService::UpdateArgs change;
        // Name, PoE and link are left unset on purpose. The checks below find them cleared, so a
        // caller that wants to keep a value has to send it again.
        change.portId = uplink->id();
        change.portNumber = 3;
        change.portType = QStringLiteral("rj45");
        change.mode = QStringLiteral("hybrid");
        change.connectedLabel = QStringLiteral(" Patch A/12 ");
        awaitTask(service.updatePort(change));
        const QJsonObject row = portRow(uplink->id());
        QCOMPARE(row.value("port_number").toInt(), 3);
        QVERIFY(row.value("name").isNull());
        QCOMPARE(row.value("poe").toBool(), false);
        QVERIFY(row.value("link").isNull());
        QCOMPARE(row.value("connected_label").toString(), QStringLiteral("Patch A/12"));
        QCOMPARE(row.value("mode").toString(), QStringLiteral("hybrid"));
        // UpdateArgs is given no switch here, and the row still belongs to the one it was created
        // on.
        QCOMPARE(row.value("device_id").toString(), sw.device);

        awaitTask(service.deletePort(uplink->id()));
        // Three ports less one: the other port with number 2 has to survive, so deletion goes by
        // id and not by number.
        QCOMPARE(awaitTask(service.getPorts(sw.device)).size(), 2);
        // A port no longer there: said, not passed over as done.
        QCOMPARE(failureOf(service.deletePort(uplink->id())), kPortNotFound);
        QCOMPARE(failureOf(service.updatePort(change)), kPortNotFound);
        // A device without ports gives an empty list, not a failure.
        QVERIFY(awaitTask(service.getPorts(nvr)).isEmpty());
    }

    // Covers what joins ports to other rows: links across companies, which must be refused, and
    // what happens to a port when a device it refers to is deleted.
    void linksAndDeletions()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const Switch sw = addSwitch(company.id);
        const Switch theirs = addSwitch(other.id);
        const QString camera = addDevice(company.id, sw, QStringLiteral("Telecamera"));
        NetworkConfigurationService service(*company.owner.client);

        // A link or a switch of another company is refused, whichever id the row claims.
        NetworkConfigurationService::CreateArgs foreignLink = portArgs(company.id, sw.device, 1);
        // The port and its switch are the owner's own, so only the linked device can be the reason
        // for the refusal.
        foreignLink.connectedDeviceId = theirs.device;
        QVERIFY(!failureOf(service.createPort(foreignLink)).isEmpty());
        // The row claims the caller's company but names the other company's switch. The next
        // attempt names the right company for that switch, to which the caller does not belong.
        QVERIFY(!failureOf(service.createPort(portArgs(company.id, theirs.device, 1))).isEmpty());
        QVERIFY(!failureOf(service.createPort(portArgs(other.id, theirs.device, 1))).isEmpty());
        // A reported failure does not prove that nothing was written, so the rows on both switches
        // are counted as well.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.network_ports"
                                          " where device_id in ($1::uuid, $2::uuid)"),
                           {sw.device, theirs.device})
                     .first()
                     .value("n")
                     .toInt(),
                 0);

        NetworkConfigurationService::CreateArgs linked = portArgs(company.id, sw.device, 5);
        linked.connectedDeviceId = camera;
        awaitTask(service.createPort(linked));
        // Taking the first port is sound because the refused attempts left none on this switch.
        const QString port = awaitTask(service.getPorts(sw.device)).first().id();
        // An update cannot link it to another company's device either.
        NetworkConfigurationService::UpdateArgs relink;
        relink.portId = port;
        relink.portNumber = 5;
        relink.portType = QStringLiteral("rj45");
        relink.mode = QStringLiteral("access");
        relink.connectedDeviceId = theirs.device;
        QVERIFY(!failureOf(service.updatePort(relink)).isEmpty());
        // The camera is still linked, so the refused update left the old link in place and did not
        // clear it.
        QCOMPARE(portRow(port).value("link").toString(), camera);

        // The linked device going away leaves the port without a link; the switch takes its ports.
        DeviceService devices(*company.owner.client);
        awaitTask(devices.deleteDevice(camera));
        // This also proves that the port still exists: for a missing row the value would be
        // undefined, and isNull would be false.
        QVERIFY(portRow(port).value("link").isNull());
        awaitTask(devices.deleteDevice(sw.device));
        // Deleting the linked camera only cleared a column, but deleting the switch removes the
        // row itself.
        QVERIFY(portRow(port).isEmpty());
    }

    // Reading and writing have separate rules: a technician of the company may list the ports but
    // not create, change or delete one.
    void readOnlyMember()
    {
        const TestCompany company = m_backend->createCompany();
        const Switch sw = addSwitch(company.id);
        // Inserted by SQL because the technician cannot create it. Only the number is given, so
        // type and mode have to come from the defaults.
        const QString port = one(QStringLiteral("insert into public.network_ports (company_id, device_id, port_number)"
                                                " values ($1::uuid, $2::uuid, 1) returning id::text as id"),
                                 {company.id, sw.device});
        NetworkConfigurationService service(*company.technician.client);
        // Technicians see the ports, with the defaults for what is not stored...
        const QList<NetworkPort> ports = awaitTask(service.getPorts(sw.device));
        QCOMPARE(ports.size(), 1);
        QCOMPARE(ports.first().portType(), QStringLiteral("rj45"));
        QCOMPARE(ports.first().mode(), QStringLiteral("access"));
        // ...and change none of them.
        QVERIFY(!failureOf(service.createPort(portArgs(company.id, sw.device, 2))).isEmpty());
        // The change is valid in itself, so only the member's rights can stop it.
        NetworkConfigurationService::UpdateArgs change;
        change.portId = port;
        change.portNumber = 9;
        change.portType = QStringLiteral("rj45");
        change.mode = QStringLiteral("access");
        // The technician can see this port and still gets the answer for a missing one, unlike
        // creation, where only some failure is expected.
        QCOMPARE(failureOf(service.updatePort(change)), kPortNotFound);
        QCOMPARE(failureOf(service.deletePort(port)), kPortNotFound);
        // Still 1 and not the 9 that was sent, and the row is still there after the attempted
        // deletion.
        QCOMPARE(portRow(port).value("port_number").toInt(), 1);
        // Another company's member sees nothing.
        const TestCompany other = m_backend->createCompany();
        NetworkConfigurationService stranger(*other.owner.client);
        // Reading without rights is no failure: the result is an empty list, the same as for a
        // switch without ports.
        QVERIFY(awaitTask(stranger.getPorts(sw.device)).isEmpty());
    }
};

MORVANE_TEST_MAIN(NetworkPortsTest)
#include "network_ports_test.moc"
