#pragma once


#include "screen/task_scope.h"
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class Text;

// Where a user who opened a recovery link chooses the new password. It needs
// no company; saving ends with a sign-out, after which the root chain shows
// the sign-in page.
class PasswordRecoveryPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinPasswordLength = 8; // UTF-16 code units
    static constexpr int kMaxCardWidth = 520;

    explicit PasswordRecoveryPage(QWidget *parent = nullptr);
    ~PasswordRecoveryPage() override;

    // The save button or Enter in the confirmation; ignored while a save runs.
    QCoro::Task<> save();

    bool isBusy() const { return m_busy; }
    bool obscuresPasswords() const { return m_obscure; }
    // The error under the inputs, empty when none is shown.
    QString errorMessage() const { return m_error.value_or(QString()); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void setBusy(bool busy);
    // `text` is the page's literal; `data` (a failure's own text) follows it as it is.
    void setError(std::optional<QString> text, QString data = {});
    void toggleObscure();
    void refreshEye();

    bool m_busy = false;
    bool m_obscure = true;
    std::optional<QString> m_error;

    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QAction *m_eye = nullptr;
    Text *m_errorText = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_saveIcon = nullptr;
    QWidget *m_saveSpinner = nullptr;
    Text *m_saveLabel = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
