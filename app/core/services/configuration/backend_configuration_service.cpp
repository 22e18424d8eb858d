/*
 * Decides which backend the application talks to and checks every connection the user enters,
 * imports or pairs. Loading first moves settings from older preference keys, then gives the saved
 * on-premise server or else the cloud. Typed addresses, connection files and pairing answers all
 * pass through the same URL and key checks, so a rule changed there applies to each of them.
 * Pairing builds on the file import: the relay answers with a connection file, which must also
 * point back to a tunnel on that relay. Server checks and pairing send their requests outside the
 * normal backend client.
 */
#include "services/configuration/backend_configuration_service.h"

#include "backend_client/backend_exception.h"
#include "backend_client/reply_wait.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "utils/app_exception.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcoronetworkreply.h>

#include <array>
#include <chrono>
#include <memory>
#include <utility>

#ifndef MORVANE_RELAY_URL
// Lets a build without a relay compile; the environment variable of the same name can still supply
// one at run time.
#define MORVANE_RELAY_URL ""
#endif

namespace {

// These names are the storage format of the saved connection. Renaming one leaves existing values
// unread unless they are migrated, as is done for the legacy names below.
const QString kModeKey = QStringLiteral("morvane_backend_mode");
const QString kUrlKey = QStringLiteral("morvane_backend_url");
const QString kPublicKeyKey = QStringLiteral("morvane_backend_public_key");
const QString kLabelKey = QStringLiteral("morvane_backend_label");

const QString kLegacyModeKey = QStringLiteral("quillane_backend_mode");
const QString kLegacyUrlKey = QStringLiteral("quillane_backend_url");
const QString kLegacyPublicKeyKey = QStringLiteral("quillane_backend_public_key");
const QString kLegacyLabelKey = QStringLiteral("quillane_backend_label");

constexpr qsizetype kMaxPublicKeyLength = 8192;

// A variable that is unset, empty or only spaces counts as absent, so it cannot blank out the
// built-in value.
QString trimmedEnvironmentOr(const char *name, const char *builtIn)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

bool containsWhitespace(const QString &text)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return true;
    }
    return false;
}

bool hasDotSegment(const QString &text)
{
    const QStringList segments = text.split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return true;
    }
    return false;
}

// Base64url with or without "=" padding; nullopt on any other character or a bad length.
std::optional<QByteArray> decodeBase64Url(const QString &text)
{
    QString body = text;
    while (body.endsWith(QLatin1Char('=')))
        body.chop(1);
    // Base64 groups have four characters, and one left over carries only six bits, less than a
    // byte. `YW5vbg` and `YW5vbg==` both decode to `anon`.
    if (body.isEmpty() || body.size() % 4 == 1 || text.size() - body.size() > 2)
        return std::nullopt;
    // Padding may be left out, but when present it must complete the last group: `YW5vbg=` has
    // seven characters and is refused.
    if (text.size() != body.size() && text.size() % 4 != 0)
        return std::nullopt;
    for (const QChar c : body) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-'
                        || u == '_';
        if (!ok)
            return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::Base64UrlEncoding
                                                                      | QByteArray::OmitTrailingEquals
                                                                      | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return result.decoded;
}

// Any JSON value, scalars included (QJsonDocument alone takes only objects and arrays).
// FormatException with the parser's description when the text is not JSON.
QJsonValue decodeJson(const QByteArray &text)
{
    QJsonParseError parseError;
    // The brackets turn any single value into an array the parser accepts: `"a"` becomes `["a"]`.
    // They would also let `1,2` or an empty text parse, as arrays of two and zero elements, hence
    // the size check below.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + QByteArray("]"), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1) {
        const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                            : QStringLiteral("not a single JSON value");
        throw FormatException(reason);
    }
    return document.array().at(0);
}

// Holds what callers need after the network reply has been released.
struct PlainResponse
{
    int status = 0;
    QByteArray body;
};

