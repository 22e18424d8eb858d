/*
 * Turns the safe's operations into backend calls for one company and user, encrypting and
 * decrypting on the way. connect() probes the edge function, settles the mode and finds the
 * backend scope, which goes into every encryption, decryption and key envelope made here. After
 * that, requests pass through command() for remote procedures or accountRequest() for the edge
 * function, and both run verifyIdentity() before sending and again once the answer is in. Callers
 * get an area's key from spaceKey() and hand it to read(), save() and authorizeDevice(); the
 * service itself keeps no key, only the lease.
 */
#include "services/safe/safe_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "services/safe/safe_core_errors.h"
#include "services/safe/safe_locked.h"
#include "utils/app_exception.h"
#include "utils/uuid_v4.h"

#include "reserved_crypto_service.h"
#include "safe_base64.h"
#include "safe_crypto.h"
#include "safe_json.h"
#include "safe_key_envelope.h"
#include "safe_labels.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <utility>

namespace {

const QString kFunction = QStringLiteral("safe-account");

// The value the core would parse from Qt's compact text of `value`, built without that text: an
// area's read converts thousands of payloads. Integers arrive as Qt's writer spells them
// (non-negative ones unsigned, as the core's parser reads digits); any other number goes through
// Qt's own spelling, so 1e+20 or a non-finite value reads as before.
morvane::safe::Json toCore(const QJsonValue &value)
{
    using morvane::safe::Json;
    // Recursive for arrays and objects; an object leaves the switch and is built below it.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return nullptr;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // QJsonValue reports Double for integers too, and only the variant's type tells them
        // apart: 7 becomes an unsigned 7, -7 a signed -7, while 1.5 takes the text path.
        if (value.toVariant().typeId() == QMetaType::LongLong) {
            const qint64 number = value.toInteger();
            return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(static_cast<std::int64_t>(number));
        }
        // A QJsonDocument holds only an array or an object, so the number is wrapped and the
        // brackets are cut off again: "[1.5]" is parsed from its second character up to the last,
        // as "1.5". Qt writes a non-finite number as null, which therefore arrives as null.
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return Json::parse(text.constData() + 1, text.constData() + text.size() - 1);
    }
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        Json array = Json::array();
        for (const QJsonValue &item : value.toArray())
            array.push_back(toCore(item));
        return array;
    }
    case QJsonValue::Object:
        break;
    }
    Json object = Json::object();
    const QJsonObject members = value.toObject();
    // Keys are unique in a QJsonObject, so emplace, which would keep the earlier of two equal
    // keys, drops nothing.
    for (auto member = members.begin(); member != members.end(); ++member)
        object.emplace(member.key().toStdString(), toCore(member.value()));
    return object;
}

// The way back from toCore(), through text, since only single payloads and envelopes take it.
// Meant for objects: any other value would come out as an empty QJsonObject.
QJsonObject fromCore(const morvane::safe::Json &object)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(object.dump())).object();
}

std::string stdString(const QString &text)
{
    return text.toStdString();
}

QString valueAsText(const QJsonValue &value)
{
    // A QVariant made from an object or array has no string form and would give an empty text, so
    // these two are written as compact JSON; numbers and booleans go through the variant.
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return value.toVariant().toString();
}

// An edge function's refusal in the form every safe caller reads: the function's own "error" as
// the message; 42501 only for 403, which locks the page.
PostgrestException refusalOf(const FunctionResponse &response)
{
    // On an answer that is no object, toObject() is empty and the lookup gives Undefined, so the
    // default message below stays. A 403 with {"error":"x"} gives message "x" and code 42501; a
    // 500 without a body gives "safe_account_unavailable" and code "safe_account".
    const QJsonValue error = response.data.toObject().value(QStringLiteral("error"));
    QString message = QStringLiteral("safe_account_unavailable");
    if (response.data.isObject() && !error.isUndefined() && !error.isNull())
        message = error.isString() ? error.toString() : valueAsText(error);
    return PostgrestException(
        response.status, response.status == 403 ? QStringLiteral("42501") : QStringLiteral("safe_account"), message);
}

FunctionOptions timed()
{
    FunctionOptions options;
    options.timeoutMs = SafeService::kTimeoutMs;
    return options;
}

// Marked noreturn because read() calls it as a plain statement and then uses the checked values as
// valid.
[[noreturn]] void invalidList()
{
    throw FormatException(QStringLiteral("Elenco riservato non valido."));
}

} // namespace

