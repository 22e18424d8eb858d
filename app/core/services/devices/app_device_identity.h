#pragma once

#include "models/devices/app_device_credential.h"
#include "utils/app_exception.h"

#include <QHash>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// A stored credential record that fails its checks; the stored text is left as it is.
class DeviceIdentityException final : public StateException
{
public:
    DeviceIdentityException() : StateException(QStringLiteral("Identità del dispositivo non disponibile. Accedi nuovamente.")) {}
};

// This device's credential per backend, company and user, created on first use.
// Simultaneous requests for one key share one load, so a credential is created once.
class AppDeviceIdentity final
{
public:
    using Reader = std::function<QCoro::Task<std::optional<QString>>(QString key)>;
    using Writer = std::function<QCoro::Task<>(QString key, QString value)>;

    AppDeviceIdentity(Reader reader, Writer writer);
    ~AppDeviceIdentity();

    // The process's identity over Platform::secureStorage().
    static AppDeviceIdentity &defaultIdentity();

    // "morvane_app_device_v1_" + lower-case hex SHA-256 of the compact JSON array
    // [backendUrl, companyId, userId]. Never change it: a device would register anew.
    static QString storageKey(const QString &backendUrl, const QString &companyId, const QString &userId);

    // DeviceIdentityException when the stored record fails its checks.
    QCoro::Task<AppDeviceCredential> get(QString backendUrl, QString companyId, QString platform, QString userId);

    // After the user agreed: a stored record that fails its checks is replaced by a new
    // credential (the device then asks for approval again). A valid record is kept.
    QCoro::Task<AppDeviceCredential> replaceInvalid(QString backendUrl, QString companyId, QString platform,
                                                     QString userId);

private:
    struct SharedLoad;

    QCoro::Task<AppDeviceCredential> load(QString key, QString platform, bool replaceInvalid);
    QCoro::Task<> runLoad(QString key, QString platform, bool replaceInvalid, std::shared_ptr<SharedLoad> shared);

    Reader m_reader;
    Writer m_writer;
    QHash<QString, std::shared_ptr<SharedLoad>> m_loadsInFlight;
};
