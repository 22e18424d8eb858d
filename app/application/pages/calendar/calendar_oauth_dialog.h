#pragma once

#include "models/calendar/calendar_connect_answer.h"
#include "screen/task_scope.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class BackendClient;
class QComboBox;
class QProgressBar;
class QPushButton;
class QScrollArea;
class Text;

// "Collega Google Calendar" / "Collega Microsoft 365": the backend prepares an authorization
// request, the user authorizes in the browser, comes back, loads the account's writable calendars
// and links one. No password is typed here. Italian in every language. Escape and the back action
// run "Annulla", which tells the backend about a prepared request before closing.
class CalendarOAuthDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 520;

    // `provider`: "google" or "microsoft365". `client`: the process-wide backend client when null.
    CalendarOAuthDialog(QString companyId, QString provider, QWidget *parent = nullptr,
                        BackendClient *client = nullptr);

    QCoro::Task<> prepare();           // "Prepara collegamento"
    QCoro::Task<> openAuthorization(); // "Apri autorizzazione"
    QCoro::Task<> loadCalendars();     // "Carica calendari"
    QCoro::Task<> save();              // "Collega calendario"
    QCoro::Task<> cancel();            // "Annulla", Escape, the back action

    // The provider's sign-in origin: MORVANE_OAUTH_SIGNIN_GOOGLE / MORVANE_OAUTH_SIGNIN_MICROSOFT365,
    // else the provider's own.
    static QUrl signInOrigin(const QString &provider);
    // True when `address` is https on exactly the origin's host and port (http only when the
    // origin itself is plain http on a loopback host).
    static bool matchesSignIn(const QUrl &address, const QUrl &origin);

    bool isBusy() const { return m_busy; }
    const std::optional<QString> &requestId() const { return m_requestId; }
    const std::optional<QString> &authorizationUrl() const { return m_url; }
    const QList<RemoteCalendar> &calendars() const { return m_calendars; }
    const std::optional<QString> &chosenCalendar() const { return m_chosen; }
    const std::optional<QString> &error() const { return m_error; }

    QPushButton *prepareButton() const { return m_prepare; }
    QPushButton *openButton() const { return m_open; }
    QPushButton *loadButton() const { return m_load; }
    QComboBox *calendarChoice() const { return m_choice; }
    Text *errorLabel() const { return m_errorText; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }

public slots:
    void reject() override; // runs cancel()

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<CalendarConnectAnswer> call(QString action);
    // Busy, the last failure cleared: a request of the dialog starts.
    void beginRequest();
    void refresh();

    QString m_companyId;
    QString m_provider;
    BackendClient *m_client;
    std::optional<QString> m_requestId;
    std::optional<QString> m_url;
    std::optional<QString> m_chosen;
    QList<RemoteCalendar> m_calendars;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_closing = false;

    QPushButton *m_prepare = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_load = nullptr;
    QWidget *m_choiceBox = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_form = nullptr;
    QComboBox *m_choice = nullptr;
    Text *m_errorText = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_save = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};

// Opens the dialog modal in parent's window; true when a calendar was linked.
QCoro::Task<bool> linkOAuthCalendar(QWidget *parent, QString companyId, QString provider);
