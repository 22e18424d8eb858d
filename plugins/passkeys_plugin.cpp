#include "passkeys_plugin.h"

#include "utils/app_exception.h"
#include "utils/run_on_thread.h"

#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QThread>

#include <qcoro/qcorosignal.h>

#include <fido.h>

#include <functional>
#include <memory>
#include <optional>

namespace morvane::plugins {

namespace {

constexpr int kDefaultTimeoutMs = 60000;

QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromB64url(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1(), QByteArray::Base64UrlEncoding);
}

QByteArray bytesOf(const unsigned char *data, size_t size)
{
    return data ? QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)) : QByteArray();
}

AppException failure(int code)
{
    switch (code) {
    case FIDO_ERR_NOTFOUND:
        return AppException(QStringLiteral("Nessuna chiave di sicurezza collegata."));
    case FIDO_ERR_PIN_REQUIRED:
    case FIDO_ERR_PIN_NOT_SET:
        return AppException(QStringLiteral("La chiave di sicurezza richiede un PIN, non supportato."));
    case FIDO_ERR_NO_CREDENTIALS:
        return AppException(QStringLiteral("Nessuna passkey per questo servizio sulla chiave di sicurezza."));
    case FIDO_ERR_CREDENTIAL_EXCLUDED:
        return AppException(QStringLiteral("Passkey già registrata su questa chiave di sicurezza."));
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
    case FIDO_ERR_KEEPALIVE_CANCEL:
        return AppException(QStringLiteral("Operazione annullata."));
    default:
        return AppException(QStringLiteral("Chiave di sicurezza: ") + QString::fromUtf8(fido_strerr(code)));
    }
}

// The client data the authenticator signs over, members in the order browsers write them.
QByteArray clientData(const char *type, const QString &challenge, const QString &origin)
{
    QByteArray json = "{\"type\":\"";
    json += type;
    json += "\",\"challenge\":\"" + challenge.toUtf8() + "\",\"origin\":\"" + origin.toUtf8() + "\",\"crossOrigin\":false}";
    return json;
}

struct Device
{
    fido_dev_t *handle = nullptr;
    ~Device()
    {
        if (handle) {
            fido_dev_close(handle);
            fido_dev_free(&handle);
        }
    }
};

// The first FIDO2 key attached, opened; nullopt when there is none.
std::optional<QByteArray> firstDevicePath()
{
    fido_init(0);
    fido_dev_info_t *list = fido_dev_info_new(16);
    size_t found = 0;
    std::optional<QByteArray> path;
    if (list && fido_dev_info_manifest(list, 16, &found) == FIDO_OK && found > 0)
        path = QByteArray(fido_dev_info_path(fido_dev_info_ptr(list, 0)));
    fido_dev_info_free(&list, 16);
    return path;
}

int openDevice(Device &device, int timeoutMs)
{
    const auto path = firstDevicePath();
    if (!path)
        return FIDO_ERR_NOTFOUND;
    device.handle = fido_dev_new();
    if (!device.handle)
        return FIDO_ERR_INTERNAL;
    const int opened = fido_dev_open(device.handle, path->constData());
    if (opened != FIDO_OK)
        return opened;
    fido_dev_set_timeout(device.handle, timeoutMs);
    return FIDO_OK;
}

// The key blocks until touched: the exchange runs on its own thread and is awaited.
QCoro::Task<int> runBlocking(std::function<int()> work)
{
    const std::chrono::milliseconds noLimit{-1};
    auto exchange = runOnThread<int>(std::move(work), noLimit);
    const std::optional<int> code = co_await std::move(exchange);
    const int result = code.value_or(FIDO_ERR_INTERNAL);
    co_return result;
}

// The ids of a list of credential descriptors ({"type", "id"}), decoded.
QList<QByteArray> credentialIds(const QJsonValue &descriptors)
{
    QList<QByteArray> ids;
    for (const QJsonValue &entry : descriptors.toArray())
        ids.append(fromB64url(entry.toObject().value(QStringLiteral("id"))));
    return ids;
}

