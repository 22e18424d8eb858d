/*
 * Runs the vault services against a local backend, with several members who each work on a
 * computer with secure storage of its own. One computer initialises the company key, others
 * register a device and are approved by one that holds the key, and a revocation rotates the key
 * and encrypts the codes again. Tests act through the services or a member's client, then read the
 * tables with SQL to see what was really stored. Refusals are checked twice: by their outcome and
 * by an unchanged snapshot of the vault. Tables of rows share a company that is built on first
 * use.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "models/devices/vault_device_record.h"
#include "runner/test_entry.h"
#include "services/session/session_context.h"
#include "services/session/session_services.h"
#include "services/vault/vault_cache_session_service.h"
#include "services/vault/vault_cipher.h"
#include "services/vault/vault_company_key_service.h"
#include "services/vault/vault_crypto_service.h"
#include "services/vault/vault_device_identity_service.h"
#include "services/vault/vault_device_key_service.h"
#include "services/vault/vault_device_registry_service.h"
#include "services/vault/vault_errors.h"
#include "services/vault/vault_member_devices.h"
#include "services/vault/vault_service.h"
#include "services/vault/vault_storage_names.h"
#include "support/await.h"
#include "support/fake_secure_storage.h"
#include "support/parse_json.h"
#include "support/test_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

using morvane::safe::SecureBuffer;

namespace {

// How a call ended: "ok", "authentication", "refused" for a backend refusal, or the failure's
// own text.
QString backendOutcome(const std::function<void()> &call)
{
    // The two specific handlers stand before the general one, so these failures are reported by
    // kind and not by text. An exception outside these types passes through and fails the test.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const VaultAuthenticationFailure &) {
        return QStringLiteral("authentication");
    } catch (const BackendException &) {
        return QStringLiteral("refused");
    } catch (const AppException &error) {
        return error.message();
    }
}

// One member's computer: its own secure storage, its own vault services.
struct Computer
{
    // Not owned: it points into the TestCompany of a VaultCompany, which has to outlive this
    // computer.
    TestMember *member = nullptr;
    // A second Computer with the same member and a new storage is a second device of that person;
    // several tests build one this way.
    std::unique_ptr<FakeSecureStorage> storage = std::make_unique<FakeSecureStorage>();

    // The signed-in session belongs to the member, so two computers of one member share it and
    // differ in their storage alone.
    BackendClient &client() const { return *member->client; }
    QString name() const { return awaitTask(VaultDeviceIdentityService(storage.get()).getDeviceName()); }
    // The services are built anew for each call. What has to last between two calls is therefore
    // found in the storage or in the backend, as after a restart of the application.
    VaultCompanyKeyService keys() const { return VaultCompanyKeyService(client(), storage.get()); }
    VaultDeviceRegistryService registry() const { return VaultDeviceRegistryService(client(), storage.get()); }
    VaultService vault() const { return VaultService(client(), storage.get()); }
};

// The computers hold pointers into the company member of the same object. Moving or copying the
// struct would leave them pointing at the old place, so it is created on the heap and handed
// around by pointer.
struct VaultCompany
{
    TestCompany company;
    QString customerId;
    QString otherCustomerId;
    QString systemId;
    QString equipmentId; // a device of the system's register
    Computer owner;
    Computer admin;
    Computer technician;

    const QString &id() const { return company.id; }
};

} // namespace

// The vault's services, policies and procedures against the local backend: several members,
// each on a computer of its own, share, lose and rotate the company key.
class VaultBackendTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestBackend> m_backend;
    // deviceMatching uses this company too and builds a smaller one itself if none is there yet.
    std::unique_ptr<VaultCompany> m_hostile;  // shared by the rows of the hostile table
    std::unique_ptr<VaultCompany> m_rotation; // shared by the rows of the refused rotations
    QString m_rotationRevoked;                // the device those rows try to revoke

    // The query has to name its column "v" and cast it to text: a number would come back as an
    // empty string here. No row and a null value also give an empty string.
    QString scalar(const QString &query, const QStringList &params = {})
    {
        const QList<QJsonObject> rows = m_backend->sql(query, params);
        return rows.isEmpty() ? QString() : rows.first().value(QLatin1String("v")).toString();
    }

    // Builds a company with three members, two customers, and one system with one registered
    // device. The vault itself is left uninitialised, so each test decides who starts it.
    std::unique_ptr<VaultCompany> makeCompany()
    {
        auto vc = std::make_unique<VaultCompany>();
        vc->company = m_backend->createCompany();
        // The addresses are taken after the company has reached its final place inside the heap
        // object.
        vc->owner.member = &vc->company.owner;
        vc->admin.member = &vc->company.admin;
        vc->technician.member = &vc->company.technician;
        const auto insertCustomer = [&](const QString &name) {
            return scalar(QStringLiteral("insert into public.customers (company_id, customer_type, company_name)"
                                         " values ($1::uuid, 'company', $2) returning id::text as v"),
                          {vc->id(), name});
        };
        vc->customerId = insertCustomer(QStringLiteral("Rossi Srl"));
        vc->otherCustomerId = insertCustomer(QStringLiteral("Bianchi Spa"));
        vc->systemId = scalar(QStringLiteral("insert into public.systems (company_id, customer_id, system_type, name)"
                                             " values ($1::uuid, $2::uuid, 'intrusion', 'Centrale')"
                                             " returning id::text as v"),
                              {vc->id(), vc->customerId});
        vc->equipmentId = scalar(QStringLiteral("insert into public.devices (company_id, customer_id, system_id, name)"
                                                " values ($1::uuid, $2::uuid, $3::uuid, 'Tastiera')"
                                                " returning id::text as v"),
                                 {vc->id(), vc->customerId, vc->systemId});
        return vc;
    }

    // Inserts or overwrites the member's level, so a test can change it as often as it likes.
    void setVault(const QString &companyId, const QString &userId, const QString &level)
    {
        m_backend->sql(
            QStringLiteral("insert into public.company_member_permissions (company_id, user_id, vault_access)"
                           " values ($1::uuid, $2::uuid, $3) on conflict (company_id, user_id)"
                           " do update set vault_access = excluded.vault_access"),
            {companyId, userId, level});
    }

    int keyVersion(const QString &companyId)
    {
        const QString version = scalar(
            QStringLiteral("select key_version::text as v from public.vault_key_state where company_id = $1::uuid"),
            {companyId});
        // A company whose vault has not been started has no row and counts as version 0; the first
        // initialisation makes it 1.
        return version.isEmpty() ? 0 : version.toInt();
    }

    // Reads the row again. A record that a test already holds is a snapshot and does not follow a
    // later approval or revocation.
    VaultDeviceRecord fresh(const QString &deviceId)
    {
        return VaultDeviceRecord::fromMap(parseObject(
            scalar(QStringLiteral("select row_to_json(d)::text as v from public.vault_devices d where id = $1::uuid"),
                   {deviceId})));
    }

    // Everything a refused write must leave as it was, in one text.
    QString vaultState(const QString &companyId)
    {
        // Each list is ordered by id, so two snapshots of an unchanged vault are equal as texts.
        // It covers the key version, the envelopes, the approval and revocation of devices, and
        // the value, state and title of codes; a change in another column would not be seen.
        return scalar(
            QStringLiteral(
                "select concat_ws('|',"
                " (select key_version from public.vault_key_state where company_id = $1::uuid),"
                " (select string_agg(concat(e.device_id, e.key_version, e.encrypted_company_key), ',' order by e.id)"
                "  from public.vault_key_envelopes e where e.company_id = $1::uuid),"
                " (select string_agg(concat(d.id, d.approved, d.revoked), ',' order by d.id)"
                "  from public.vault_devices d where d.company_id = $1::uuid),"
                " (select string_agg(concat(v.id, v.encrypted_value, v.active, v.title), ',' order by v.id)"
                "  from public.vault_entries v where v.company_id = $1::uuid)) as v"),
            {companyId});
    }

    // Hands back the company key, which some tests need to insert codes of their own with it.
    SecureBuffer initialise(const VaultCompany &vc, const Computer &computer)
    {
        return awaitTask(computer.keys().initializeOwnerVault(vc.id(), computer.name()));
    }

    // The approver's computer has to hold the company key already, because approving means sealing
    // that key for the new device. The row is read again at the end, since the record returned by
    // the registration still says "not approved".
    VaultDeviceRecord registerAndApprove(const VaultCompany &vc, const Computer &computer, const Computer &approver)
    {
        const VaultDeviceRecord device = awaitTask(computer.registry().registerCurrentDevice(vc.id(), computer.name()));
        awaitTask(approver.keys().authorizeDevice(vc.id(), device));
        return fresh(device.id());
    }

    QString createEntry(const VaultCompany &vc, const Computer &computer, const QString &title, const QString &value)
    {
        VaultService::CreateArgs args;
        args.companyId = vc.id();
        args.customerId = vc.customerId;
        args.systemId = vc.systemId;
        args.title = title;
        args.value = value;
        return awaitTask(computer.vault().createEntry(args));
    }

    VaultEntry entry(const QString &id)
    {
        return VaultEntry::fromMap(parseObject(scalar(
            QStringLiteral("select row_to_json(e)::text as v from public.vault_entries e where id = $1::uuid"), {id})));
    }

    QString reveal(const VaultCompany &vc, const Computer &computer, const QString &entryId)
    {
        // The code is read from the table at each call, so after a rotation the newly encrypted
        // value is opened and not an earlier copy.
        return awaitTask(computer.vault().revealValue(vc.id(), entry(entryId)));
    }

    // Inserts codes straight into the table: `count` rows of one version and state, their
    // values "<prefix><n>" under `key`.
    void insertEntries(const VaultCompany &vc, const SecureBuffer &key, int count, int version, bool active,
                       const QString &prefix)
    {
        // All rows travel as one JSON parameter that the statement unfolds, so a thousand codes
        // take one round trip.
        QJsonArray rows;
        for (int i = 0; i < count; ++i) {
            // Title and value are the same text. The rotation test uses this to check each opened
            // value against the title beside it. The version is just the number stored with the
            // row and does not choose the key; the caller has to pass a key that suits its case.
            const VaultEncryptedValue value =
                vault_cipher::sealValue({key.data(), key.size()}, prefix + QString::number(i));
            rows.append(QJsonObject{{QStringLiteral("title"), prefix + QString::number(i)},
                                    {QStringLiteral("encrypted_value"), value.encryptedValue},
                                    {QStringLiteral("nonce"), value.nonce},
                                    {QStringLiteral("mac"), value.mac}});
        }
        m_backend->sql(
            QStringLiteral("insert into public.vault_entries (company_id, customer_id, system_id, title,"
                           " encrypted_value, nonce, mac, encryption_version, active)"
                           " select $1::uuid, $2::uuid, $3::uuid, x.title, x.encrypted_value, x.nonce, x.mac,"
                           " $4::int, $5::boolean"
                           " from jsonb_to_recordset($6::jsonb) as x(title text, encrypted_value text,"
                           " nonce text, mac text)"),
            {vc.id(), vc.customerId, vc.systemId, QString::number(version),
             active ? QStringLiteral("true") : QStringLiteral("false"), oneLineJson(rows)});
    }

    SecureBuffer cachedKey(const VaultCompany &vc, const Computer &computer)
    {
        // Looks straight into the storage, past the services, so that a test sees what was really
        // cached. Without a cached key the text is empty and does not hold the 32 bytes asked for.
        const QString text =
            computer.storage->values.value(vault_storage::cachedKey(vc.id(), computer.member->user.id));
        return vault_cipher::decodeKey(text, 32, QStringLiteral("no cache"));
    }

    int auditCount(const QString &companyId, const QString &eventType)
    {
        // Counted per event type, so that a test can show that a repeated call left no further
        // trace.
        return scalar(QStringLiteral("select count(*)::text as v from public.audit_events"
                                     " where company_id = $1::uuid and event_type = $2"),
                      {companyId, eventType})
            .toInt();
    }

private slots:
    // One backend serves the whole run. The tests stay apart because each works in companies of
    // its own, or in the shared ones named above.
    void initTestCase() { m_backend = std::make_unique<TestBackend>(); }

    void twoMembersShareTheKeyAndLoseItOnRevocation();
    void hostilePrincipals_data();
    void hostilePrincipals();
    void rotationReencryptsEveryCompanyKeyCode();
    void refusedRotationsChangeNothing_data();
    void refusedRotationsChangeNothing();
    void deviceMatching_data();
    void deviceMatching();
    void entriesKeepToTheirCompany();
    void versionsAndTheOlderLocalKey();
    void removingAMemberRotatesOncePerDevice();
    void resetMovesTheVersionOn();
    void signOutClearsTheCaches();
    void anotherCompanyClearsTheCaches();
    void movedSystemTakesItsCodes();
};

void VaultBackendTest::twoMembersShareTheKeyAndLoseItOnRevocation()
{
    const auto vc = makeCompany();
    // The owner's computer starts the vault; the administrator's joins it, is revoked, and has to
    // lose access while the first one keeps it.
    const Computer &a = vc->owner;
    const Computer &b = vc->admin;
    initialise(*vc, a);
    QCOMPARE(keyVersion(vc->id()), 1);
    const QList<VaultDeviceRecord> ownDevices = awaitTask(a.registry().getUserDevices(vc->id(), a.member->user.id));
    QCOMPARE(ownDevices.size(), 1);
    QVERIFY(ownDevices.first().approved()); // the first initialisation approves its own device

    const VaultDeviceRecord pending = awaitTask(b.registry().registerCurrentDevice(vc->id(), b.name()));
    QVERIFY(!pending.approved() && !pending.revoked());
    // Registering the same computer again finds the waiting row and does not add another.
    QCOMPARE(awaitTask(b.registry().registerCurrentDevice(vc->id(), b.name())).id(), pending.id());
    // A registered but unapproved device has no envelope to open, so it cannot encrypt either.
    QCOMPARE(backendOutcome([&] { awaitTask(VaultCryptoService(b.client(), b.storage.get()).encrypt(vc->id(), "x")); }),
             vault_texts::notAuthorised());

    awaitTask(a.keys().authorizeDevice(vc->id(), pending));
    const QString entryId = createEntry(*vc, a, QStringLiteral("  Codice installatore "), QStringLiteral("1234"));
    const QList<VaultEntry> listed = awaitTask(b.vault().getEntries(vc->id(), vc->systemId));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().title(), QStringLiteral("Codice installatore"));
    // The encryption version tells which kind of key closed the code: 1 for the older local key, 2
    // for the company key. It is not the key version, which is 1 at this point and rises with each
    // rotation.
    QCOMPARE(listed.first().encryptionVersion(), 2);
    QCOMPARE(reveal(*vc, b, entryId), QStringLiteral("1234"));

    // The same member on another member's computer finds no key there, and makes none.
    const auto before = a.storage->values;
    // Storage names include the member, so the owner's entries in the copied storage are not found
    // for the administrator. The comparison below shows that the failed attempt added no key of
    // its own either.
    const Computer borrowed{b.member, std::make_unique<FakeSecureStorage>()};
    borrowed.storage->values = a.storage->values;
    QCOMPARE(backendOutcome([&] { reveal(*vc, borrowed, entryId); }), vault_texts::notAuthorised());
    QCOMPARE(borrowed.storage->values, before);

    // The record kept from the registration predates the approval, so the row is read again before
    // it is handed to the revocation.
    const VaultDeviceRecord approved = fresh(pending.id());
    QVERIFY(approved.approved());
    QCOMPARE(backendOutcome([&] { awaitTask(a.keys().revokeAuthorizedDevice(vc->id(), approved)); }),
             QStringLiteral("ok"));
    // Revoking a device also rotates the key, here from version 1 to 2, since the revoked computer
    // has seen the old one.
    QCOMPARE(keyVersion(vc->id()), 2);
    const VaultDeviceRecord revoked = fresh(pending.id());
    QVERIFY(revoked.revoked());
    QVERIFY(revoked.revokedAt());
    // B's cached key is of the old version and its row is revoked: nothing opens.
    QCOMPARE(backendOutcome([&] { reveal(*vc, b, entryId); }), vault_texts::notAuthorised());
    // The code was encrypted again during the rotation, and the remaining computer opens it with
    // the new key.
    QCOMPARE(reveal(*vc, a, entryId), QStringLiteral("1234"));
    QCOMPARE(backendOutcome([&] { awaitTask(a.keys().authorizeDevice(vc->id(), revoked)); }),
             vault_texts::deviceRevoked());

    // Revoking again writes nothing: with the revoked row, and with a stale copy of it.
    const QString state = vaultState(vc->id());
    // Counted before the repeated attempts, to show that none of them is logged as a rotation.
    const int rotations = auditCount(vc->id(), QStringLiteral("device.revoke_rotate"));
    QCOMPARE(backendOutcome([&] { awaitTask(a.keys().revokeAuthorizedDevice(vc->id(), revoked)); }),
             QStringLiteral("ok"));
    // The older record still says "approved", so the call goes on to the backend, and that is
    // where it is refused. With the up-to-date record above, the call ends well without a write.
    QCOMPARE(backendOutcome([&] { awaitTask(a.keys().revokeAuthorizedDevice(vc->id(), approved)); }),
             QStringLiteral("refused"));
    QCOMPARE(vaultState(vc->id()), state);
    QCOMPARE(auditCount(vc->id(), QStringLiteral("device.revoke_rotate")), rotations);

    // The last approved device stays.
    QCOMPARE(
        backendOutcome([&] { awaitTask(a.keys().revokeAuthorizedDevice(vc->id(), fresh(ownDevices.first().id()))); }),
        vault_texts::lastDevice());
    QCOMPARE(vaultState(vc->id()), state);

    // Ordered by time, so the list below is also the order of events. Failed reveals, repeated
    // revocations and the approval that comes with the first initialisation have no line in it.
    const QList<QJsonObject> audit = m_backend->sql(
        QStringLiteral("select event_type, entity_id, entity_label, metadata::text as metadata from public.audit_events"
                       " where company_id = $1::uuid and entity_type in ('vault_device', 'vault_entry')"
                       " order by created_at, event_type"),
        {vc->id()});
    QStringList seen;
    // The system's id differs from run to run and is cut out, which leaves "system_id" with an
    // empty text. Parsing the metadata and writing it again puts its keys in a fixed order.
    for (const QJsonObject &row : audit)
        seen.append(row.value(QLatin1String("event_type")).toString() + u' '
                    + row.value(QLatin1String("entity_label")).toString() + u' '
                    + QString::fromUtf8(QJsonDocument(parseObject(row.value(QLatin1String("metadata")).toString()))
                                            .toJson(QJsonDocument::Compact))
                          .remove(vc->systemId));
    QCOMPARE(seen, (QStringList{
                       QStringLiteral("device.approve ") + b.name() + QStringLiteral(R"( {"key_version":1})"),
                       QStringLiteral(R"(vault.create Codice installatore {"system_id":""})"),
                       QStringLiteral(R"(vault.reveal Codice installatore {"system_id":""})"),
                       QStringLiteral("device.revoke_rotate ") + b.name()
                           + QStringLiteral(R"( {"new_key_version":2,"old_key_version":1})"),
                       QStringLiteral(R"(vault.reveal Codice installatore {"system_id":""})"),
                   }));
}

// The text is both the row's name and what hostilePrincipals branches on. A row added here without
// a branch there leaves the result empty and fails the last comparison.
void VaultBackendTest::hostilePrincipals_data()
{
    QTest::addColumn<QString>("attempt");
    for (const char *attempt :
         {"technician approves own device", "vault administrator without the key approves own device",
          "pending-device session reads", "member reads another's envelope", "vault administrator sets revoked",
          "non-administrator resets", "non-administrator rotates", "level none reads codes", "level edit deactivates",
          "code on another company's system", "code for a device of another system", "client moves the key version",
          "envelope at another version"})
        QTest::newRow(attempt) << QString::fromLatin1(attempt);
}

void VaultBackendTest::hostilePrincipals()
{
    QFETCH(QString, attempt);
    // The first row builds the company and the later ones reuse it. That works because each row
    // has to leave the vault as it found it. The owner's and the administrator's devices are
    // approved, and there is one code.
    if (!m_hostile) {
        m_hostile = makeCompany();
        initialise(*m_hostile, m_hostile->owner);
        registerAndApprove(*m_hostile, m_hostile->admin, m_hostile->owner);
        createEntry(*m_hostile, m_hostile->owner, QStringLiteral("Codice"), QStringLiteral("0000"));
    }
    VaultCompany &vc = *m_hostile;
    BackendClient &owner = vc.owner.client();
    BackendClient &admin = vc.admin.client();
    BackendClient &technician = vc.technician.client();
    const QString tech = vc.technician.member->user.id;
    // The owner works from one computer in this company, so the query finds one device.
    const QString ownerDevice = scalar(QStringLiteral("select id::text as v from public.vault_devices"
                                                      " where company_id = $1::uuid and user_id = $2::uuid"),
                                       {vc.id(), vc.owner.member->user.id});
    const QString entryId =
        scalar(QStringLiteral("select id::text as v from public.vault_entries where company_id = $1::uuid"), {vc.id()});
    const auto rows = [](const PostgrestBuilder &query) { return awaitTask(query.rows()).size(); };
    // A write that fails or touches no row was refused.
    const auto write = [](const PostgrestBuilder &query) {
        // Row rules may hide a row from an update without raising an error. The caller therefore
        // asks for the id of what was written, and an empty answer counts as a refusal.
        try {
            return awaitTask(query.rows()).isEmpty() ? QStringLiteral("refused") : QStringLiteral("written");
        } catch (const BackendException &) {
            return QStringLiteral("refused");
        }
    };
    // Runs for each row: puts the technician back to "edit", whatever level the row before left,
    // and finds or creates the pending device. It has to come before the snapshot, because the
    // first registration adds a device row.
    const QString technicianDevice = [&] {
        setVault(vc.id(), tech, QStringLiteral("edit"));
        return awaitTask(vc.technician.registry().registerCurrentDevice(vc.id(), vc.technician.name())).id();
    }();
    const QString state = vaultState(vc.id());

    // Each attempt is refused (an error, or no row); nothing it names may change.
    QString result;
    if (attempt == "technician approves own device"
        || attempt == "vault administrator without the key approves own device") {
        // The first letter tells the two attempts apart: "technician ..." tries with level "edit",
        // "vault administrator ..." with level "admin". Neither may approve the device by writing
        // to the table.
        setVault(vc.id(), tech, attempt.startsWith(u't') ? QStringLiteral("edit") : QStringLiteral("admin"));
        result = write(
            technician.from("vault_devices").update({{"approved", true}}).eq("id", technicianDevice).select("id"));
    } else if (attempt == "pending-device session reads") {
        // The administrator's own e-mail and password, but a session without a device. The same
        // person's normal session serves as the comparison.
        auto pendingSession = m_backend->newClient();
        m_backend->signIn(*pendingSession, vc.admin.member->user.email, vc.admin.member->user.password,
                          TestDevice::None);
        for (const char *table : {"vault_entries", "vault_devices", "vault_key_envelopes", "vault_key_state"})
            QCOMPARE(rows(pendingSession->from(QString::fromLatin1(table)).select("*").eq("company_id", vc.id())), 0);
        // Finds the envelopes of the owner and the administrator, which shows that the zero counts
        // above come from the session and not from empty tables.
        QVERIFY(rows(admin.from("vault_key_envelopes").select("id").eq("company_id", vc.id())) == 2); // the control
        result = QStringLiteral("refused");
    } else if (attempt == "member reads another's envelope") {
        for (const char *level : {"view", "edit"}) {
            setVault(vc.id(), tech, QString::fromLatin1(level));
            QCOMPARE(rows(technician.from("vault_key_envelopes").select("id").eq("device_id", ownerDevice)), 0);
        }
        result = QStringLiteral("refused");
    } else if (attempt == "vault administrator sets revoked") {
        // Tries to mark a device as revoked with a plain update, which would skip the rotation
        // that belongs to a revocation.
        result = write(admin.from("vault_devices").update({{"revoked", true}}).eq("id", ownerDevice).select("id"));
    } else if (attempt == "non-administrator resets") {
        result = backendOutcome([&] {
            awaitTask(technician.rpc("reset_empty_vault_for_owner", {{"p_company_id", vc.id()}}).execute());
        });
    } else if (attempt == "non-administrator rotates") {
        result = backendOutcome([&] {
            awaitTask(technician
                          .rpc("rotate_vault_company_key", {{"p_company_id", vc.id()},
                                                            {"p_revoked_device_id", ownerDevice},
                                                            {"p_expected_old_version", 1},
                                                            {"p_new_version", 2},
                                                            {"p_entries", QJsonArray()},
                                                            {"p_envelopes", QJsonArray()}})
                          .execute());
        });
    } else if (attempt == "level none reads codes") {
        // The technician sees nothing while the administrator still sees the one code, so the
        // empty answer is due to the level.
        setVault(vc.id(), tech, QStringLiteral("none"));
        QCOMPARE(rows(technician.from("vault_entries").select("id").eq("company_id", vc.id())), 0);
        QCOMPARE(rows(admin.from("vault_entries").select("id").eq("company_id", vc.id())), 1); // the control
        result = QStringLiteral("refused");
    } else if (attempt == "level edit deactivates") {
        // The level is "edit" here because the technician's registration above has just set it.
        result = write(technician.from("vault_entries").update({{"active", false}}).eq("id", entryId).select("id"));
    } else if (attempt == "code on another company's system" || attempt == "code for a device of another system") {
        const auto other = makeCompany();
        // A row of this company as the owner could write it; each of the two attempts then swaps
        // one reference for something of the other company.
        QJsonObject row{{"company_id", vc.id()},
                        {"customer_id", vc.customerId},
                        {"system_id", vc.systemId},
                        {"title", "Estraneo"},
                        {"encrypted_value", "AA=="},
                        {"nonce", "AAAAAAAAAAAAAAAA"},
                        {"mac", "AAAAAAAAAAAAAAAAAAAAAA=="},
                        {"encryption_version", 2}};
        if (attempt == "code on another company's system") {
            // System and customer are swapped together so that they agree with each other, and it
            // is the company they do not belong to.
            row.insert("system_id", other->systemId);
            row.insert("customer_id", other->customerId);
        } else {
            // The system stays this company's own, while the device belongs to a different system.
            row.insert("device_id", other->equipmentId);
        }
        result = write(owner.from("vault_entries").insert(row).select("id"));
    } else if (attempt == "client moves the key version") {
        result = backendOutcome([&] {
            awaitTask(owner.from("vault_key_state").update({{"key_version", 7}}).eq("company_id", vc.id()).execute());
        });
        // Replaces the outcome of the call. An update that touches no row ends without an error,
        // so the version in the table decides: still 1 means refused.
        result = keyVersion(vc.id()) == 1 ? QStringLiteral("refused") : QStringLiteral("moved");
    } else if (attempt == "envelope at another version") {
        // The envelope is properly sealed to the technician's device, but it is marked with
        // version 5 while the company stands at 1.
        const SecureBuffer key = vault_cipher::randomKey();
        const VaultEnvelope envelope =
            vault_cipher::sealEnvelope({key.data(), key.size()}, fresh(technicianDevice).publicKey());
        result = backendOutcome([&] {
            awaitTask(owner.from("vault_key_envelopes")
                          .insert(QJsonObject{{"company_id", vc.id()},
                                              {"device_id", technicianDevice},
                                              {"key_version", 5},
                                              {"ephemeral_public_key", envelope.ephemeralPublicKey},
                                              {"encrypted_company_key", envelope.encryptedCompanyKey},
                                              {"nonce", envelope.nonce},
                                              {"mac", envelope.mac}})
                          .execute());
        });
    }
    QCOMPARE(result, QStringLiteral("refused"));
    // A refusal alone would not be enough: this catches an attempt that reports an error after
    // having changed something.
    QCOMPARE(vaultState(vc.id()), state);
}

void VaultBackendTest::rotationReencryptsEveryCompanyKeyCode()
{
    const auto vc = makeCompany();
    // Kept to encrypt the test codes and, after the rotation, to show that the key has changed.
    const SecureBuffer key = initialise(*vc, vc->owner);
    const VaultDeviceRecord b = registerAndApprove(*vc, vc->admin, vc->owner);
    // 1000 active and 150 inactive codes under the company key make the 1150 rows counted below.
    // Inactive codes have to be encrypted again as well, or they would stay closed once the old
    // key is gone.
    insertEntries(*vc, key, 1000, 2, true, QStringLiteral("attivo-"));
    insertEntries(*vc, key, 150, 2, false, QStringLiteral("disattivo-"));
    // This key is not put into any storage, so the 50 older codes cannot be opened by the computer
    // that rotates. They have to stay as they are and must not stop the rotation.
    const SecureBuffer legacy = vault_cipher::randomKey();
    insertEntries(*vc, legacy, 50, 1, true, QStringLiteral("vecchio-"));
    // Joined in the order of their ids, so that one comparison at the end shows whether a single
    // character of the older codes has changed.
    const QString legacyBefore =
        scalar(QStringLiteral(
                   "select string_agg(encrypted_value || nonce || mac, ',' order by id) as v from public.vault_entries"
                   " where company_id = $1::uuid and encryption_version = 1"),
               {vc->id()});

    awaitTask(vc->owner.keys().revokeAuthorizedDevice(vc->id(), b));
    QCOMPARE(keyVersion(vc->id()), 2);
    const SecureBuffer newKey = cachedKey(*vc, vc->owner);
    // Without this check a rotation that raised the version but kept the key would pass the loop
    // below.
    QVERIFY(QByteArrayView(newKey.data(), 32) != QByteArrayView(key.data(), 32));
    const QList<QJsonObject> rows =
        m_backend->sql(QStringLiteral("select title, encrypted_value, nonce, mac from public.vault_entries"
                                      " where company_id = $1::uuid and encryption_version = 2"),
                       {vc->id()});
    QCOMPARE(rows.size(), 1150);
    // Title and value were inserted as the same text, so each opened value is checked against its
    // own row; a value stored with the wrong code would fail.
    for (const QJsonObject &row : rows)
        QCOMPARE(vault_cipher::openValue({newKey.data(), newKey.size()}, row.value("encrypted_value").toString(),
                                         row.value("nonce").toString(), row.value("mac").toString()),
                 row.value("title").toString());
    QCOMPARE(scalar(QStringLiteral("select string_agg(encrypted_value || nonce || mac, ',' order by id) as v"
                                   " from public.vault_entries where company_id = $1::uuid and encryption_version = 1"),
                    {vc->id()}),
             legacyBefore);
}

void VaultBackendTest::refusedRotationsChangeNothing_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("refused");
    for (const char *change : {"stale expected version", "new version skips one", "one code left out", "one code twice",
                               "the inactive code left out", "no envelope", "one remaining device left out",
                               "an envelope for the revoked device", "an envelope at another version"})
        QTest::newRow(change) << QString::fromLatin1(change) << true;
    // Has to stay the last row. It is the one that goes through, and it moves the shared company
    // to version 2, while the rows before it expect version 1.
    QTest::newRow("complete lists") << QStringLiteral("none") << false;
}

void VaultBackendTest::refusedRotationsChangeNothing()
{
    QFETCH(QString, change);
    QFETCH(bool, refused);
    // Sets up three approved devices, the technician's being the one to revoke, and four codes
    // under the company key: three active, one inactive. The fifth code has encryption version 1
    // and belongs in no list; the complete row goes through without it.
    if (!m_rotation) {
        m_rotation = makeCompany();
        const SecureBuffer key = initialise(*m_rotation, m_rotation->owner);
        registerAndApprove(*m_rotation, m_rotation->admin, m_rotation->owner);
        setVault(m_rotation->id(), m_rotation->technician.member->user.id, QStringLiteral("view"));
        m_rotationRevoked = registerAndApprove(*m_rotation, m_rotation->technician, m_rotation->owner).id();
        insertEntries(*m_rotation, key, 3, 2, true, QStringLiteral("attivo-"));
        insertEntries(*m_rotation, key, 1, 2, false, QStringLiteral("disattivo-"));
        insertEntries(*m_rotation, key, 1, 1, true, QStringLiteral("vecchio-"));
    }
    const VaultCompany &vc = *m_rotation;
    const SecureBuffer newKey = vault_cipher::randomKey();
    // Starts from the list a correct client would send, which has four codes, and spoils it in one
    // way per row. Leaving one out gives three, naming one twice gives five.
    QJsonArray entries;
    for (const QJsonObject &row : m_backend->sql(QStringLiteral("select id::text as id, active::text as active"
                                                                " from public.vault_entries where company_id = $1::uuid"
                                                                " and encryption_version = 2 order by id"),
                                                 {vc.id()})) {
        if (change == "the inactive code left out" && row.value("active").toString() == "false")
            continue;
        // Each code is sealed with the same short text: the rows here test which codes and
        // versions are listed, not what the codes say.
        const VaultEncryptedValue value = vault_cipher::sealValue({newKey.data(), newKey.size()}, QStringLiteral("x"));
        entries.append(QJsonObject{{"id", row.value("id")},
                                   {"encrypted_value", value.encryptedValue},
                                   {"nonce", value.nonce},
                                   {"mac", value.mac}});
    }
    if (change == "one code left out")
        entries.removeLast();
    if (change == "one code twice")
        entries.append(entries.first());
    QJsonArray envelopes;
    for (const QJsonObject &row :
         m_backend->sql(QStringLiteral("select id::text as id, public_key from public.vault_devices"
                                       " where company_id = $1::uuid and approved and not revoked"
                                       " order by id"),
                        {vc.id()})) {
        // A device that is being revoked must not receive the new key, so a correct list leaves it
        // out.
        const bool isRevoked = row.value("id").toString() == m_rotationRevoked;
        if (isRevoked && change != "an envelope for the revoked device")
            continue;
        const VaultEnvelope envelope =
            vault_cipher::sealEnvelope({newKey.data(), newKey.size()}, row.value("public_key").toString());
        // The envelopes carry the version asked for, so only the version rule refuses that row.
        envelopes.append(QJsonObject{{"device_id", row.value("id")},
                                     {"key_version", change == "new version skips one" ? 3 : 2},
                                     {"ephemeral_public_key", envelope.ephemeralPublicKey},
                                     {"encrypted_company_key", envelope.encryptedCompanyKey},
                                     {"nonce", envelope.nonce},
                                     {"mac", envelope.mac}});
    }
    // Counted before the list is spoiled: owner and administrator make two, the revoked device a
    // third. It also notices if an earlier row changed the devices of the shared company.
    QCOMPARE(envelopes.size(), change == "an envelope for the revoked device" ? 3 : 2);
    if (change == "no envelope")
        envelopes = QJsonArray();
    if (change == "one remaining device left out")
        envelopes.removeLast();
    // The first envelope says version 3 while the call asks for version 2.
    if (change == "an envelope at another version") {
        QJsonObject first = envelopes.first().toObject();
        first.insert("key_version", 3);
        envelopes.replace(0, first);
    }
    // The company stands at version 1, so 0 is a stale expectation and 3 leaves out version 2. In
    // the other rows the numbers are right, and the lists carry the difference.
    const QJsonObject params{
        {"p_company_id", vc.id()},
        {"p_revoked_device_id", m_rotationRevoked},
        {"p_expected_old_version", change == "stale expected version" ? 0 : 1},
        {"p_new_version", change == "new version skips one" ? 3 : 2},
        {"p_entries", entries},
        {"p_envelopes", envelopes},
    };
    // Taken right before the call, so that the comparison covers the call and nothing else.
    const QString state = vaultState(vc.id());
    const QString result =
        backendOutcome([&] { awaitTask(vc.owner.client().rpc("rotate_vault_company_key", params).execute()); });
    if (refused) {
        QCOMPARE(result, QStringLiteral("refused"));
        QCOMPARE(vaultState(vc.id()), state);
    } else {
        // The complete lists are the proof that the refusals above come from the spoiled part and
        // not from the way the call is built.
        QCOMPARE(result, QStringLiteral("ok"));
        QCOMPARE(keyVersion(vc.id()), 2);
        QVERIFY(fresh(m_rotationRevoked).revoked());
    }
}

void VaultBackendTest::deviceMatching_data()
{
    // Rows of this user: "label name key approved revoked minutes-ago", key "local" or "other".
    QTest::addColumn<bool>("localPair");
    // For example "k elsewhere local 1 0 1" is a row labelled k, on a device named "elsewhere",
    // with this computer's public key, approved, not revoked and one minute old. The name "this"
    // is replaced by the computer's own name.
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("expected"); // label of the row found, or "none"
    QTest::newRow("no local key: the row by name") << false << QStringList{"n this other 1 0 5"} << "n";
    QTest::newRow("no local key, no row") << false << QStringList{"x elsewhere other 1 0 5"} << "none";
    // If the row with this name also holds the local key, it is taken as it is, even though the
    // other row with that key is approved and newer.
    QTest::newRow("the row by name holds the key")
        << true << QStringList{"n this local 0 0 5", "k elsewhere local 1 0 1"} << "n";
    // The key counts for more than the name, so n is passed over. Between the two rows with the
    // key, the approved one wins although the pending one is newer.
    QTest::newRow("key row preferred, approved first")
        << true << QStringList{"n this other 1 0 9", "p elsewhere local 0 0 1", "a elsewhere local 1 0 5"} << "a";
    // Being revoked weighs more than being approved or newer: r is both, and p is still the one
    // found.
    QTest::newRow("key rows pending and revoked: the live one")
        << true << QStringList{"n this other 1 0 9", "r elsewhere local 1 1 1", "p elsewhere local 0 0 5"} << "p";
    // With no live row left, age decides: two minutes against eight. A revoked row is still found,
    // so that the caller can tell a revoked device from an unknown one.
    QTest::newRow("key rows all revoked: the newest")
        << true << QStringList{"n this other 1 0 9", "old elsewhere local 1 1 8", "new other-name local 1 1 2"}
        << "new";
    QTest::newRow("no row with the key: the row by name") << true << QStringList{"n this other 0 0 5"} << "n";
    // Age decides between rows of the same name as well, although the older one had been approved.
    QTest::newRow("re-registered name: the newest row")
        << false << QStringList{"old this other 1 1 9", "new this other 0 0 1"} << "new";
}

void VaultBackendTest::deviceMatching()
{
    QFETCH(bool, localPair);
    QFETCH(QStringList, rows);
    QFETCH(QString, expected);
    // Needs no more than a company with a vault. If hostilePrincipals has run before, its company
    // is used.
    if (!m_hostile) {
        m_hostile = makeCompany();
        initialise(*m_hostile, m_hostile->owner);
    }
    const VaultCompany &vc = *m_hostile;
    // A new storage per row, so that a key pair made for one row cannot match in the next.
    Computer computer{vc.technician.member, std::make_unique<FakeSecureStorage>()};
    const QString user = computer.member->user.id;
    // Removes the technician's devices, so that the rows inserted below are the only candidates.
    m_backend->sql(
        QStringLiteral("delete from public.vault_devices where company_id = $1::uuid and user_id = $2::uuid"),
        {vc.id(), user});
    // Asking an empty storage for the public key makes the pair. Where a row wants no local pair
    // the question is left out, because asking would already create one.
    const QString localKey =
        localPair ? awaitTask(VaultDeviceKeyService(computer.storage.get()).getPublicKeyBase64(vc.id(), user))
                  : QString();
    // A well-formed key from a fixed seed, which this computer's storage does not hold.
    const QString otherKey = vault_cipher::keyPairFromSeed(std::vector<std::uint8_t>(32, 0x21)).publicKeyBase64();
    const QString thisName = computer.name();
    std::map<QString, QString> labels; // id → label
    for (const QString &row : rows) {
        const QStringList f = row.split(u' ');
        // The creation time is moved back by the given minutes, so the order by age is set by the
        // table and not by the speed of the inserts.
        const QString id = scalar(
            QStringLiteral("insert into public.vault_devices (company_id, user_id, device_name, public_key, approved,"
                           " revoked, created_at) values ($1::uuid, $2::uuid, $3, $4, $5::boolean, $6::boolean,"
                           " now() - make_interval(mins => $7::int)) returning id::text as v"),
            {vc.id(), user, f[1] == "this" ? thisName : f[1], f[2] == "local" ? localKey : otherKey,
             f[3] == "1" ? "true" : "false", f[4] == "1" ? "true" : "false", f[5]});
        labels[id] = f[0];
    }
    const std::optional<VaultDeviceRecord> found =
        awaitTask(computer.registry().resolveCurrentDevice(vc.id(), thisName));
    // Compares labels rather than ids, so a failure names the row that was wrongly chosen.
    QCOMPARE(found ? labels[found->id()] : QStringLiteral("none"), expected);
}

void VaultBackendTest::entriesKeepToTheirCompany()
{
    const auto vc = makeCompany();
    const auto other = makeCompany();
    initialise(*vc, vc->owner);
    const Computer &a = vc->owner;
    VaultService::CreateArgs args;
    args.companyId = vc->id();
    args.customerId = vc->otherCustomerId; // the backend takes the system's customer
    args.systemId = vc->systemId;
    // Optional texts are trimmed, and what is then empty is stored as null: the device made of
    // blanks and the empty notes both end up that way. The value is a secret and is kept to the
    // letter, so a single blank is a valid code.
    args.deviceId = QStringLiteral("   ");
    args.title = QStringLiteral("Codice");
    args.username = QStringLiteral("  tecnico ");
    args.notes = QStringLiteral("");
    args.credentialType = std::nullopt;
    args.value = QStringLiteral(" ");
    const QString id = awaitTask(a.vault().createEntry(args));
    // Nulls are turned into the word "null" because concat_ws would skip them, and a missing field
    // could then not be told from one that moved.
    QCOMPARE(scalar(QStringLiteral("select concat_ws('/', customer_id::text, coalesce(device_id::text, 'null'),"
                                   " username, coalesce(notes, 'null'), coalesce(credential_type, 'null'))"
                                   " as v from public.vault_entries where id = $1::uuid"),
                    {id}),
             vc->customerId + QStringLiteral("/null/tecnico/null/null"));
    QCOMPARE(reveal(*vc, a, id), QStringLiteral(" "));

    // Writes that the backend does not make fail: another company's code, or this code named
    // with another company (whose key this member does not hold either).
    const QString foreign = scalar(
        QStringLiteral("insert into public.vault_entries (company_id, customer_id, system_id, title, encrypted_value,"
                       " nonce, mac) values ($1::uuid, $2::uuid, $3::uuid, 'Altrui', 'AA==', 'AA==', 'AA==')"
                       " returning id::text as v"),
        {other->id(), other->customerId, other->systemId});
    const QString state = vaultState(vc->id());
    const QString otherState = vaultState(other->id());
    VaultService::UpdateArgs update;
    // First the other company's code is named under this company. This member holds this company's
    // key, so the value can be encrypted, but the write finds no matching row and is reported as
    // not written.
    update.companyId = vc->id();
    update.entry = entry(foreign);
    update.title = QStringLiteral("Nuovo");
    update.value = QStringLiteral("5678");
    QCOMPARE(backendOutcome([&] { awaitTask(a.vault().updateEntry(update)); }), vault_texts::entryNotWritten());
    QCOMPARE(backendOutcome([&] { awaitTask(a.vault().deleteEntry(vc->id(), entry(foreign))); }),
             vault_texts::entryNotWritten());
    // Now the other way round. The update needs the other company's key and stops before any
    // write; the deletion needs no key, reaches the table and finds no row. That is why the two
    // outcomes differ.
    update.companyId = other->id();
    update.entry = entry(id);
    QCOMPARE(backendOutcome([&] { awaitTask(a.vault().updateEntry(update)); }), vault_texts::notAuthorised());
    QCOMPARE(backendOutcome([&] { awaitTask(a.vault().deleteEntry(other->id(), entry(id))); }),
             vault_texts::entryNotWritten());
    QCOMPARE(vaultState(vc->id()), state);
    QCOMPARE(vaultState(other->id()), otherState);
    // Listing a company one does not belong to gives an empty list and no error.
    QVERIFY(awaitTask(a.vault().getEntries(other->id(), other->systemId)).isEmpty());

    // Title and value rules: the title is checked first.
    update.companyId = vc->id();
    update.entry = entry(id);
    // The first case breaks both rules and has to report the title, which fixes the order of the
    // checks. The last one shows that the title is trimmed before it is stored, while a blank
    // value is accepted.
    for (const auto &[title, value, expected] : std::initializer_list<std::tuple<QString, QString, QString>>{
             {"   ", "", vault_texts::blankTitle()}, {"T", "", vault_texts::emptyValue()}, {" Nuovo ", " ", "ok"}}) {
        update.title = title;
        update.value = value;
        QCOMPARE(backendOutcome([&] { awaitTask(a.vault().updateEntry(update)); }), expected);
    }
    QCOMPARE(entry(id).title(), QStringLiteral("Nuovo"));
    // Deleting hides the code from the list, but the row stays in the table, as the count of 1
    // shows.
    awaitTask(a.vault().deleteEntry(vc->id(), entry(id)));
    QVERIFY(awaitTask(a.vault().getEntries(vc->id(), vc->systemId)).isEmpty());
    QCOMPARE(scalar(QStringLiteral("select count(*)::text as v from public.vault_entries where id = $1::uuid"), {id}),
             QStringLiteral("1"));
}

void VaultBackendTest::versionsAndTheOlderLocalKey()
{
    const auto vc = makeCompany();
    const SecureBuffer key = initialise(*vc, vc->owner);
    const Computer &a = vc->owner;
    const SecureBuffer legacy = vault_cipher::randomKey();
    insertEntries(*vc, legacy, 1, 1, true, QStringLiteral("vecchio-"));
    // Encrypted with the right company key but marked as version 3, so the refusal comes from the
    // number and not from a value that fails to open.
    insertEntries(*vc, key, 1, 3, true, QStringLiteral("futuro-"));
    const auto idOf = [&](const QString &title) {
        return scalar(
            QStringLiteral("select id::text as v from public.vault_entries where title = $1 and company_id = $2::uuid"),
            {title, vc->id()});
    };
    QCOMPARE(backendOutcome([&] { reveal(*vc, a, idOf("futuro-0")); }),
             QStringLiteral("Versione di cifratura non supportata: 3"));
    // Without the older local key nothing is created: the device is not authorised for it.
    const auto before = a.storage->values;
    QCOMPARE(backendOutcome([&] { reveal(*vc, a, idOf("vecchio-0")); }), vault_texts::notAuthorised());
    QCOMPARE(a.storage->values, before);
    // The older key is one per company and its storage name does not include the member. Once it
    // is in place, the same code opens.
    a.storage->values.insert(vault_storage::legacyKey(vc->id()), vault_cipher::encode({legacy.data(), legacy.size()}));
    QCOMPARE(reveal(*vc, a, idOf("vecchio-0")), QStringLiteral("vecchio-0"));
    // Puts the wrong key in its place. The value's check code does not fit, which is reported as a
    // failed authentication and not as missing permission.
    a.storage->values.insert(vault_storage::legacyKey(vc->id()), vault_cipher::encode({key.data(), key.size()}));
    QCOMPARE(backendOutcome([&] { reveal(*vc, a, idOf("vecchio-0")); }), QStringLiteral("authentication"));

    // An edited older code moves to the company key.
    VaultService::UpdateArgs update;
    update.companyId = vc->id();
    // The older local key is still the wrong one here and the edit succeeds all the same:
    // replacing a value does not depend on opening the old one.
    update.entry = entry(idOf("vecchio-0"));
    update.title = QStringLiteral("vecchio-0");
    update.value = QStringLiteral("nuovo");
    awaitTask(a.vault().updateEntry(update));
    QCOMPARE(entry(idOf("vecchio-0")).encryptionVersion(), 2);
    QCOMPARE(reveal(*vc, a, idOf("vecchio-0")), QStringLiteral("nuovo"));
}

void VaultBackendTest::removingAMemberRotatesOncePerDevice()
{
    const auto vc = makeCompany();
    initialise(*vc, vc->owner);
    const QString entryId = createEntry(*vc, vc->owner, QStringLiteral("Codice"), QStringLiteral("4321"));
    // Two devices of the same member: one account and session, but two storages, so two key pairs
    // and two rows to revoke.
    const Computer laptop{vc->admin.member, std::make_unique<FakeSecureStorage>()};
    const Computer office{vc->admin.member, std::make_unique<FakeSecureStorage>()};
    registerAndApprove(*vc, laptop, vc->owner);
    registerAndApprove(*vc, office, vc->owner);
    // Shows that the second computer really had access, so that its refusal further down means
    // something.
    QCOMPARE(reveal(*vc, office, entryId), QStringLiteral("4321"));

    // As the team page does: the member's approved, live devices one after the other.
    VaultMemberDevices vault(vc->owner.client(), vc->owner.storage.get());
    // Both records are read before the first revocation. The second is used after the key has
    // already moved on, and it still has to work.
    const QList<VaultDeviceRecord> devices = awaitTask(vault.getUserDevices(vc->id(), vc->admin.member->user.id));
    QCOMPARE(devices.size(), 2);
    for (const VaultDeviceRecord &device : devices)
        awaitTask(vault.revokeAuthorizedDevice(vc->id(), device));
    // One rotation per device: from 1 to 2 for the first and to 3 for the second.
    QCOMPARE(keyVersion(vc->id()), 3);
    for (const VaultDeviceRecord &device : devices)
        QVERIFY(fresh(device.id()).revoked());
    QCOMPARE(backendOutcome([&] { reveal(*vc, office, entryId); }), vault_texts::notAuthorised());
    // The code has been encrypted again twice by now and still opens on the owner's computer.
    QCOMPARE(reveal(*vc, vc->owner, entryId), QStringLiteral("4321"));
}

void VaultBackendTest::resetMovesTheVersionOn()
{
    const auto vc = makeCompany();
    const Computer &a = vc->owner;
    const Computer &b = vc->admin;
    initialise(*vc, a);
    // B has no envelope, A's envelope exists, no active code: B's initialisation resets the
    // vault and starts it again one version higher.
    initialise(*vc, b);
    QCOMPARE(keyVersion(vc->id()), 2);
    // A single "2" means that the reset removed the envelope of version 1; a leftover would make
    // the text longer.
    QCOMPARE(scalar(QStringLiteral("select string_agg(key_version::text, ',') as v from public.vault_key_envelopes"
                                   " where company_id = $1::uuid"),
                    {vc->id()}),
             QStringLiteral("2"));
    // A's cached key of version 1 is ignored; its row waits for a new approval.
    QCOMPARE(backendOutcome([&] { awaitTask(a.keys().requireCompanyKey(vc->id(), a.name())); }),
             vault_texts::notAuthorised());
    // The reset took the approval from the owner's device, although the row itself is still there.
    QVERIFY(!awaitTask(a.registry().getUserDevices(vc->id(), a.member->user.id)).first().approved());

    // With an active code the vault is not reset again.
    createEntry(*vc, b, QStringLiteral("Codice"), QStringLiteral("1"));
    // The roles are exchanged: now the owner has no envelope, but the active code would be lost
    // with its key, so the initialisation is refused and the version stays.
    QCOMPARE(backendOutcome([&] { initialise(*vc, a); }), vault_texts::alreadyInitialised());
    QCOMPARE(keyVersion(vc->id()), 2);
}

void VaultBackendTest::signOutClearsTheCaches()
{
    const auto vc = makeCompany();
    // A client of its own, because this session is signed out below and the shared one of the
    // member should not be.
    auto client = m_backend->newClient();
    m_backend->signIn(*client, vc->owner.member->user.email, vc->owner.member->user.password);
    Computer a{vc->owner.member, std::make_unique<FakeSecureStorage>()};
    initialise(*vc, a);
    const QString user = a.member->user.id;
    FakeSecureStorage &storage = *a.storage;
    // Checked first, so that the missing entry after the sign-out is known to have been there.
    QVERIFY(storage.values.contains(vault_storage::cachedKey(vc->id(), user)));

    SessionContext context(*client);
    awaitTask(context.ready());
    // The context is told that this company's device is approved. Only after that are the services
    // expected to run.
    context.setDeviceApproved(vc->id(), true);
    QCOMPARE(context.state(), SessionContext::State::Member);
    SessionServices services(context);
    services.add(std::make_unique<VaultCacheSessionService>(&storage));
    QVERIFY(services.isRunning());
    awaitTask(client->signOut());
    // The storage is cleared in reaction to the sign-out, possibly after signOut has returned, so
    // the check is repeated for a while.
    QTRY_VERIFY(!storage.values.contains(vault_storage::cachedKey(vc->id(), user)));
    QVERIFY(!storage.values.contains(vault_storage::cachedVersion(vc->id(), user)));
    // The device's key pair is no cache: it stays.
    QVERIFY(storage.values.contains(vault_storage::privateKey(vc->id(), user)));
}

// Joining another company, which the session then opens, ends this company's session: the
// key cached for it goes.
void VaultBackendTest::anotherCompanyClearsTheCaches()
{
    const auto vc = makeCompany();
    const auto other = makeCompany();
    initialise(*vc, vc->owner);
    registerAndApprove(*vc, vc->admin, vc->owner);
    // Makes the administrator's computer fetch the key and cache it, so that there is something to
    // clear later.
    awaitTask(vc->admin.keys().requireCompanyKey(vc->id(), vc->admin.name()));
    const QString user = vc->admin.member->user.id;
    FakeSecureStorage &storage = *vc->admin.storage;
    QVERIFY(storage.values.contains(vault_storage::cachedKey(vc->id(), user)));

    auto client = m_backend->newClient();
    m_backend->signIn(*client, vc->admin.member->user.email, vc->admin.member->user.password);
    SessionContext context(*client);
    awaitTask(context.ready());
    QCOMPARE(context.company()->id(), vc->id());
    // The approval is given for the first company alone; nothing in this test approves a device
    // for the second.
    context.setDeviceApproved(vc->id(), true);
    SessionServices services(context);
    services.add(std::make_unique<VaultCacheSessionService>(&storage));
    QVERIFY(services.isRunning());
    // Written straight to the table, so the running session is not told about its new membership.
    m_backend->sql(QStringLiteral("insert into public.company_members (company_id, user_id, role, active, joined_at)"
                                  " values ($1::uuid, $2::uuid, 'technician', true, now())"),
                   {other->id(), user});
    // The answer is not used. Asking takes the session to the backend, after which it is expected
    // to open the other company.
    awaitTask(context.accessStatus(QStringLiteral("can_view_customers")));
    QTRY_COMPARE(context.company()->id(), other->id());
    QTRY_VERIFY(!storage.values.contains(vault_storage::cachedKey(vc->id(), user)));
    // The services belonged to the first company's session and have stopped with it.
    QVERIFY(!services.isRunning());
}

void VaultBackendTest::movedSystemTakesItsCodes()
{
    const auto vc = makeCompany();
    initialise(*vc, vc->owner);
    const QString entryId = createEntry(*vc, vc->owner, QStringLiteral("Codice"), QStringLiteral("1"));
    // Moves the system to the second customer through the owner's own client. The code is not
    // mentioned in the call, yet its customer has to change with the system.
    awaitTask(vc->owner.client()
                  .from("systems")
                  .update({{"customer_id", vc->otherCustomerId}})
                  .eq("id", vc->systemId)
                  .execute());
    QCOMPARE(scalar(QStringLiteral("select customer_id::text as v from public.vault_entries where id = $1::uuid"),
                    {entryId}),
             vc->otherCustomerId);
    // With the old customer gone, a code still tied to it could be lost or block the deletion.
    // That it opens afterwards shows that it really moved.
    m_backend->sql(QStringLiteral("delete from public.customers where id = $1::uuid"), {vc->customerId});
    QCOMPARE(reveal(*vc, vc->owner, entryId), QStringLiteral("1"));
}

MORVANE_TEST_GUILESS_MAIN(VaultBackendTest)
#include "vault_backend_test.moc"
