#pragma once

#include "models/company/company.h"
#include "models/support/support_access_request.h"
#include "screen/loading_page.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SupportAccessService;
class Text;
class Timer;
class UnifiedSectionActions;

// "Accesso assistenza": the company's support requests to the platform operators. Owners and
// administrators file, cancel and revoke; every member sees the list.
class SupportAccessPage final : public LoadingPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit SupportAccessPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~SupportAccessPage() override;

    // The scope keys in the order the form offers them, and the label this page shows for one.
    static const QStringList &scopeKeys();
    static QString scopeLabel(const QString &key);

    bool isAdministrator() const { return company().isAdministrator(); }
    bool isBusy() const { return m_busy; }
    const QList<SupportAccessRequest> &requests() const { return m_requests; }
    const QStringList &selectedScopes() const { return m_selectedScopes; }
    int selectedDuration() const { return m_duration; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    // How many list loads have started, for the tests of the reload pace.
    int loadCount() const { return m_loadCount; }

    QCoro::Task<> createRequest();
    QCoro::Task<> revoke(QString requestId);

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void refresh() override;
    void showFailure(const QString &text) override;
    void changeEvent(QEvent *event) override;

private:
    struct Countdown
    {
        QPointer<Text> label;
        QDateTime expiry;
    };

    QWidget *buildContent();
    QWidget *buildInfoCard();
    QWidget *buildForm();
    QWidget *requestCard(const SupportAccessRequest &request, const QDateTime &now);
    void rebuildList();
    void updateForm();
    void updateToolbar();
    void retranslateForm();
    void tick();
    bool hasOverdueRow(const QDateTime &now) const;
    void scheduleOverdueReload(const QDateTime &now);
    void setBusy(bool busy);

    std::shared_ptr<SupportAccessService> m_service;
    std::unique_ptr<Timer> m_timer;

    bool m_busy = false;
    bool m_wasLoading = false; // a load ran when the state last showed
    QList<SupportAccessRequest> m_requests;
    QStringList m_selectedScopes{QStringLiteral("diagnostics")};
    int m_duration = 120;
    int m_loadCount = 0;
    // A row the backend still calls active after its expiry is asked again after 5 s, then
    // doubling to 60 s, rather than every second.
    int m_overdueDelaySeconds = 0;
    QDateTime m_nextOverdueReload;

    UnifiedSectionActions *m_toolbar = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPlainTextEdit *m_reason = nullptr;
    QList<QCheckBox *> m_scopeBoxes;
    QComboBox *m_durationBox = nullptr;
    QPushButton *m_submit = nullptr;
    Text *m_reasonLabel = nullptr;
    QList<QPushButton *> m_cardButtons;
    QList<Countdown> m_countdowns;
};
