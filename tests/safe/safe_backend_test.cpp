/*
 * Exercises SafeService, SafeAccountStore and SafeSession against a local backend and compares
 * what they return, or how they are refused, with expected outcomes. A test connects a member,
 * gives it a device, fetches an area's key with that device and then reads or writes entries;
 * outcome() turns each result into a short text that can be compared. The companies are created
 * once and shared, so the slots build on rows left by earlier ones and their order matters.
 * Secrets are collected in m_secrets along the way, and the last slot searches the tables and logs
 * for them.
 */
#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/platform.h"
#include "services/safe/safe_account_store.h"
#include "services/safe/safe_authentication_failure.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_service.h"
#include "services/safe/safe_session.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_preferences.h"
#include "support/fake_secure_storage.h"
#include "support/test_backend.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include "reserved_content.h"
#include "runner/test_entry.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_key_pair.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>
#include <memory>

// The safe's backend in both modes, as SafeService reaches it: who may do what (one table of
// hostile callers per mode), paging, revisions, the PIN schedule and recovery of account mode,
// and what the backend keeps and logs.
class SafeBackendTest : public QObject
{
    Q_OBJECT

private:
    // One company member as a test uses it: the signed-in client, the service connected through it
    // and the device that opens area keys.
    struct Actor
    {
        // Borrowed from the TestMember, which has to outlive the Actor.
        BackendClient *client = nullptr;
        QString userId;
        std::shared_ptr<SafeService> service;
        // Empty after connect(). In device mode a test fills it from newDevice(), in account mode
        // from the account store's create().
        std::optional<SafeDevice> device;
    };

    // Platform keeps its address from initTestCase() on, so it is a member and not a local of that
    // function.
    FakePreferences m_preferences;
    // Passed to the account stores and the session. The backend reckons with its own now(), so
    // expiry and waiting times are changed by SQL instead of through this clock.
    FakeClock m_clock;
    // Declared before the companies and clients, so it is destroyed after them.
    std::unique_ptr<TestBackend> m_backend;
    TestCompany m_account; // account mode (no row in the mode switch)
    TestCompany m_device;  // device mode
    TestCompany m_other;
    // Signed in as the owner of the device-mode company but with TestDevice::None, so a refusal
    // comes from the device and not from the user's role.
    std::unique_ptr<BackendClient> m_unapproved;
    // Everything secret a test sent or received, looked for in the logs and tables at the end.
    QStringList m_secrets;

    // Each call makes a different device from 32 random bytes and a new identifier. The backend
    // does not know it until it is registered.
    static SafeDevice newDevice()
    {
        const auto seed = morvane::safe::crypto::randomSecret(32);
        return SafeDevice(newUuidV4(), morvane::safe::SafeKeyPair::fromSeed({seed.data(), seed.size()}));
    }

    // Throws when the backend refuses the connection. Cases that expect such a refusal call
    // SafeService::connect() inside outcome() instead.
    Actor connect(TestMember &member, const QString &companyId)
    {
        Actor actor;
        actor.client = member.client.get();
        actor.userId = member.user.id;
        actor.service = awaitTask(SafeService::connect(*member.client, companyId, member.user.id));
        return actor;
    }

