#pragma once

#include "models/company/company.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class LoadStateStack;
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
// administrators file, cancel and revoke; every member sees the list. The rows are kept as the
// backend sent them.
class SupportAccessPage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit SupportAccessPage(Company company, QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~SupportAccessPage() override;

    // The scope keys in the order the form offers them, and the label this page shows for one.
    static const QStringList &scopeKeys();
    static QString scopeLabel(const QString &key);

    const Company &company() const { return m_company; }
    bool isAdministrator() const { return m_company.isAdministrator(); }
    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    const QList<QJsonObject> &rows() const { return m_rows; }
    const QStringList &selectedScopes() const { return m_selectedScopes; }
    int selectedDuration() const { return m_duration; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }
    // How many list loads have started, for the tests of the reload pace.
    int loadCount() const { return m_loadCount; }

    QCoro::Task<> load();
    QCoro::Task<> createRequest();
    QCoro::Task<> revoke(QString requestId);

protected:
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
    QWidget *requestCard(const QJsonObject &row, const QDateTime &now);
    void rebuildList();
    void updateForm();
    void updateToolbar();
    void retranslateForm();
    void tick();
    bool hasOverdueRow(const QDateTime &now) const;
    void scheduleOverdueReload(const QDateTime &now);
    void showMessage(const QString &literal, const QString &data = {});
    void setBusy(bool busy);

    Company m_company;
    std::unique_ptr<SupportAccessService> m_service;
    std::unique_ptr<Timer> m_timer;

    bool m_loading = true;
    bool m_busy = false;
    std::optional<QString> m_error;
    QList<QJsonObject> m_rows;
    QStringList m_selectedScopes{QStringLiteral("diagnostics")};
    int m_duration = 120;
    quint64 m_loadGeneration = 0;
    int m_loadCount = 0;
    // A row the backend still calls active after its expiry is asked again after 5 s, then
    // doubling to 60 s, rather than every second.
    int m_overdueDelaySeconds = 0;
    QDateTime m_nextOverdueReload;

    UnifiedSectionActions *m_toolbar = nullptr;
    LoadStateStack *m_stack = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPlainTextEdit *m_reason = nullptr;
    QList<QCheckBox *> m_scopeBoxes;
    QComboBox *m_durationBox = nullptr;
    QPushButton *m_submit = nullptr;
    Text *m_reasonLabel = nullptr;
    QList<QPushButton *> m_cardButtons;
    QList<Countdown> m_countdowns;
};
