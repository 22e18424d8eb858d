/*
 * Runs the system, device and customer services against a real test backend and checks both what
 * they return and what the database then holds. One backend is started before the first test and
 * shared; each test creates fresh companies on it, so rows from different tests don't mix. Setup
 * rows go in through direct SQL, while the calls under test go through the client of a particular
 * user, whose role and company decide the outcome. Services return tasks: `awaitTask` gives the
 * result of one expected to succeed, `failureOf` the message of one expected to fail. After a
 * refusal, the stored rows are often read back to show that nothing changed.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "runner/test_entry.h"
#include "services/customers/customer_service.h"
#include "services/systems/device_service.h"
#include "services/systems/system_service.h"
#include "support/await.h"
#include "support/failure_of.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"

#include <QTest>

#include <memory>

namespace {

// Both texts are compared exactly with what the services report, so a change of wording there has
// to be repeated here. The same message covers a row that doesn't exist and one the user may not
// change.
const QString kSystemNotFound = QStringLiteral("Impianto non trovato o non modificabile.");
const QString kDeviceNotFound = QStringLiteral("Dispositivo non trovato o non modificabile.");

// Fills just the company, customer, type and name; optional fields such as brand, model and notes
// stay unset unless a test assigns them afterwards.
SystemService::SystemArgs systemArgs(const QString &companyId, const QString &customerId, const QString &name)
{
    SystemService::SystemArgs args;
    args.companyId = companyId;
    args.customerId = customerId;
    args.systemType = QStringLiteral("intrusion");
    args.name = name;
    return args;
}

SystemService::UpdateArgs updateArgs(const QString &systemId, const QString &companyId, const QString &customerId,
                                     const QString &name)
{
    SystemService::UpdateArgs args;
    // UpdateArgs extends SystemArgs, so the cast to the base lets all shared fields be copied in
    // one assignment; only the system id is left to set.
    static_cast<SystemService::SystemArgs &>(args) = systemArgs(companyId, customerId, name);
    args.systemId = systemId;
    return args;
}

} // namespace

// Systems and devices against the local backend, each test with its own company: what the
// services write, what they report, and what the backend's rules refuse or carry along.
class SystemServicesTest : public QObject
{
    Q_OBJECT

private:
    // Filled in `initTestCase`, not at construction. The helpers and tests dereference it without
    // a check, so they depend on that slot having run.
    std::unique_ptr<TestBackend> m_backend;

    // Inserts a private customer without going through a service or a user's client, so the setup
    // doesn't depend on the permissions being tested. Exactly one row comes back from the insert,
    // which makes `first()` valid.
    QString addCustomer(const QString &companyId, const QString &lastName)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.customers (company_id, customer_type, last_name)"
                                 " values ($1::uuid, 'private', $2) returning id::text as id"),
                  {companyId, lastName})
            .first()
            .value(QStringLiteral("id"))
            .toString();
    }

    // The customer must already exist. The type is fixed to cctv, unlike the intrusion type of
    // `systemArgs`, so an update built from those arguments changes the type as well.
    QString addSystem(const QString &companyId, const QString &customerId, const QString &name)
    {
        return m_backend
            ->sql(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                 " values ($1::uuid, $2::uuid, 'cctv', $3) returning id::text as id"),
                  {companyId, customerId, name})
            .first()
            .value(QStringLiteral("id"))
            .toString();
    }

    // `createdAt` is cast by the database: the default "now" gives the current time, and an
    // explicit timestamp places a device earlier in the newest-first list.
    QString addDevice(const QString &companyId, const QString &customerId, const QString &systemId, const QString &name,
                      const QString &createdAt = QStringLiteral("now"))
    {
        return m_backend
            ->sql(
                QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name, created_at)"
                               " values ($1::uuid, $2::uuid, $3::uuid, $4, $5::timestamptz) returning id::text as id"),
                {companyId, customerId, systemId, name, createdAt})
            .first()
            .value(QStringLiteral("id"))
            .toString();
    }

    // Reads the stored columns directly, including ones the tests don't read from the record, such
    // as author and active flag. A missing row gives an empty object, whose values are undefined
    // and not null, so an `isNull()` check fails on it instead of passing by accident.
    QJsonObject systemRow(const QString &id)
    {
        const QList<QJsonObject> rows =
            m_backend->sql(QStringLiteral("select customer_id::text as customer_id, created_by::text as created_by,"
                                          " site_id::text as site_id, name, brand, model, notes, system_type, active"
                                          " from public.systems where id = $1::uuid"),
                           {id});
        return rows.isEmpty() ? QJsonObject() : rows.first();
    }

private slots:
    // Qt Test calls this slot once, before all the tests.
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    void ownerCreatesAndEdits()
    {
        const TestCompany company = m_backend->createCompany();
        const QString rossi = addCustomer(company.id, QStringLiteral("Rossi"));
        const QString bianchi = addCustomer(company.id, QStringLiteral("Bianchi"));
        SystemService service(*company.owner.client);

        // The untidy input is the point: the name and model carry outer blanks and the brand is
        // only blanks. They should be stored as "Casa Rossi", "X1" and no brand.
        SystemService::SystemArgs args = systemArgs(company.id, rossi, QStringLiteral("  Casa Rossi "));
        args.brand = QStringLiteral("   ");
        args.model = QStringLiteral(" X1 ");
        args.notes = QStringLiteral("cancello");
        awaitTask(service.createSystem(args));
        // The create call isn't used for an id here; the new system is found through its
        // customer's list, which must hold exactly one entry.
        QList<SecuritySystem> systems = awaitTask(service.getSystems(rossi));
        QCOMPARE(systems.size(), 1);
        const SecuritySystem created = systems.first();
        QCOMPARE(created.name(), QStringLiteral("Casa Rossi"));
        QVERIFY(!created.brand());
        QCOMPARE(created.model(), std::optional<QString>(QStringLiteral("X1")));
        QJsonObject row = systemRow(created.id());
        // The arguments name no author, so this shows that the row is tied to the signed-in owner.
        QCOMPARE(row.value("created_by").toString(), company.owner.user.id);
        QVERIFY(row.value("site_id").isNull());
        QCOMPARE(row.value("active").toBool(), true);

        // An edit moves the system, clears a field and keeps the author.
        SystemService::UpdateArgs update = updateArgs(created.id(), company.id, bianchi, QStringLiteral("Casa "));
        update.systemType = QStringLiteral("other");
        // Blank notes replace the stored "cancello" and must end up as null, not as an empty
        // string.
        update.notes = QStringLiteral("  ");
        awaitTask(service.updateSystem(update));
        row = systemRow(created.id());
        QCOMPARE(row.value("customer_id").toString(), bianchi);
        QCOMPARE(row.value("name").toString(), QStringLiteral("Casa"));
        QCOMPARE(row.value("system_type").toString(), QStringLiteral("other"));
        QVERIFY(row.value("notes").isNull());
        QCOMPARE(row.value("created_by").toString(), company.owner.user.id);
        // The list of the first customer is now empty, which shows a move and not a copy.
        QVERIFY(awaitTask(service.getSystems(rossi)).isEmpty());

        // Only active systems are listed.
        m_backend->sql(QStringLiteral("update public.systems set active = false where id = $1::uuid"), {created.id()});
        QVERIFY(awaitTask(service.getSystems(bianchi)).isEmpty());
    }

    // The same user may read but not write, so each refused call is paired with data that exists
    // and that the owner could change.
    void technicianIsRefused()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customer = addCustomer(company.id, QStringLiteral("Rossi"));
        const QString system = addSystem(company.id, customer, QStringLiteral("Casa"));
        SystemService service(*company.technician.client);
        // Technicians read systems by default...
        QCOMPARE(awaitTask(service.getSystems(customer)).size(), 1);
        // ...but neither create nor edit them, whatever the page shows.
        QVERIFY(!failureOf(service.createSystem(systemArgs(company.id, customer, QStringLiteral("Nuovo")))).isEmpty());
        // A refused edit gives the exact not-found text, while a refused create is only required
        // to give some message.
        QCOMPARE(
            failureOf(service.updateSystem(updateArgs(system, company.id, customer, QStringLiteral("Rinominato")))),
            kSystemNotFound);
        // The one system is the row added during setup; a count of 2 would mean that the refused
        // create had still written something.
        QCOMPARE(m_backend
                     ->sql(QStringLiteral("select count(*)::int as n from public.systems where company_id = $1::uuid"),
                           {company.id})
                     .first()
                     .value("n")
                     .toInt(),
                 1);
        QCOMPARE(systemRow(system).value("name").toString(), QStringLiteral("Casa"));

        DeviceService devices(*company.technician.client);
        DeviceService::CreateArgs device;
        device.companyId = company.id;
        device.customerId = customer;
        device.systemId = system;
        device.name = QStringLiteral("Sirena");
        QVERIFY(!failureOf(devices.createDevice(device)).isEmpty());
        // Added after the refused create and by direct SQL, so the delete and rename attempts
        // below have a real device to be refused on.
        const QString existing = addDevice(company.id, customer, system, QStringLiteral("Centrale"));
        QCOMPARE(failureOf(devices.deleteDevice(existing)), kDeviceNotFound);
        DeviceService::UpdateArgs rename;
        rename.deviceId = existing;
        rename.name = QStringLiteral("Altro nome");
        QCOMPARE(failureOf(devices.updateDevice(rename)), kDeviceNotFound);
    }

    // All service calls here are made as the owner of the first company. Rows of the second are
    // used in turn as the thing edited, as the target of a move, as the parent of a device and as
    // the thing deleted.
    void otherCompanysRowsAreNotTouched()
    {
        const TestCompany mine = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString myCustomer = addCustomer(mine.id, QStringLiteral("Mio"));
        const QString theirCustomer = addCustomer(other.id, QStringLiteral("Loro"));
        const QString theirSystem = addSystem(other.id, theirCustomer, QStringLiteral("Loro"));
        const QString mySystem = addSystem(mine.id, myCustomer, QStringLiteral("Mio"));
        SystemService service(*mine.owner.client);

        // Another company's system id, with either company's id: the message, nothing written.
        QCOMPARE(failureOf(service.updateSystem(updateArgs(theirSystem, mine.id, myCustomer, QStringLiteral("Preso")))),
                 kSystemNotFound);
        QCOMPARE(
            failureOf(service.updateSystem(updateArgs(theirSystem, other.id, theirCustomer, QStringLiteral("Preso")))),
            kSystemNotFound);
        // Covers both attempts above: whichever company id was passed, the name is unchanged.
        QCOMPARE(systemRow(theirSystem).value("name").toString(), QStringLiteral("Loro"));

        // Another company's customer is no target: not for a new system, not for a move.
        QVERIFY(
            !failureOf(service.createSystem(systemArgs(mine.id, theirCustomer, QStringLiteral("Intruso")))).isEmpty());
        // The system itself belongs to the caller, so only the foreign customer can be the reason
        // for the refusal; the check below confirms it stayed with its own customer.
        QVERIFY(!failureOf(service.updateSystem(updateArgs(mySystem, mine.id, theirCustomer, QStringLiteral("Mio"))))
                     .isEmpty());
        QCOMPARE(systemRow(mySystem).value("customer_id").toString(), myCustomer);
        QVERIFY(awaitTask(SystemService(*mine.owner.client).getSystems(theirCustomer)).isEmpty());

        // A device must sit in a system of its own customer and company.
        DeviceService devices(*mine.owner.client);
        // Company and customer are the caller's own and only the system is foreign, which isolates
        // the rule being tested.
        DeviceService::CreateArgs device;
        device.companyId = mine.id;
        device.customerId = myCustomer;
        device.systemId = theirSystem;
        device.name = QStringLiteral("Sirena");
        QVERIFY(!failureOf(devices.createDevice(device)).isEmpty());
        const QString theirDevice = addDevice(other.id, theirCustomer, theirSystem, QStringLiteral("Loro"));
        QCOMPARE(failureOf(devices.deleteDevice(theirDevice)), kDeviceNotFound);
        // Reading differs from writing: another company's system gives an empty list and not a
        // failure.
        QVERIFY(awaitTask(devices.getDevices(theirSystem)).isEmpty());
    }

    // Follows one device through create, list, edit and delete as an admin. The checks look at the
    // cleaned values, at which rows are listed and at what an edit leaves alone.
    void devicesAreWrittenAsCleaned()
    {
        const TestCompany company = m_backend->createCompany();
        const QString customer = addCustomer(company.id, QStringLiteral("Rossi"));
        const QString system = addSystem(company.id, customer, QStringLiteral("Casa"));
        const QString otherSystem = addSystem(company.id, customer, QStringLiteral("Garage"));
        DeviceService service(*company.admin.client);

        DeviceService::CreateArgs args;
        args.companyId = company.id;
        args.customerId = customer;
        args.systemId = system;
        args.name = QStringLiteral("  Sirena tetto ");
        // The service normalizes the word before writing, so "  Antintrusione " is stored as the
        // code "alarm".
        args.moduleCode = QStringLiteral("  Antintrusione ");
        args.brand = QStringLiteral("   ");
        args.notes = QStringLiteral("da controllare");
        awaitTask(service.createDevice(args));
        // Older, inactive and other systems' rows around it.
        addDevice(company.id, customer, system, QStringLiteral("Centrale"), QStringLiteral("2020-01-01T00:00:00Z"));
        // Inserted as an ordinary device and then switched off, because the helper has no argument
        // for the active flag.
        const QString inactive = addDevice(company.id, customer, system, QStringLiteral("Vecchio"));
        m_backend->sql(QStringLiteral("update public.devices set active = false where id = $1::uuid"), {inactive});
        addDevice(company.id, customer, otherSystem, QStringLiteral("Altrove"));

        QList<Device> devices = awaitTask(service.getDevices(system));
        // Of four devices, two remain: the inactive one and the one in the other system are left
        // out.
        QCOMPARE(devices.size(), 2);
        // The service's device has today's time and "Centrale" is dated 2020, so the order is
        // certain and first and last can be checked by name.
        const Device created = devices.first(); // newest first
        QCOMPARE(created.name(), QStringLiteral("Sirena tetto"));
        QCOMPARE(created.moduleCode(), std::optional<QString>(QStringLiteral("alarm")));
        QVERIFY(!created.brand());
        QVERIFY(!created.zoneNumber());
        QCOMPARE(devices.last().name(), QStringLiteral("Centrale"));

        DeviceService::UpdateArgs update;
        update.deviceId = created.id();
        update.name = QStringLiteral("Sirena");
        // This word has no module code, so the edit must clear the stored "alarm" and not keep it
        // or save the raw text.
        update.moduleCode = QStringLiteral("Fonia");
        // An empty note clears the earlier "da controllare"; the column is expected to be null
        // afterwards.
        update.notes = QString();
        awaitTask(service.updateDevice(update));
        const QJsonObject row = m_backend
                                    ->sql(QStringLiteral("select notes, module_code, customer_id::text as customer_id,"
                                                         " system_id::text as system_id, active from public.devices"
                                                         " where id = $1::uuid"),
                                          {created.id()})
                                    .first();
        QVERIFY(row.value("notes").isNull());
        QVERIFY(row.value("module_code").isNull());
        // The update arguments were given no customer or system, and the device must stay where it
        // was.
        QCOMPARE(row.value("customer_id").toString(), customer);
        QCOMPARE(row.value("system_id").toString(), system);
        QCOMPARE(row.value("active").toBool(), true);

        awaitTask(service.deleteDevice(created.id()));
        QCOMPARE(awaitTask(service.getDevices(system)).size(), 1);
        // Gone already: said so, not taken for a success.
        QCOMPARE(failureOf(service.deleteDevice(created.id())), kDeviceNotFound);
        // The very arguments that succeeded before the deletion now fail, so the missing row alone
        // explains the message.
        QCOMPARE(failureOf(service.updateDevice(update)), kDeviceNotFound);
    }

    // A moved system takes its devices along, so the former customer's deletion leaves them;
    // the new customer's deletion takes system and devices, and nothing of another company.
    void movedSystemsAndPermanentDeletion()
    {
        // The second company gets a customer, system and device of its own, purely as a control
        // for the counts at the end.
        const TestCompany company = m_backend->createCompany();
        const TestCompany other = m_backend->createCompany();
        const QString former = addCustomer(company.id, QStringLiteral("Prima"));
        const QString next = addCustomer(company.id, QStringLiteral("Dopo"));
        const QString system = addSystem(company.id, former, QStringLiteral("Casa"));
        const QString device = addDevice(company.id, former, system, QStringLiteral("Sirena"));
        const QString theirCustomer = addCustomer(other.id, QStringLiteral("Loro"));
        const QString theirSystem = addSystem(other.id, theirCustomer, QStringLiteral("Loro"));
        addDevice(other.id, theirCustomer, theirSystem, QStringLiteral("Loro"));

        // The temporary service lives until the end of the full statement, and `awaitTask` has
        // finished waiting by then, so the task doesn't outlive it.
        awaitTask(SystemService(*company.owner.client)
                      .updateSystem(updateArgs(system, company.id, next, QStringLiteral("Casa"))));
        // Only the system was updated; the device's own customer column must have followed.
        // Without that, deleting the former customer could take the device with it.
        QCOMPARE(
            m_backend
                ->sql(QStringLiteral("select customer_id::text as c from public.devices where id = $1::uuid"), {device})
                .first()
                .value("c")
                .toString(),
            next);

        CustomerService customers(*company.owner.client);
        // A table name can't be a bound parameter, so it is put into the text through `%1`, and
        // only with literals from this test; the company id stays bound as `$1`. There is no
        // filter on the active flag, so inactive rows count too.
        const auto count = [&](const char *table, const QString &companyId) {
            return m_backend
                ->sql(QStringLiteral("select count(*)::int as n from public.%1 where company_id = $1::uuid")
                          .arg(QLatin1String(table)),
                      {companyId})
                .first()
                .value("n")
                .toInt();
        };
        // Builds the record the deletion call expects from just id, company and type. The customer
        // must still exist, since `first()` needs a row, so this has to run before that customer
        // is deleted.
        const auto customerOf = [&](const QString &id) {
            return Customer::fromMap(
                m_backend
                    ->sql(QStringLiteral("select id::text as id, company_id::text as company_id,"
                                         " customer_type from public.customers where id = $1::uuid"),
                          {id})
                    .first());
        };
        // The former customer no longer owns anything, so its deletion must leave both counts at
        // 1.
        const CustomerService::DeletionResult first =
            awaitTask(customers.deleteCustomersPermanently(company.id, {customerOf(former)}));
        QCOMPARE(first.deletedIds, QStringList{former});
        QCOMPARE(count("systems", company.id), 1);
        QCOMPARE(count("devices", company.id), 1);

        // This customer now owns the system and device, and both counts drop from 1 to 0.
        const CustomerService::DeletionResult second =
            awaitTask(customers.deleteCustomersPermanently(company.id, {customerOf(next)}));
        QCOMPARE(second.deletedIds, QStringList{next});
        QCOMPARE(count("systems", company.id), 0);
        QCOMPARE(count("devices", company.id), 0);
        // The control rows survive both deletions.
        QCOMPARE(count("systems", other.id), 1);
        QCOMPARE(count("devices", other.id), 1);
    }
};

// As the class is defined in this .cpp file, the moc output included after this line supplies its
// meta-object code, which Qt Test needs to find the slots.
MORVANE_TEST_MAIN(SystemServicesTest)
#include "system_services_test.moc"
