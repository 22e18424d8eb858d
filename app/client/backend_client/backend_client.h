#pragma once

#include "backend_client/auth_options.h"
#include "backend_client/http_types.h"
#include "backend_client/postgrest_builder.h"
#include "backend_client/session.h"

#include <functional>
#include <QPointer>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Clock;
class FunctionsClient;
class QNetworkAccessManager;
class SessionStore;
class StorageClient;
class Timer;

// The application's one connection to the backend: authentication, REST queries,
// remote procedures, edge functions and storage, over HTTP with a time-out for
// every whole request. Failures are thrown as BackendException subclasses.
class BackendClient final : public QObject
{
    Q_OBJECT

public:
    BackendClient(QUrl url, QString publishableKey, AuthOptions options = {}, QObject *parent = nullptr);
    ~BackendClient() override;

    // The process-wide client, created once at start; the session store is read then.
    static QCoro::Task<> initialize(QUrl url, QString publishableKey, AuthOptions options);
    static BackendClient &instance(); // StateException before initialize()
    static bool isInitialized();

    const QUrl &url() const { return m_url; }
    const QString &publishableKey() const { return m_publishableKey; }
    QDateTime now() const;

    // Reads the session store and emits initialSession with what it held.
    QCoro::Task<> restoreSession();

    std::optional<Session> currentSession() const { return m_session; }
    std::optional<User> currentUser() const;

    QCoro::Task<AuthResponse> signUp(QString email, QString password, QJsonObject data = {}, RequestOptions options = {});
    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password, RequestOptions options = {});
    QCoro::Task<Session> refreshSession(RequestOptions options = {});
    // Emits aboutToSignOut, drops the local session and emits signedOut first
    // (scope others keeps it); then ends the scope's sessions on the server,
    // where 401, 403 and 404 count as done.
    QCoro::Task<> signOut(SignOutScope scope = SignOutScope::global, RequestOptions options = {});
    // Work that must reach the server before the session ends there (clearing what it marked on
    // the session's behalf): signOut awaits each step, in the order added, after aboutToSignOut and
    // before the session goes; a step's failure is its own. The step is dropped with `owner`.
    using SignOutStep = std::function<QCoro::Task<>(Session)>;
    void addSignOutStep(const QObject *owner, SignOutStep step);
    QCoro::Task<User> getUser(RequestOptions options = {});
    QCoro::Task<User> updateUser(UserAttributes attributes, RequestOptions options = {});
    QCoro::Task<> resetPasswordForEmail(QString email, QString redirectTo = {}, RequestOptions options = {});
    // Signs in with a link's token hash; type recovery emits passwordRecovery instead of signedIn.
    QCoro::Task<AuthResponse> verifyOtp(QString tokenHash, OtpType type, RequestOptions options = {});
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString authCode, RequestOptions options = {});
    // Refreshes when the access token is within the margin of its expiry; the
    // automatic refresh runs it from a timer. Never throws.
    QCoro::Task<> refreshIfDue();

    PostgrestBuilder from(const QString &table);
    PostgrestBuilder rpc(const QString &name, const QJsonObject &params = {});
    FunctionsClient functions();
    StorageClient storage();

    // Sends one request with the client's "apikey" and "Authorization" headers
    // (those in the request win) and returns any HTTP answer; throws
    // NetworkException when none came within the time-out.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    QUrl endpoint(const QString &path) const; // path below the base URL, e.g. "/rest/v1/customers"

    static constexpr qint64 kRefreshMarginSecs = 60;

signals:
    void authStateChanged(AuthChangeEvent event, std::optional<Session> session);
    void refreshSettled(); // a refresh call has ended, with or without a session
    // Synchronously, while the session being signed out of is still held: the
    // last moment to start requests on its behalf (its access token stays valid).
    void aboutToSignOut(const Session &session);

private:
    friend class PasskeyClient; // its sign-in ends in a session this client keeps
    QCoro::Task<HttpResponse> sendWithToken(HttpRequest request, QString bearer);
    QCoro::Task<QString> bearerToken();
    QCoro::Task<QJsonObject> authCall(QByteArray method, QString path, QJsonObject body, RequestOptions options,
                                      QString bearer = {});
    QCoro::Task<> setSession(Session session, AuthChangeEvent event);
    QCoro::Task<> dropSession();
    void scheduleRefresh();
    QJsonObject pkceChallenge(bool recovery);
    Session sessionFrom(const QJsonObject &json) const;

    QUrl m_url;
    QString m_publishableKey;
    AuthOptions m_options;
    std::shared_ptr<SessionStore> m_store;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::optional<Session> m_session;
    QList<std::pair<QPointer<const QObject>, SignOutStep>> m_signOutSteps;
    quint64 m_sessionGeneration = 0; // changes whenever the session is set or dropped
    bool m_refreshing = false;
    QString m_codeVerifier;
    bool m_verifierForRecovery = false;
    std::unique_ptr<Clock> m_systemClock;
    Clock *m_clock;
    std::unique_ptr<Timer> m_refreshTimer;
};