// One request outside the backend client (another server, or the relay), with a deadline on the
// platform clock for the whole call. Redirects are answers like any other status.
QCoro::Task<PlainResponse> sendPlain(QNetworkRequest request, QByteArray method, QByteArray body)
{
    // Deleted later, never from inside its own reply's signals, which is where this frame may end.
    const std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> network(
        new QNetworkAccessManager, [](QNetworkAccessManager *n) { n->deleteLater(); });
    // Without this Qt would follow a redirect by itself. Both callers accept only 200, so a
    // redirect ends as a refusal and the request goes nowhere but the address that was checked.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = network->sendCustomRequest(request, method, body);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply,
                                                                           [](QNetworkReply *r) { r->deleteLater(); });
    ReplyDeadline deadline(Platform::clock(), reply, std::chrono::milliseconds(BackendConfigurationService::kNetworkTimeoutMs));
    co_await reply;
    deadline.stop();

    // The timeout is tested before the reply is read, so the caller gets a timeout error and not
    // whatever the interrupted reply holds. The query is left out of the address in the message.
    if (deadline.timedOut())
        throw NetworkException(true, QStringLiteral("No answer within %1 ms from %2")
                                         .arg(BackendConfigurationService::kNetworkTimeoutMs)
                                         .arg(request.url().toString(QUrl::RemoveQuery)));
    const HttpResponse response = finishedResponse(reply);
    co_return PlainResponse{response.status, response.body};
}

// Shared by every refusal of a non-empty key, including one that is too long or contains
// whitespace.
const QString &serviceRoleMessage()
{
    static const QString message = QStringLiteral("Non inserire mai la Service Role Key nel client.");
    return message;
}

} // namespace

namespace backend_configuration_detail {

// Decides from the text alone, without a name lookup: `localhost`, `::1`, or four decimal numbers
// in a loopback, link-local or private range. Any other host name gives false, even if it resolves
// to a local address.
bool isPrivateLanHost(const QString &host)
{
    const QString value = host.trimmed().toLower();
    if (value == QLatin1String("localhost") || value == QLatin1String("::1"))
        return true;

    const QStringList parts = value.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::array<int, 4> octets{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        // Limits each part to three digits, which also keeps the conversion to int from
        // overflowing.
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        octets[i] = part.toInt();
        if (octets[i] > 255)
            return false;
    }
    const int a = octets[0];
    const int b = octets[1];
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31)
           || (a == 192 && b == 168);
}

// Reads the role from the middle part of a JSON Web Token. The header and signature are not
// examined, and any decoding failure counts as not anonymous.
bool isAnonToken(const QString &key)
{
    const QStringList parts = key.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    const std::optional<QByteArray> payload = decodeBase64Url(parts.at(1));
    if (!payload)
        return false;
    // Stateless makes a character cut off at the end an error, instead of holding its bytes for a
    // further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString json = decoder.decode(*payload);
    if (decoder.hasError())
        return false;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue role = document.object().value(QStringLiteral("role"));
    return role.isString() && role.toString() == QLatin1String("anon");
}

} // namespace backend_configuration_detail

BackendConfiguration BackendConfigurationService::cloudConfiguration()
{
    return BackendConfiguration(BackendMode::cloud, trimmedEnvironmentOr("MORVANE_CLOUD_URL", MORVANE_CLOUD_URL),
                                trimmedEnvironmentOr("MORVANE_CLOUD_PUBLISHABLE_KEY", MORVANE_CLOUD_PUBLISHABLE_KEY),
                                QStringLiteral("Morvane Cloud"));
}