// Private, so that a service handed out has passed through connect(). The client is kept by
// reference and must outlive the service and its pending requests.
SafeService::SafeService(BackendClient &client, QString backendScope, QString companyId, QString userId,
                         bool accountMode)
    : m_client(client)
    , m_backendScope(std::move(backendScope))
    , m_companyId(std::move(companyId))
    , m_userId(std::move(userId))
    , m_accountMode(accountMode)
{}

QCoro::Task<std::shared_ptr<SafeService>> SafeService::connect(QString companyId, QString userId)
{
    auto connecting = connect(BackendClient::instance(), std::move(companyId), std::move(userId));
    co_return co_await std::move(connecting);
}

QString SafeService::scopeOf(const QJsonValue &backendId)
{
    // Accepts 36 lower-case hexadecimal digits or hyphens, without checking where the hyphens
    // stand. An upper-case letter, another length or a value that is no string gives an empty
    // scope, which connect() turns into an exception.
    static const QRegularExpression pattern(QStringLiteral("^[a-f0-9-]{36}$"));
    if (!backendId.isString() || !pattern.match(backendId.toString()).hasMatch())
        return {};
    // The prefix is passed with its length, so it need not end in a null character.
    return QString::fromLatin1(morvane::safe::kBackendScopePrefix.data(),
                               static_cast<qsizetype>(morvane::safe::kBackendScopePrefix.size()))
           + backendId.toString();
}

QCoro::Task<std::shared_ptr<SafeService>> SafeService::connect(BackendClient &client, QString companyId, QString userId)
{
    // Its own time-out too: a backend that never answers would otherwise keep the page busy for ever.
    QJsonObject body{{QStringLiteral("action"), QStringLiteral("status")}, {QStringLiteral("company_id"), companyId}};
    auto probing = client.functions().invoke(kFunction, QJsonValue(body), QMap<QString, QString>(), timed());
    const FunctionResponse probe = co_await std::move(probing);
    if (probe.isSuccess()) {
        const QString scope = scopeOf(probe.data.toObject().value(QStringLiteral("backend_id")));
        // A successful probe without a usable identity is an error and does not fall back to
        // device mode: the function exists, so the mode is already decided.
        if (!probe.data.isObject() || scope.isEmpty())
            throw FormatException(QStringLiteral("Identità cassaforte non valida."));
        co_return std::shared_ptr<SafeService>(new SafeService(client, scope, companyId, userId, true));
    }
    // Any other failure ends here. A 500 must not pass for a missing function, or an account mode
    // user would be switched to device mode by a passing fault.
    if (probe.status != 404 && probe.status != 501)
        throw refusalOf(probe);
    // Exists only to send "context" through command() with its identity checks and time-out. Its
    // placeholder scope is never used, because command() sends the company but not the scope. It
    // lives in this coroutine's frame, so it outlasts the wait.
    SafeService provisional(client, QStringLiteral("unresolved"), companyId, userId, false);
    auto asking = provisional.command(QStringLiteral("context"));
    const QJsonValue context = co_await std::move(asking);
    const QString scope = scopeOf(context.toObject().value(QStringLiteral("backend_id")));
    if (!context.isObject() || scope.isEmpty())
        throw FormatException(QStringLiteral("Identità della cassaforte non disponibile."));
    // Built with new because std::make_shared cannot reach the private constructor.
    co_return std::shared_ptr<SafeService>(new SafeService(client, scope, companyId, userId, false));
}

QString SafeService::deviceBinding() const
{
    // A JSON array keeps the borders between the parts, so "ab" with "c" and "a" with "bc" give
    // different texts. Changing the label, the order or a part changes the binding, and what was
    // stored under the old text no longer matches.
    const morvane::safe::Json binding = morvane::safe::Json::array(
        {morvane::safe::kDeviceBindingLabel, stdString(m_backendScope), stdString(m_companyId), stdString(m_userId)});
    return QString::fromStdString(callSafeCore([&] { return morvane::safe::compactJson(binding); }));
}

void SafeService::verifyIdentity() const
{
    const auto session = m_client.currentSession();
    // Covers a signed-out client, another user and an expired session alike. The limit itself
    // counts as expired, and the time is the client's, not the system clock read here.
    if (!session || session->user.id != m_userId || m_client.now() >= session->expiresAt)
        throw SafeLocked();
}

