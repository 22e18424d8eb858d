/*
 * Creates, writes and reads a device credential, together with the small JSON writer it needs.
 * generate draws the secret and the label's suffix, toJson writes both with a fixed key order, and
 * fromJson parses such text and accepts only a secret of the shape generate yields.
 */
#include "models/devices/app_device_credential.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>


namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator *random = QRandomGenerator::system(); // the operating system's secure source
    // The buffer starts uninitialised, so the loop has to write each byte; bounded(256) yields 0
    // to 255.
    for (char &byte : bytes)
        byte = char(random->bounded(256));
    return bytes;
}

} // namespace

// Works on UTF-8 bytes: those of a non-ASCII character are 0x80 or above, so they match no escape
// and pass through unchanged.
QByteArray app_device_json::string(const QString &value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        // Where char is signed, a byte such as 0xC3 would be negative and fall under the `< 0x20`
        // test; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (byte < 0x20) {
                out.append("\\u00");
                out.append(kHex[byte >> 4]);
                out.append(kHex[byte & 0xf]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray app_device_json::stringArray(const QStringList &values)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(string(values.at(i)));
    }
    out.append(']');
    return out;
}

QByteArray AppDeviceCredential::toJson() const
{
    return "{\"credential\":" + app_device_json::string(credential) + ",\"label\":" + app_device_json::string(label)
        + '}';
}

std::optional<AppDeviceCredential> AppDeviceCredential::fromJson(const QByteArray &json)
{
    // \z, not $: "$" would also accept a line feed after the 43 characters.
    static const QRegularExpression kCredential(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue credential = object.value(QLatin1String("credential"));
    const QJsonValue label = object.value(QLatin1String("label"));
    if (!credential.isString() || !kCredential.match(credential.toString()).hasMatch())
        return std::nullopt;
    // The size counts UTF-16 units; exactly 100 still passes.
    if (!label.isString() || label.toString().isEmpty() || label.toString().size() > 100)
        return std::nullopt;
    return AppDeviceCredential{credential.toString(), label.toString()};
}

AppDeviceCredential AppDeviceCredential::generate(const QString &platform)
{
    // 32 bytes make 44 base64 characters, the last a "="; without it 43 remain, the length
    // fromJson demands.
    const QByteArray secret = randomBytes(32);
    const QByteArray tag = randomBytes(3);
    // The suffix takes 7 characters, so a platform name of up to 93 stays within fromJson's limit
    // of 100.
    return AppDeviceCredential{
        QString::fromLatin1(secret.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
        platform + QLatin1Char('-') + QString::fromLatin1(tag.toHex()).toUpper(),
    };
}
