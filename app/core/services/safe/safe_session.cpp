#include "services/safe/safe_session.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/secure_storage.h"
#include "services/safe/safe_account_store.h"
#include "services/safe/safe_device_store.h"
#include "services/safe/safe_locked.h"
#include "services/safe/safe_unsupported.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"

#include "safe_recovery.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>

namespace {

SafeSession *g_current = nullptr;

// A restore goes on only for a device the backend still knows.
QCoro::Task<> requireRegistered(std::shared_ptr<SafeService> service, SafeDevice restored)
{
    const QJsonObject input{
        {QStringLiteral("device_id"), restored.deviceId()},
        {QStringLiteral("public_key"), QString::fromLatin1(SafeSession::publicKeyOf(restored).toBase64())}};
    // Made first, then awaited: temporaries inside a co_await are not safe with this compiler.
    auto asking = service->command(QStringLiteral("device_status"), input);
    const QJsonValue answer = co_await std::move(asking);
    if (answer.toObject().value(QStringLiteral("registered")) != QJsonValue(true))
        throw SafeLocked();
}

// What a flow read under a grant that has since ended (a lock, another area) is not handed out.
void requireCurrent(const QPointer<SafeSession> &self, quint64 epoch)
{
    if (!self || self->epoch() != epoch)
        throw SafeLocked();
}

bool notLinked(const PostgrestException &error)
{
    return error.message().contains(QLatin1String("safe_device_not_linked"));
}

} // namespace

SafeSession::SafeSession()
    : SafeSession(Environment{})
{}

