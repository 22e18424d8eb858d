#include "services/notifications/communications_push_service.h"

#include "backend_client/backend_client.h"
#include "backend_client/backend_exception.h"
#include "backend_client/reply_wait.h"
#include "backend_client/signal_wait.h"
#include "models/company/company.h"
#include "models/notifications/push_category.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "services/communications/communications_service.h"
#include "services/notifications/communications_push_policy.h"
#include "services/notifications/firebase_messaging_service.h"
#include "services/session/session_context.h"
#include "utils/app_exception.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

#include <QCoro/QCoroNetworkReply>

#include <algorithm>
#include <chrono>
#include <utility>

const QString CommunicationsPushService::kRegistrationsKey = QStringLiteral("morvane.push.registrations.v1");
const QString CommunicationsPushService::kEnabledPrefix = QStringLiteral("morvane.push.enabled.");
const QString CommunicationsPushService::kCategoriesPrefix = QStringLiteral("morvane.push.categories.");
const QString CommunicationsPushService::kTokenPrefix = QStringLiteral("morvane.push.revocation.");

namespace {

const QString kPlatform = QStringLiteral("windows");

const QString &pushUnavailableText()
{
    static const QString text = QStringLiteral("Servizio notifiche non disponibile. Riprova più tardi.");
    return text;
}

const QString &invalidAnswerText()
{
    static const QString text = QStringLiteral("Risposta notifiche non valida.");
    return text;
}

// The signed-in user's company as the session context holds it: nothing for another user or
// while the session has none. A failed resolution reaches the caller.
QCoro::Task<std::optional<Company>> sessionCompany(QString userId)
{
    const QPointer<SessionContext> context = SessionContext::current();
    if (!context)
        co_return std::nullopt;
    auto waiting = context->ready();
    co_await std::move(waiting);
    if (!context || context->userId() != userId)
        co_return std::nullopt;
    std::optional<Company> company = context->company();
    co_return company;
}

QString key(const QJsonObject &record, const char *name)
{
    return record.value(QLatin1String(name)).toString();
}

// A version 4 UUID from the secure random source.
QString makeUuid()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

bool isRecord(const QJsonObject &entry)
{
    for (const char *name : {"id", "companyId", "userId", "installation", "revocationToken"}) {
        if (!entry.value(QLatin1String(name)).isString())
            return false;
    }
    return entry.value(QLatin1String("expires")).isDouble();
}

// A task nobody waits for keeps its failure to itself: timers and user changes try again.
QCoro::Task<> swallowing(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &) {
    }
}

QHash<QString, bool> choicesFrom(const QJsonValue &values)
{
    if (!values.isObject())
        throw FormatException(QStringLiteral("values is not an object"));
    QHash<QString, bool> choices;
    const QJsonObject object = values.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isBool())
            throw FormatException(QStringLiteral("values holds a value that is not a bool"));
        choices.insert(it.key(), it.value().toBool());
    }
    return choices;
}

struct ChainTurn
{
    QPointer<CommunicationsPushService> service;
    void (*release)(CommunicationsPushService &);
    ~ChainTurn()
    {
        if (service)
            release(*service);
    }
};

} // namespace

