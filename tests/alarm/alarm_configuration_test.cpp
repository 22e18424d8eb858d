/*
 * These tests run the alarm configuration service against a test backend and check both what the
 * service returns and what is left in the tables. Customers, systems and panels are inserted with
 * plain SQL, while areas and zones go through the service, so its trimming, link handling and
 * refusals are what gets exercised. The slots share one backend, and each creates its own
 * companies, so rows from one do not show up in another. Refused calls are paired with a second
 * look at the stored rows, because an error alone would not prove that nothing was written.
 */
#include "backend_client/backend_client.h"
#include "runner/test_entry.h"
#include "services/systems/alarm_configuration_service.h"
#include "services/systems/device_service.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QTest>

#include <memory>

namespace {

// Fills only what a plain zone needs; type and notes keep their defaults, and a test that wants
// them sets them on the result. The area ids are taken by value and moved in, so the caller's list
// stays its own.
AlarmConfigurationService::CreateZoneArgs zoneArgs(const QString &companyId, const QString &deviceId, int number,
                                                   const QString &name, QStringList areaIds = {})
{
    AlarmConfigurationService::CreateZoneArgs args;
    args.companyId = companyId;
    args.deviceId = deviceId;
    args.zoneNumber = number;
    args.name = name;
    args.areaIds = std::move(areaIds);
    return args;
}

} // namespace

// Areas, zones and their links against the local backend: what the service writes and reads
// back, what a zone write does as one whole, and what the backend's rules refuse and cascade.
class AlarmConfigurationTest : public QObject
{
    Q_OBJECT

private:
    // Created once in initTestCase and used by all slots, so a slot must not assume empty tables;
    // it may only count rows by its own device.
    std::unique_ptr<TestBackend> m_backend;

    // Ids of one inserted chain. The customer and system are kept beside the device so that a
    // second device can be hung on the same system.
    struct Panel
    {
        QString customer;
        QString system;
        QString device;
    };

    // The query must return at least one row with a column called id, since the first row is taken
    // without a check. The inserts below meet this with "returning id::text as id".
    QString one(const QString &query, const QStringList &params)
    {
        return m_backend->sql(query, params).first().value(QStringLiteral("id")).toString();
    }

    // The rows are inserted from the outside in, as each insert needs the id the one before it
    // returned: customer, then system, then device.
    Panel addPanel(const QString &companyId)
    {
        Panel made;
        made.customer = one(QStringLiteral("insert into public.customers (company_id, customer_type, last_name)"
                                           " values ($1::uuid, 'private', 'Rossi') returning id::text as id"),
                            {companyId});
        made.system = one(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                         " values ($1::uuid, $2::uuid, 'alarm', 'Casa') returning id::text as id"),
                          {companyId, made.customer});
        // The panel is still incomplete here; addDevice reads only its customer and system, which
        // are already set.
        made.device = addDevice(companyId, made);
        return made;
    }

    // Separate from addPanel so that foreignLinksWriteNothing can put two panels on one system,
    // which makes the panel the only thing that differs between them.
    QString addDevice(const QString &companyId, const Panel &in)
    {
        return one(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name, device_role)"
                                  " values ($1::uuid, $2::uuid, $3::uuid, 'Centrale', 'alarm_control_panel')"
                                  " returning id::text as id"),
                   {companyId, in.customer, in.system});
    }

    // Area ids of the device by number.
    QHash<int, QString> areaIds(AlarmConfigurationService &service, const QString &device)
    {
        QHash<int, QString> ids;
        for (const AlarmArea &area : awaitTask(service.getAreas(device)))
            ids.insert(area.areaNumber(), area.id());
        return ids;
    }

    // Counts by SQL and not through a member's client, so a zero does not depend on what that
    // member may read. The table name is joined into the text because a placeholder can only stand
    // for a value; the table must have a device_id column.
    int count(const QString &table, const QString &device)
    {
        return m_backend
            ->sql(QStringLiteral("select count(*)::int as n from public.") + table
                      + QStringLiteral(" where device_id = $1::uuid"),
                  {device})
            .first()
            .value("n")
            .toInt();
    }