    // "ok", "locked", "pin" (a wrong PIN or code opened nothing locally), the refusal's code for
    // 42501 and PT409, else its message; any other failure's text.
    static QString outcome(const std::function<void()> &run)
    {
        // Handlers are tried in the order they are written, so std::exception has to stay last:
        // placed earlier, it would take the exceptions derived from it and hide which kind was
        // thrown.
        try {
            run();
            return QStringLiteral("ok");
        } catch (const SafeLocked &) {
            return QStringLiteral("locked");
        } catch (const SafeAuthenticationFailure &) {
            return QStringLiteral("pin");
        } catch (const PostgrestException &error) {
            // 42501 is PostgreSQL's code for insufficient privilege, and PostgREST answers PT409
            // as HTTP status 409, a conflict. Returning the code keeps the expectations
            // independent of the wording of the message.
            if (error.code() == QLatin1String("42501") || error.code() == QLatin1String("PT409"))
                return error.code();
            // The message may carry more text around this word, so it is reduced to the word
            // alone.
            return error.message().contains(QLatin1String("safe_device_not_linked"))
                       ? QStringLiteral("safe_device_not_linked")
                       : error.message();
        } catch (const AppException &error) {
            return error.message();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }

    // Calls the procedure directly, past SafeService, so a test can send combinations the service
    // would not build, such as one company's identifier with another company's area.
    static QJsonValue raw(BackendClient &client, const QString &procedure, const QString &action, QJsonObject input)
    {
        return awaitTask(
            client.rpc(procedure, QJsonObject{{QStringLiteral("action"), action}, {QStringLiteral("input"), input}})
                .execute());
    }

    // An area without an owner is the company's; personal areas carry their owner's identifier.
    // Throws when the caller sees no company area.
    static SafeSpace companyArea(SafeService &service)
    {
        for (const SafeSpace &space : awaitTask(service.spaces()))
            if (!space.ownerId())
                return space;
        throw std::runtime_error("no company area");
    }

    // The title is the only part that varies, so tests tell entries apart by it.
    static morvane::safe::ReservedContent content(const QString &title)
    {
        return morvane::safe::ReservedContent(title.toStdString(), "ada", "s3gr3t0!", "");
    }

    // Finds a user's row in the area's device listing. The listing is refused to members who do
    // not administer the area, so the service has to be an administrator's. Without a device
    // identifier the first row of the user is taken.
    QJsonObject rowOf(SafeService &service, const SafeSpace &space, const QString &userId, const QString &deviceId = {})
    {
        for (const QJsonObject &row : awaitTask(service.devices(space)))
            if (row.value(QStringLiteral("user_id")).toString() == userId
                && (deviceId.isEmpty() || row.value(QStringLiteral("id")).toString() == deviceId))
                return row;
        throw std::runtime_error("no such row");
    }

    // An oversize payload that is otherwise well formed.
    static QJsonObject oversize()
    {
        // 90000 is a multiple of four and therefore valid Base64 for 67500 bytes, which leaves the
        // size as the reason for a refusal.
        return QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("key_version"), 1},
                           {QStringLiteral("ciphertext"), QString(90000, u'A')},
                           {QStringLiteral("nonce"), QStringLiteral("AAAAAAAAAAAAAAAA")},
                           {QStringLiteral("mac"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA==")}};
    }

private slots:
    void initTestCase()
    {
        Platform::setPreferences(&m_preferences);
        // Whatever fails while the backend is set up ends in the QSKIP below, and a skip in
        // initTestCase() skips the test functions as well.
        try {
            m_backend = std::make_unique<TestBackend>();
            m_account = m_backend->createCompany();
            m_device = m_backend->createCompany();
            m_other = m_backend->createCompany();
            // This row is what puts m_device into device mode. The other two companies get none
            // and so stay in account mode.
            m_backend->sql(
                QStringLiteral("insert into public.safe_company_modes (company_id, mode) values ($1::uuid, 'device')"),
                {m_device.id});
            m_unapproved = m_backend->newClient();
            // Same address and password as the owner's regular client; the missing device approval
            // is the one difference.
            m_backend->signIn(*m_unapproved, m_device.owner.user.email, m_device.owner.user.password, TestDevice::None);
        } catch (const std::exception &error) {
            QSKIP(qPrintable(QStringLiteral("local backend unavailable: ") + QString::fromUtf8(error.what())));
        }
    }

    void connectChoosesTheMode()
    {
        const Actor account = connect(m_account.owner, m_account.id);
        const Actor device = connect(m_device.owner, m_device.id);
        QVERIFY(account.service->accountMode());
        QVERIFY(!device.service->accountMode());
        // One backend, one identity in both modes.
        QCOMPARE(account.service->backendScope(), device.service->backendScope());
        // Compared between two companies above, so the scope stands for the backend and not for a
        // company.
        QVERIFY(account.service->backendScope().startsWith(QLatin1String("mvsafe1:")));
        // Before the PIN, account mode lists nothing, without the procedure.
        QVERIFY(awaitTask(account.service->spaces()).isEmpty());
    }

    // Prepares a company area with one entry and a technician who may read it, then lets callers
    // overstep one limit after the other. The outcomes are compared as one list at the end, so a
    // single unexpected result does not keep the later cases from running.
    void deviceModeRefusesHostileCallers()
    {
        Actor owner = connect(m_device.owner, m_device.id);
        Actor admin = connect(m_device.admin, m_device.id);
        Actor technician = connect(m_device.technician, m_device.id);
        owner.device = newDevice();
        admin.device = newDevice();
        technician.device = newDevice();
        // Registered first, so that the refusals below are not merely due to an unknown device.
        for (Actor *actor : {&owner, &admin, &technician})
            awaitTask(actor->service->ensureRegistered(*actor->device));

        QStringList outcomes;
        // This local record() hides the member function of the same name and fills a list of its
        // own.
        const auto record = [&outcomes](const char *name, const std::function<void()> &run) {
            outcomes.append(QLatin1String(name) + QStringLiteral(": ") + outcome(run));
        };
        // Tried before any company area exists, so the refusal is due to the technician's role and
        // not to an area already being there.
        record("technician's company area",
               [&] { awaitTask(technician.service->createSpace(*technician.device, false)); });
        awaitTask(owner.service->createSpace(*owner.device, false));
        record("second company area", [&] { awaitTask(owner.service->createSpace(*owner.device, false)); });
        // The flag asks for a personal area, which the owner may have next to the company's.
        awaitTask(owner.service->createSpace(*owner.device, true));
        const SafeSpace area = companyArea(*owner.service);
        const std::shared_ptr<const morvane::safe::SecureBuffer> key =
            awaitTask(owner.service->spaceKey(area, *owner.device));
        // Starts as a copy of the company area so that the variable has a value; the loop replaces
        // it with the owner's personal area.
        SafeSpace personal = area;
        for (const SafeSpace &space : awaitTask(owner.service->spaces()))
            if (space.ownerId())
                personal = space;
        // Without an earlier entry as the last argument, the save creates a new one.
        awaitTask(owner.service->save(area, key, content(QStringLiteral("Centrale")), std::nullopt));
        // Fetched by the owner and used again further down, where the technician tries to link
        // with it.
        const QJsonObject technicianRow = rowOf(*owner.service, area, technician.userId);
        awaitTask(owner.service->authorizeDevice(area, key, technicianRow, QStringLiteral("read")));
        // A read-only user sees the area; its key opens for its linked device only.
        const SafeSpace readOnly = companyArea(*technician.service);
        QCOMPARE(readOnly.access(), QStringLiteral("read"));
        QCOMPARE(awaitTask(technician.service->read(
                               readOnly, std::shared_ptr<const morvane::safe::SecureBuffer>(
                                             awaitTask(technician.service->spaceKey(readOnly, *technician.device)))))
                     .size(),
                 1);

        const QJsonObject input{{QStringLiteral("company_id"), m_device.id}, {QStringLiteral("space_id"), area.id()}};
        // Takes the object by value, so the shared input stays as it is for the following cases.
        const auto with = [](QJsonObject object, const QString &key, const QJsonValue &value) {
            object.insert(key, value);
            return object;
        };
        // Owner of another company, so entitled to a safe there but not a member of this one.
        TestMember &stranger = m_other.owner;
        record("non-member",
               [&] { raw(*stranger.client, QStringLiteral("safe_command"), QStringLiteral("read"), input); });
        record("non-member status",
               [&] { awaitTask(SafeService::connect(*stranger.client, m_device.id, stranger.user.id)); });
        // The company is now the stranger's own, while the area still belongs to m_device.
        // Membership alone must not open an area of a different company.
        record("other company", [&] {
            raw(*stranger.client, QStringLiteral("safe_command"), QStringLiteral("read"),
                with(input, QStringLiteral("company_id"), m_other.id));
        });
        record("unapproved device",
               [&] { raw(*m_unapproved, QStringLiteral("safe_command"), QStringLiteral("spaces"), input); });
        // The key is the real one, fetched by the owner, so the refusal rests on the read-only
        // access and not on a wrong key.
        record("read-only saver", [&] {
            awaitTask(technician.service->save(readOnly, key, content(QStringLiteral("Nuova")), std::nullopt));
        });
        record("non-admin listing", [&] { awaitTask(technician.service->devices(readOnly)); });
        record("non-admin granting", [&] {
            awaitTask(technician.service->command(QStringLiteral("grant"),
                                                  QJsonObject{{QStringLiteral("space_id"), area.id()},
                                                              {QStringLiteral("user_id"), admin.userId},
                                                              {QStringLiteral("access"), QStringLiteral("read")}}));
        });
        record("non-admin linking", [&] {
            awaitTask(technician.service->authorizeDevice(readOnly, key, technicianRow, QStringLiteral("read")));
        });
        // The technician may read the area, but the envelope asked for is that of the owner's
        // device.
        record("another user's envelope", [&] {
            awaitTask(technician.service->command(
                QStringLiteral("envelope"), QJsonObject{{QStringLiteral("space_id"), area.id()},
                                                        {QStringLiteral("device_id"), owner.device->deviceId()}}));
        });
        // The device is registered and its user has access, but it was never linked to the area.
        // This gives a named error instead of 42501, so the caller can tell a missing link from a
        // missing right.
        record("own device not linked", [&] {
            const SafeDevice second = newDevice();
            awaitTask(technician.service->registerDevice(second));
            awaitTask(technician.service->spaceKey(readOnly, second));
        });
        // Even the owner of a personal area cannot grant it to someone else.
        record("personal area granted", [&] {
            awaitTask(owner.service->command(QStringLiteral("grant"),
                                             QJsonObject{{QStringLiteral("space_id"), personal.id()},
                                                         {QStringLiteral("user_id"), admin.userId},
                                                         {QStringLiteral("access"), QStringLiteral("read")}}));
        });
        // The admin's device is registered, but the admin was never granted this area, and being
        // an administrator of the company does not make up for that.
        record("link to a user without access", [&] {
            awaitTask(owner.service->command(
                QStringLiteral("link_device"),
                QJsonObject{{QStringLiteral("space_id"), area.id()},
                            {QStringLiteral("device_id"), admin.device->deviceId()},
                            {QStringLiteral("envelope"), QJsonObject{{QStringLiteral("version"), 1}}}}));
        });
        // The key has the right length of 32 bytes, so what is left to refuse is the identifier,
        // already taken by the owner's device.
        record("device registered for another user", [&] {
            awaitTask(admin.service->command(
                QStringLiteral("register_device"),
                QJsonObject{{QStringLiteral("device_id"), owner.device->deviceId()},
                            {QStringLiteral("public_key"), QString::fromLatin1(QByteArray(32, 'k').toBase64())}}));
        });
        // A fresh identifier this time, so the key that is one byte short is the only thing wrong.
        record("31-byte key", [&] {
            awaitTask(admin.service->command(
                QStringLiteral("register_device"),
                QJsonObject{{QStringLiteral("device_id"), newUuidV4()},
                            {QStringLiteral("public_key"), QString::fromLatin1(QByteArray(31, 'k').toBase64())}}));
        });
        // The null revision announces a new entry, and its identifier is fresh as well, so no
        // conflict gets in the way of the size check.
        record("oversize payload", [&] {
            awaitTask(
                owner.service->command(QStringLiteral("save"), QJsonObject{{QStringLiteral("space_id"), area.id()},
                                                                           {QStringLiteral("record_id"), newUuidV4()},
                                                                           {QStringLiteral("revision"), QJsonValue()},
                                                                           {QStringLiteral("payload"), oversize()}}));
        });
        record("other key version", [&] {
            // The same area described with a key version one above its real one, as if its key had
            // been replaced.
            const SafeSpace later(area.id(), area.access(), std::nullopt, area.keyVersion() + 1);
            awaitTask(owner.service->save(later, key, content(QStringLiteral("Altra")), std::nullopt));
        });
        // The account-mode procedure, called for a company in device mode with a made-up lease of
        // 64 characters.
        record("account procedure", [&] {
            raw(*owner.client, QStringLiteral("safe2_command"), QStringLiteral("spaces"),
                with(input, QStringLiteral("account_lease"), QString(64, u'a')));
        });
        // The order is that of the record() calls above; a case added there needs its line at the
        // same place here.
        QCOMPARE(outcomes, QStringList({
                               "technician's company area: 42501",
                               "second company area: 42501",
                               "non-member: 42501",
                               "non-member status: 42501",
                               "other company: 42501",
                               "unapproved device: 42501",
                               "read-only saver: 42501",
                               "non-admin listing: 42501",
                               "non-admin granting: 42501",
                               "non-admin linking: 42501",
                               "another user's envelope: 42501",
                               "own device not linked: safe_device_not_linked",
                               "personal area granted: 42501",
                               "link to a user without access: 42501",
                               "device registered for another user: 42501",
                               "31-byte key: 42501",
                               "oversize payload: 42501",
                               "other key version: 42501",
                               "account procedure: 42501",
                           }));
        // The area still reads whole.
        QCOMPARE(awaitTask(owner.service->read(area, key)).size(), 1);
    }

    void readsPagesAndChecksRevisions()
    {
        Actor owner = connect(m_device.owner, m_device.id);
        owner.device = newDevice();
        awaitTask(owner.service->ensureRegistered(*owner.device));
        // A personal area of its own (the owner of this company made one above on another device).
        Actor admin = connect(m_device.admin, m_device.id);
        admin.device = newDevice();
        awaitTask(admin.service->ensureRegistered(*admin.device));
        awaitTask(admin.service->createSpace(*admin.device, true));
        // Relies on the personal area being listed last, which the next line confirms by its
        // owner.
        const SafeSpace personal = awaitTask(admin.service->spaces()).constLast();
        QCOMPARE(personal.ownerId(), std::optional(admin.userId));
        const std::shared_ptr<const morvane::safe::SecureBuffer> key =
            awaitTask(admin.service->spaceKey(personal, *admin.device));
        // Enough entries to need more than one page. A page lost or read twice would show in the
        // count below.
        for (int n = 0; n < 401; ++n)
            awaitTask(admin.service->save(personal, key, content(QStringLiteral("Voce %1").arg(n)), std::nullopt));
        const QList<SafeEntry> entries = awaitTask(admin.service->read(personal, key));
        QCOMPARE(entries.size(), 401);
        QStringList ids;
        for (const SafeEntry &entry : entries)
            ids.append(entry.id());
        QStringList sorted = ids;
        sorted.sort();
        // The entries have to arrive in the order of their identifiers across page borders too,
        // not just within a page.
        QCOMPARE(ids, sorted);
        QCOMPARE(entries.constFirst().revision(), 1);

        // Kept at revision 1 on purpose: the save on the next line raises the stored revision to
        // 2, so this copy is outdated for the attempts that follow.
        const SafeEntry first = entries.constFirst();
        awaitTask(admin.service->save(personal, key, content(QStringLiteral("Modificata")), first));
        // Three ways to overwrite newer data: saving and removing with the outdated revision, and
        // creating an entry under an identifier already in use. Each has to end as a conflict.
        const QStringList conflicts{
            outcome([&] { awaitTask(admin.service->save(personal, key, content(QStringLiteral("Vecchia")), first)); }),
            outcome([&] { awaitTask(admin.service->remove(personal, first)); }),
            // A "new" entry that reuses an identifier in use.
            outcome([&] {
                // The payload is the stored one, read back from the table, so it is well formed
                // and the identifier is what causes the refusal.
                awaitTask(admin.service->command(
                    QStringLiteral("save"),
                    QJsonObject{{QStringLiteral("space_id"), personal.id()},
                                {QStringLiteral("record_id"), first.id()},
                                {QStringLiteral("revision"), QJsonValue()},
                                {QStringLiteral("payload"),
                                 QJsonDocument::fromJson(
                                     m_backend
                                         ->sql(QStringLiteral("select payload::text as p from public.safe_entries"
                                                              " where id = $1::uuid"),
                                               {first.id()})
                                         .value(0)
                                         .value(QStringLiteral("p"))
                                         .toString()
                                         .toUtf8())
                                     .object()}}));
            }),
        };
        QCOMPARE(conflicts, QStringList({"PT409", "PT409", "PT409"}));
        const QList<SafeEntry> again = awaitTask(admin.service->read(personal, key));
        // One accepted save took the revision from 1 to 2; the three refused attempts have not
        // moved it.
        QCOMPARE(again.constFirst().revision(), 2);
        QCOMPARE(again.constFirst().content().title(), std::string_view("Modificata"));
        // With the current revision the removal goes through and leaves 401 - 1 = 400 entries.
        awaitTask(admin.service->remove(personal, again.constFirst()));
        QCOMPARE(awaitTask(admin.service->read(personal, key)).size(), 400);
        // Nobody else, the company's owner included, lists or reads a personal area.
        QCOMPARE(outcome([&] { awaitTask(owner.service->read(personal, key)); }), QStringLiteral("42501"));
    }

    // Follows one account-mode company through creating accounts, sharing an area, losing leases,
    // recovery and a change of PIN. The steps depend on each other: a step that needs a lease
    // comes after an unlock that provides it.
    void accountModeUnlocksSharesAndRecovers()
    {
        // Each storage stands for one installation, so the owner can later appear on a second one.
        FakeSecureStorage ownerStorage;
        FakeSecureStorage technicianStorage;
        FakeSecureStorage secondInstallation;
        Actor owner = connect(m_account.owner, m_account.id);
        Actor technician = connect(m_account.technician, m_account.id);
        SafeAccountStore ownerStore(owner.service, ownerStorage, m_clock);
        SafeAccountStore technicianStore(technician.service, technicianStorage, m_clock);
        const QString pin = QStringLiteral("731946");
        const QString technicianPin = QStringLiteral("864209");
        m_secrets << pin << technicianPin;

        QVERIFY(!awaitTask(ownerStore.exists()));
        // Creating the account returns its device and also leaves a lease on the service, so no
        // separate unlock is needed before the next steps.
        owner.device = awaitTask(ownerStore.create(pin));
        QVERIFY(awaitTask(ownerStore.exists()));
        QVERIFY(owner.service->lease().has_value());
        m_secrets << *owner.service->lease();
        // A second create() is refused and does not replace the existing account, whose key would
        // otherwise be lost.
        QCOMPARE(outcome([&] { awaitTask(ownerStore.create(pin)); }), QStringLiteral("safe_account_exists"));
        technician.device = awaitTask(technicianStore.create(technicianPin));
        for (const SafeDevice &device : {*owner.device, *technician.device}) {
            // The private key is looked for later in both Base64 and hexadecimal, since it could
            // turn up in either form.
            const auto seed = device.keyPair().privateKey();
            m_secrets << QString::fromStdString(morvane::safe::encodeBase64(seed))
                      << QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(seed.data()), 32).toHex());
        }

        record(QStringLiteral("technician company area"), outcome([&] {
                   awaitTask(technician.service->registerDevice(*technician.device));
                   awaitTask(technician.service->createSpace(*technician.device, false));
               }));
        awaitTask(owner.service->registerDevice(*owner.device));
        awaitTask(owner.service->createSpace(*owner.device, false));
        const SafeSpace area = companyArea(*owner.service);
        const auto key = awaitTask(owner.service->spaceKey(area, *owner.device));
        awaitTask(owner.service->save(area, key, content(QStringLiteral("Router")), std::nullopt));
        // No key is passed here: the call grants the access, and the key is sealed for the
        // technician in a later step.
        awaitTask(owner.service->authorizeDevice(area, {}, rowOf(*owner.service, area, technician.userId),
                                                 QStringLiteral("edit")));
        // Granted, but sealed for the technician only at the admin's next key fetch.
        const SafeSpace granted = companyArea(*technician.service);
        QCOMPARE(outcome([&] { awaitTask(technician.service->spaceKey(granted, *technician.device)); }),
                 QStringLiteral("safe_area_not_initialized"));
        // Called for its effect, with the result dropped: when the owner fetches the key, it is
        // also sealed for the members still waiting for it.
        awaitTask(owner.service->spaceKey(area, *owner.device));
        const auto technicianKey = awaitTask(technician.service->spaceKey(granted, *technician.device));
        // The two keys are separate buffers, so their 32 bytes are compared and not their
        // addresses.
        QVERIFY(std::equal(technicianKey->data(), technicianKey->data() + 32, key->data()));
        QCOMPARE(awaitTask(technician.service->read(granted, technicianKey)).size(), 1);

        // Leases: another user's, an expired one, and none are refused by the procedure.
        const QString ownerLease = *owner.service->lease();
        // Puts the owner's valid lease on the technician's service. The lease has to belong to the
        // user who calls, so being valid is not enough.
        technician.service->setLease(ownerLease);
        QCOMPARE(outcome([&] { awaitTask(technician.service->read(granted, technicianKey)); }),
                 QStringLiteral("42501"));
        // Unlocking replaces the foreign lease with one of the technician's own.
        awaitTask(technicianStore.unlock(technicianPin));
        // The lease expires in the database while the service still holds it, so the refusals
        // below come from the backend and not from a check on this side.
        m_backend->sql(QStringLiteral("update public.safe_account_leases set expires_at = now() - interval '1 second'"
                                      " where user_id = $1::uuid"),
                       {owner.userId});
        QCOMPARE(outcome([&] { awaitTask(owner.service->read(area, key)); }), QStringLiteral("42501"));
        QCOMPARE(outcome([&] { awaitTask(owner.service->spaceKey(area, *owner.device)); }), QStringLiteral("42501"));
        // The device-mode procedure refuses a company in account mode, the counterpart of "account
        // procedure" in the table for device mode.
        QCOMPARE(outcome([&] {
                     raw(*owner.client, QStringLiteral("safe_command"), QStringLiteral("spaces"),
                         QJsonObject{{QStringLiteral("company_id"), m_account.id}});
                 }),
                 QStringLiteral("42501"));
        // A member of the company with an unapproved device reaches no account either.
        auto unapproved = m_backend->newClient();
        m_backend->signIn(*unapproved, m_account.admin.user.email, m_account.admin.user.password, TestDevice::None);
        QCOMPARE(outcome([&] { awaitTask(SafeService::connect(*unapproved, m_account.id, m_account.admin.user.id)); }),
                 QStringLiteral("42501"));

        // Recovery: a code opens once.
        awaitTask(ownerStore.unlock(pin));
        // Asking for a recovery code takes a valid lease, which the unlock just before provides in
        // place of the expired one.
        const QString code =
            awaitTask(owner.service->accountRequest(QStringLiteral("rotate_recovery"),
                                                    QJsonObject{{QStringLiteral("lease"), *owner.service->lease()}}))
                .value(QStringLiteral("code"))
                .toString();
        QCOMPARE(code.size(), 64);
        m_secrets << code << *owner.service->lease();
        const QString recoveredPin = QStringLiteral("1357924680");
        // Typed as the device mode takes it: upper case, in groups of four between hyphens and
        // blanks, white space around it.
        QString grouped;
        // Groups of four take a hyphen or a blank before them in turn: none at 0, a hyphen at 4, a
        // blank at 8, a hyphen at 12. "abcdefgh1234" would become "ABCD-EFGH 1234".
        for (int at = 0; at < code.size(); at += 4)
            grouped += (at == 0 ? QString() : at % 8 == 0 ? QStringLiteral(" ") : QStringLiteral("-"))
                       + code.mid(at, 4).toUpper();
        const SafeDevice recovered =
            awaitTask(ownerStore.restore(recoveredPin, {}, QStringLiteral("  ") + grouped + QStringLiteral("\n"), {}));
        // Recovery sets a new PIN but gives back the same key pair, so areas sealed for it can
        // still be opened.
        QVERIFY(recovered.keyPair().publicKey() == owner.device->keyPair().publicKey());
        // The same code in its plain form, so the refusal is due to its having been used and not
        // to how it is written.
        QCOMPARE(outcome([&] { awaitTask(ownerStore.restore(QStringLiteral("2468013579"), {}, code, {})); }),
                 QStringLiteral("safe_recovery_incorrect"));

        // A changed PIN holds for another installation of the same account.
        const QString changedPin = QStringLiteral("55443322");
        m_secrets << recoveredPin << changedPin;
        awaitTask(owner.service->accountRequest(
            QStringLiteral("change_pin"),
            QJsonObject{{QStringLiteral("pin"), recoveredPin}, {QStringLiteral("new_pin"), changedPin}}));
        // The same user again, with a service of its own and the empty second storage.
        Actor elsewhere = connect(m_account.owner, m_account.id);
        SafeAccountStore elsewhereStore(elsewhere.service, secondInstallation, m_clock);
        QVERIFY(awaitTask(elsewhereStore.installation()) != awaitTask(ownerStore.installation()));
        // The PIN set by the recovery no longer works on an installation that never saw it, so the
        // change is kept with the account.
        QCOMPARE(outcome([&] { awaitTask(elsewhereStore.unlock(recoveredPin)); }),
                 QStringLiteral("safe_pin_incorrect"));
        const SafeDevice second = awaitTask(elsewhereStore.unlock(changedPin));
        // Installations differ, as checked above, but the device belongs to the account and is the
        // same on both.
        QCOMPARE(second.deviceId(), owner.device->deviceId());
        QCOMPARE(awaitTask(elsewhere.service->read(area, key)).size(), 1);
        m_secrets << *elsewhere.service->lease();
        // Holds the one outcome recorded at the start of this test.
        QCOMPARE(m_recorded, QStringList({"technician company area: 42501"}));
    }

