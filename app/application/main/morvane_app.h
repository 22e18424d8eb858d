#pragma once

#include "backend_client/auth_options.h"
#include "backend_client/session.h"
#include "models/configuration/backend_configuration.h"
#include "pages/devices/app_device_access_gate.h"
#include "pages/shell/persistent_navigation_shell.h"
#include "services/notifications/communications_push_service.h"
#include "screen/task_scope.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class AppLocaleController;
class AppThemeController;
class AuthenticationSwitch;
class BackendClient;
class MessageHost;
class Navigator;
class SessionContext;
class SessionServices;
class QTranslator;
class WebSessionGuard;

// The root view: the navigator with the root screen chain as its first page,
// the message host, the idle guard around everything and, for a signed-in
// user, the chrome (device gate, passkey offer, shell) around the navigator.
// It opens tapped push notices and shows the latest one as a snack bar.
class MorvaneApp final : public QWidget
{
    Q_OBJECT

public:
    MorvaneApp(BackendConfiguration configuration, AppLocaleController &localeController,
               AppThemeController &themeController, QWidget *parent = nullptr);
    ~MorvaneApp() override;

    Navigator *navigator() const { return m_navigator; }
    MessageHost *messageHost() const { return m_messageHost; }
    AuthenticationSwitch *authenticationSwitch() const { return m_switch; }
    // The outermost element of the signed-in chrome, or null while it is absent.
    AppDeviceAccessGate *deviceAccessGate() const { return m_gate; }

    // Opens the page of the pending push notice when it belongs to the signed-in
    // user and the current company; the notice is consumed either way.
    QCoro::Task<> openPushCompany();
    // Opens a recovery link handed over by the system: its session leads to the new password
    // page; an unusable one to the page that says so (or a snack bar for a signed-in user).
    // An invitation link leads a signed-out person to create an account of their own, and asks a
    // signed-in account about the invitations waiting for it.
    QCoro::Task<> openAuthLink(QUrl link);

private:
    void onAuthStateChanged(AuthChangeEvent event);
    QCoro::Task<> openInvitationLink();
    void showLatestNotice();
    void rebuildChrome();
    void applyTheme();
    void applyLanguage();

    BackendConfiguration m_configuration;
    AppLocaleController &m_localeController;
    AppThemeController &m_themeController;
    QPointer<BackendClient> m_client;
    std::optional<AuthChangeEvent> m_latestEvent;
    WebSessionGuard *m_guard;
    Navigator *m_navigator;
    AuthenticationSwitch *m_switch;
    MessageHost *m_messageHost;
    QPointer<AppDeviceAccessGate> m_gate;
    QPointer<PersistentNavigationShell> m_shell;
    // Who is signed in, in which company: read by the shell, the gates and the pages.
    SessionContext *m_session = nullptr;
    // Presence, push and the chat's profiles: run while the session is a Member on an approved device.
    SessionServices *m_services = nullptr;
    QString m_chromeUserId;
    std::unique_ptr<QTranslator> m_qtTranslator;

private:
    TaskScope m_scope; // last: ends the running work first
};
