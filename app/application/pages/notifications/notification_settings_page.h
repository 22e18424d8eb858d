#pragma once

#include "models/company/company.h"
#include "models/notifications/company_notification_settings.h"
#include "models/notifications/notification_delivery.h"
#include "screen/loading_page.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class BackendClient;
class CompanyNotificationService;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class SwitchToggle;
class Text;
class UnifiedSectionActions;

// "Notifiche email": how the company presents itself in the e-mails the backend sends for it,
// where they go, a test e-mail and the latest deliveries. Opened with the current company from
// the team page and the material requests page.
class NotificationSettingsPage final : public LoadingPage
{
    Q_OBJECT

public:
    // What the form holds, as typed.
    struct Form
    {
        QString sender;
        QString replyTo;
        QString adminEmails;
        QString office;
        bool notifyTechnicianAssignment = true;
        bool notifyAdministrationReport = true;
    };

    enum class DeliveryIcon
    {
        Sent,
        Failed,
        Outgoing,
    };

    // `client` defaults to the process-wide backend client.
    explicit NotificationSettingsPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~NotificationSettingsPage() override;

    // The first message of the save checks that fails, in their order; none when the form saves.
    static std::optional<QString> saveProblem(const Form &form);
    // The test e-mail's own checks, then the save checks: the form is saved before it is sent.
    static std::optional<QString> testEmailProblem(const Form &form);
    static CompanyNotificationSettings settingsOf(const QString &companyId, const Form &form);

    static QString deliveryTitle(const NotificationDelivery &delivery);
    // Recipient, local "dd/MM/yyyy HH:mm" when the date reads, status, joined by " • ".
    static QString deliverySubtitle(const NotificationDelivery &delivery);
    static DeliveryIcon deliveryIcon(const NotificationDelivery &delivery);

    QCoro::Task<> save();
    QCoro::Task<> sendTestEmail();

    Form form() const;
    bool isSaving() const { return m_saving; }
    bool isSending() const { return m_sending; }
    // The error line's text as shown in Italian (a failed read, check or save); none when clear.
    std::optional<QString> error() const;
    bool showsErrorView() const;
    const QList<NotificationDelivery> &deliveries() const { return m_deliveries; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    // The page shows loading and failure in its own stack (a failed read over a filled form is a line).
    void refresh() override;

private:
    // A check's message is a literal; a failure's text is data, after an optional literal.
    struct ErrorLine
    {
        QString literal;
        QString data;
    };

    void buildContent(QWidget *content);
    QWidget *buildErrorView();
    void fillForm(const CompanyNotificationSettings &settings);
    void setError(std::optional<ErrorLine> error);
    void redraw();
    void fillDeliveries();
    void showSnackBar(const QString &literal, const QString &data = {});

    BackendClient *m_client;
    // Shared with running requests, so a request outlives a page closed under it.
    std::shared_ptr<CompanyNotificationService> m_service;

    bool m_saving = false;
    bool m_sending = false;
    std::optional<ErrorLine> m_error;
    QList<NotificationDelivery> m_deliveries;

    UnifiedSectionActions *m_toolbar = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_progressView = nullptr;
    QWidget *m_errorView = nullptr;
    Text *m_errorViewText = nullptr;
    QWidget *m_contentView = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QLineEdit *m_sender = nullptr;
    QLineEdit *m_replyTo = nullptr;
    QPlainTextEdit *m_admins = nullptr;
    QLineEdit *m_office = nullptr;
    SwitchToggle *m_notifyTechnician = nullptr;
    SwitchToggle *m_notifyAdministration = nullptr;
    Text *m_errorLine = nullptr;
    QPushButton *m_testButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_deliveryList = nullptr;
    QVBoxLayout *m_deliveryLayout = nullptr;
};
