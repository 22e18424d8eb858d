#pragma once

#include "models/safe/safe_device.h"
#include "models/safe/safe_entry.h"
#include "models/safe/safe_space.h"
#include "services/safe/safe_service.h"
#include "services/safe/safe_session_host.h"
#include "services/session/session_service.h"

#include "reserved_content.h"
#include "safe_json.h"
#include "safe_recovery_package.h"
#include "safe_scope.h"
#include "secure_buffer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <utility>

class BackendClient;
class Clock;
class SafeDeviceStore;
class SecureStorage;
class Timer;

// The password safe of a member's session: the connection to the backend, the device store, the
// unlocked device, the areas and the open area's key. It holds every secret the safe has; a page
// only shows them. Every lock (idle, the grant's expiry, a lowered access, the page's own) wipes it
// and announces `wiped()`; stop() does the same when the member's session ends (sign-out, another
// user or company, an unapproved device), so no page has to watch the session for it.
class SafeSession final : public QObject, public SessionService
{
    Q_OBJECT

public:
    // The process-wide client, the platform's secure storage and clock unless given.
    struct Environment
    {
        BackendClient *client = nullptr;
        SecureStorage *storage = nullptr;
        Clock *clock = nullptr;
    };

    // The grant an unlock or an opened area holds, and how often the backend is asked whether the
    // open area's access still stands.
    static constexpr std::chrono::seconds kGrantLifetime{600};
    static constexpr std::chrono::seconds kAccessCheckInterval{30};

    SafeSession();
    explicit SafeSession(Environment environment, QObject *parent = nullptr);
    ~SafeSession() override;

    // The member session's safe while it runs (the one MorvaneApp registers); none otherwise.
    static SafeSession *current();
    // The safe started for `context`; none for any other context (a page's fixed one).
    static SafeSession *of(const SessionContext &context);

    void start(const SessionContext &context) override;
    void stop() override;
    // Serves `companyId` without a session context (a page opened on its own, the tests).
    void begin(const QString &companyId);
    const QString &companyId() const { return m_companyId; }

    // Connects for the signed-in user: the service, the store and whether the store holds a record.
    // SafeLocked without a signed-in user or for another company than the session's;
    // SafeUnsupported where secure storage is missing.
    QCoro::Task<> connect(QString companyId);
    // Reads again whether the store holds a record (after a failed unlock).
    QCoro::Task<> refreshStore();

    const std::shared_ptr<SafeService> &service() const { return m_service; }
    const std::shared_ptr<SafeDeviceStore> &store() const { return m_store; }
    bool storeExists() const { return m_storeExists; }
    bool accountMode() const { return m_service && m_service->accountMode(); }
    bool locked() const { return !m_device.has_value(); }
    const std::optional<SafeDevice> &device() const { return m_device; }
    // SHA-256 of the device's public key, as fingerprintOf() writes it.
    const QString &fingerprint() const { return m_fingerprint; }
    const QList<SafeSpace> &areas() const { return m_areas; }
    const std::optional<SafeSpace> &openArea() const { return m_openArea; }
    const std::shared_ptr<morvane::safe::SecureBuffer> &areaKey() const { return m_areaKey; }
    // Incremented by every lock and every change of grant: work started before it is stale.
    quint64 epoch() const { return m_epoch; }

    // Opens the device with the PIN (a new record without one, a recovery with `restoreData`),
    // registers it and opens the company grant. False when a lock came meanwhile. The backend is
    // asked first: an unreachable backend or a refusal costs no PIN attempt.
    QCoro::Task<bool> unlock(QString pin, std::optional<morvane::safe::Json> restoreData, QString recoveryCode);

    enum class Opening
    {
        Opened,
        NotLinked, // this device still waits for a linked device to pass it the area's key
        Stale,     // a lock or another opening came first
    };
    struct AreaContents
    {
        Opening opening = Opening::Stale;
        QList<SafeEntry> entries;
    };
    // Reads the area's key and entries, then holds the area's grant (writable where the area is).
    QCoro::Task<AreaContents> openArea(SafeSpace area);
    // Leaves the open area for the company grant; throws (the session then stays locked) when
    // that grant cannot be opened.
    void openAreas();
    QCoro::Task<> createArea(bool personal);