CommunicationsPushService::CommunicationsPushService(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_messaging(new FirebaseMessagingService(this))
    , m_lastNotice(PushCategory::of(QString()).noticeText()) // nothing seen yet reads as a company communication
{
}

CommunicationsPushService &CommunicationsPushService::instance()
{
    static QPointer<CommunicationsPushService> service;
    // A disposed service stays alive for the work still running on it; new callers get a new one.
    if (!service || service->m_disposed)
        service = new CommunicationsPushService(QCoreApplication::instance());
    return *service;
}

qint64 CommunicationsPushService::nowMs() const
{
    return Platform::clock().now().toMSecsSinceEpoch();
}

std::optional<QString> CommunicationsPushService::signedInUserId() const
{
    if (!BackendClient::isInitialized())
        return std::nullopt;
    const std::optional<User> user = BackendClient::instance().currentUser();
    if (!user || user->id.isEmpty())
        return std::nullopt;
    return user->id;
}

QString CommunicationsPushService::accessToken() const
{
    if (!BackendClient::isInitialized())
        return {};
    const std::optional<Session> session = BackendClient::instance().currentSession();
    return session ? session->accessToken : QString();
}

QList<QJsonObject> CommunicationsPushService::noticesFromPoll(const QJsonObject &answer, const QString &companyId)
{
    QList<QJsonObject> notices;
    const QJsonArray messages = answer.value(QLatin1String("messages")).toArray();
    for (const QJsonValue &message : messages) {
        const QJsonValue data = message.toObject().value(QLatin1String("data"));
        if (data.isObject() && acceptsCompanyPush(data.toObject(), QSet<QString>{companyId}, expectedPushSender()))
            notices.append(data.toObject());
    }
    return notices;
}

bool CommunicationsPushService::enabledFor(const QString &companyId) const
{
    if (!m_currentUserId)
        return false;
    const qint64 now = nowMs();
    for (const QJsonObject &record : m_registrations) {
        if (record.value(QLatin1String("active")).toBool() && key(record, "companyId") == companyId
            && key(record, "userId") == *m_currentUserId
            && static_cast<qint64>(record.value(QLatin1String("expires")).toDouble()) > now)
            return true;
    }
    return false;
}

void CommunicationsPushService::deactivateAll()
{
    for (QJsonObject &record : m_registrations)
        record.insert(QStringLiteral("active"), false);
}

// ---- relay calls -------------------------------------------------------------------------

QCoro::Task<QJsonObject> CommunicationsPushService::relayCall(QString operation, QJsonObject request, bool withToken)
{
    const QUrl origin = CommunicationsService::origin();
    if (m_disposed || origin.isEmpty())
        throw StateException(pushUnavailableText());
    QUrl url = origin;
    url.setPath(QStringLiteral("/morvane/push/") + operation);
    QNetworkRequest http(url);
    http.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    http.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (withToken) {
        const QString token = accessToken();
        if (token.isEmpty())
            throw StateException(CommunicationsService::signInAgainText());
        http.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
    }
    QNetworkReply *reply = m_network->post(http, QJsonDocument(request).toJson(QJsonDocument::Compact));
    m_replies.insert(reply);
    const QPointer<CommunicationsPushService> self(this);
    const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    ReplyDeadline deadline(Platform::clock(), reply, std::chrono::milliseconds(kResponseTimeoutMs));
    deadline.restartOnHead(std::chrono::milliseconds(kBodyTimeoutMs));
    co_await reply;
    deadline.stop();
    if (!self)
        throw StateException(pushUnavailableText());
    m_replies.remove(reply);

    if (deadline.timedOut())
        throw NetworkException(true, QStringLiteral("No answer from the relay in time (%1)").arg(url.path()));
    const HttpResponse response = finishedResponse(reply);
    if (response.status != 200)
        throw StateException(pushUnavailableText());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw StateException(invalidAnswerText());
    const QJsonObject answer = document.object();
    co_return answer;
}

// ---- stored list -------------------------------------------------------------------------

QCoro::Task<> CommunicationsPushService::loadStored()
{
    const QString text = Platform::preferences().getString(kRegistrationsKey).value_or(QStringLiteral("[]"));
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        co_return;
    const QJsonArray entries = document.array();
    SecureStorage &secure = Platform::secureStorage();
    for (qsizetype i = 0; i < entries.size() && i < kMaxStoredRegistrations; ++i) {
        if (!entries.at(i).isObject())
            continue;
        QJsonObject entry = entries.at(i).toObject();
        const QJsonValue id = entry.value(QLatin1String("id"));
        if (id.isString() && !entry.value(QLatin1String("revocationToken")).isString()) {
            auto read = secure.read(kTokenPrefix + id.toString());
            const std::optional<QString> token = co_await std::move(read);
            if (token) {
                entry.insert(QStringLiteral("revocationToken"), *token);
                m_storedTokens.insert(id.toString(), *token);
            }
        }
        if (!isRecord(entry))
            continue;
        entry.insert(QStringLiteral("active"), false);
        m_registrations.append(entry);
    }
}

QCoro::Task<> CommunicationsPushService::save()
{
    // A disposed service no longer owns the stores: the next service reads them afresh.
    if (!m_storesReady || m_disposed)
        co_return;
    QJsonArray array;
    const QList<QJsonObject> records = m_registrations;
    try {
        SecureStorage &secure = Platform::secureStorage();
        for (QJsonObject record : records) {
            const QString id = key(record, "id");
            const QString token = key(record, "revocationToken");
            if (m_storedTokens.value(id) != token) {
                auto write = secure.write(kTokenPrefix + id, token);
                co_await std::move(write);
                m_storedTokens.insert(id, token);
            }
            // The token never goes into the preferences' text.
            record.remove(QStringLiteral("revocationToken"));
            array.append(record);
        }
        Platform::preferences().setString(kRegistrationsKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    } catch (const AppException &) {
        throw StateException(QStringLiteral("Impossibile salvare le preferenze delle notifiche."));
    }
}

QCoro::Task<> CommunicationsPushService::revocationPass()
{
    const QPointer<CommunicationsPushService> self(this);
    const QList<QJsonObject> copy = m_registrations;
    for (const QJsonObject &record : copy) {
        if (record.value(QLatin1String("active")).toBool())
            continue;
        const QString id = key(record, "id");
        bool revoked = false;
        try {
            auto call = relayCall(QStringLiteral("revoke-token"),
                                  QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("token"), key(record, "revocationToken")}},
                                  false);
            co_await std::move(call);
            revoked = true;
        } catch (const std::exception &) {
            // Kept inactive; a later pass tries again.
        }
        if (!self)
            co_return;
        if (!revoked)
            continue;
        const qsizetype at = m_registrations.indexOf(record);
        if (at >= 0)
            m_registrations.removeAt(at);
        const bool stillListed = std::any_of(m_registrations.cbegin(), m_registrations.cend(),
                                             [&id](const QJsonObject &other) { return key(other, "id") == id; });
        if (!stillListed) {
            m_storedTokens.remove(id);
            try {
                auto remove = Platform::secureStorage().remove(kTokenPrefix + id);
                co_await std::move(remove);
            } catch (const std::exception &) {
                // The token is useless now that its registration is gone.
            }
            if (!self)
                co_return;
        }
    }
    emit changed();
    auto saving = save();
    co_await std::move(saving);
}

