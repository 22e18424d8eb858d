#pragma once

#include "models/platform/developer_support_scope_data.h"
#include "models/support/support_access_request.h"
#include "screen/task_scope.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class PlatformAccessService;
class QScrollArea;
class Text;
class Timer;
class UnifiedSectionActions;

// A platform operator's read-only view of one accepted support request: what the company granted,
// the time left, the company's diagnostics and the first records of each granted area. Every read
// is checked again by the backend; the page writes no company data. Final once expired.
class DeveloperSupportSessionPage final : public QWidget
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit DeveloperSupportSessionPage(SupportAccessRequest request, QWidget *parent = nullptr,
                                         BackendClient *client = nullptr);
    ~DeveloperSupportSessionPage() override;

    static QString scopeLabel(const QString &key);
    static QString fieldLabel(const QString &key);
    // The value as a record line shows it; none for null, missing or empty.
    static std::optional<QString> valueText(const QJsonValue &value);

    const SupportAccessRequest &request() const { return m_request; }
    bool isExpired() const { return m_expired; }
    bool isLoadingDiagnostics() const { return m_loadingDiagnostics; }
    const std::optional<QString> &diagnosticsError() const { return m_diagnosticsError; }
    const QJsonObject &diagnostics() const { return m_diagnostics; }
    const QHash<QString, DeveloperSupportScopeData> &scopeData() const { return m_scopeData; }
    const QHash<QString, QString> &scopeErrors() const { return m_scopeErrors; }
    bool isScopeLoading(const QString &scope) const { return m_loadingScopes.contains(scope); }
    bool isTimerRunning() const;
    QString remainingLabel() const;
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

    QCoro::Task<> loadDiagnostics();
    QCoro::Task<> loadScope(QString scope);
    QCoro::Task<> revoke();

signals:
    // The page closed itself ("Chiudi", or "Termina sessione" that succeeded).
    void finished(bool result);

private:
    QCoro::Task<> openSession();
    void updateRemaining();
    void tick();
    void enterExpired();
    void clearData();
    void rebuild();
    void updateToolbar();
    void close(bool result);
    QWidget *buildSessionCard();
    QWidget *buildExpiredCard();
    QWidget *buildDiagnostics();
    QWidget *buildAuthorizedAreas();
    QWidget *scopeCard(const QString &scope);
    QWidget *recordCard(const QJsonObject &record);
    bool pastExpiry() const;

    SupportAccessRequest m_request;
    std::shared_ptr<PlatformAccessService> m_service; // shared with a refresh that may outlive the page
    std::unique_ptr<Timer> m_timer;
    bool m_closed = false;
    bool m_loadingDiagnostics = true;
    std::optional<QString> m_diagnosticsError;
    bool m_expired = false;
    QJsonObject m_diagnostics;
    QHash<QString, DeveloperSupportScopeData> m_scopeData;
    QSet<QString> m_loadingScopes;
    QHash<QString, QString> m_scopeErrors;
    qint64 m_remainingMs = 0;

    UnifiedSectionActions *m_toolbar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<Text> m_countdown;

private:
    TaskScope m_scope; // last: ends the running work first
};