QCoro::Task<QJsonValue> SafeService::command(QString action, QJsonObject input)
{
    verifyIdentity();
    // Before a PIN unlock there is no lease to list areas with. The status request still proves
    // that the function answers and the user is accepted, and a refusal throws from it; its
    // content is dropped. Other actions go on without a lease and send null.
    if (m_accountMode && !m_lease && action == QLatin1String("spaces")) {
        auto checking = accountRequest(QStringLiteral("status"));
        co_await std::move(checking);
        co_return QJsonValue(QJsonArray());
    }
    // Inserted last, so a company_id or account_lease already in the caller's input is replaced by
    // the service's own.
    input.insert(QStringLiteral("company_id"), m_companyId);
    if (m_accountMode)
        input.insert(QStringLiteral("account_lease"), m_lease ? QJsonValue(*m_lease) : QJsonValue(QJsonValue::Null));
    const QJsonObject params{{QStringLiteral("action"), action}, {QStringLiteral("input"), input}};
    auto calling =
        m_client.rpc(m_accountMode ? QStringLiteral("safe2_command") : QStringLiteral("safe_command"), params)
            .timeout(kTimeoutMs)
            .execute();
    // Declared outside the try block so that the answer survives it; once past the catch it is
    // always set.
    std::optional<QJsonValue> answer;
    try {
        answer = co_await std::move(calling);
    } catch (...) {
        // A request the server refused because the user signed out meanwhile locks like any other.
        verifyIdentity();
        // Reached only while the same user is still signed in, so the original error goes on
        // unchanged.
        throw;
    }
    // The user may have changed while the request was under way; the answer is then discarded
    // rather than handed to the next one.
    verifyIdentity();
    co_return *answer;
}

QCoro::Task<QJsonObject> SafeService::accountRequest(QString action, QJsonObject input)
{
    verifyIdentity();
    // As in command(), the service's own fields overwrite equal names in the input, so a caller
    // cannot redirect the action or the company.
    input.insert(QStringLiteral("action"), action);
    input.insert(QStringLiteral("company_id"), m_companyId);
    auto calling = m_client.functions().invoke(kFunction, QJsonValue(input), QMap<QString, QString>(), timed());
    std::optional<FunctionResponse> answered;
    try {
        answered = co_await std::move(calling);
    } catch (...) {
        verifyIdentity();
        throw;
    }
    const FunctionResponse response = std::move(*answered);
    // Checked before the status, so a sign-out during the call shows as SafeLocked and not as the
    // function's refusal.
    verifyIdentity();
    if (!response.isSuccess())
        throw refusalOf(response);
    if (!response.data.isObject())
        throw FormatException(QStringLiteral("Risposta della cassaforte non valida."));
    co_return response.data.toObject();
}

QCoro::Task<QList<SafeSpace>> SafeService::spaces()
{
    auto listing = command(QStringLiteral("spaces"));
    const QJsonValue answer = co_await std::move(listing);
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Area della cassaforte non valida."));
    QList<SafeSpace> spaces;
    for (const QJsonValue &row : answer.toArray()) {
        // One malformed row fails the whole list; a shortened list would look complete to the
        // caller.
        if (!row.isObject())
            throw FormatException(QStringLiteral("Area della cassaforte non valida."));
        spaces.append(SafeSpace::fromMap(row.toObject()));
    }
    co_return spaces;
}

