#pragma once

#include "models/safe/safe_device.h"
#include "models/safe/safe_entry.h"
#include "models/safe/safe_space.h"

#include "reserved_content.h"
#include "secure_buffer.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class BackendClient;

// The password safe's only way to the backend, for one company and one signed-in user, in account
// mode (the edge function "safe-account" keeps the seed behind the PIN; "safe2_command" with a
// lease) or device mode (the seed stays here; "safe_command" and key envelopes), chosen once by
// connect(). Entries are encrypted and decrypted only here. Every request checks before and after
// that the same user is still signed in, else SafeLocked; a refused edge-function call becomes a
// PostgrestException whose message is the function's "error" (code 42501 for HTTP 403).
class SafeService final
{
public:
    using Key = std::shared_ptr<const morvane::safe::SecureBuffer>;

    static constexpr int kTimeoutMs = 25000;

    // Probes "safe-account" (status); 404 or 501 there means device mode. Over the process-wide
    // client, or the given one.
    static QCoro::Task<std::shared_ptr<SafeService>> connect(QString companyId, QString userId);
    static QCoro::Task<std::shared_ptr<SafeService>> connect(BackendClient &client, QString companyId, QString userId);

    bool accountMode() const { return m_accountMode; }
    const QString &backendScope() const { return m_backendScope; }
    const QString &companyId() const { return m_companyId; }
    const QString &userId() const { return m_userId; }
    // Names this user's safe on this backend and company: device records and recovery files depend on it.
    QString deviceBinding() const;

    // Account mode: the lease of the last PIN unlock; the page drops it at every lock.
    const std::optional<QString> &lease() const { return m_lease; }
    void setLease(std::optional<QString> lease) { m_lease = std::move(lease); }

    // SafeLocked unless the client's session is this user's and not expired.
    void verifyIdentity() const;

    // The remote procedure's answer for `action`; in account mode without a lease "spaces" is
    // answered here with an empty list after a status check.
    QCoro::Task<QJsonValue> command(QString action, QJsonObject input);
    QCoro::Task<QJsonValue> command(QString action) { return command(std::move(action), QJsonObject()); }
    // The edge function's answer, an object.
    QCoro::Task<QJsonObject> accountRequest(QString action, QJsonObject input);
    QCoro::Task<QJsonObject> accountRequest(QString action) { return accountRequest(std::move(action), QJsonObject()); }

    QCoro::Task<QList<SafeSpace>> spaces();
    // Every entry of the area, in the backend's order; any failure fails the whole read
    // (FormatException "Elenco riservato non valido." for a repeated identifier, another key
    // version or a paging that does not end).
    QCoro::Task<QList<SafeEntry>> read(SafeSpace space, Key key);
    // A new entry without `previous`; the edited entry's identifier and revision otherwise.
    QCoro::Task<> save(SafeSpace space, Key key, morvane::safe::ReservedContent content,
                       std::optional<SafeEntry> previous);
    // "delete" is a keyword.
    QCoro::Task<> remove(SafeSpace space, SafeEntry entry);

    // The area's 32-byte key; the caller owns it (it wipes itself).
    QCoro::Task<std::shared_ptr<morvane::safe::SecureBuffer>> spaceKey(SafeSpace space, SafeDevice device);
    QCoro::Task<> createSpace(SafeDevice device, bool personal);
    // "register" is a keyword.
    QCoro::Task<> registerDevice(SafeDevice device);
    QCoro::Task<> ensureRegistered(SafeDevice device);
    QCoro::Task<QList<QJsonObject>> devices(SafeSpace space);
    QCoro::Task<> authorizeDevice(SafeSpace space, Key key, QJsonObject row, QString access);
    QCoro::Task<> revoke(SafeSpace space, QString userId);

private:
    SafeService(BackendClient &client, QString backendScope, QString companyId, QString userId, bool accountMode);

    static QString scopeOf(const QJsonValue &backendId);
    static QJsonObject devicePublicKey(const SafeDevice &device);

    BackendClient &m_client;
    QString m_backendScope;
    QString m_companyId;
    QString m_userId;
    bool m_accountMode;
    std::optional<QString> m_lease;
};