    // Uses the admin's account, because the wait would otherwise get in the way of the owner and
    // the technician used above.
    void accountPinAttemptsWait()
    {
        FakeSecureStorage storage;
        Actor admin = connect(m_account.admin, m_account.id);
        SafeAccountStore store(admin.service, storage, m_clock);
        const QString pin = QStringLiteral("918273");
        m_secrets << pin;
        awaitTask(store.create(pin));
        QStringList outcomes;
        // The first five wrong PINs are answered as incorrect, and the sixth already meets the
        // wait.
        for (int n = 0; n < 6; ++n)
            outcomes << outcome([&] { awaitTask(store.unlock(QStringLiteral("000000"))); });
        // The wait holds for the right PIN too, and a wrong PIN is never an access refusal.
        outcomes << outcome([&] { awaitTask(store.unlock(pin)); });
        QCOMPARE(outcomes, QStringList({"safe_pin_incorrect", "safe_pin_incorrect", "safe_pin_incorrect",
                                        "safe_pin_incorrect", "safe_pin_incorrect", "safe_pin_wait", "safe_pin_wait"}));
        // Failed attempts leave no lease on the service, although create() had just made one.
        QVERIFY(!admin.service->lease());
        // Ends the wait by moving its times in the database, so the test does not have to sleep.
        m_backend->sql(QStringLiteral("update public.safe_accounts set pin_not_before = now(), pin_last_attempt = now()"
                                      " - interval '1 minute' where user_id = $1::uuid"),
                       {admin.userId});
        QCOMPARE(outcome([&] { awaitTask(store.unlock(pin)); }), QStringLiteral("ok"));
    }