// ---- serialized execution ----------------------------------------------------------------

QCoro::Task<> CommunicationsPushService::acquireChain()
{
    const QPointer<CommunicationsPushService> self(this);
    while (self && m_chainRunning) {
        auto releasing = signalOrEnd(this, &CommunicationsPushService::chainReleased);
        co_await std::move(releasing);
    }
    if (!self)
        throw StateException(pushUnavailableText());
    m_chainRunning = true;
    m_busy = true;
    emit busyChanged();
}

void CommunicationsPushService::releaseChain()
{
    m_chainRunning = false;
    m_busy = false;
    emit busyChanged();
    emit chainReleased();
}

// ---- start -------------------------------------------------------------------------------

QCoro::Task<> CommunicationsPushService::initialize()
{
    const QPointer<CommunicationsPushService> self(this);
    if (m_start == Start::Running) {
        auto finishing = signalOrEnd(this, &CommunicationsPushService::initializeFinished);
        co_await std::move(finishing);
    }
    if (!self)
        throw StateException(pushUnavailableText());
    if (m_start == Start::Done) {
        if (m_startFailure)
            std::rethrow_exception(m_startFailure);
        co_return;
    }
    m_start = Start::Running;
    try {
        auto starting = start();
        co_await std::move(starting);
    } catch (...) {
        if (self)
            m_startFailure = std::current_exception();
    }
    if (!self)
        throw StateException(pushUnavailableText());
    m_start = Start::Done;
    emit initializeFinished();
    if (m_startFailure)
        std::rethrow_exception(m_startFailure);
    swallowing(restore(m_currentUserId));
}

