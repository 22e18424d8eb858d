/*
 * Talks HTTP to the backend and keeps the user's session: it signs in and out, renews tokens and
 * restores a stored session. Data requests go through send(), which gets its token from
 * bearerToken() and may renew it first; authentication requests go through authCall(), which is
 * handed its token. Both end in sendWithToken(). setSession(), dropSession() and restoreSession()
 * replace the session and raise m_sessionGeneration, so a call that was suspended meanwhile can
 * tell that its answer is stale. initialize() must come before instance().
 */
#include "backend_client/backend_client.h"

#include "backend_client/backend_exception.h"
#include "backend_client/functions_client.h"
#include "backend_client/http_methods.h"
#include "backend_client/log.h"
#include "backend_client/reply_wait.h"
#include "backend_client/session_store.h"
#include "backend_client/signal_wait.h"
#include "backend_client/storage_client.h"
#include "platform/clock.h"
#include "platform/system_clock.h"
#include "utils/app_exception.h"
#include "utils/queued_calls_at_exit.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <coroutine>
#include <exception>

namespace {

// A QPointer, so it turns null by itself however the client is deleted, and isInitialized() stays
// right.
QPointer<BackendClient> s_instance;

constexpr qint64 kExpiryLeewaySecs = 10; // a request refreshes first when its token is this close to expiry
// How long refreshIfDue() waits before another try when a refresh failed without being refused.
constexpr int kRefreshRetryMs = 10000;

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The order of the keys is their priority. Values that are not strings, or are empty, are passed
// over, so a numeric "code" is never taken for an error code.
QString firstText(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

// The authentication server answers in English; the refusals a user meets are shown in our own
// words, found by the server's error code (the code itself stays for callers that branch on it).
QString userMessageOf(const QString &code, const QString &message)
{
    static const struct
    {
        const char *code;
        const char *message; // empty: any message of that code
        const char *text;
    } kMessages[] = {
        {"invalid_credentials", "", "Email o password non corretti."},
        {"email_not_confirmed", "",
         "Indirizzo email non ancora confermato. Apri il link di conferma che ti abbiamo inviato, poi effettua il login."},
        {"user_already_exists", "", "Esiste già un account con questa email. Accedi con la tua password."},
        {"email_exists", "", "Esiste già un account con questa email. Accedi con la tua password."},
        {"weak_password", "", "La password è troppo corta o troppo semplice."},
        {"same_password", "", "La nuova password deve essere diversa da quella attuale."},
        {"over_email_send_rate_limit", "", "Troppe email inviate a questo indirizzo. Riprova più tardi."},
        {"over_request_rate_limit", "", "Troppi tentativi. Riprova tra qualche minuto."},
        {"otp_expired", "", "Il collegamento non è valido o è scaduto."},
        {"validation_failed", "Unable to validate email address: invalid format", "Indirizzo email non valido."},
    };
    // A row with a message needs both to match: "validation_failed" with some other message falls
    // through, and the user gets the server's own text.
    for (const auto &row : kMessages) {
        if (code == QLatin1String(row.code) && (!*row.message || message == QLatin1String(row.message)))
            return QString::fromUtf8(row.text);
    }
    return message;
}

} // namespace

// Both texts fall back to "error", so {"error":"x"} gives code and message "x". A body that is not
// a JSON object yields neither; the message is then the raw body, or "HTTP 502" for an empty
// answer with that status.
AuthException authError(const HttpResponse &response)
{
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    QString code = firstText(body, {"error_code", "code", "error"});
    QString message = firstText(body, {"msg", "message", "error_description", "error"});
    if (message.isEmpty())
        message = response.body.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status)
                                          : QString::fromUtf8(response.body);
    return AuthException(response.status, code, userMessageOf(code, message));
}