// The credential as the browser API hands it to the page, around the ceremony's own response.
QJsonObject publicKeyCredential(const QByteArray &id, const QJsonObject &response)
{
    QJsonObject result;
    result.insert(QStringLiteral("id"), QString::fromLatin1(b64url(id)));
    result.insert(QStringLiteral("rawId"), QString::fromLatin1(b64url(id)));
    result.insert(QStringLiteral("type"), QStringLiteral("public-key"));
    result.insert(QStringLiteral("authenticatorAttachment"), QStringLiteral("cross-platform"));
    result.insert(QStringLiteral("clientExtensionResults"), QJsonObject());
    result.insert(QStringLiteral("response"), response);
    return result;
}

int timeoutOf(const QJsonObject &options)
{
    const int timeout = options.value(QStringLiteral("timeout")).toInt(kDefaultTimeoutMs);
    return timeout > 0 ? timeout : kDefaultTimeoutMs;
}

} // namespace

QCoro::Task<bool> PasskeysPlugin::canAuthenticate()
{
    co_return firstDevicePath().has_value();
}

QCoro::Task<QJsonObject> PasskeysPlugin::createCredential(QJsonObject creationOptions, QString origin)
{
    const QJsonObject rp = creationOptions.value(QStringLiteral("rp")).toObject();
    const QJsonObject user = creationOptions.value(QStringLiteral("user")).toObject();
    const QByteArray rpId = rp.value(QStringLiteral("id")).toString().toUtf8();
    const QByteArray rpName = rp.value(QStringLiteral("name")).toString().toUtf8();
    const QByteArray userId = fromB64url(user.value(QStringLiteral("id")));
    const QByteArray userName = user.value(QStringLiteral("name")).toString().toUtf8();
    const QByteArray displayName = user.value(QStringLiteral("displayName")).toString().toUtf8();
    const QByteArray data = clientData("webauthn.create", creationOptions.value(QStringLiteral("challenge")).toString(), origin);
    const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    const QList<QByteArray> excluded = credentialIds(creationOptions.value(QStringLiteral("excludeCredentials")));
    const int timeoutMs = timeoutOf(creationOptions);

    auto credential = std::shared_ptr<fido_cred_t>(fido_cred_new(), [](fido_cred_t *c) { fido_cred_free(&c); });
    if (!credential)
        throw failure(FIDO_ERR_INTERNAL);
    // The work and its task are named: an awaited expression's temporaries would be
    // destroyed twice when a failure is thrown after the wait (GCC 12).
    std::function<int()> work = [=]() -> int {
        Device device;
        fido_cred_t *c = credential.get();
        int r = openDevice(device, timeoutMs);
        if (r == FIDO_OK)
            r = fido_cred_set_type(c, COSE_ES256);
        if (r == FIDO_OK)
            r = fido_cred_set_clientdata_hash(c, reinterpret_cast<const unsigned char *>(hash.constData()), size_t(hash.size()));
        if (r == FIDO_OK)
            r = fido_cred_set_rp(c, rpId.constData(), rpName.isEmpty() ? nullptr : rpName.constData());
        if (r == FIDO_OK)
            r = fido_cred_set_user(c, reinterpret_cast<const unsigned char *>(userId.constData()), size_t(userId.size()),
                                   userName.constData(), displayName.constData(), nullptr);
        if (r == FIDO_OK)
            r = fido_cred_set_rk(c, FIDO_OPT_TRUE);
        for (const QByteArray &id : excluded)
            if (r == FIDO_OK)
                r = fido_cred_exclude(c, reinterpret_cast<const unsigned char *>(id.constData()), size_t(id.size()));
        if (r == FIDO_OK)
            r = fido_dev_make_cred(device.handle, c, nullptr);
        return r;
    };
    auto exchange = runBlocking(std::move(work));
    const int code = co_await std::move(exchange);
    if (code != FIDO_OK)
        throw failure(code);

    const QByteArray authData = bytesOf(fido_cred_authdata_raw_ptr(credential.get()), fido_cred_authdata_raw_len(credential.get()));
    const QByteArray id = bytesOf(fido_cred_id_ptr(credential.get()), fido_cred_id_len(credential.get()));
    // The key's own attestation is dropped: the service asked for none.
    QCborMap attestation;
    attestation.insert(QStringLiteral("fmt"), QStringLiteral("none"));
    attestation.insert(QStringLiteral("attStmt"), QCborMap());
    attestation.insert(QStringLiteral("authData"), authData);
    QJsonObject response;
    response.insert(QStringLiteral("clientDataJSON"), QString::fromLatin1(b64url(data)));
    response.insert(QStringLiteral("attestationObject"), QString::fromLatin1(b64url(attestation.toCborValue().toCbor())));
    response.insert(QStringLiteral("transports"), QJsonArray{QStringLiteral("usb")});
    const QJsonObject result = publicKeyCredential(id, response);
    co_return result;
}