QCoro::Task<QList<SafeEntry>> SafeService::read(SafeSpace space, Key key)
{
    // One entry still encrypted. All pages are gathered in this form first, so that decryption can
    // run once over the whole area.
    struct Stored
    {
        QString id;
        qint64 revision;
        morvane::safe::Json payload;
    };
    std::vector<Stored> stored;
    // Both sets span all pages: an identifier repeated on a later page is refused just like one
    // repeated within a page.
    QSet<QString> seen;
    QSet<QString> cursors;
    QJsonValue cursor(QJsonValue::Null);
    // The first request carries a null cursor and a null next_cursor ends the loop. With answers
    // "a", "b", null there are three requests; with "a", "a" the second answer fails.
    do {
        auto reading = command(QStringLiteral("read"), QJsonObject{{QStringLiteral("space_id"), space.id()},
                                                                   {QStringLiteral("cursor"), cursor}});
        const QJsonValue answer = co_await std::move(reading);
        const QJsonValue items = answer.toObject().value(QStringLiteral("items"));
        const QJsonValue next = answer.toObject().value(QStringLiteral("next_cursor"));
        // A missing next_cursor reads as Undefined, neither string nor null, and is refused: a
        // list cut short must not pass for a complete one.
        if (!answer.isObject() || !items.isArray() || !(next.isString() || next.isNull()))
            invalidList();
        // A cursor seen before, or an empty page that still names one, would page for ever.
        if (next.isString() && (items.toArray().isEmpty() || cursors.contains(next.toString())))
            invalidList();
        for (const QJsonValue &item : items.toArray()) {
            const QJsonObject row = item.toObject();
            const QJsonValue id = row.value(QStringLiteral("id"));
            const QJsonValue payload = row.value(QStringLiteral("payload"));
            const QJsonValue revision = row.value(QStringLiteral("revision"));
            if (!item.isObject() || !id.isString() || !payload.isObject())
                invalidList();
            // The version stands in clear in the payload, so an entry sealed under another key
            // version than the area's is refused before decryption is tried with a key that does
            // not fit.
            const QJsonValue keyVersion = payload.toObject().value(QStringLiteral("key_version"));
            if (!keyVersion.isDouble() || keyVersion.toDouble() != static_cast<double>(space.keyVersion())
                || seen.contains(id.toString()))
                invalidList();
            // Only whole numbers pass: 3 equals its integer form, while 3.5 does not. The revision
            // goes back to the backend in save() and remove(), so it must not be rounded here.
            if (!revision.isDouble() || revision.toDouble() != static_cast<double>(revision.toInteger()))
                throw FormatException(QStringLiteral("Elenco riservato non valido."));
            seen.insert(id.toString());
            stored.push_back({id.toString(), revision.toInteger(), toCore(payload)});
        }
        if (next.isString())
            cursors.insert(next.toString());
        cursor = next;
    } while (cursor.isString());
    // Converting the pages takes time in which the session can expire, so the user is checked once
    // more before anything is decrypted.
    verifyIdentity();
    const std::string scope = stdString(m_backendScope);
    const std::string company = stdString(m_companyId);
    // No owner means the company's area. The string is kept in this frame because the call below
    // takes only a view of it.
    const std::optional<std::string> owner =
        space.ownerId() ? std::optional(stdString(*space.ownerId())) : std::nullopt;
    // The whole area in one pass under one key set-up; the first entry that fails fails the read.
    std::vector<std::string> ids;
    // Same order as `stored`, so that index n names one entry in every list here. These strings
    // must stay alive until decryptArea() returns.
    ids.reserve(stored.size());
    std::vector<morvane::safe::ReservedCryptoService::StoredEntry> sealed;
    sealed.reserve(stored.size());
    for (const Stored &entry : stored)
        ids.push_back(stdString(entry.id));
    // Views into `ids` and `stored`, made once both stopped growing.
    for (std::size_t n = 0; n < stored.size(); ++n)
        sealed.push_back({&stored[n].payload, ids[n]});
    std::vector<morvane::safe::ReservedContent> contents = callSafeCore([&] {
        return morvane::safe::ReservedCryptoService().decryptArea(scope, company, sealed, {key->data(), key->size()},
                                                                  owner ? std::optional<std::string_view>(*owner)
                                                                        : std::nullopt);
    });
    QList<SafeEntry> entries;
    entries.reserve(static_cast<qsizetype>(stored.size()));
    // Pairs by position: contents[n] is the plaintext of stored[n], so neither list may be sorted
    // or filtered in between.
    for (std::size_t n = 0; n < stored.size(); ++n)
        entries.append(SafeEntry(stored[n].id, stored[n].revision, std::move(contents[n])));
    co_return entries;
}

QCoro::Task<> SafeService::save(SafeSpace space, Key key, morvane::safe::ReservedContent content,
                                std::optional<SafeEntry> previous)
{
    // Settled before encrypting, because the identifier goes into the encryption as well as into
    // the request. The two must be equal, or read() would later decrypt with a different
    // identifier than the one used here.
    const QString recordId = previous ? previous->id() : newUuidV4();
    // Owns the text behind the view given to encrypt(). It is empty for a company area, where
    // nullopt is passed instead, just as read() does.
    const std::string owner = space.ownerId() ? stdString(*space.ownerId()) : std::string();
    const morvane::safe::Json payload = callSafeCore([&] {
        return morvane::safe::ReservedCryptoService().encrypt(
            stdString(m_backendScope), stdString(m_companyId), content, {key->data(), key->size()}, space.keyVersion(),
            space.ownerId() ? std::optional<std::string_view>(owner) : std::nullopt, stdString(recordId));
    });
    // A null revision goes with a new entry; an edit sends the revision of the entry it started
    // from.
    auto saving = command(QStringLiteral("save"),
                          QJsonObject{{QStringLiteral("space_id"), space.id()},
                                      {QStringLiteral("record_id"), recordId},
                                      {QStringLiteral("revision"),
                                       previous ? QJsonValue(previous->revision()) : QJsonValue(QJsonValue::Null)},
                                      {QStringLiteral("payload"), fromCore(payload)}});
    co_await std::move(saving);
}