namespace {

QString otpTypeText(OtpType type)
{
    switch (type) {
    case OtpType::signup: return QStringLiteral("signup");
    case OtpType::invite: return QStringLiteral("invite");
    case OtpType::magiclink: return QStringLiteral("magiclink");
    case OtpType::recovery: return QStringLiteral("recovery");
    case OtpType::emailChange: return QStringLiteral("email_change");
    case OtpType::email: return QStringLiteral("email");
    }
    return {};
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here: m_options
// must come before m_store, m_systemClock and m_clock, and m_systemClock before m_clock. A clock
// from the options is not owned and must outlive the client.
BackendClient::BackendClient(QUrl url, QString publishableKey, AuthOptions options, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_publishableKey(std::move(publishableKey))
    , m_options(std::move(options))
    , m_store(m_options.store ? m_options.store : std::make_shared<EmptySessionStore>())
    , m_network(std::make_unique<QNetworkAccessManager>())
    , m_systemClock(m_options.clock ? nullptr : std::make_unique<SystemClock>())
    , m_clock(m_options.clock ? m_options.clock : m_systemClock.get())
{
    // A trailing "/" would double up when endpoint paths are appended.
    QString path = m_url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    m_url.setPath(path);

    // Nobody awaits the task started here, so an exception leaving it would reach no caller;
    // refreshIfDue() therefore handles a failed refresh itself.
    m_refreshTimer = m_clock->createTimer([this] { refreshIfDue(); });
}

BackendClient::~BackendClient() = default;

namespace {

// The process-wide client is a child of the application, which deletes its children only after
// it stopped delivering queued calls: end it (and the requests it still carries) first, while
// their callers can still resume and finish.
void endProcessWideClient()
{
    delete s_instance.data();
    deliverQueuedCalls();
}

} // namespace

QCoro::Task<> BackendClient::initialize(QUrl url, QString publishableKey, AuthOptions options)
{
    // The static makes the registration happen once, however often initialize() is called; the
    // comma expression only gives it a value to hold.
    static const bool endsWithApplication = (qAddPostRoutine(endProcessWideClient), true);
    Q_UNUSED(endsWithApplication);
    // A second initialize() ends the previous client first, so references obtained from instance()
    // before must not be used afterwards.
    delete s_instance.data();
    s_instance = new BackendClient(std::move(url), std::move(publishableKey), std::move(options),
                                   QCoreApplication::instance());
    // instance() already returns the new client during this wait, though its session may not have
    // been read yet.
    co_await s_instance->restoreSession();
}

BackendClient &BackendClient::instance()
{
    // The reference is valid only until the client is deleted, by another initialize() or at the
    // application's end, so code that suspends should not carry it across.
    if (!s_instance)
        throw StateException(QStringLiteral("Backend client non inizializzato."));
    return *s_instance;
}

bool BackendClient::isInitialized()
{
    return !s_instance.isNull();
}

QDateTime BackendClient::now() const
{
    return m_clock->now();
}

std::optional<User> BackendClient::currentUser() const
{
    if (!m_session)
        return std::nullopt;
    return m_session->user;
}

// The query has to be split off, because setPath() would take a "?" as part of the path. With a
// base path of "/base", "/auth/v1/token?grant_type=password" gives the path "/base/auth/v1/token"
// and the query "grant_type=password". Without a "?", left(-1) returns the whole text.
QUrl BackendClient::endpoint(const QString &path) const
{
    QUrl url = m_url;
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    url.setPath(m_url.path() + path.left(question), QUrl::TolerantMode);
    if (question >= 0)
        url.setQuery(path.mid(question + 1), QUrl::TolerantMode);
    return url;
}

// The token is awaited before anything is sent, so a renewal that is due happens first and the
// request carries the new token.
QCoro::Task<HttpResponse> BackendClient::send(HttpRequest request)
{
    const QString bearer = co_await bearerToken();
    co_return co_await sendWithToken(std::move(request), bearer);
}

QCoro::Task<HttpResponse> BackendClient::sendWithToken(HttpRequest request, QString bearer)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setRawHeader("apikey", m_publishableKey.toUtf8());
    networkRequest.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    // Set after the two headers above, so a request that brings its own "apikey" or
    // "Authorization" replaces them.
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // Qt repeats every header on a redirect: one to another origin is not followed, or the key
    // and the session's token would go with it.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                request.options.followRedirects ? QNetworkRequest::SameOriginRedirectPolicy
                                                                : QNetworkRequest::ManualRedirectPolicy);

    QNetworkReply *reply = request.method == "HEAD"
                               ? m_network->head(networkRequest)
                               : m_network->sendCustomRequest(networkRequest, request.method, request.body);
    // The reply is released on every way out, exceptions included. It uses deleteLater() because
    // this coroutine may be resumed from within one of the reply's own signals, where a direct
    // delete would destroy the sender.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });

    // Qt's transfer time-out counts idle time only; this deadline bounds the whole call.
    // It runs on the client's clock, so tests move it without waiting.
    ReplyDeadline deadline(*m_clock, reply, std::chrono::milliseconds(std::max(0, request.options.timeoutMs)));

    // A local, not a member, because it must still be readable when the client itself was
    // destroyed during the wait: the network manager takes its replies with it.
    bool gone = false;
    ReplyFinished wait(reply, &gone);
    co_await wait;
    deadline.stop();
    if (gone) {
        // The client and its reply are gone: touch neither.
        owner.release();
        throw NetworkException(false, QStringLiteral("The connection closed before an answer came"));
    }

    // Checked before the reply is evaluated, so a missed deadline is reported as a time-out. The
    // query is left out of the text, which keeps things like the redirect target of a password
    // reset out of messages.
    if (deadline.timedOut())
        throw NetworkException(true, QStringLiteral("No answer within %1 ms from %2")
                                         .arg(request.options.timeoutMs)
                                         .arg(request.url.toString(QUrl::RemoveQuery)));
    co_return finishedResponse(reply);
}

// Gives the session's token, or the publishable key when nobody is signed in. m_session is read
// again after the refresh, since that may have replaced or ended it.
QCoro::Task<QString> BackendClient::bearerToken()
{
    // With a token that expires at 12:00:00, a request at 11:59:50 or later refreshes first. This
    // covers the case where the timer has not renewed it in time.
    if (m_session && m_options.autoRefresh && now() >= m_session->expiresAt.addSecs(-kExpiryLeewaySecs)) {
        const QPointer<BackendClient> self(this);
        try {
            co_await refreshSession();
        } catch (const std::exception &error) {
            if (!self) // the client went away meanwhile: nothing of it may be read
                throw;
            // The call goes out with the old token; the server's refusal then tells the caller.
            qCInfo(lcClient).noquote() << "token refresh before a request failed:" << logText(error);
        }
    }
    // A copy: QCoro 0.8 moves from any non-const lvalue given to co_return, members included.
    const QString token = m_session ? m_session->accessToken : m_publishableKey;
    co_return token;
}

// Takes its token from the caller and never asks bearerToken(): refreshSession() runs through
// here, and would end up waiting for its own refresh to settle. An empty bearer means the
// publishable key.
QCoro::Task<QJsonObject> BackendClient::authCall(QByteArray method, QString path, QJsonObject body,
                                                 RequestOptions options, QString bearer)
{
    HttpRequest request;
    request.method = method;
    request.url = endpoint(QStringLiteral("/auth/v1") + path);
    // Every method but GET gets a JSON body, so a call without parameters, such as the logout,
    // sends "{}".
    if (method != "GET") {
        request.body = jsonBody(body);
        request.headers.emplaceBack("Content-Type", "application/json");
    }
    request.options = options;
    const HttpResponse response = co_await sendWithToken(std::move(request),
                                                         bearer.isEmpty() ? m_publishableKey : bearer);
    if (!response.isSuccess())
        throw authError(response);
    // An empty answer, or one that is not a JSON object, comes back as an empty object; callers
    // that need a session find that out in sessionFrom().
    co_return QJsonDocument::fromJson(response.body).object();
}

// Rejects an answer without a token or a user id before it can replace the current session. Status
// 500 matters: refreshIfDue() then retries, where a 4xx would end the session.
Session BackendClient::sessionFrom(const QJsonObject &json) const
{
    Session session = Session::fromJson(json, now());
    if (session.accessToken.isEmpty() || session.user.id.isEmpty())
        throw AuthException(500, QStringLiteral("invalid_session"), QStringLiteral("The answer holds no session"));
    return session;
}

// Memory, generation and timer change before the first suspension, so requests made while the
// store is still writing already use the new token. The signal comes last; if the write throws, it
// is not emitted although the session is in use.
QCoro::Task<> BackendClient::setSession(Session session, AuthChangeEvent event)
{
    m_session = std::move(session);
    ++m_sessionGeneration;
    scheduleRefresh();
    co_await m_store->write(QString::fromUtf8(jsonBody(m_session->toJson())));
    emit authStateChanged(event, m_session);
}

// The session leaves memory before the store is cleared, so a request made during that wait no
// longer carries its token. The raised generation also makes a refresh under way discard its
// answer.
QCoro::Task<> BackendClient::dropSession()
{
    m_session.reset();
    ++m_sessionGeneration;
    m_refreshTimer->stop();
    co_await m_store->clear();
    emit authStateChanged(AuthChangeEvent::signedOut, std::nullopt);
}

void BackendClient::scheduleRefresh()
{
    if (!m_options.autoRefresh || !m_session) {
        m_refreshTimer->stop();
        return;
    }
    // Due kRefreshMarginSecs before expiry; a token already inside that margin gives a negative
    // number, which becomes 0 and fires at once. The upper bound is about 24.8 days in
    // milliseconds: for a longer session the timer fires early, and refreshIfDue() simply arms it
    // again.
    const qint64 dueInMs = now().msecsTo(m_session->expiresAt) - kRefreshMarginSecs * 1000;
    m_refreshTimer->start(std::chrono::milliseconds(std::clamp<qint64>(dueInMs, 0, std::numeric_limits<int>::max())));
}

QCoro::Task<> BackendClient::restoreSession()
{
    std::optional<Session> restored;
    if (const std::optional<QString> stored = co_await m_store->read()) {
        restored = Session::fromStored(*stored, now());
    }
    m_session = restored;
    ++m_sessionGeneration;
    scheduleRefresh();
    // Emitted with an empty session too, so listeners learn that restoring is over even when
    // nothing was stored.
    emit authStateChanged(AuthChangeEvent::initialSession, m_session);
    // Awaited, so initialize() returns only after an expired session was renewed, dropped or left
    // for a retry.
    if (m_session)
        co_await refreshIfDue();
}

// Starts a PKCE flow: the verifier stays here and only its hash goes out. Each call replaces the
// earlier verifier, so only the latest flow can be completed. The recovery flag lets
// exchangeCodeForSession() choose its event. In the implicit flow the result is empty and adds
// nothing to the request.
QJsonObject BackendClient::pkceChallenge(bool recovery)
{
    if (m_options.flow != AuthFlow::pkce)
        return {};
    // 48 bytes are twelve whole quint32 values for the generator, and exactly 64 Base64 characters
    // without padding.
    QByteArray random(48, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(random.data()),
                                         reinterpret_cast<quint32 *>(random.data() + random.size()));
    const QByteArray verifier = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    m_codeVerifier = QString::fromLatin1(verifier);
    m_verifierForRecovery = recovery;
    // The hash is taken over the Base64 text, not the raw bytes, because that text is what is
    // later sent as the verifier.
    const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return {{QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
            {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
}

QCoro::Task<AuthResponse> BackendClient::signUp(QString email, QString password, QJsonObject data,
                                                RequestOptions options)
{
    QJsonObject body = pkceChallenge(false);
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("data"), data);
    const QJsonObject json = co_await authCall(http_method::kPost, QStringLiteral("/signup"), body, options);
    AuthResponse response;
    // The token's presence decides: with it the user is signed in at once; without it the client's
    // session stays as it was and only the user is returned.
    if (json.contains(QLatin1String("access_token"))) {
        const Session session = sessionFrom(json);
        co_await setSession(session, AuthChangeEvent::signedIn);
        response.session = session;
        response.user = session.user;
    } else {
        // Without a session the answer is the user itself (confirmation pending).
        response.user = User::fromJson(json.contains(QLatin1String("user")) ? json.value(QLatin1String("user")).toObject()
                                                                             : json);
    }
    co_return response;
}

QCoro::Task<AuthResponse> BackendClient::signInWithPassword(QString email, QString password, RequestOptions options)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    const QJsonObject json =
        co_await authCall(http_method::kPost, QStringLiteral("/token?grant_type=password"), body, options);
    // The current session is replaced only from here on, so a refused password leaves an existing
    // one untouched.
    const Session session = sessionFrom(json);
    co_await setSession(session, AuthChangeEvent::signedIn);
    co_return AuthResponse{session, session.user};
}

// The first caller does the exchange; those arriving meanwhile wait for refreshSettled and return
// whatever session is current then. They do not see the first caller's exception: after a failed
// exchange that left the session in place, they get the old one.
QCoro::Task<Session> BackendClient::refreshSession(RequestOptions options)
{
    if (!m_session)
        throw AuthException(401, QStringLiteral("session_missing"), QStringLiteral("No session to refresh"));
    const QPointer<BackendClient> self(this);
    if (m_refreshing) {
        // One refresh at a time: a refresh token is good for one use only.
        auto settling = signalOrEnd(this, &BackendClient::refreshSettled);
        co_await std::move(settling);
        // The client may have been destroyed during the wait, so this must come before any member
        // is read.
        if (!self)
            throw NetworkException(false, QStringLiteral("The client closed during the refresh"));
        if (!m_session)
            throw AuthException(401, QStringLiteral("session_missing"), QStringLiteral("The refresh ended the session"));
        const Session current = *m_session; // a copy, see bearerToken()
        co_return current;
    }

    m_refreshing = true;
    // If this is 4 and the user signs out during the call, it becomes 5 and the answer is thrown
    // away; otherwise a finished session would come back to life.
    const quint64 generation = m_sessionGeneration;
    // Failures are kept instead of thrown at once, because m_refreshing must first be cleared and
    // refreshSettled emitted; without that, the waiting callers would never resume.
    std::exception_ptr failure;
    QJsonObject json;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("refresh_token"), m_session->refreshToken);
        json = co_await authCall(http_method::kPost, QStringLiteral("/token?grant_type=refresh_token"), body, options);
        if (!self)
            throw NetworkException(false, QStringLiteral("The client closed during the refresh"));
        if (generation != m_sessionGeneration) // signed out or in again meanwhile: the answer is stale
            throw AuthException(409, QStringLiteral("session_changed"),
                                QStringLiteral("The session changed during the refresh"));
    } catch (...) {
        failure = std::current_exception();
    }
    // With the client gone there is no flag to clear. The failure is always set here, since the
    // block above throws in that case.
    if (!self)
        std::rethrow_exception(failure);
    if (!failure) {
        try {
            // m_refreshing is still true here, so callers that wait resume only after the new
            // session was stored.
            co_await setSession(sessionFrom(json), AuthChangeEvent::tokenRefreshed);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Cleared before the signal, so a caller resumed by it can start a new refresh instead of
    // waiting for one that is over.
    m_refreshing = false;
    emit refreshSettled();
    if (failure)
        std::rethrow_exception(failure);
    const Session refreshed = *m_session; // a copy, see bearerToken()
    co_return refreshed;
}

// Runs from the timer and from restoreSession(). The m_refreshing check keeps the two, or a
// request's own refresh, from overlapping.
QCoro::Task<> BackendClient::refreshIfDue()
{
    if (!m_options.autoRefresh || !m_session || m_refreshing)
        co_return;
    if (now() < m_session->expiresAt.addSecs(-kRefreshMarginSecs)) {
        scheduleRefresh();
        co_return;
    }
    // A flag, because C++ does not allow co_await inside a catch block and ending the session has
    // to wait for the store. A 400 from the server sets it; a 503, or the 409 of a changed
    // session, keeps the session and tries again after 10 seconds.
    bool refused = false;
    const QPointer<BackendClient> self(this);
    try {
        co_await refreshSession();
    } catch (const AuthException &error) {
        // The server refused the refresh token: this session cannot come back.
        refused = error.status() >= 400 && error.status() < 500 && error.code() != QLatin1String("session_changed");
        if (refused) {
            qCWarning(lcClient).noquote() << "session refresh refused, the session ends:" << logText(error);
        } else {
            qCInfo(lcClient).noquote() << "session refresh failed, retrying:" << logText(error);
            m_refreshTimer->start(std::chrono::milliseconds(kRefreshRetryMs));
        }
    } catch (const std::exception &error) {
        // The timer belongs to the client, so nothing may be re-armed once that is gone.
        if (!self)
            co_return;
        qCInfo(lcClient).noquote() << "session refresh failed, retrying:" << logText(error);
        m_refreshTimer->start(std::chrono::milliseconds(kRefreshRetryMs));
    }
    // A missing session also arrives as a 401 and counts as refused; this check then avoids a
    // second signedOut event for it.
    if (refused && m_session) {
        try {
            co_await dropSession();
        } catch (const std::exception &error) {
            qCWarning(lcClient).noquote() << "ended session not cleared from the store:" << logText(error);
        }
    }
}

// The local session ends before the server is asked, so the user is signed out here even when the
// server cannot be reached; that failure still goes to the caller. With the scope "others" the
// local session, its signal and the steps are left alone.
QCoro::Task<> BackendClient::signOut(SignOutScope scope, RequestOptions options)
{
    // Copied first, because dropSession() empties m_session and the logout call below still needs
    // the token.
    const std::optional<QString> token = m_session ? std::optional(m_session->accessToken) : std::nullopt;
    if (scope != SignOutScope::others) {
        if (m_session) {
            const Session ending = *m_session;
            // Signal and steps come while the session is still in place, so they can make requests
            // in the user's name.
            emit aboutToSignOut(ending);
            // Copies: a step may add or drop steps, or its owner may go, while it runs.
            m_signOutSteps.removeIf([](const auto &step) { return step.first.isNull(); });
            const auto steps = m_signOutSteps;
            for (const auto &[owner, step] : steps) {
                // Checked again before each step, as an earlier one may have destroyed this owner.
                if (!owner)
                    continue;
                try {
                    co_await step(ending);
                } catch (const std::exception &error) {
                    // A failed step is only logged, so it cannot keep the user from signing out.
                    qCInfo(lcClient).noquote() << "sign-out step failed:" << logText(error);
                }
            }
        }
        co_await dropSession();
    }
    // Without a session there is nothing to end on the server, though the store was cleared and
    // signedOut emitted above unless the scope is "others".
    if (!token)
        co_return;
    const QString scopeName = scope == SignOutScope::local    ? QStringLiteral("local")
                              : scope == SignOutScope::others ? QStringLiteral("others")
                                                              : QStringLiteral("global");
    // Only the server's refusals are sorted out below; a time-out or a lost connection passes
    // straight to the caller.
    std::exception_ptr failure;
    try {
        co_await authCall(http_method::kPost, QStringLiteral("/logout?scope=") + scopeName, QJsonObject(), options,
                          *token);
    } catch (const AuthException &error) {
        // Already gone on the server: the sign-out is complete.
        if (error.status() != 401 && error.status() != 403 && error.status() != 404)
            failure = std::current_exception();
        else
            qCDebug(lcClient).noquote() << "sign-out: the server had no such session:" << logText(error);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Steps run in the order they were added, one after the other. The owner is only watched, not
// owned: once it is destroyed its step is skipped, and a step added with a null owner never runs.
void BackendClient::addSignOutStep(const QObject *owner, SignOutStep step)
{
    m_signOutSteps.removeIf([](const auto &entry) { return entry.first.isNull(); });
    m_signOutSteps.append({QPointer<const QObject>(owner), std::move(step)});
}

QCoro::Task<User> BackendClient::getUser(RequestOptions options)
{
    const QString bearer = co_await bearerToken();
    // Checked after the token was fetched, because that refresh may have ended the session; the
    // bearer would then be the publishable key, which names no user.
    if (!m_session)
        throw AuthException(401, QStringLiteral("session_missing"), QStringLiteral("No session"));
    co_return User::fromJson(
        co_await authCall(http_method::kGet, QStringLiteral("/user"), QJsonObject(), options, bearer));
}

QCoro::Task<User> BackendClient::updateUser(UserAttributes attributes, RequestOptions options)
{
    const QString bearer = co_await bearerToken();
    if (!m_session)
        throw AuthException(401, QStringLiteral("session_missing"), QStringLiteral("No session"));
    const quint64 generation = m_sessionGeneration;
    QJsonObject body;
    // An attribute that is not set stays out of the body, while one that is set but empty is sent.
    if (attributes.email)
        body.insert(QStringLiteral("email"), *attributes.email);
    if (attributes.password)
        body.insert(QStringLiteral("password"), *attributes.password);
    if (attributes.data)
        body.insert(QStringLiteral("data"), *attributes.data);
    const User user =
        User::fromJson(co_await authCall(http_method::kPut, QStringLiteral("/user"), body, options, bearer));
    // The new user data goes only into the session the call started with. After another sign-in or
    // a token refresh in between, the session is left alone and the caller still gets the user.
    if (m_session && generation == m_sessionGeneration) {
        Session session = *m_session;
        session.user = user;
        co_await setSession(session, AuthChangeEvent::userUpdated);
    }
    co_return user;
}

// Leaves the session as it is; the recovery session comes later, through exchangeCodeForSession()
// or verifyOtp(). The challenge made here replaces that of any flow still open.
QCoro::Task<> BackendClient::resetPasswordForEmail(QString email, QString redirectTo, RequestOptions options)
{
    QJsonObject body = pkceChallenge(true);
    body.insert(QStringLiteral("email"), email);
    QString path = QStringLiteral("/recover");
    // The target is encoded as a whole, or its own "&" would start a new parameter: "?a=1&b=2"
    // becomes "%3Fa%3D1%26b%3D2".
    if (!redirectTo.isEmpty())
        path += QStringLiteral("?redirect_to=") + QString::fromLatin1(QUrl::toPercentEncoding(redirectTo));
    co_await authCall(http_method::kPost, path, body, options);
}

// Needs no code verifier, so it also works for a link this client did not ask for. A recovery link
// gets its own event, which lets listeners tell it from an ordinary sign-in.
QCoro::Task<AuthResponse> BackendClient::verifyOtp(QString tokenHash, OtpType type, RequestOptions options)
{
    QJsonObject body;
    body.insert(QStringLiteral("token_hash"), tokenHash);
    body.insert(QStringLiteral("type"), otpTypeText(type));
    const QJsonObject json = co_await authCall(http_method::kPost, QStringLiteral("/verify"), body, options);
    const Session session = sessionFrom(json);
    co_await setSession(session,
                        type == OtpType::recovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn);
    co_return AuthResponse{session, session.user};
}

QCoro::Task<AuthResponse> BackendClient::exchangeCodeForSession(QString authCode, RequestOptions options)
{
    // The verifier is held in a member and not in the session store, so a code can be exchanged
    // only by the client object that started the flow.
    if (m_codeVerifier.isEmpty())
        throw AuthException(400, QStringLiteral("pkce_verifier_missing"),
                            QStringLiteral("No code verifier: the flow was not started by this client"));
    // Verifier and flag are copied before the wait, since a flow started meanwhile would overwrite
    // both.
    const QString verifier = m_codeVerifier;
    const bool recovery = m_verifierForRecovery;
    QJsonObject body;
    body.insert(QStringLiteral("auth_code"), authCode);
    body.insert(QStringLiteral("code_verifier"), verifier);
    const QJsonObject json =
        co_await authCall(http_method::kPost, QStringLiteral("/token?grant_type=pkce"), body, options);
    // Cleared only after the server accepted the code: a failed call can be repeated with the same
    // verifier, while a second exchange after a success ends in "pkce_verifier_missing".
    m_codeVerifier.clear();
    const Session session = sessionFrom(json);
    co_await setSession(session, recovery ? AuthChangeEvent::passwordRecovery : AuthChangeEvent::signedIn);
    co_return AuthResponse{session, session.user};
}

// The builder gets a plain pointer to this client, so the client should outlive the requests made
// with it.
PostgrestBuilder BackendClient::from(const QString &table)
{
    return PostgrestBuilder(this, table);
}

// A function call is a POST to "rpc/" plus the name, with the parameters as JSON; without
// parameters the body is "{}".
PostgrestBuilder BackendClient::rpc(const QString &name, const QJsonObject &params)
{
    return PostgrestBuilder(this, QStringLiteral("rpc/") + name, "POST", jsonBody(params));
}

// A new object is made for each call and the client keeps no reference to it; the same goes for
// storage().
FunctionsClient BackendClient::functions()
{
    return FunctionsClient(this);
}

StorageClient BackendClient::storage()
{
    return StorageClient(this);
}
