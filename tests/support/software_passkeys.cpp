/*
 * Plays the authenticator's side of WebAuthn in memory, with OpenSSL for keys and signatures and
 * Qt for CBOR and JSON. Registration makes a P-256 key, packs its public half into the
 * authenticator data and keeps the credential in a list. An assertion looks in that list for a
 * credential of the same relying party, raises its counter and signs with its private key. Both
 * return the JSON shape of a browser's credential, with binary values in base64url. A credential
 * must therefore be registered on the same object before it can be asserted, and it is gone when
 * the object is.
 */
#include "software_passkeys.h"

#include "utils/app_exception.h"

#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace {

QByteArray b64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromB64url(const QString &text)
{
    return QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding);
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// The lowest byte is written last: 258 becomes 00 00 01 02.
QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xff);
    return out;
}

QByteArray coordinate(EVP_PKEY *key, const char *name)
{
    BIGNUM *number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1)
        throw std::runtime_error("no key coordinate");
    // The padded conversion fills up with zeros on the left, so a coordinate with a small value
    // still takes the full 32 bytes a P-256 key needs.
    QByteArray out(32, '\0');
    BN_bn2binpad(number, reinterpret_cast<unsigned char *>(out.data()), 32);
    BN_free(number);
    return out;
}

// The challenge goes in as the text found in the options, without decoding it, so the verifier can
// compare it with the one it issued.
QByteArray clientData(const char *type, const QString &challenge, const QString &origin)
{
    // Written by hand so the member order is the one browsers use.
    return QByteArray(R"({"type":")") + type + R"(","challenge":")" + challenge.toUtf8() + R"(","origin":")"
           + origin.toUtf8() + R"(","crossOrigin":false})";
}

} // namespace

// Owns its OpenSSL key and frees it on destruction. A copy would free the same key twice, so
// credentials are passed around by shared pointer.
struct SoftwarePasskeys::Credential
{
    QByteArray id;
    QString rpId;
    QByteArray userHandle;
    EVP_PKEY *key = nullptr;
    quint32 signCount = 0;

    ~Credential() { EVP_PKEY_free(key); }

    // Returns an ECDSA signature over the SHA-256 of `message`; the hashing happens inside, so
    // callers pass the plain bytes. A failure at any step leaves the signature empty and ends in
    // an exception, after the context is freed.
    QByteArray sign(const QByteArray &message) const
    {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        size_t length = 0;
        QByteArray signature;
        // The call without an output buffer asks for the largest possible size. The real signature
        // can be shorter, so the array is cut to the length the second call reports.
        if (context && EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
            && EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1) {
            signature.resize(qsizetype(length));
            if (EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                               reinterpret_cast<const unsigned char *>(message.data()), message.size()) == 1)
                signature.resize(qsizetype(length));
            else
                signature.clear();
        }
        EVP_MD_CTX_free(context);
        if (signature.isEmpty())
            throw std::runtime_error("signing failed");
        return signature;
    }
};

SoftwarePasskeys::SoftwarePasskeys() = default;
SoftwarePasskeys::~SoftwarePasskeys() = default;

QCoro::Task<bool> SoftwarePasskeys::canAuthenticate() { co_return true; }

int SoftwarePasskeys::credentialCount() const { return int(m_credentials.size()); }

void SoftwarePasskeys::setSignCount(quint32 count)
{
    // Reaches the credentials registered so far; one created later starts at 0. After a count of
    // 10 the next assertion reports 11.
    for (const auto &credential : m_credentials)
        credential->signCount = count;
}