QCoro::Task<> SafeService::remove(SafeSpace space, SafeEntry entry)
{
    // Needs no key: the entry is named by its identifier and the revision it was read with.
    auto deleting = command(QStringLiteral("delete"), QJsonObject{{QStringLiteral("space_id"), space.id()},
                                                                  {QStringLiteral("record_id"), entry.id()},
                                                                  {QStringLiteral("revision"), entry.revision()}});
    co_await std::move(deleting);
}

QCoro::Task<std::shared_ptr<morvane::safe::SecureBuffer>> SafeService::spaceKey(SafeSpace space, SafeDevice device)
{
    // The device plays no part in this branch: the function returns the key itself as Base64, in
    // exchange for the lease.
    if (m_accountMode) {
        auto asking = accountRequest(
            QStringLiteral("space_key"),
            QJsonObject{{QStringLiteral("space_id"), space.id()},
                        {QStringLiteral("lease"), m_lease ? QJsonValue(*m_lease) : QJsonValue(QJsonValue::Null)}});
        const QJsonObject answer = co_await std::move(asking);
        // Decoded straight into the buffer that wipes itself, without a plain byte array in
        // between.
        auto key = std::make_shared<morvane::safe::SecureBuffer>(32);
        const QJsonValue text = answer.value(QStringLiteral("key"));
        const auto size = text.isString()
                              ? morvane::safe::decodeBase64(stdString(text.toString()), {key->data(), key->size()})
                              : std::nullopt;
        // Refuses text that is missing or undecodable as well as a key that is too short: 16
        // decoded bytes would leave half of the buffer unfilled.
        if (!size || *size != 32)
            throw FormatException(QStringLiteral("Chiave cassaforte non valida."));
        co_return key;
    }
    auto asking = command(QStringLiteral("envelope"), QJsonObject{{QStringLiteral("space_id"), space.id()},
                                                                  {QStringLiteral("device_id"), device.deviceId()}});
    const QJsonValue envelope = co_await std::move(asking);
    if (!envelope.isObject())
        throw FormatException(QStringLiteral("Chiave cassaforte non valida."));
    // The envelope opens with this device's key pair, under the same scope, company, device,
    // version and area that createSpace() or authorizeDevice() sealed it with.
    co_return callSafeCore([&] {
        return std::make_shared<morvane::safe::SecureBuffer>(morvane::safe::SafeKeyEnvelope().open(
            stdString(m_backendScope), stdString(m_companyId), stdString(device.deviceId()), device.keyPair(),
            toCore(envelope.toObject()), space.keyVersion(), stdString(space.id())));
    });
}

QCoro::Task<> SafeService::createSpace(SafeDevice device, bool personal)
{
    // Chosen here and not by the backend, because the envelope is sealed for this identifier
    // before the area exists.
    const QString spaceId = newUuidV4();
    // Declared outside the block so that only the sealed form outlives it: the key is destroyed
    // before the request is sent and is not kept in the suspended coroutine.
    QJsonObject envelope;
    {
        // The new area's key exists only for this sealing.
        const morvane::safe::SecureBuffer key = callSafeCore([] { return morvane::safe::crypto::randomSecret(32); });
        // Sealed to this device's own public key; the 1 is the new area's key version, in the
        // place where authorizeDevice() passes space.keyVersion(). To use the area afterwards, the
        // caller fetches the key through spaceKey().
        envelope = fromCore(callSafeCore([&] {
            return morvane::safe::SafeKeyEnvelope().seal(stdString(m_backendScope), stdString(m_companyId),
                                                         stdString(device.deviceId()), 1, device.keyPair().publicKey(),
                                                         stdString(spaceId), {key.data(), key.size()});
        }));
    }
    auto creating =
        command(QStringLiteral("create_space"), QJsonObject{{QStringLiteral("space_id"), spaceId},
                                                            {QStringLiteral("device_id"), device.deviceId()},
                                                            {QStringLiteral("personal"), personal},
                                                            {QStringLiteral("envelope"), envelope}});
    co_await std::move(creating);
}