SafeSession::SafeSession(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(environment)
{
    // A lock by the core session (idle, expiry) wipes everything; a grant replaced by the next
    // one only takes the open area's key with it.
    m_host = std::make_unique<SafeSessionHost>(
        [this](morvane::safe::SafeLockReason) {
            if (m_replacingGrant)
                return;
            wipe();
            emit wiped();
        },
        clock());
}

SafeSession::~SafeSession()
{
    if (g_current == this)
        g_current = nullptr;
    blockSignals(true);
    m_host->dispose();
    wipe();
}

SafeSession *SafeSession::current()
{
    return g_current;
}

SafeSession *SafeSession::of(const SessionContext &context)
{
    return g_current && g_current->m_context == &context ? g_current : nullptr;
}

void SafeSession::start(const SessionContext &context)
{
    if (!context.company())
        return;
    const QString userId = context.userId().value_or(QString());
    if (userId != m_userId) {
        m_userId = userId;
        m_companyId.clear(); // the service and store belong to the previous member
    }
    begin(context.company()->id());
    m_context = &context;
    g_current = this;
}

void SafeSession::stop()
{
    if (g_current == this)
        g_current = nullptr;
    m_context = nullptr;
    lock();
}

void SafeSession::begin(const QString &companyId)
{
    if (companyId == m_companyId)
        return;
    m_companyId = companyId;
    forget();
}

BackendClient &SafeSession::client() const
{
    return m_environment.client ? *m_environment.client : BackendClient::instance();
}

Clock &SafeSession::clock() const
{
    return m_environment.clock ? *m_environment.clock : Platform::clock();
}

SecureStorage &SafeSession::storage() const
{
    if (m_environment.storage)
        return *m_environment.storage;
    try {
        return Platform::secureStorage();
    } catch (const StateException &) {
        throw SafeUnsupported();
    }
}

QCoro::Task<> SafeSession::connect(QString companyId)
{
    if (companyId != m_companyId)
        throw SafeLocked();
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    BackendClient &backend = client();
    const std::optional<User> user = backend.currentUser();
    if (!user)
        throw SafeLocked();
    auto connecting = SafeService::connect(backend, companyId, user->id);
    std::shared_ptr<SafeService> service = co_await std::move(connecting);
    // The connection's own request was refused or answered as a read of the areas would be: the
    // areas are read once, at the unlock.
    if (!self)
        co_return;
    SecureStorage &secure = storage();
    std::shared_ptr<SafeDeviceStore> store =
        service->accountMode()
            ? std::shared_ptr<SafeDeviceStore>(std::make_shared<SafeAccountStore>(service, secure, clock()))
            : std::make_shared<SafeDeviceStore>(secure, service->deviceBinding(), clock());
    auto asking = store->exists();
    const bool exists = co_await std::move(asking);
    if (!self || epoch != m_epoch || companyId != m_companyId)
        co_return;
    m_service = std::move(service);
    m_store = std::move(store);
    m_storeExists = exists;
}

QCoro::Task<> SafeSession::refreshStore()
{
    const QPointer<SafeSession> self(this);
    const std::shared_ptr<SafeDeviceStore> store = m_store;
    if (!store)
        co_return;
    auto asking = store->exists();
    const bool exists = co_await std::move(asking);
    if (self && store == m_store)
        m_storeExists = exists;
}

QCoro::Task<bool> SafeSession::unlock(QString pin, std::optional<morvane::safe::Json> restoreData, QString recoveryCode)
{
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    const std::shared_ptr<SafeService> service = m_service;
    const std::shared_ptr<SafeDeviceStore> store = m_store;
    if (!service || !store)
        throw SafeLocked();
    const bool create = !restoreData && !m_storeExists;
    // Before the record is touched: an unreachable backend or a refusal costs no PIN attempt. A
    // device's areas follow its member, not its registration, so this answer is the list; an
    // account's areas need the lease the unlock takes, and are read after it.
    auto asking = service->spaces();
    QList<SafeSpace> areas = co_await std::move(asking);
    if (!self)
        co_return false;
    std::optional<SafeDevice> device;
    if (restoreData) {
        const SafeDeviceStore::Check check = [service](SafeDevice restored) {
            return requireRegistered(service, std::move(restored));
        };
        auto restoring = store->restore(pin, *restoreData, recoveryCode, check);
        device = co_await std::move(restoring);
    } else if (create) {
        auto creating = store->create(pin);
        device = co_await std::move(creating);
    } else {
        auto opening = store->unlock(pin);
        device = co_await std::move(opening);
    }
    if (!self)
        co_return false;
    if (epoch != m_epoch) {
        service->setLease(std::nullopt);
        co_return false;
    }
    auto registering = service->ensureRegistered(*device);
    co_await std::move(registering);
    if (!self)
        co_return false;
    const QString fingerprint = fingerprintOf(publicKeyOf(*device));
    if (service->accountMode()) {
        auto listing = service->spaces();
        areas = co_await std::move(listing);
    }
    if (!self || epoch != m_epoch) {
        service->setLease(std::nullopt);
        co_return false;
    }
    openGrant(scope(false), false);
    m_device = device;
    m_areas = areas;
    m_storeExists = true;
    m_fingerprint = fingerprint;
    startAccessCheck();
    co_return true;
}

std::pair<std::shared_ptr<SafeService>, SafeDevice> SafeSession::unlocked() const
{
    if (!m_service || !m_device)
        throw SafeLocked();
    return {m_service, *m_device};
}

QCoro::Task<SafeSession::AreaContents> SafeSession::openArea(SafeSpace area)
{
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    const auto [service, device] = unlocked();
    std::shared_ptr<morvane::safe::SecureBuffer> key;
    bool linked = true;
    try {
        auto keying = service->spaceKey(area, device);
        key = co_await std::move(keying);
    } catch (const PostgrestException &error) {
        if (!notLinked(error))
            throw;
        linked = false;
    }
    if (!self || epoch != m_epoch) {
        if (key)
            key->clear();
        co_return AreaContents{};
    }
    if (!linked)
        co_return AreaContents{Opening::NotLinked, {}};
    QList<SafeEntry> entries;
    try {
        auto reading = service->read(area, key);
        entries = co_await std::move(reading);
    } catch (...) {
        key->clear();
        throw;
    }
    if (!self || epoch != m_epoch) {
        key->clear();
        co_return AreaContents{};
    }
    try {
        openGrant(scope(area.ownerId().has_value()), area.writable());
    } catch (...) {
        key->clear();
        throw;
    }
    m_openArea = area;
    // The session keeps only its own copy.
    m_areaKey = std::make_shared<morvane::safe::SecureBuffer>(key->data(), key->size());
    key->clear();
    startAccessCheck();
    co_return AreaContents{Opening::Opened, std::move(entries)};
}

void SafeSession::openAreas()
{
    if (!m_device || !m_service)
        return;
    openGrant(scope(false), false);
    startAccessCheck();
}

QCoro::Task<> SafeSession::createArea(bool personal)
{
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    const auto [service, device] = unlocked();
    auto registering = service->registerDevice(device);
    co_await std::move(registering);
    auto creating = service->createSpace(device, personal);
    co_await std::move(creating);
    auto listing = service->spaces();
    const QList<SafeSpace> areas = co_await std::move(listing);
    if (self && epoch == m_epoch)
        m_areas = areas;
}

SafeSession::OpenedArea SafeSession::opened() const
{
    if (!m_service || !m_device || !m_openArea || !m_areaKey)
        throw SafeLocked();
    return {m_service, *m_openArea, m_areaKey};
}

QCoro::Task<QList<SafeEntry>> SafeSession::readOpenArea()
{
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    const OpenedArea open = opened();
    auto reading = open.service->read(open.area, open.key);
    QList<SafeEntry> entries;
    try {
        entries = co_await std::move(reading);
    } catch (...) {
        // A lock meanwhile wiped the key the read was using: the lock is the failure.
        requireCurrent(self, epoch);
        throw;
    }
    requireCurrent(self, epoch);
    co_return entries;
}

QCoro::Task<> SafeSession::saveEntry(morvane::safe::ReservedContent content, std::optional<SafeEntry> previous)
{
    const OpenedArea open = opened();
    auto saving = guarded([open, content = std::move(content), previous] {
        return open.service->save(open.area, open.key, morvane::safe::ReservedContent(content), previous);
    });
    co_await std::move(saving);
}

QCoro::Task<> SafeSession::removeEntry(SafeEntry entry)
{
    const OpenedArea open = opened();
    auto removing = guarded([open, entry] { return open.service->remove(open.area, entry); });
    co_await std::move(removing);
}

QCoro::Task<QList<QJsonObject>> SafeSession::areaDevices()
{
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    const OpenedArea open = opened();
    auto listing = open.service->devices(open.area);
    QList<QJsonObject> rows = co_await std::move(listing);
    requireCurrent(self, epoch);
    if (!open.service->accountMode())
        for (QJsonObject &row : rows)
            row.insert(QStringLiteral("fingerprint"),
                       fingerprintOf(QByteArray::fromBase64(row.value(QStringLiteral("public_key")).toString().toLatin1())));
    co_return rows;
}

QCoro::Task<> SafeSession::authorizeDevice(QJsonObject row, QString access)
{
    const OpenedArea open = opened();
    auto authorizing =
        guarded([open, row, access] { return open.service->authorizeDevice(open.area, open.key, row, access); });
    co_await std::move(authorizing);
}

QCoro::Task<> SafeSession::revokeUser(QString userId)
{
    const OpenedArea open = opened();
    auto revoking = guarded([open, userId] { return open.service->revoke(open.area, userId); }, true);
    co_await std::move(revoking);
}

QCoro::Task<QByteArray> SafeSession::exportOpenArea()
{
    auto reading = readOpenArea();
    const QList<SafeEntry> entries = co_await std::move(reading);
    co_return exportFile(entries);
}

QByteArray SafeSession::exportFile(const QList<SafeEntry> &entries)
{
    return callSafeCore([&entries] {
        morvane::safe::SecretJson array = morvane::safe::SecretJson::array();
        for (const SafeEntry &entry : entries)
            array.push_back(entry.content().toJson());
        const morvane::safe::WipedString text = morvane::safe::compactJson(array);
        return QByteArray(text.data(), qsizetype(text.size()));
    });
}

QCoro::Task<> SafeSession::changePin(QString pin, QString newPin)
{
    const auto [service, device] = unlocked();
    const QJsonObject input{{QStringLiteral("pin"), pin}, {QStringLiteral("new_pin"), newPin}};
    auto changing = service->accountRequest(QStringLiteral("change_pin"), input);
    co_await std::move(changing);
}

QCoro::Task<std::shared_ptr<const morvane::safe::SafeRecoveryPackage>> SafeSession::prepareRecovery()
{
    const auto [service, device] = unlocked();
    if (service->accountMode()) {
        const std::optional<QString> lease = service->lease();
        const QJsonObject input{{QStringLiteral("lease"), lease ? QJsonValue(*lease) : QJsonValue()}};
        auto rotating = service->accountRequest(QStringLiteral("rotate_recovery"), input);
        const QJsonObject answer = co_await std::move(rotating);
        // The backend keeps the material; the file here only marks the package (never saved).
        co_return std::make_shared<const morvane::safe::SafeRecoveryPackage>(
            morvane::safe::Json{{"version", 2}}, answer.value(QStringLiteral("code")).toString().toStdString());
    }
    const auto privateKey = device.keyPair().privateKey();
    morvane::safe::SecureBuffer seed(privateKey.data(), privateKey.size());
    const QString deviceId = device.deviceId();
    std::shared_ptr<const morvane::safe::SafeRecoveryPackage> package;
    try {
        package = callSafeCore([&] {
            return std::make_shared<const morvane::safe::SafeRecoveryPackage>(morvane::safe::SafeRecovery().create(
                service->deviceBinding().toStdString(), deviceId.toStdString(), {seed.data(), seed.size()}));
        });
    } catch (...) {
        seed.clear();
        throw;
    }
    seed.clear();
    co_return package;
}

morvane::safe::SafeScope SafeSession::scope(bool personal) const
{
    if (!m_service)
        throw SafeLocked();
    return morvane::safe::SafeScope(m_service->backendScope().toStdString(), m_service->companyId().toStdString(),
                                    personal, m_service->userId().toStdString());
}

morvane::safe::SafeScope SafeSession::openScope() const
{
    return scope(m_openArea && m_openArea->ownerId().has_value());
}

bool SafeSession::allows(bool write)
{
    if (locked() || !m_service)
        return false;
    return m_host->allows(openScope(), write);
}

void SafeSession::activity()
{
    if (!locked() && m_service)
        m_host->activity(openScope());
}

void SafeSession::openGrant(const morvane::safe::SafeScope &scope, bool writable)
{
    // A new grant replaces the one held: the open area's key goes with the old one.
    ++m_epoch;
    m_accessCheck.reset();
    if (m_areaKey) {
        m_areaKey->clear();
        m_areaKey.reset();
    }
    m_openArea.reset();
    m_replacingGrant = true;
    try {
        m_host->open(scope, morvane::safe::SafeGrant(scope, m_host->now() + kGrantLifetime, true, writable));
    } catch (...) {
        m_replacingGrant = false;
        wipe();
        emit wiped();
        throw;
    }
    m_replacingGrant = false;
}

void SafeSession::lock()
{
    const quint64 before = m_epoch;
    m_host->lock();
    if (m_epoch == before) {
        wipe();
        emit wiped();
    }
}

void SafeSession::wipe()
{
    ++m_epoch;
    m_accessCheck.reset();
    if (m_areaKey) {
        m_areaKey->clear();
        m_areaKey.reset();
    }
    m_device.reset();
    m_openArea.reset();
    m_areas.clear();
    m_fingerprint.clear();
    if (m_service)
        m_service->setLease(std::nullopt);
}

void SafeSession::forget()
{
    lock();
    m_service.reset();
    m_store.reset();
    m_storeExists = false;
}

void SafeSession::startAccessCheck()
{
    m_accessCheck = clock().createTimer([this] { checkAccess(); });
    m_accessCheck->start(std::chrono::duration_cast<std::chrono::milliseconds>(kAccessCheckInterval),
                         Timer::Mode::Repeating);
}

QCoro::Task<> SafeSession::checkAccess()
{
    const QPointer<SafeSession> self(this);
    const quint64 epoch = m_epoch;
    const std::shared_ptr<SafeService> service = m_service;
    if (!service)
        co_return;
    bool failed = false;
    QList<SafeSpace> areas;
    try {
        auto listing = service->spaces();
        areas = co_await std::move(listing);
    } catch (...) {
        failed = true;
    }
    if (!self || epoch != m_epoch || locked())
        co_return;
    if (failed) {
        lock();
        co_return;
    }
    if (const std::optional<SafeSpace> &open = m_openArea) {
        const bool same = std::any_of(areas.cbegin(), areas.cend(), [&open](const SafeSpace &area) {
            return area.id() == open->id() && area.access() == open->access()
                   && area.keyVersion() == open->keyVersion();
        });
        if (!same)
            lock();
    }
}

QString SafeSession::fingerprintOf(const QByteArray &publicKey)
{
    const QByteArray digest = QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256);
    QStringList pairs;
    for (const char byte : digest)
        pairs.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')));
    return pairs.join(QLatin1Char(':'));
}

QByteArray SafeSession::publicKeyOf(const SafeDevice &device)
{
    const auto &key = device.keyPair().publicKey();
    return QByteArray(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
}
