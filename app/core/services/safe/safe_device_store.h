#pragma once

#include "models/safe/safe_device.h"

#include "safe_json.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class Clock;
class SecureStorage;

// Device mode's safe identity: a device identifier and a 32-byte seed kept in secure storage under
// the PIN (SafePinProtector), one record per device binding. Wrong PINs are counted in the record,
// written before the slow derivation so an interrupted attempt still counts: from the 5th failure
// on the next attempt waits 60 s, doubling to at most 900 s. One operation per record at a time in
// the whole process: a second one fails at once with SafeLocked. The derivation runs on a thread
// of its own, so the event loop keeps running.
class SafeDeviceStore
{
public:
    // Fails to stop a restore; gets the restored device before anything is written.
    using Check = std::function<QCoro::Task<>(SafeDevice)>;

    // Over Platform::secureStorage() and Platform::clock().
    explicit SafeDeviceStore(QString binding);
    SafeDeviceStore(SecureStorage &storage, QString binding, Clock &clock);
    virtual ~SafeDeviceStore();

    SafeDeviceStore(const SafeDeviceStore &) = delete;
    SafeDeviceStore &operator=(const SafeDeviceStore &) = delete;

    // Whether a record is stored; a stored record of another binding or version fails with
    // FormatException "Protezione locale non riconosciuta.".
    virtual QCoro::Task<bool> exists();
    // StateException when a record exists (it is left untouched).
    virtual QCoro::Task<SafeDevice> create(QString pin);
    // SafeLocked without a record; StateException "Troppi tentativi…" while the record makes the
    // attempt wait; SafeAuthenticationFailure for a wrong PIN.
    virtual QCoro::Task<SafeDevice> unlock(QString pin);
    // The device of a recovery file and code, under a new PIN and device secret; a record of
    // another device is kept (StateException).
    virtual QCoro::Task<SafeDevice> restore(QString newPin, morvane::safe::Json file, QString code, Check check);

    // "morvane_safe_device_v1_" and the URL-safe base64 of the SHA-256 of the binding.
    static QString recordName(const QString &binding);
    const QString &binding() const { return m_binding; }

protected:
    SecureStorage &storage() const { return m_storage; }
    Clock &clock() const { return m_clock; }
    // FormatException "PIN o identità della cassaforte non validi." unless 6 to 12 ASCII digits.
    static void requireValidPin(const QString &pin);

private:
    QCoro::Task<std::optional<morvane::safe::Json>> readRecord(QString name);
    QCoro::Task<> writeRecord(QString name, morvane::safe::Json record);
    morvane::safe::Json newRecord(const QString &deviceId, const morvane::safe::SecureBuffer &secret,
                                  morvane::safe::Json pinMap) const;

    SecureStorage &m_storage;
    QString m_binding;
    Clock &m_clock;
};