    // The open area's flows. Each runs with the area's key, which never leaves the session; a lock
    // or another area meanwhile fails it with SafeLocked, so nothing read under the old grant is
    // handed out, and writes run under the area's writable grant (see guarded()).
    // The entries, read again.
    QCoro::Task<QList<SafeEntry>> readOpenArea();
    // A new entry without `previous`; the edited one at its stored revision otherwise.
    QCoro::Task<> saveEntry(morvane::safe::ReservedContent content, std::optional<SafeEntry> previous);
    QCoro::Task<> removeEntry(SafeEntry entry);
    // The area's devices (device mode, each row with its key's "fingerprint") or users (account mode).
    QCoro::Task<QList<QJsonObject>> areaDevices();
    // Links the row's device with `access` (device mode), or grants the row's user `access`.
    QCoro::Task<> authorizeDevice(QJsonObject row, QString access);
    // Under the company's grant: the user loses the area.
    QCoro::Task<> revokeUser(QString userId);
    // Every entry of the area, read again whatever a page shows, as the export file's bytes.
    QCoro::Task<QByteArray> exportOpenArea();
    // The export file: a compact JSON array of the entries' four-key objects, in the backend's
    // order. The import reads it back.
    static QByteArray exportFile(const QList<SafeEntry> &entries);

    // Account mode: the PIN of every installation changes; the session then locks.
    QCoro::Task<> changePin(QString pin, QString newPin);
    // A new recovery package for the unlocked device (account mode: a new code the backend keeps).
    QCoro::Task<std::shared_ptr<const morvane::safe::SafeRecoveryPackage>> prepareRecovery();

    // The open area's scope (the company's while none is open).
    morvane::safe::SafeScope openScope() const;
    morvane::safe::SafeScope scope(bool personal) const;
    bool allows(bool write = false);
    void activity();
    void lock();

    // Runs `action` under the open area's writable grant (the company's with `company`); see
    // SafeSessionHost::guarded.
    template <typename Action> auto guarded(Action action, bool company = false)
    {
        return m_host->guarded(company ? scope(false) : openScope(), std::move(action));
    }

    // SHA-256 of the decoded key as 32 lower-case hexadecimal pairs joined by ":".
    static QString fingerprintOf(const QByteArray &publicKey);
    static QByteArray publicKeyOf(const SafeDevice &device);

signals:
    // After every lock: everything the session held is gone.
    void wiped();

private:
    BackendClient &client() const;
    // The service and the unlocked device; SafeLocked while locked.
    std::pair<std::shared_ptr<SafeService>, SafeDevice> unlocked() const;
    struct OpenedArea
    {
        std::shared_ptr<SafeService> service;
        SafeSpace area;
        SafeService::Key key;
    };
    // SafeLocked unless an area is open.
    OpenedArea opened() const;
    Clock &clock() const;
    SecureStorage &storage() const;
    void openGrant(const morvane::safe::SafeScope &scope, bool writable);
    void startAccessCheck();
    QCoro::Task<> checkAccess();
    void wipe();
    void forget();

    Environment m_environment;
    QString m_companyId;
    QString m_userId; // the member the session was started for
    const SessionContext *m_context = nullptr; // the one start() was given, until stop()
    std::unique_ptr<SafeSessionHost> m_host;
    std::shared_ptr<SafeService> m_service;
    std::shared_ptr<SafeDeviceStore> m_store;
    bool m_storeExists = false;
    std::optional<SafeDevice> m_device;
    QString m_fingerprint;
    QList<SafeSpace> m_areas;
    std::optional<SafeSpace> m_openArea;
    std::shared_ptr<morvane::safe::SecureBuffer> m_areaKey;
    std::unique_ptr<Timer> m_accessCheck;
    quint64 m_epoch = 0;
    bool m_replacingGrant = false;
};