QCoro::Task<QJsonObject> SoftwarePasskeys::createCredential(QJsonObject creationOptions, QString origin)
{
    // Stored before the cancel check, so the options of a cancelled registration can be read too.
    m_lastCreationOptions = creationOptions;
    // The exchange clears the flag as it reads it, so one cancelNext() fails one ceremony and the
    // following one goes through.
    if (std::exchange(m_cancelNext, false))
        throw AppException(QStringLiteral("Operazione annullata."));
    const QString rpId = creationOptions.value(QStringLiteral("rp")).toObject().value(QStringLiteral("id")).toString();
    // A credential the server lists as already registered must not be made a second time on this
    // device, so a match stops here before any key is generated.
    for (const QJsonValue &excluded : creationOptions.value(QStringLiteral("excludeCredentials")).toArray()) {
        const QByteArray id = fromB64url(excluded.toObject().value(QStringLiteral("id")).toString());
        for (const auto &credential : m_credentials)
            if (credential->id == id)
                throw AppException(QStringLiteral("Passkey già registrata su questo dispositivo."));
    }
    auto credential = std::make_shared<Credential>();
    credential->rpId = rpId;
    credential->userHandle = fromB64url(creationOptions.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString());
    credential->id = QByteArray(16, '\0');
    // Four 32-bit values fill the 16 bytes of the id.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(credential->id.data()), 4);
    credential->key = EVP_EC_gen("P-256");
    if (!credential->key)
        throw std::runtime_error("no key");

    // The public key as a COSE map: an elliptic-curve key for ES256 on P-256, followed by its x
    // and y coordinates.
    QCborMap coseKey;
    coseKey.insert(1, 2);
    coseKey.insert(3, -7);
    coseKey.insert(-1, 1);
    coseKey.insert(-2, coordinate(credential->key, OSSL_PKEY_PARAM_EC_PUB_X));
    coseKey.insert(-3, coordinate(credential->key, OSSL_PKEY_PARAM_EC_PUB_Y));
    // Hash of the relying party id (32 bytes), flags, counter (4), a zero authenticator id (16),
    // the credential id's length in two bytes, the id and the key. For the 16-byte id the length
    // is 00 10, and the key starts at byte 71. The order is fixed by WebAuthn, as verifiers read
    // it by offset.
    const QByteArray authData = sha256(rpId.toUtf8()) + char(0x45) + bigEndian(credential->signCount) + QByteArray(16, '\0')
                                + char(credential->id.size() >> 8) + char(credential->id.size() & 0xff) + credential->id
                                + coseKey.toCborValue().toCbor();
    QCborMap attestation;
    // With the format "none" the statement stays an empty map: nothing vouches for the
    // authenticator.
    attestation.insert(QStringLiteral("fmt"), QStringLiteral("none"));
    attestation.insert(QStringLiteral("attStmt"), QCborMap());
    attestation.insert(QStringLiteral("authData"), authData);

    const QString challenge = creationOptions.value(QStringLiteral("challenge")).toString();
    QJsonObject response;
    response.insert(QStringLiteral("clientDataJSON"), QString::fromLatin1(b64url(clientData("webauthn.create", challenge, origin))));
    response.insert(QStringLiteral("attestationObject"), QString::fromLatin1(b64url(attestation.toCborValue().toCbor())));
    response.insert(QStringLiteral("transports"), QJsonArray{QStringLiteral("internal")});
    // Added after the steps that may throw for want of a key or coordinate, so a failed
    // registration leaves no credential behind.
    m_credentials.append(credential);

    QJsonObject result;
    result.insert(QStringLiteral("id"), QString::fromLatin1(b64url(credential->id)));
    result.insert(QStringLiteral("rawId"), QString::fromLatin1(b64url(credential->id)));
    result.insert(QStringLiteral("type"), QStringLiteral("public-key"));
    result.insert(QStringLiteral("authenticatorAttachment"), QStringLiteral("platform"));
    result.insert(QStringLiteral("clientExtensionResults"), QJsonObject());
    result.insert(QStringLiteral("response"), response);
    co_return result;
}

QCoro::Task<QJsonObject> SoftwarePasskeys::getAssertion(QJsonObject requestOptions, QString origin)
{
    if (std::exchange(m_cancelNext, false))
        throw AppException(QStringLiteral("Operazione annullata."));
    const QString rpId = requestOptions.value(QStringLiteral("rpId")).toString();
    // An empty list means the caller named no credential, and any one of this relying party will
    // do.
    QList<QByteArray> allowed;
    for (const QJsonValue &entry : requestOptions.value(QStringLiteral("allowCredentials")).toArray())
        allowed.append(fromB64url(entry.toObject().value(QStringLiteral("id")).toString()));
    std::shared_ptr<Credential> chosen;
    // The newest credential for the relying party, as a platform authenticator offers it first.
    for (auto it = m_credentials.crbegin(); it != m_credentials.crend() && !chosen; ++it)
        if ((*it)->rpId == rpId && (allowed.isEmpty() || allowed.contains((*it)->id)))
            chosen = *it;
    if (!chosen)
        throw AppException(QStringLiteral("Nessuna passkey per questo servizio."));
    // Raised before the authenticator data is built, so the signed counter is the new value and
    // grows from one assertion to the next.
    chosen->signCount += 1;
    const QByteArray data = clientData("webauthn.get", requestOptions.value(QStringLiteral("challenge")).toString(), origin);
    // The flags lack the 0x40 bit set at registration, since no key follows here: the data ends
    // after 37 bytes.
    const QByteArray authData = sha256(rpId.toUtf8()) + char(0x05) + bigEndian(chosen->signCount);
    // The signature covers the authenticator data followed by the hash of the client data. The
    // same `data` bytes are sent below; building the JSON again in another form would break
    // verification.
    const QByteArray signature = chosen->sign(authData + sha256(data));

    QJsonObject response;
    response.insert(QStringLiteral("clientDataJSON"), QString::fromLatin1(b64url(data)));
    response.insert(QStringLiteral("authenticatorData"), QString::fromLatin1(b64url(authData)));
    response.insert(QStringLiteral("signature"), QString::fromLatin1(b64url(signature)));
    // The user id given at registration, by which a server can find the account when no user name
    // was entered.
    response.insert(QStringLiteral("userHandle"), QString::fromLatin1(b64url(chosen->userHandle)));
    QJsonObject result;
    result.insert(QStringLiteral("id"), QString::fromLatin1(b64url(chosen->id)));
    result.insert(QStringLiteral("rawId"), QString::fromLatin1(b64url(chosen->id)));
    result.insert(QStringLiteral("type"), QStringLiteral("public-key"));
    result.insert(QStringLiteral("authenticatorAttachment"), QStringLiteral("platform"));
    result.insert(QStringLiteral("clientExtensionResults"), QJsonObject());
    result.insert(QStringLiteral("response"), response);
    co_return result;
}