QCoro::Task<BackendConfiguration> BackendConfigurationService::load()
{
    Preferences &preferences = Platform::preferences();
    // Must run before the first read below, otherwise a connection saved under the legacy names
    // would be missed and the cloud chosen.
    co_await migrateLegacyPreferences(preferences);

    if (preferences.getString(kModeKey) == QLatin1String("on_premise")) {
        const QString url = preferences.getString(kUrlKey).value_or(QString()).trimmed();
        const QString key = preferences.getString(kPublicKeyKey).value_or(QString()).trimmed();
        // An on-premise mode that lacks its address or key falls through to the cloud, so callers
        // never get a half-filled on-premise configuration.
        if (!url.isEmpty() && !key.isEmpty())
            co_return BackendConfiguration(BackendMode::onPremise, url, key, preferences.getString(kLabelKey));
    }
    co_return cloudConfiguration();
}

QCoro::Task<> BackendConfigurationService::saveOnPremise(std::optional<QString> label, QString publicKey, QString url)
{
    // Both checks throw before the first write, so a refused entry leaves the previously saved
    // connection intact.
    const QString normalizedUrl = normalizeUrl(url);
    validatePublicKey(publicKey);

    Preferences &preferences = Platform::preferences();
    preferences.setString(kModeKey, backendModeText(BackendMode::onPremise));
    preferences.setString(kUrlKey, normalizedUrl);
    preferences.setString(kPublicKeyKey, publicKey.trimmed());
    const QString trimmedLabel = label.value_or(QString()).trimmed();
    if (trimmedLabel.isEmpty())
        preferences.remove(kLabelKey);
    else
        preferences.setString(kLabelKey, trimmedLabel);
    // Nothing is awaited here, so this statement is what makes the function a coroutine and gives
    // the caller a finished task.
    co_return;
}

QCoro::Task<> BackendConfigurationService::saveCloud()
{
    Preferences &preferences = Platform::preferences();
    preferences.setString(kModeKey, backendModeText(BackendMode::cloud));
    preferences.remove(kUrlKey);
    preferences.remove(kPublicKeyKey);
    preferences.remove(kLabelKey);
    co_return;
}

QCoro::Task<> BackendConfigurationService::migrateLegacyPreferences(Preferences &preferences)
{
    // A mode under the current name takes precedence: legacy values are then neither copied nor
    // removed. This also makes later calls do nothing.
    if (preferences.contains(kModeKey))
        co_return;
    const std::optional<QString> legacyMode = preferences.getString(kLegacyModeKey);
    if (!legacyMode)
        co_return;

    preferences.setString(kModeKey, *legacyMode);
    const std::pair<const QString &, const QString &> moves[] = {
        {kLegacyUrlKey, kUrlKey}, {kLegacyPublicKeyKey, kPublicKeyKey}, {kLegacyLabelKey, kLabelKey}};
    // Empty legacy values are not carried over, so they read as missing under the new names.
    for (const auto &[from, to] : moves) {
        const std::optional<QString> value = preferences.getString(from);
        if (value && !value->isEmpty())
            preferences.setString(to, *value);
    }
    for (const QString &key : {kLegacyModeKey, kLegacyUrlKey, kLegacyPublicKeyKey, kLegacyLabelKey})
        preferences.remove(key);
}

QString BackendConfigurationService::normalizeUrl(const QString &value)
{
    QString text = value.trimmed();
    if (text.isEmpty())
        throw AppException(QStringLiteral("Inserisci l’indirizzo del server."));
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));

    const QUrl url(text, QUrl::StrictMode);
    // Part of the test looks at the typed text and not at the parsed URL, because that text is
    // what is returned. Credentials, a query or a fragment are refused since callers append paths
    // to the result.
    const bool wellFormed = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment()
                            && !text.contains(QLatin1Char('\\')) && !containsWhitespace(text)
                            && !text.contains(QLatin1Char('%')) && !hasDotSegment(text);
    if (!wellFormed)
        throw AppException(QStringLiteral("Indirizzo server non valido."));

    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw AppException(QStringLiteral("Il server deve utilizzare HTTP oppure HTTPS."));
    // QUrl's host is the address the client will really connect to (short IPv4 forms are expanded).
    if (scheme == QLatin1String("http") && !backend_configuration_detail::isPrivateLanHost(url.host()))
        throw AppException(
            QStringLiteral("HTTP è consentito solo per server nella rete locale. Per server pubblici è richiesto HTTPS."));

    // Callers append paths that begin with a slash. The host is known to be non-empty here, so the
    // loop cannot eat into `://`.
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

