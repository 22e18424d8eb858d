#pragma once


#include "screen/task_scope.h"
#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QAction;
class QBoxLayout;
class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class Text;

// Self-registration of a new customer together with the company they run (the company itself
// is made by the backend from the new user's metadata), or of an invited person's own account,
// which joins the inviting company by accepting the invitation after signing in.
class RegistrationPage final : public QWidget
{
    Q_OBJECT

public:
    enum class Purpose
    {
        Company,    // "Crea account azienda": account and company
        Invitation, // "Crea account su invito": the account alone, no company
    };

    explicit RegistrationPage(Purpose purpose = Purpose::Company, QWidget *parent = nullptr);

    Purpose purpose() const { return m_purpose; }
    ~RegistrationPage() override;

    // The button "Crea account e azienda" or Enter in the confirmation.
    QCoro::Task<> submit();

    bool isBusy() const { return m_busy; }
    bool passwordsHidden() const { return m_passwordHidden; }
    bool fiscalSectionOpen() const;
    QString errorMessage() const { return m_error.value_or(QString()); }

    static constexpr int kCardWidth = 620;
    static constexpr int kNarrowWindow = 700;
    static constexpr int kStackedFields = 620;
    static constexpr int kMinPasswordLength = 8;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildCard();
    QLineEdit *addField(QBoxLayout *into, const QString &objectName, const QString &label, bool translated,
                        const QString &hint = {});
    // The first broken rule's message, or nothing when the form may be sent.
    std::optional<QString> validate() const;
    void setBusy(bool busy);
    // `message` is the page's literal; `data` (a failure's own text) follows it as it is.
    void setError(std::optional<QString> message, QString data = {});
    void togglePasswordHidden();
    void toggleFiscalSection();
    void updateWidths();
    QCoro::Task<> showConfirmationDialog(QString email);

    Purpose m_purpose;
    bool m_busy = false;
    bool m_passwordHidden = true;
    std::optional<QString> m_error;

    QScrollArea *m_scroll = nullptr;
    QFrame *m_card = nullptr;
    QBoxLayout *m_namesRow = nullptr;
    QBoxLayout *m_fiscalRow = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_companyName = nullptr;
    QLineEdit *m_vatNumber = nullptr;
    QLineEdit *m_taxCode = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirmation = nullptr;
    QAction *m_eye = nullptr;
    QPushButton *m_fiscalToggle = nullptr;
    QWidget *m_fiscalBody = nullptr;
    QWidget *m_fiscalChevron = nullptr;
    Text *m_errorText = nullptr;
    QPushButton *m_submit = nullptr;
    QWidget *m_submitArrow = nullptr;
    QWidget *m_submitSpinner = nullptr;

private:
    TaskScope m_scope; // last: ends the running work first
};