QCoro::Task<> CommunicationsPushService::start()
{
    const QPointer<CommunicationsPushService> self(this);
    m_storesReady = true;
    try {
        auto loading = loadStored();
        co_await std::move(loading);
    } catch (const std::exception &) {
        // A malformed or unreadable stored list leaves what was read so far.
    }
    if (!self)
        co_return;
    m_subscriptions.append(connect(m_messaging, &FirebaseMessagingService::openedMessage, this,
                                   &CommunicationsPushService::onOpenedMessage));
    m_currentUserId = signedInUserId();
    m_subscriptions.append(connect(m_messaging, &FirebaseMessagingService::foregroundMessage, this,
                                   &CommunicationsPushService::onForegroundMessage));
    emit changed();
    try {
        auto revoking = revocationPass();
        co_await std::move(revoking);
    } catch (const std::exception &) {
        // The stored list could not be written; the next pass writes it.
    }
    if (!self || m_disposed)
        co_return;
    m_restoreTimer = Platform::clock().createTimer([this] {
        if (!m_busy)
            swallowing(restore(m_currentUserId));
    });
    m_restoreTimer->start(std::chrono::milliseconds(kRestoreIntervalMs), Timer::Mode::Repeating);
    m_pollTimer = Platform::clock().createTimer([this] { swallowing(pollCycle()); });
    m_pollTimer->start(std::chrono::milliseconds(kPollIntervalMs), Timer::Mode::Repeating);
}

QCoro::Task<> CommunicationsPushService::restoreAfterDeviceApproval()
{
    auto starting = initialize();
    co_await std::move(starting);
    auto restoring = restore(signedInUserId());
    co_await std::move(restoring);
}

// ---- enable / disable / choices ----------------------------------------------------------

QCoro::Task<> CommunicationsPushService::enable(QString companyId)
{
    auto call = enable(std::move(companyId), true);
    co_await std::move(call);
}

QCoro::Task<> CommunicationsPushService::enable(QString companyId, bool prompt)
{
    const QPointer<CommunicationsPushService> self(this);
    auto starting = initialize();
    co_await std::move(starting);
    // Windows takes notices, so the platform check always passes here.
    const int generation = m_generation;
    auto turn = acquireChain();
    co_await std::move(turn);
    {
        const ChainTurn held{self, [](CommunicationsPushService &service) { service.releaseChain(); }};
        auto steps = enableSteps(companyId, prompt, generation);
        co_await std::move(steps);
    }
    if (!self)
        co_return;
    auto polling = swallowing(pollCycle());
    co_await std::move(polling);
}