private slots:
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    // Follows one panel through its whole life: empty, filled, changed, partly deleted, and
    // finally deleted itself. The steps build on each other, so moving one changes what the later
    // counts mean.
    void writesAndReads()
    {
        const TestCompany company = m_backend->createCompany();
        const Panel panel = addPanel(company.id);
        AlarmConfigurationService service(*company.owner.client);
        QVERIFY(awaitTask(service.getAreas(panel.device)).isEmpty());
        QVERIFY(awaitTask(service.getZones(panel.device)).isEmpty());

        // Surrounding blanks are to be cut from the name, and notes made of blanks only are to be
        // stored as none, which the comparison with std::nullopt below checks.
        awaitTask(service.createArea(company.id, panel.device, QStringLiteral("  Casa "), 1, QStringLiteral("   ")));
        awaitTask(service.createArea(company.id, panel.device, QStringLiteral("Garage"), 3, QStringLiteral(" box ")));
        awaitTask(service.createArea(company.id, panel.device, QStringLiteral("Giardino"), 2));
        const QList<AlarmArea> areas = awaitTask(service.getAreas(panel.device));
        QCOMPARE(areas.size(), 3);
        // The areas were created as 1, 3, 2 and come back as 3, 2, 1: the highest number first,
        // whatever the order of creation.
        QCOMPARE(areas.at(0), AlarmArea(areas.at(0).id(), QStringLiteral("Garage"), 3, QStringLiteral("box")));
        QCOMPARE(areas.at(1).areaNumber(), 2);
        QCOMPARE(areas.at(2), AlarmArea(areas.at(2).id(), QStringLiteral("Casa"), 1, std::nullopt));
        // The map is const, so looking up a number with [] cannot add an entry.
        const QHash<int, QString> ids = areaIds(service, panel.device);

        // Links come back in the order given, each once.
        AlarmConfigurationService::CreateZoneArgs door =
            zoneArgs(company.id, panel.device, 5, QStringLiteral(" Porta "), {ids[3], ids[1], ids[3]});
        // A type of blanks only must end up as no type, just like the notes of an area.
        door.zoneType = QStringLiteral("  ");
        door.notes = QStringLiteral(" doppio contatto ");
        awaitTask(service.createZone(door));
        awaitTask(service.createZone(zoneArgs(company.id, panel.device, 9, QStringLiteral("PIR sala"))));
        // Zones are ordered like areas, highest number first: 9 is at index 0 and 5 at index 1.
        QList<AlarmZone> zones = awaitTask(service.getZones(panel.device));
        QCOMPARE(zones.size(), 2);
        QCOMPARE(zones.at(0).zoneNumber(), 9);
        QVERIFY(zones.at(0).areaIds().isEmpty());
        const AlarmZone stored = zones.at(1);
        QCOMPARE(stored.name(), QStringLiteral("Porta"));
        QVERIFY(!stored.zoneType());
        QCOMPARE(stored.notes(), std::optional<QString>(QStringLiteral("doppio contatto")));
        // Given were 3, 1, 3. The repeat is dropped at its second place, so 3 stays in front of 1;
        // a sort by number would give 1, 3 and fail here.
        QCOMPARE(stored.areaIds(), (QStringList{ids[3], ids[1]}));

        // An update replaces the links by exactly the given set; an empty set leaves none.
        AlarmConfigurationService::UpdateZoneArgs change;
        change.zoneId = stored.id();
        // The new number 6 is still below 9, so the zone stays at index 1 in the reads that
        // follow.
        change.zoneNumber = 6;
        change.name = QStringLiteral("Porta retro");
        change.zoneType = QStringLiteral(" Contatto ");
        change.areaIds = {ids[2]};
        awaitTask(service.updateZone(change));
        zones = awaitTask(service.getZones(panel.device));
        QCOMPARE(zones.at(1).zoneNumber(), 6);
        QCOMPARE(zones.at(1).zoneType(), std::optional<QString>(QStringLiteral("Contatto")));
        // The change carries no notes, and the stored "doppio contatto" is gone afterwards: an
        // update writes all fields, and one left unset is cleared, not kept.
        QVERIFY(!zones.at(1).notes());
        QCOMPARE(zones.at(1).areaIds(), QStringList{ids[2]});
        change.areaIds = {};
        awaitTask(service.updateZone(change));
        QVERIFY(awaitTask(service.getZones(panel.device)).at(1).areaIds().isEmpty());

        // Deleting an area keeps its zones; the backend drops only the association.
        change.areaIds = {ids[1], ids[3]};
        awaitTask(service.updateZone(change));
        awaitTask(service.deleteArea(ids[1]));
        zones = awaitTask(service.getZones(panel.device));
        QCOMPARE(zones.size(), 2);
        // Of the links 1 and 3, only the one to the deleted area 1 disappears.
        QCOMPARE(zones.at(1).areaIds(), QStringList{ids[3]});

        awaitTask(service.deleteZone(stored.id()));
        QCOMPARE(awaitTask(service.getZones(panel.device)).size(), 1);
        // Zone 9 never had a link, so the link of the deleted zone to area 3 was the last one on
        // this panel; zero shows that it went with its zone.
        QCOMPARE(count(QStringLiteral("alarm_zone_areas"), panel.device), 0);
        // A row no longer there is said, not passed over as done.
        QVERIFY(!failureOf(service.deleteZone(stored.id())).isEmpty());
        QVERIFY(!failureOf(service.deleteArea(ids[1])).isEmpty());
        QVERIFY(!failureOf(service.updateZone(change)).isEmpty());

        // The panel takes its configuration with it.
        DeviceService devices(*company.owner.client);
        // Areas 2 and 3 and zone 9 still exist at this point, so the zero counts below really come
        // from deleting the device.
        awaitTask(devices.deleteDevice(panel.device));
        QCOMPARE(count(QStringLiteral("alarm_areas"), panel.device), 0);
        QCOMPARE(count(QStringLiteral("alarm_zones"), panel.device), 0);
    }

    // Sets up two panels in one company and a third in another, then tries links and writes across
    // these borders. After each group of refusals the stored rows are compared with what was there
    // before.
    void foreignLinksWriteNothing()
    {
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const Panel panel = addPanel(company.id);
        // Shares customer and system with the first panel, so a refused link to its area can only
        // be due to the device.
        const Panel second = {panel.customer, panel.system, addDevice(company.id, panel)};
        const Panel theirs = addPanel(other.id);
        AlarmConfigurationService service(*company.owner.client);
        AlarmConfigurationService stranger(*other.owner.client);
        awaitTask(service.createArea(company.id, panel.device, QStringLiteral("Casa"), 1));
        awaitTask(service.createArea(company.id, second.device, QStringLiteral("Altra centrale"), 1));
        awaitTask(stranger.createArea(other.id, theirs.device, QStringLiteral("Loro"), 1));
        // Each id is read by a member of the company that owns the panel; a stranger's read would
        // come back empty and leave an empty id.
        const QString mine = areaIds(service, panel.device).value(1);
        const QString neighbour = areaIds(service, second.device).value(1);
        const QString foreign = areaIds(stranger, theirs.device).value(1);

        // A link to another panel's area, or another company's, fails the whole zone.
        for (const QString &area : {neighbour, foreign}) {
            // The first link is valid on purpose: the zone must fail as a whole and not be kept
            // with the good link alone.
            QVERIFY(!failureOf(service.createZone(zoneArgs(company.id, panel.device, 1, "Porta", {mine, area})))
                         .isEmpty());
            QCOMPARE(count(QStringLiteral("alarm_zones"), panel.device), 0);
        }
        // A panel of another company, whichever company the row claims.
        QVERIFY(!failureOf(service.createArea(company.id, theirs.device, QStringLiteral("X"), 2)).isEmpty());
        // Here the row names the company that does own the panel, but the caller is no member of
        // it; the call above has it the other way round.
        QVERIFY(!failureOf(service.createArea(other.id, theirs.device, QStringLiteral("X"), 2)).isEmpty());
        QVERIFY(!failureOf(service.createZone(zoneArgs(company.id, theirs.device, 1, "X"))).isEmpty());
        QCOMPARE(count(QStringLiteral("alarm_areas"), theirs.device), 1);
        QCOMPARE(count(QStringLiteral("alarm_zones"), theirs.device), 0);

        // A refused link leaves an updated zone as it was, links included.
        awaitTask(service.createZone(zoneArgs(company.id, panel.device, 4, "Porta", {mine})));
        const AlarmZone zone = awaitTask(service.getZones(panel.device)).first();
        AlarmConfigurationService::UpdateZoneArgs change;
        change.zoneId = zone.id();
        change.zoneNumber = 8;
        change.name = QStringLiteral("Cambiata");
        change.areaIds = {neighbour};
        QVERIFY(!failureOf(service.updateZone(change)).isEmpty());
        // Number, name and links were all to change. Comparing the whole zone shows that the new
        // number 8 and the new name were not kept when the link was refused.
        QCOMPARE(awaitTask(service.getZones(panel.device)).first(), zone);
        // Another company's member reads nothing and changes nothing.
        QVERIFY(awaitTask(stranger.getZones(panel.device)).isEmpty());
        QVERIFY(awaitTask(stranger.getAreas(panel.device)).isEmpty());
        // With no links left in the change, the refusal can no longer come from the neighbour's
        // area, only from who is asking.
        change.areaIds = {};
        QVERIFY(!failureOf(stranger.updateZone(change)).isEmpty());
        QVERIFY(!failureOf(stranger.deleteZone(zone.id())).isEmpty());
        QCOMPARE(awaitTask(service.getZones(panel.device)).first(), zone);
    }

    // The owner prepares one area and one zone, then a technician with no edit permission set
    // reads both and fails at each kind of write.
    void technicianReadsOnly()
    {
        const TestCompany company = m_backend->createCompany();
        const Panel panel = addPanel(company.id);
        AlarmConfigurationService owner(*company.owner.client);
        awaitTask(owner.createArea(company.id, panel.device, QStringLiteral("Casa"), 1));
        const QString area = areaIds(owner, panel.device).value(1);
        awaitTask(owner.createZone(zoneArgs(company.id, panel.device, 2, "Porta", {area})));
        const AlarmZone zone = awaitTask(owner.getZones(panel.device)).first();

        AlarmConfigurationService service(*company.technician.client);
        QCOMPARE(awaitTask(service.getAreas(panel.device)).size(), 1);
        QCOMPARE(awaitTask(service.getZones(panel.device)), QList<AlarmZone>{zone});
        // The numbers used for the refused writes are free on this panel, so a clash of numbers
        // cannot be the cause of the failure.
        QVERIFY(!failureOf(service.createArea(company.id, panel.device, QStringLiteral("Box"), 2)).isEmpty());
        QVERIFY(!failureOf(service.createZone(zoneArgs(company.id, panel.device, 3, "PIR"))).isEmpty());
        AlarmConfigurationService::UpdateZoneArgs change;
        change.zoneId = zone.id();
        change.zoneNumber = 7;
        change.name = QStringLiteral("Cambiata");
        QVERIFY(!failureOf(service.updateZone(change)).isEmpty());
        QVERIFY(!failureOf(service.deleteZone(zone.id())).isEmpty());
        QVERIFY(!failureOf(service.deleteArea(area)).isEmpty());
        // Read back as the owner, so the check does not rest on what the technician may see.
        QCOMPARE(awaitTask(owner.getAreas(panel.device)).size(), 1);
        QCOMPARE(awaitTask(owner.getZones(panel.device)), QList<AlarmZone>{zone});
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated meta-object code has to be
// included after it, as the next line does.
MORVANE_TEST_MAIN(AlarmConfigurationTest)
#include "alarm_configuration_test.moc"
