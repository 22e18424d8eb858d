#pragma once

#include "models/calendar/calendar_connect_answer.h"
#include "screen/form_dialog.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendClient;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Text;

// "Collega Nextcloud" / "Collega iCloud": a CalDAV account verified by the backend, which lists the
// account's writable calendars, then one of them linked. The password lives only in its field: it
// is sent with each verification and with the link, cleared after a successful link. Italian in
// every language. Escape and the back action close it only while nothing is being sent.
class DavConnectionDialog final : public FormDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 520;

    // `provider`: "nextcloud" or "icloud" (the Apple mode: no server field). `client`: the
    // process-wide backend client when null.
    DavConnectionDialog(QString companyId, QString provider, QWidget *parent = nullptr,
                        BackendClient *client = nullptr);

    // "Verifica account" ("discover") and "Collega calendario" ("connect").
    QCoro::Task<> submit(QString action);

    // The field checks: the first message, or none when all pass.
    static std::optional<QString> serverProblem(const QString &typed);

    bool apple() const { return m_apple; }
    const QList<RemoteCalendar> &calendars() const { return m_calendars; }
    const std::optional<QString> &chosenCalendar() const { return m_chosen; }
    const std::optional<QString> &error() const { return m_error; }

    QLineEdit *serverField() const { return m_server; } // none in the Apple mode
    QLineEdit *userField() const { return m_user; }
    QLineEdit *passwordField() const { return m_password; }
    QComboBox *calendarChoice() const { return m_choice; }
    Text *errorLabel() const { return m_errorText; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *verifyButton() const { return m_verify; }
    QPushButton *connectButton() const { return m_connect; }

protected:
    void savingChanged(bool saving) override;
    // Logged; the dialog says what to check in its own words.
    void showSaveFailure(const QString &prefix, const QString &text) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool checkFields();
    void edited();
    void refresh();

    QString m_companyId;
    QString m_provider;
    bool m_apple = false;
    BackendClient *m_client;
    QList<RemoteCalendar> m_calendars;
    std::optional<QString> m_chosen;
    std::optional<QString> m_error;

    QLineEdit *m_server = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_password = nullptr;
    Text *m_serverProblem = nullptr;
    Text *m_userProblem = nullptr;
    Text *m_passwordProblem = nullptr;
    QWidget *m_choiceBox = nullptr;
    QComboBox *m_choice = nullptr;
    Text *m_errorText = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_verify = nullptr;
    QPushButton *m_connect = nullptr;
};

// Opens the dialog modal in parent's window; true when a calendar was linked.
QCoro::Task<bool> linkDavCalendar(QWidget *parent, QString companyId, QString provider);
