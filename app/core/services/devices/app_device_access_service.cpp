/*
 * Sends device commands to the backend on behalf of one given session. The public methods build a
 * JSON body and pass it to call, directly or through callForObject, which compares the given
 * session with the client's current one both before sending and after the answer. Registration
 * first obtains this device's credential from the identity store, and replaceInvalidCredential
 * works on that store alone. Answers are checked for their JSON shape before they become records.
 */
#include "services/devices/app_device_access_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/log.h"
#include "models/common/model_fields.h"
#include "models/devices/app_device_credential.h"
#include "services/devices/app_device_identity.h"
#include "services/log.h"
#include "utils/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using app_device_json::string;

// {"action":…,"input":{…}} with the input's keys in the order given.
QByteArray commandBody(const QString &action, const QList<QPair<QString, QString>> &input)
{
    // Written by hand because QJsonObject would sort the keys. The quotes around keys and values
    // come from string, so none are added here. The action "status" with company_id "c1" gives
    // {"action":"status","input":{"company_id":"c1"}}.
    QByteArray out = "{\"action\":" + string(action) + ",\"input\":{";
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(string(input.at(i).first) + ':' + string(input.at(i).second));
    }
    out.append("}}");
    return out;
}

FormatException wrongShape()
{
    return FormatException(QStringLiteral("Risposta del server non valida."));
}

StateException accountChanged()
{
    return StateException(QStringLiteral("Account cambiato."));
}

} // namespace

// Both are held as references, so a client or identity passed in must outlive the service and the
// calls it has started.
AppDeviceAccessService::AppDeviceAccessService(BackendClient *client, AppDeviceIdentity *identity)
    : m_client(client ? *client : BackendClient::instance())
    , m_identity(identity ? *identity : AppDeviceIdentity::defaultIdentity())
{
}

std::optional<AppDeviceSession> AppDeviceAccessService::session() const
{
    return sessionOf(m_client);
}

std::optional<AppDeviceSession> AppDeviceAccessService::sessionOf(const BackendClient &client)
{
    const std::optional<Session> current = client.currentSession();
    if (!current)
        return std::nullopt;
    // A StateException here gives the same empty result as having no session, so callers handle
    // one case; other exceptions pass through.
    try {
        return AppDeviceSession::fromSession(*current);
    } catch (const StateException &error) {
        // A token without a sign-in id cannot be bound to.
        qCDebug(lcDevices).noquote() << "session not bindable to this device:" << logText(error);
        return std::nullopt;
    }
}

QString AppDeviceAccessService::backendUrl() const
{
    // The backend this client really talks to: a configuration saved during this
    // run only takes effect at the next start, so it must not pick the credential.
    return m_client.url().toString();
}