    void signOutDuringARequestLocks()
    {
        // A client of its own, since signing out the shared technician's client would break other
        // tests.
        auto client = m_backend->newClient();
        m_backend->signIn(*client, m_device.technician.user.email, m_device.technician.user.password);
        const auto service = awaitTask(SafeService::connect(*client, m_device.id, m_device.technician.user.id));
        // Kept as a task and not awaited yet, so the sign-out below comes before its result is
        // taken.
        auto listing = service->spaces();
        awaitTask(client->signOut(SignOutScope::local));
        QCOMPARE(outcome([&] { awaitTask(std::move(listing)); }), QStringLiteral("locked"));
        // The service stays locked after the sign-out; a new request gets the same answer as the
        // one that was waiting.
        QCOMPARE(outcome([&] { awaitTask(service->spaces()); }), QStringLiteral("locked"));
    }

    // The session's flows over an open area: a lock while one waits hands nothing out and fails
    // it as a lock, the area's key goes with the lock, and no flow runs on afterwards.
    void areaFlowsEndWithALock()
    {
        // A new company without a mode row, so it is in account mode, and neither its PIN nor its
        // areas touch the shared ones.
        const TestCompany company = m_backend->createCompany();
        FakeSecureStorage storage;
        // The session is given pointers, so the company and the storage are declared before it and
        // destroyed after it.
        SafeSession safe(SafeSession::Environment{company.owner.client.get(), &storage, &m_clock});
        safe.begin(company.id);
        awaitTask(safe.connect(company.id));
        // No account was created beforehand, so this call has to handle the first PIN of a new
        // account too.
        QVERIFY(awaitTask(safe.unlock(QStringLiteral("135790"), std::nullopt, QString())));
        awaitTask(safe.createArea(true));
        std::optional<SafeSpace> personal;
        for (const SafeSpace &area : safe.areas())
            if (area.ownerId())
                personal = area;
        QVERIFY(personal);
        QVERIFY(awaitTask(safe.openArea(*personal)).opening == SafeSession::Opening::Opened);
        awaitTask(safe.saveEntry(content(QStringLiteral("Centrale")), std::nullopt));
        QCOMPARE(awaitTask(safe.readOpenArea()).size(), 1);

        // Held without being awaited, so that the lock falls between asking for the entries and
        // receiving them.
        auto reading = safe.readOpenArea();
        safe.lock();
        // The key is gone as soon as lock() returns, without waiting for the reading still under
        // way.
        QVERIFY(!safe.areaKey());
        QCOMPARE(outcome([&] { awaitTask(std::move(reading)); }), QStringLiteral("locked"));
        QCOMPARE(outcome([&] { awaitTask(safe.saveEntry(content(QStringLiteral("Porta")), std::nullopt)); }),
                 QStringLiteral("locked"));
        QCOMPARE(outcome([&] { awaitTask(safe.exportOpenArea()); }), QStringLiteral("locked"));
        QCOMPARE(outcome([&] { awaitTask(safe.areaDevices()); }), QStringLiteral("locked"));
    }