QCoro::Task<> CommunicationsPushService::enableSteps(QString companyId, bool prompt, int generation)
{
    const QPointer<CommunicationsPushService> self(this);
    const std::optional<QString> userId = signedInUserId();
    if (!userId || generation != m_generation)
        throw StateException(CommunicationsService::signInAgainText());
    if (prompt)
        Platform::preferences().setBool(kEnabledPrefix + companyId + QLatin1Char('.') + *userId, true);

    auto asking = relayCall(QStringLiteral("status"), QJsonObject{{QStringLiteral("companyId"), companyId}}, true);
    const QJsonObject status = co_await std::move(asking);
    if (!self)
        co_return;
    const QJsonValue platforms = status.value(QLatin1String("platforms"));
    if (!platforms.isArray() || !platforms.toArray().contains(kPlatform))
        throw StateException(QStringLiteral("Notifiche in preparazione per questa piattaforma."));
    if (generation != m_generation)
        co_return;
    deactivateAll();
    emit changed();
    {
        auto settling = saveThenRevoke();
        co_await std::move(settling);
    }
    if (!self || generation != m_generation)
        co_return;

    std::exception_ptr failure;
    try {
        auto registering = registerDevice(companyId, makeUuid(), makeUuid(), generation, *userId);
        co_await std::move(registering);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return;
    // No active record is left behind by a registration that failed.
    deactivateAll();
    emit changed();
    try {
        auto deleting = m_messaging->deleteToken();
        co_await std::move(deleting);
    } catch (const std::exception &) {
    }
    if (self) {
        auto revoking = swallowing(revocationPass());
        co_await std::move(revoking);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> CommunicationsPushService::registerDevice(QString companyId, QString installation, QString credential,
                                                        int generation, QString userId)
{
    const QPointer<CommunicationsPushService> self(this);
    if (generation != m_generation || signedInUserId() != userId)
        co_return;
    auto call = relayCall(QStringLiteral("register"),
                          QJsonObject{{QStringLiteral("companyId"), companyId},
                                      {QStringLiteral("installation"), installation},
                                      {QStringLiteral("platform"), kPlatform},
                                      {QStringLiteral("credential"), credential}},
                          true);
    const QJsonObject answer = co_await std::move(call);
    if (!self)
        co_return;
    if (!answer.value(QLatin1String("id")).isString() || !answer.value(QLatin1String("revocationToken")).isString()
        || !answer.value(QLatin1String("expires")).isDouble())
        throw StateException(QStringLiteral("Registrazione notifiche non valida."));
    const QString id = key(answer, "id");
    m_registrations.removeIf([&id](const QJsonObject &record) { return key(record, "id") == id; });
    QJsonObject record = answer;
    record.insert(QStringLiteral("companyId"), companyId);
    record.insert(QStringLiteral("userId"), userId);
    record.insert(QStringLiteral("installation"), installation);
    record.insert(QStringLiteral("active"), generation == m_generation && m_currentUserId == userId);
    m_registrations.append(record);
    emit changed();

    const QString categoriesKey = kCategoriesPrefix + companyId + QLatin1Char('.') + userId;
    const QJsonDocument stored = QJsonDocument::fromJson(Platform::preferences().getString(categoriesKey).value_or(QString()).toUtf8());
    if (stored.isObject()) {
        auto sending = relayCall(QStringLiteral("preferences"),
                                 QJsonObject{{QStringLiteral("companyId"), companyId},
                                             {QStringLiteral("id"), id},
                                             {QStringLiteral("values"), stored.object()}},
                                 true);
        co_await std::move(sending);
        if (!self)
            co_return;
    }
    Platform::preferences().setBool(kEnabledPrefix + companyId + QLatin1Char('.') + userId, true);
    {
        auto saving = save();
        co_await std::move(saving);
    }
    if (self && generation != m_generation) {
        auto revoking = revocationPass();
        co_await std::move(revoking);
    }
}

QCoro::Task<> CommunicationsPushService::disable()
{
    const QPointer<CommunicationsPushService> self(this);
    auto starting = initialize();
    co_await std::move(starting);
    if (m_currentUserId) {
        const QString suffix = QLatin1Char('.') + *m_currentUserId;
        for (const QString &name : Platform::preferences().keys()) {
            if (name.startsWith(kEnabledPrefix) && name.endsWith(suffix))
                Platform::preferences().setBool(name, false);
        }
        for (const QJsonObject &record : std::as_const(m_registrations)) {
            if (key(record, "userId") == *m_currentUserId)
                Platform::preferences().setBool(kEnabledPrefix + key(record, "companyId") + suffix, false);
        }
    }
    ++m_generation;
    deactivateAll();
    emit changed();
    auto turn = acquireChain();
    co_await std::move(turn);
    const ChainTurn held{self, [](CommunicationsPushService &service) { service.releaseChain(); }};
    auto steps = disableSteps();
    co_await std::move(steps);
}

QCoro::Task<> CommunicationsPushService::saveThenRevoke()
{
    const QPointer<CommunicationsPushService> self(this);
    {
        auto saving = save();
        co_await std::move(saving);
    }
    if (!self)
        co_return;
    auto revoking = revocationPass();
    co_await std::move(revoking);
}

QCoro::Task<> CommunicationsPushService::disableSteps()
{
    const QPointer<CommunicationsPushService> self(this);
    {
        auto settling = saveThenRevoke();
        co_await std::move(settling);
    }
    if (self && !m_registrations.isEmpty())
        throw StateException(QStringLiteral("Disattivazione sul server in attesa di connessione. Il tentativo verrà ripetuto."));
}

QCoro::Task<QHash<QString, bool>> CommunicationsPushService::devicePreferences(QString companyId)
{
    auto call = choices(std::move(companyId), std::nullopt);
    co_return co_await std::move(call);
}

QCoro::Task<QHash<QString, bool>> CommunicationsPushService::devicePreferences(QString companyId, QHash<QString, bool> values)
{
    auto call = choices(std::move(companyId), std::optional<QHash<QString, bool>>(std::move(values)));
    co_return co_await std::move(call);
}

QCoro::Task<QHash<QString, bool>> CommunicationsPushService::choices(QString companyId,
                                                                    std::optional<QHash<QString, bool>> values)
{
    const QPointer<CommunicationsPushService> self(this);
    auto starting = initialize();
    co_await std::move(starting);
    const auto record = std::find_if(m_registrations.cbegin(), m_registrations.cend(), [&](const QJsonObject &entry) {
        return key(entry, "companyId") == companyId && m_currentUserId && key(entry, "userId") == *m_currentUserId
               && entry.value(QLatin1String("active")).toBool();
    });
    if (record == m_registrations.cend())
        throw StateException(QStringLiteral("Attiva prima le notifiche su questo dispositivo."));
    if (accessToken().isEmpty())
        throw StateException(QStringLiteral("Accedi nuovamente."));
    const QString userId = *m_currentUserId;
    QJsonObject request{{QStringLiteral("companyId"), companyId}, {QStringLiteral("id"), key(*record, "id")}};
    if (values) {
        QJsonObject changes;
        for (auto it = values->cbegin(); it != values->cend(); ++it)
            changes.insert(it.key(), it.value());
        request.insert(QStringLiteral("values"), changes);
    }
    auto call = relayCall(QStringLiteral("preferences"), request, true);
    const QJsonObject answer = co_await std::move(call);
    const QJsonValue answered = answer.value(QLatin1String("values"));
    const QHash<QString, bool> result = choicesFrom(answered);
    if (self && m_storesReady && !m_disposed)
        Platform::preferences().setString(kCategoriesPrefix + companyId + QLatin1Char('.') + userId,
                                 QString::fromUtf8(QJsonDocument(answered.toObject()).toJson(QJsonDocument::Compact)));
    co_return result;
}

// ---- following the user ------------------------------------------------------------------

QCoro::Task<> CommunicationsPushService::beginMemberSession(QString userId)
{
    const QPointer<CommunicationsPushService> self(this);
    // After the start: a user followed before the stored registrations were read would save over them.
    auto starting = initialize();
    co_await std::move(starting);
    if (self)
        onAuthChanged(std::move(userId));
}

void CommunicationsPushService::endMemberSession()
{
    // Before the start there is nothing to revoke yet: the start revokes every stored registration.
    if (m_start != Start::Done)
        return;
    onAuthChanged(signedInUserId());
}

void CommunicationsPushService::onAuthChanged(std::optional<QString> userId)
{
    if (m_disposed || userId == m_currentUserId)
        return;
    m_currentUserId = userId;
    ++m_generation;
    m_seenEvents.clear();
    deactivateAll();
    emit changed();
    swallowing(afterUserChange(std::move(userId)));
}

QCoro::Task<> CommunicationsPushService::afterUserChange(std::optional<QString> userId)
{
    const QPointer<CommunicationsPushService> self(this);
    {
        auto turn = acquireChain();
        co_await std::move(turn);
        const ChainTurn held{self, [](CommunicationsPushService &service) { service.releaseChain(); }};
        auto saving = save();
        co_await std::move(saving);
        auto revoking = revocationPass();
        co_await std::move(revoking);
    }
    if (!self)
        co_return;
    auto restoring = restore(std::move(userId));
    co_await std::move(restoring);
}

bool CommunicationsPushService::wanted(const QString &companyId, const QString &userId, int generation) const
{
    return !m_disposed && m_currentUserId == userId && m_generation == generation && m_storesReady
           && Platform::preferences().getBool(kEnabledPrefix + companyId + QLatin1Char('.') + userId).value_or(false);
}

QCoro::Task<> CommunicationsPushService::restore(std::optional<QString> userId)
{
    if (!userId || userId != m_currentUserId || m_busy || m_disposed || !BackendClient::isInitialized())
        co_return;
    if (m_restoreRunning) {
        // The running one may have read before this call's reason (a sign-in, the device's approval)
        // and fail or skip because of it: look again once it ends, not only at the next tick.
        m_restoreAgain = true;
        co_return;
    }
    const QPointer<CommunicationsPushService> self(this);
    m_restoreRunning = true;
    const int generation = m_generation;
    std::exception_ptr failure;
    try {
        auto reading = sessionCompany(*userId);
        const std::optional<Company> company = co_await std::move(reading);
        if (self && company && m_currentUserId == userId && m_generation == generation
            && wanted(company->id(), *userId, generation)) {
            const QString companyId = company->id();
            // An operation that started while the company was read (the user's own enable, say)
            // decides; a restore from before it would undo its work. The next tick looks again.
            if (m_busy) {
                m_restoreRunning = false;
                co_return;
            }
            if (enabledFor(companyId)) {
                auto turn = acquireChain();
                co_await std::move(turn);
                const ChainTurn held{self, [](CommunicationsPushService &service) { service.releaseChain(); }};
                auto checking = deviceCheck(companyId, *userId, generation);
                co_await std::move(checking);
            }
            if (self && !m_busy && wanted(companyId, *userId, generation) && !enabledFor(companyId)) {
                auto enabling = enable(companyId, false);
                co_await std::move(enabling);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        m_restoreRunning = false;
        if (std::exchange(m_restoreAgain, false))
            swallowing(restore(m_currentUserId));
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> CommunicationsPushService::deviceCheck(QString companyId, QString userId, int generation)
{
    const QPointer<CommunicationsPushService> self(this);
    if (!wanted(companyId, userId, generation) || accessToken().isEmpty())
        co_return;
    auto call = relayCall(QStringLiteral("devices"), QJsonObject{{QStringLiteral("companyId"), companyId}}, true);
    const QJsonObject answer = co_await std::move(call);
    if (!self || !wanted(companyId, userId, generation))
        co_return;
    const QJsonValue devices = answer.value(QLatin1String("devices"));
    if (!devices.isArray())
        throw StateException(invalidAnswerText());
    const QJsonArray listed = devices.toArray();
    for (QJsonObject &record : m_registrations) {
        if (key(record, "userId") != userId || key(record, "companyId") != companyId
            || !record.value(QLatin1String("active")).toBool())
            continue;
        const bool known = std::any_of(listed.begin(), listed.end(), [&record](const QJsonValue &device) {
            const QJsonObject entry = device.toObject();
            return device.isObject() && key(entry, "id") == key(record, "id")
                   && key(entry, "installation") == key(record, "installation") && key(entry, "platform") == kPlatform;
        });
        if (!known)
            record.insert(QStringLiteral("active"), false);
    }
    emit changed();
    auto saving = save();
    co_await std::move(saving);
}

// ---- polling and notices -----------------------------------------------------------------

QCoro::Task<> CommunicationsPushService::pollCycle()
{
    if (m_pollRunning || m_busy || !m_currentUserId || m_disposed)
        co_return;
    const QPointer<CommunicationsPushService> self(this);
    m_pollRunning = true;
    const QString userId = *m_currentUserId;
    try {
        const QList<QJsonObject> copy = m_registrations;
        for (const QJsonObject &record : copy) {
            const QString companyId = key(record, "companyId");
            // A record waiting for its revocation is not polled: the relay no longer serves it.
            if (!enabledFor(companyId) || !record.value(QLatin1String("active")).toBool())
                continue;
            if (accessToken().isEmpty())
                break;
            auto call = relayCall(QStringLiteral("poll"),
                                  QJsonObject{{QStringLiteral("companyId"), companyId}, {QStringLiteral("id"), key(record, "id")}},
                                  true);
            const QJsonObject answer = co_await std::move(call);
            if (!self)
                co_return;
            if (m_currentUserId != userId || !enabledFor(companyId))
                break;
            for (const QJsonObject &data : noticesFromPoll(answer, companyId))
                announce(data);
        }
    } catch (const std::exception &) {
        // The next tick tries again.
    }
    if (self)
        m_pollRunning = false;
}

void CommunicationsPushService::announce(const QJsonObject &data)
{
    const QString event = key(data, "companyId") + QLatin1Char(':') + key(data, "eventId");
    if (m_seenEvents.contains(event))
        return;
    m_seenEvents.append(event);
    while (m_seenEvents.size() > kMaxSeenEvents)
        m_seenEvents.removeFirst();
    m_lastNotice = PushCategory::of(key(data, "category")).noticeText();
    emit notices();
}

void CommunicationsPushService::onForegroundMessage(const std::optional<QString> &from, const QJsonObject &data)
{
    QSet<QString> allowed;
    for (const QJsonObject &record : std::as_const(m_registrations)) {
        if (enabledFor(key(record, "companyId")))
            allowed.insert(key(record, "companyId"));
    }
    if (acceptsCompanyPush(data, allowed, from))
        announce(data);
}

void CommunicationsPushService::onOpenedMessage(const std::optional<QString> &from, const QJsonObject &data)
{
    const qint64 now = nowMs();
    QSet<QString> allowed;
    for (const QJsonObject &record : std::as_const(m_registrations)) {
        if (static_cast<qint64>(record.value(QLatin1String("expires")).toDouble()) > now)
            allowed.insert(key(record, "companyId"));
    }
    if (!acceptsCompanyPush(data, allowed, from))
        return;
    for (const QJsonObject &record : std::as_const(m_registrations)) {
        if (key(record, "companyId") != key(data, "companyId")
            || static_cast<qint64>(record.value(QLatin1String("expires")).toDouble()) <= now)
            continue;
        PushNotice notice{{QStringLiteral("companyId"), key(record, "companyId")},
                          {QStringLiteral("userId"), key(record, "userId")}};
        for (const char *name : {"category", "entityId"}) {
            if (data.value(QLatin1String(name)).isString())
                notice.insert(QLatin1String(name), key(data, name));
        }
        openNotice(notice);
        return;
    }
}

std::optional<PushNotice> CommunicationsPushService::takePendingNotification()
{
    if (!m_pending)
        return std::nullopt;
    const std::optional<QString> user = signedInUserId();
    if (!user || m_pending->value(QStringLiteral("userId")) != *user)
        return std::nullopt;
    return std::exchange(m_pending, std::nullopt);
}

void CommunicationsPushService::acceptMessage(const PushNotice &message)
{
    m_lastNotice = PushCategory::of(message.value(QStringLiteral("category"))).noticeText();
    emit notices();
}

void CommunicationsPushService::openNotice(const PushNotice &notice)
{
    m_pending = notice;
    emit opened();
}

void CommunicationsPushService::dispose()
{
    m_disposed = true;
    m_pollTimer.reset();
    m_restoreTimer.reset();
    for (const QMetaObject::Connection &subscription : std::as_const(m_subscriptions))
        disconnect(subscription);
    m_subscriptions.clear();
    // Running calls end now; their callers see the relay as unavailable.
    const QSet<QNetworkReply *> running = m_replies;
    m_replies.clear();
    for (QNetworkReply *reply : running)
        reply->abort();
    disconnect(this, &CommunicationsPushService::notices, nullptr, nullptr);
    disconnect(this, &CommunicationsPushService::opened, nullptr, nullptr);
    disconnect(this, &CommunicationsPushService::busyChanged, nullptr, nullptr);
    disconnect(this, &CommunicationsPushService::changed, nullptr, nullptr);
}