void BackendConfigurationService::validatePublicKey(const QString &value)
{
    const QString key = value.trimmed();
    if (key.isEmpty())
        throw AppException(QStringLiteral("Inserisci la Public/Anon Key."));

    const QString lower = key.toLower();
    const bool secret = lower.startsWith(secretKeyPrefix) || lower.contains(QLatin1String("service_role"))
                        || lower.contains(QLatin1String("service-role"));
    // Three parts separated by dots are taken for a signed token, which must then carry the role
    // `anon`. A key of another shape is judged only by the other conditions.
    const bool signedToken = key.split(QLatin1Char('.')).size() == 3;
    if (secret || (signedToken && !backend_configuration_detail::isAnonToken(key)) || key.size() > kMaxPublicKeyLength
        || containsWhitespace(key))
        throw AppException(serviceRoleMessage());
}

QUrl BackendConfigurationService::relayOrigin()
{
    return QUrl(trimmedEnvironmentOr("MORVANE_RELAY_URL", MORVANE_RELAY_URL));
}

QString BackendConfigurationService::chatServerName()
{
    const QString name = trimmedEnvironmentOr("MORVANE_CHAT_SERVER_NAME", MORVANE_CHAT_SERVER_NAME);
    // Without a name of its own the chat server is taken to be the relay's host.
    return name.isEmpty() ? relayOrigin().host() : name;
}

QCoro::Task<QJsonObject> BackendConfigurationService::verifyServer(QString publicKey, QString url)
{
    // The address and key are checked before anything is sent, so the key does not travel over
    // plain HTTP to a public host.
    const QString base = normalizeUrl(url);
    validatePublicKey(publicKey);

    QNetworkRequest request(QUrl(base + QStringLiteral("/auth/v1/health")));
    request.setRawHeader("apikey", publicKey.trimmed().toUtf8());
    const PlainResponse response = co_await sendPlain(std::move(request), QByteArrayLiteral("GET"), QByteArray());
    if (response.status != 200)
        throw AppException(QStringLiteral("Il server ha risposto con HTTP %1.").arg(response.status));

    QJsonObject answer;
    const QByteArray body = response.body.trimmed();
    if (!body.isEmpty()) {
        const QJsonValue value = decodeJson(body);
        if (value.isObject())
            answer = value.toObject();
    }
    // An empty body, a JSON value that is not an object and a missing name all give empty text
    // here and are refused. Case does not matter: `GoTrue` passes. A body that is not JSON has
    // already thrown a FormatException.
    if (answer.value(QStringLiteral("name")).toVariant().toString().toLower() != QLatin1String("gotrue"))
        throw AppException(QStringLiteral("Il server risponde, ma non sembra un endpoint Supabase Auth compatibile."));
    co_return answer;
}

BackendConfiguration BackendConfigurationService::importConnection(const QString &text)
{
    // The limit is applied before the text is converted and parsed.
    if (text.size() > kMaxConnectionFileLength)
        throw AppException(QStringLiteral("File di connessione troppo grande."));
    const QJsonValue value = decodeJson(text.toUtf8());

    const QJsonObject file = value.toObject();
    const QJsonValue version = file.value(QStringLiteral("version"));
    const QJsonValue label = file.value(QStringLiteral("label"));
    // The version must be a JSON number: `1` and `1.0` pass, the string `"1"` does not. Only the
    // label is optional, and a null label counts as none.
    const bool valid = value.isObject() && file.value(QStringLiteral("format")) == QLatin1String("morvane-connection")
                       && version.isDouble() && version.toDouble() == 1.0
                       && file.value(QStringLiteral("mode")) == QLatin1String("on_premise")
                       && file.value(QStringLiteral("url")).isString()
                       && file.value(QStringLiteral("publishableKey")).isString()
                       && (label.isUndefined() || label.isNull() || label.isString());
    if (!valid)
        throw AppException(QStringLiteral("File di connessione Morvane non valido."));

    const QString url = normalizeUrl(file.value(QStringLiteral("url")).toString());
    const QString key = file.value(QStringLiteral("publishableKey")).toString();
    validatePublicKey(key);
    return BackendConfiguration(BackendMode::onPremise, url, key.trimmed(),
                                label.isString() ? std::optional<QString>(label.toString()) : std::nullopt);
}