    // Has to stay the last slot: it looks for what the earlier ones have put into m_secrets.
    void nothingSecretIsKeptOrLogged()
    {
        // Guards against passing for nothing: with an empty list the loop at the end would check
        // nothing. The two sizes checked below do the same for the tables and the logs.
        QVERIFY(m_secrets.size() >= 6);
        QString dump;
        // Casting a whole row to text covers its columns without naming them, so a column added
        // later is searched too. The table name is put in with arg() because SQL parameters can
        // stand for values but not for names.
        for (const QString &table :
             {QStringLiteral("safe_accounts"), QStringLiteral("safe_account_leases"), QStringLiteral("safe_envelopes"),
              QStringLiteral("safe_devices"), QStringLiteral("safe_entries"), QStringLiteral("safe_spaces")})
            for (const QJsonObject &row :
                 m_backend->sql(QStringLiteral("select t::text as r from public.%1 t").arg(table)))
                dump += row.value(QStringLiteral("r")).toString();
        QVERIFY(dump.size() > 1000);
        // The logs are searched for in the folder of the file this variable names, and in the
        // folders below it.
        const QDir data = QFileInfo(qEnvironmentVariable("MORVANE_BACKEND_ENV")).dir();
        QString logs;
        QDirIterator files(data.path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly))
                logs += QString::fromUtf8(file.readAll());
        }
        QVERIFY(!logs.isEmpty());
        for (const QString &secret : std::as_const(m_secrets)) {
            // A failure prints no more than the first four characters, which is enough to find the
            // secret without writing it into the test's own output.
            QVERIFY2(!dump.contains(secret), qPrintable(QStringLiteral("kept: ") + secret.left(4)));
            QVERIFY2(!logs.contains(secret), qPrintable(QStringLiteral("logged: ") + secret.left(4)));
        }
    }

private:
    // For outcomes that are compared later in one go, as in the account-mode test; the device-mode
    // test uses its local lambda instead.
    void record(const QString &name, const QString &result) { m_recorded.append(name + QStringLiteral(": ") + result); }
    QStringList m_recorded;
};

// Registered as "safe_backend_test". No widgets are used, so a QCoreApplication is enough, and it
// provides the event loop the requests need.
MORVANE_TEST_GUILESS_MAIN(SafeBackendTest)
#include "safe_backend_test.moc"