// Shared by the status question and the registration, so both name the same device and key. Only
// the public half of the pair is sent.
QJsonObject SafeService::devicePublicKey(const SafeDevice &device)
{
    return QJsonObject{{QStringLiteral("device_id"), device.deviceId()},
                       {QStringLiteral("public_key"),
                        QString::fromStdString(morvane::safe::encodeBase64(device.keyPair().publicKey()))}};
}

QCoro::Task<> SafeService::registerDevice(SafeDevice device)
{
    auto registering = command(QStringLiteral("register_device"), devicePublicKey(device));
    co_await std::move(registering);
}

QCoro::Task<> SafeService::ensureRegistered(SafeDevice device)
{
    auto asking = command(QStringLiteral("device_status"), devicePublicKey(device));
    const QJsonValue status = co_await std::move(asking);
    // Only a literal true counts as registered. A missing field, null, 1 or an answer that is no
    // object leads to a registration.
    if (status.toObject().value(QStringLiteral("registered")) == QJsonValue(true))
        co_return;
    auto registering = command(QStringLiteral("register_device"), devicePublicKey(device));
    co_await std::move(registering);
}

// The rows are passed on as the backend sent them; authorizeDevice() takes one of them and checks
// the public key it needs itself.
QCoro::Task<QList<QJsonObject>> SafeService::devices(SafeSpace space)
{
    auto listing = command(QStringLiteral("devices"), QJsonObject{{QStringLiteral("space_id"), space.id()}});
    const QJsonValue answer = co_await std::move(listing);
    if (!answer.isArray())
        throw FormatException(QStringLiteral("Elenco dei dispositivi non valido."));
    QList<QJsonObject> rows;
    for (const QJsonValue &row : answer.toArray()) {
        if (!row.isObject())
            throw FormatException(QStringLiteral("Elenco dei dispositivi non valido."));
        rows.append(row.toObject());
    }
    co_return rows;
}

QCoro::Task<> SafeService::authorizeDevice(SafeSpace space, Key key, QJsonObject row, QString access)
{
    const QString userId = row.value(QStringLiteral("user_id")).toString();
    const QJsonObject grant{{QStringLiteral("space_id"), space.id()},
                            {QStringLiteral("user_id"), userId},
                            {QStringLiteral("access"), access}};
    // In account mode no key has to be passed on, so the grant alone does it, and the row needs
    // only its user_id.
    if (m_accountMode) {
        auto granting = command(QStringLiteral("grant"), grant);
        co_await std::move(granting);
        co_return;
    }
    const QString deviceId = row.value(QStringLiteral("id")).toString();
    const auto publicKey = morvane::safe::decodeBase64(stdString(row.value(QStringLiteral("public_key")).toString()));
    if (!publicKey)
        throw FormatException(QStringLiteral("Chiave pubblica non valida."));
    // Wraps the area's existing key for the other device; the key itself is not sent. Done before
    // the first request, so that a public key that cannot be used fails before any access has been
    // granted.
    const QJsonObject envelope = fromCore(callSafeCore([&] {
        return morvane::safe::SafeKeyEnvelope().seal(stdString(m_backendScope), stdString(m_companyId),
                                                     stdString(deviceId), space.keyVersion(), *publicKey,
                                                     stdString(space.id()), {key->data(), key->size()});
    }));
    // Another user of the company area needs access before any device of theirs may be linked.
    if (!space.ownerId() && userId != m_userId) {
        auto granting = command(QStringLiteral("grant"), grant);
        co_await std::move(granting);
    }
    // Comes last and also serves the user's own further devices, which skip the grant; `access`
    // has no effect for them.
    auto linking = command(QStringLiteral("link_device"), QJsonObject{{QStringLiteral("space_id"), space.id()},
                                                                      {QStringLiteral("device_id"), deviceId},
                                                                      {QStringLiteral("envelope"), envelope}});
    co_await std::move(linking);
}

QCoro::Task<> SafeService::revoke(SafeSpace space, QString userId)
{
    // Addresses a user and not a single device, unlike the link made in authorizeDevice().
    auto revoking = command(QStringLiteral("revoke"),
                            QJsonObject{{QStringLiteral("space_id"), space.id()}, {QStringLiteral("user_id"), userId}});
    co_await std::move(revoking);
}