QString BackendConfigurationService::normalizePairingCode(const QString &value)
{
    static const QLatin1String prefix("morvane-connect:v1:");
    // The prefix goes first because it contains hyphens itself and would no longer match once they
    // are removed. `morvane-connect:v1:ab12-cd34-ef56-7890` becomes `AB12CD34EF567890`.
    QString code = value.trimmed();
    if (code.startsWith(prefix))
        code.remove(0, prefix.size());
    code.remove(QLatin1Char('-'));
    code.remove(QLatin1Char(' '));
    code = code.toUpper();
    static const QRegularExpression digits(QStringLiteral("^[0-9A-F]{16}$"));
    if (!digits.match(code).hasMatch())
        throw FormatException(QStringLiteral("Inserisci il codice mostrato da Morvane Server."));
    return code;
}

QCoro::Task<BackendConfiguration> BackendConfigurationService::redeemPairingCode(QString code)
{
    const QString normalized = normalizePairingCode(code);
    const QUrl relay = relayOrigin();
    if (!relay.isValid() || relay.host().isEmpty())
        throw NetworkException(false, QStringLiteral("No relay is configured"));

    // Starts from a copy of the relay address, so its scheme, port and base path are kept: a relay
    // path of `/x/` gives `/x/native-tunnel/pairing/redeem`.
    QUrl endpoint = relay;
    QString path = relay.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    endpoint.setPath(path + QStringLiteral("/native-tunnel/pairing/redeem"));
    QNetworkRequest request(endpoint);
    request.setRawHeader("content-type", "application/json");
    QJsonObject body;
    body.insert(QStringLiteral("code"), normalized);
    const QByteArray bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const PlainResponse response = co_await sendPlain(std::move(request), QByteArrayLiteral("POST"), bytes);
    // A refused code and an oversized answer give the same message. The size is checked here in
    // bytes, before the answer is decoded.
    if (response.status != 200 || response.body.size() > kMaxConnectionFileLength)
        throw FormatException(
            QStringLiteral("Codice scaduto, già utilizzato o non disponibile. Generane uno nuovo sul server."));
    co_return pairedConnection(response.body, relay);
}

BackendConfiguration BackendConfigurationService::pairedConnection(const QByteArray &answer, const QUrl &relay)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(answer);
    if (decoder.hasError())
        throw FormatException(QStringLiteral("The answer is not UTF-8"));
    // The answer must meet every rule of an imported connection file first; the checks below only
    // narrow that down. Trailing slashes are already gone, so the anchored path pattern can match.
    BackendConfiguration configuration = importConnection(text);

    // Only a tunnel on the relay itself may come out of a pairing, never an address the answer chooses.
    const QUrl tunnel(configuration.url());
    static const QRegularExpression tunnelPath(QStringLiteral("^/native-tunnel/v1/servers/[a-f0-9-]{36}$"));
    // HTTPS is required of the tunnel whatever scheme the relay address has, and the id must be
    // exactly 36 lower-case hex digits or hyphens.
    if (tunnel.scheme() != QLatin1String("https") || tunnel.host() != relay.host()
        || !tunnelPath.match(tunnel.path()).hasMatch())
        throw FormatException(QStringLiteral("Collegamento non valido."));
    return configuration;
}