QCoro::Task<QJsonValue> AppDeviceAccessService::call(BackendClient &client, AppDeviceSession session, QString procedure,
                                                     QByteArray body)
{
    // Checked before the request is built, so nothing is sent for a session that is no longer the
    // current one.
    if (!session.matches(sessionOf(client)))
        throw accountChanged();
    HttpRequest request = client.rpc(procedure).request();
    request.method = "POST";
    request.body = std::move(body);
    // Any existing values are removed first, whatever their letter case, because emplaceBack adds
    // a header without replacing one. The request then carries exactly one token, that of the
    // given session, and not whatever the client holds.
    request.headers.removeIf([](const auto &header) {
        return header.first.compare("Authorization", Qt::CaseInsensitive) == 0
            || header.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
    });
    request.headers.emplaceBack("Content-Type", "application/json");
    request.headers.emplaceBack("Authorization", "Bearer " + session.accessToken().toUtf8());
    request.options.timeoutMs = kCallTimeoutMs;
    const HttpResponse response = co_await client.send(request);
    // The account can change while the request is under way. This comes before the status check,
    // so an error answer to the former account is also reported as a changed account.
    if (!session.matches(sessionOf(client)))
        throw accountChanged();
    if (!response.isSuccess())
        throw postgrestError(response, QStringLiteral("HTTP %1").arg(response.status));
    QJsonParseError error;
    // The body is wrapped in an array so that a bare value such as true or null parses as well. An
    // empty body becomes [] with size 0 and a body of 1,2 becomes size 2; both are refused by the
    // size check.
    const QJsonDocument document = QJsonDocument::fromJson("[" + response.body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        throw wrongShape();
    const QJsonValue value = document.array().at(0);
    co_return value;
}

QCoro::Task<QJsonObject> AppDeviceAccessService::callForObject(BackendClient &client, AppDeviceSession session,
                                                               QString procedure, QByteArray body)
{
    const QJsonValue value = co_await call(client, std::move(session), std::move(procedure), std::move(body));
    // Null, arrays and plain values are refused here, so the callers can read fields without
    // checking the type again.
    if (!value.isObject())
        throw wrongShape();
    const QJsonObject object = value.toObject();
    co_return object;
}

QCoro::Task<QJsonObject> AppDeviceAccessService::bootstrap(AppDeviceSession session)
{
    co_return co_await callForObject(m_client, std::move(session), QStringLiteral("app_access_bootstrap"), "{}");
}

QCoro::Task<AppDeviceRecord> AppDeviceAccessService::registerDevice(AppDeviceSession session, QString companyId)
{
    // call makes the same check, but only after the identity has been asked. Without this one, a
    // credential could be created and stored for an account that is no longer current.
    if (!session.matches(this->session()))
        throw accountChanged();
    BackendClient &client = m_client; // `this` is not touched after the first wait
    const AppDeviceCredential credential =
        co_await m_identity.get(backendUrl(), companyId, platformName, session.userId());
    const QByteArray body = commandBody(QStringLiteral("register"), {{QStringLiteral("company_id"), companyId},
                                                                     {QStringLiteral("platform"), platformName},
                                                                     {QStringLiteral("credential"), credential.credential},
                                                                     {QStringLiteral("label"), credential.label}});
    // The session is moved away here, so its user id had to be read for the credential beforehand.
    const QJsonObject answer =
        co_await callForObject(client, std::move(session), QStringLiteral("app_device_command"), body);
    co_return AppDeviceRecord::fromMap(answer);
}

QCoro::Task<AppDeviceRecord> AppDeviceAccessService::status(AppDeviceSession session, QString companyId)
{
    // Only the company is sent, no credential, so asking for the status never creates one.
    const QByteArray body = commandBody(QStringLiteral("status"), {{QStringLiteral("company_id"), companyId}});
    const QJsonObject answer =
        co_await callForObject(m_client, std::move(session), QStringLiteral("app_device_command"), body);
    co_return AppDeviceRecord::fromMap(answer);
}

QCoro::Task<QList<AppDeviceRecord>> AppDeviceAccessService::devices(AppDeviceSession session, QString companyId)
{
    const QByteArray body = commandBody(QStringLiteral("list"), {{QStringLiteral("company_id"), companyId}});
    const QJsonValue value = co_await call(m_client, std::move(session), QStringLiteral("app_device_command"), body);
    if (!value.isArray())
        throw wrongShape();
    QList<AppDeviceRecord> records;
    // One entry that is not an object fails the whole list; no partial list is returned.
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject())
            throw wrongShape();
        records.append(AppDeviceRecord::fromMap(item.toObject()));
    }
    co_return records;
}

QCoro::Task<> AppDeviceAccessService::decide(AppDeviceSession session, QString companyId, AppDeviceRecord device,
                                             QString state)
{
    // The state "deleted" selects the action "delete", while "approved", "denied" and "revoked" go
    // out as "decide". The state itself is sent in both cases.
    const QString action = state == QLatin1String("deleted") ? QStringLiteral("delete") : QStringLiteral("decide");
    // The id, user and update time come from the record the caller holds, unchanged; the device is
    // not read again before the command.
    const QByteArray body =
        commandBody(action, {{QStringLiteral("company_id"), companyId},
                             {QStringLiteral("device_id"), device.id},
                             {QStringLiteral("user_id"), device.userId},
                             {QStringLiteral("updated_at"), device.updatedAt},
                             {QStringLiteral("state"), state}});
    // The answer's content is ignored, but call still requires it to be one JSON value, so an
    // empty body raises an error.
    co_await call(m_client, std::move(session), QStringLiteral("app_device_command"), body);
}

QCoro::Task<> AppDeviceAccessService::signOut()
{
    // This device's session only: the member's approved devices stay signed in.
    co_await m_client.signOut(SignOutScope::local);
}

QCoro::Task<> AppDeviceAccessService::replaceInvalidCredential(AppDeviceSession session, QString companyId)
{
    // The only session check on this path, as no backend call follows that would make it.
    if (!session.matches(this->session()))
        throw accountChanged();
    // The resulting credential is not returned. registerDevice finds it later, since it asks the
    // identity with the same backend, company and user.
    co_await m_identity.replaceInvalid(backendUrl(), companyId, platformName, session.userId());
}