QCoro::Task<QJsonObject> PasskeysPlugin::getAssertion(QJsonObject requestOptions, QString origin)
{
    const QByteArray rpId = requestOptions.value(QStringLiteral("rpId")).toString().toUtf8();
    const QByteArray data = clientData("webauthn.get", requestOptions.value(QStringLiteral("challenge")).toString(), origin);
    const QByteArray hash = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
    const QList<QByteArray> allowed = credentialIds(requestOptions.value(QStringLiteral("allowCredentials")));
    const int timeoutMs = timeoutOf(requestOptions);

    auto assertion = std::shared_ptr<fido_assert_t>(fido_assert_new(), [](fido_assert_t *a) { fido_assert_free(&a); });
    if (!assertion)
        throw failure(FIDO_ERR_INTERNAL);
    std::function<int()> work = [=]() -> int {
        Device device;
        fido_assert_t *a = assertion.get();
        int r = openDevice(device, timeoutMs);
        if (r == FIDO_OK)
            r = fido_assert_set_rp(a, rpId.constData());
        if (r == FIDO_OK)
            r = fido_assert_set_clientdata_hash(a, reinterpret_cast<const unsigned char *>(hash.constData()), size_t(hash.size()));
        if (r == FIDO_OK)
            r = fido_assert_set_up(a, FIDO_OPT_TRUE);
        for (const QByteArray &id : allowed)
            if (r == FIDO_OK)
                r = fido_assert_allow_cred(a, reinterpret_cast<const unsigned char *>(id.constData()), size_t(id.size()));
        if (r == FIDO_OK)
            r = fido_dev_get_assert(device.handle, a, nullptr);
        return r;
    };
    auto exchange = runBlocking(std::move(work));
    const int code = co_await std::move(exchange);
    if (code != FIDO_OK)
        throw failure(code);
    if (fido_assert_count(assertion.get()) == 0)
        throw failure(FIDO_ERR_NO_CREDENTIALS);

    // Several accounts on one key: the first the key gives back is used.
    const fido_assert_t *a = assertion.get();
    const QByteArray id = bytesOf(fido_assert_id_ptr(a, 0), fido_assert_id_len(a, 0));
    QJsonObject response;
    response.insert(QStringLiteral("clientDataJSON"), QString::fromLatin1(b64url(data)));
    // libfido2 hands the authenticator data over as a CBOR byte string.
    const QByteArray authData =
        QCborValue::fromCbor(bytesOf(fido_assert_authdata_ptr(a, 0), fido_assert_authdata_len(a, 0))).toByteArray();
    response.insert(QStringLiteral("authenticatorData"), QString::fromLatin1(b64url(authData)));
    response.insert(QStringLiteral("signature"), QString::fromLatin1(b64url(bytesOf(fido_assert_sig_ptr(a, 0), fido_assert_sig_len(a, 0)))));
    response.insert(QStringLiteral("userHandle"),
                    QString::fromLatin1(b64url(bytesOf(fido_assert_user_id_ptr(a, 0), fido_assert_user_id_len(a, 0)))));
    const QJsonObject result = publicKeyCredential(id, response);
    co_return result;
}

} // namespace morvane::plugins

// The entry the host's stand-in resolves when the implementation is first needed.
extern "C" Q_DECL_EXPORT QObject *morvane_plugin_create_passkeys(QObject *parent)
{
    return new morvane::plugins::PasskeysPlugin(parent);
}
