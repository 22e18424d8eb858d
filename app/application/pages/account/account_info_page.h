#pragma once

#include "models/company/company.h"
#include "screen/task_scope.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

#include <QCoroTask>

class QLabel;
class QPushButton;
class Text;

namespace account_info_detail {
class EntryRow;
}

// The signed-in user's own page: who is signed in and with which role, names, password, this
// device's passkey, the account's passkeys, the legal note, the version and the way out.
class AccountInfoPage final : public QWidget
{
    Q_OBJECT

public:
    explicit AccountInfoPage(Company company, QWidget *parent = nullptr);

    // The name shown for a user: first and last name, else the first present of full_name, name
    // and display_name (a blank full_name ends the search), else the e-mail before its at sign,
    // else "Account".
    QString displayName() const;

    QCoro::Task<> editProfile();
    QCoro::Task<> changePassword();
    QCoro::Task<> registerPasskey();
    // The account's password, asked in the window; nothing when cancelled.
    QCoro::Task<std::optional<QString>> askPasswordForPasskey();
    QCoro::Task<> openPasskeyManagement();
    QCoro::Task<> signOut();

    bool isProfileBusy() const { return m_profileBusy; }
    bool isPasswordBusy() const { return m_passwordBusy; }
    bool isPasskeyBusy() const { return m_passkeyBusy; }

    // What the platform reports: the version and the build number. Until it has, "..." shows.
    void setApplicationInfo(const QString &version, const QString &buildNumber);

protected:
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    // The literal translated, `data` after it as it is.
    void showMessage(const QString &literal, const QString &data = {});

    Company m_company;
    bool m_profileBusy = false;
    bool m_passwordBusy = false;
    bool m_passkeyBusy = false;
    QString m_version;
    QString m_buildNumber;

    Text *m_title = nullptr;
    QLabel *m_badge = nullptr;
    Text *m_name = nullptr;
    account_info_detail::EntryRow *m_profileEntry = nullptr;
    account_info_detail::EntryRow *m_passwordEntry = nullptr;
    account_info_detail::EntryRow *m_passkeyEntry = nullptr;
    Text *m_versionText = nullptr;
    Text *m_build = nullptr;
    QPushButton *m_exit = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
