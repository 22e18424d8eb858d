#pragma once

#include "models/configuration/backend_configuration.h"
#include "screen/task_scope.h"

#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class MorvaneLogo;
class MorvaneWordmark;
class QAction;
class QBoxLayout;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class Text;

// The screen shown whenever nobody is signed in: password and passkey sign-in,
// the language chip and the ways to the company registration and to the
// company server page. It never navigates after a sign-in: the client's
// signed-in event makes the root chain replace it.
class LoginPage final : public QWidget
{
    Q_OBJECT

public:
    explicit LoginPage(BackendConfiguration configuration, QWidget *parent = nullptr);
    ~LoginPage() override;

    const BackendConfiguration &configuration() const { return m_configuration; }

    // Sign-in button or Enter in the password field; ignored while one runs.
    QCoro::Task<> login();
    QCoro::Task<> loginWithPasskey();
    // The language chip: a dialog on wide windows, a bottom sheet on narrow ones.
    QCoro::Task<> chooseLanguage();
    void openRegistration();
    // The account of an invited person, without a company.
    void openInvitedRegistration();
    void openServerConfiguration();

    bool isBusy() const { return m_busy; }
    bool isPasskeyBusy() const { return m_passkeyBusy; }
    bool obscuresPassword() const { return m_obscurePassword; }
    bool isCompact() const { return m_compact; }
    // Tighter still on a short window (800 × 600 among them), so that the card fits on screen.
    bool isShort() const { return m_short; }
    // The message under the sign-in button, empty when none is shown.
    QString errorMessage() const;

    static constexpr int kCompactHeight = 900;
    static constexpr int kShortHeight = 700;
    static constexpr int kDialogWidth = 700;
    static constexpr int kMaxColumnWidth = 560;
    // Narrower, the two ways to a new account are stacked.
    static constexpr int kAccountRowWidth = 480;
    static QString languageName(const QString &code);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildHeader(QVBoxLayout *column);
    QWidget *buildCard();
    QWidget *buildBadges();
    QPushButton *makeOutlinedButton(const QString &objectName, const QString &iconName, Text *label);
    Text *keyed(const QString &key, Text *text);
    void addGap(QBoxLayout *layout, int height); // shrinks in the compact layout
    void retranslate();
    void setBusy(bool busy);
    void setPasskeyBusy(bool busy);
    void setError(std::optional<QString> literal, QString key = {});
    void toggleObscure();
    void updateCompact();
    void layoutOverlays();
    bool accountRowFits() const;
    void refreshLanguageChip();

    BackendConfiguration m_configuration;
    bool m_busy = false;
    bool m_passkeyBusy = false;
    bool m_obscurePassword = true;
    bool m_compact = false;
    bool m_short = false;
    std::optional<QString> m_error;
    QString m_errorKey;

    QList<QPair<QPointer<Text>, QString>> m_keyedTexts;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_outerLayout = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QVBoxLayout *m_cardLayout = nullptr;
    QBoxLayout *m_accountRow = nullptr;
    MorvaneLogo *m_logo = nullptr;
    MorvaneWordmark *m_wordmark = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_password = nullptr;
    QAction *m_eye = nullptr;
    QPushButton *m_submit = nullptr;
    QWidget *m_submitArrow = nullptr;
    Text *m_submitLabel = nullptr;
    QWidget *m_submitSpinner = nullptr;
    Text *m_errorText = nullptr;
    QPushButton *m_passkey = nullptr;
    QWidget *m_passkeyIcon = nullptr;
    QWidget *m_passkeySpinner = nullptr;
    QPushButton *m_register = nullptr;
    QPushButton *m_invited = nullptr;
    QPushButton *m_server = nullptr;
    QPushButton *m_languageChip = nullptr;
    Text *m_languageName = nullptr;
    QList<QPair<QSpacerItem *, int>> m_gaps;
    QList<QWidget *> m_compactSized; // fixed-height controls that shrink in the compact layout
    QImage m_glow; // the background's glow, small, for the page's size below
    QSize m_glowSize;

private:
    TaskScope m_scope; // last: ends the running work first
};
