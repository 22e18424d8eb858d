#pragma once

#include "models/devices/app_device_record.h"
#include "models/devices/app_device_session.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class AppDeviceIdentity;
class BackendClient;

// The backend's device procedures for the signed-in account. Every call carries
// the given session's own access token and is refused ("Account cambiato.")
// when the signed-in user or sign-in differs from it, before the call or once
// its answer is in.
class AppDeviceAccessService final
{
public:
    static constexpr QLatin1String platformName{"windows"};
    static constexpr int kCallTimeoutMs = 15000;

    // Null arguments: the process-wide client and the default identity.
    explicit AppDeviceAccessService(BackendClient *client = nullptr, AppDeviceIdentity *identity = nullptr);

    // The current backend session as a device session; nothing without one.
    std::optional<AppDeviceSession> session() const;

    // {kind, company_id?}: "developer", "external", or a staff member's kind with its company.
    QCoro::Task<QJsonObject> bootstrap(AppDeviceSession session);
    // "register" is a C++ keyword. {allowed, state, …}
    QCoro::Task<AppDeviceRecord> registerDevice(AppDeviceSession session, QString companyId);
    QCoro::Task<AppDeviceRecord> status(AppDeviceSession session, QString companyId);
    QCoro::Task<QList<AppDeviceRecord>> devices(AppDeviceSession session, QString companyId);
    // `state` "approved", "denied", "revoked", or "deleted" (sent as the action "delete").
    QCoro::Task<> decide(AppDeviceSession session, QString companyId, AppDeviceRecord device, QString state);
    QCoro::Task<> signOut();

    // After the user agreed: a stored credential that fails its checks gives way to a new one.
    QCoro::Task<> replaceInvalidCredential(AppDeviceSession session, QString companyId);

private:
    // Static, on the client alone: the service may be gone (its gate closed) when an answer comes in.
    static std::optional<AppDeviceSession> sessionOf(const BackendClient &client);
    static QCoro::Task<QJsonValue> call(BackendClient &client, AppDeviceSession session, QString procedure,
                                        QByteArray body);
    static QCoro::Task<QJsonObject> callForObject(BackendClient &client, AppDeviceSession session, QString procedure,
                                                  QByteArray body);
    QString backendUrl() const;

    BackendClient &m_client;
    AppDeviceIdentity &m_identity;
};
