#pragma once

#include "models/platform/app_release.h"
#include "models/platform/developer_client_diagnostics.h"
#include "models/platform/developer_platform_diagnostics.h"
#include "models/platform/developer_platform_log.h"
#include "models/support/support_access_request.h"
#include "screen/loading_page.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class AppUpdateService;
class BackendClient;
class CardListModel;
class CardListView;
class PlatformAccessService;
class QScrollArea;
class QTabWidget;
class UnifiedSectionActions;

// The whole interface of a platform operator: support requests of every company with accept,
// revoke and open; global and client diagnostics; the developer release channel; every company
// server; the account and the platform log. It reads no company of its own: the backend alone
// decides what an operator may see and do. The support requests are the page's load: until they
// are read nothing else shows, and their failure stands in place of the tabs.
class DeveloperConsolePage final : public LoadingPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit DeveloperConsolePage(QWidget *parent = nullptr, BackendClient *client = nullptr);
    ~DeveloperConsolePage() override;

    static QString durationLabel(int minutes);
    static QString scopeLabel(const QString &key);
    // Columns of a grid at `width`: figures 4/2/1, feature cards 3/2/1 (from 900 and 560 wide).
    static int columnsFor(int width, bool figures);
    // A size in bytes as whole megabytes, halves away from zero.
    static qint64 megabytes(qint64 bytes);

    int pendingCount() const;
    int activeCount() const;
    bool isLoadingRequests() const { return isLoading(); }
    const std::optional<QString> &requestsError() const { return error(); }
    const QList<SupportAccessRequest> &requests() const { return m_requests; }
    bool isCheckingRelease() const { return m_releasePart.isLoading(); }
    const std::optional<AppUpdateCheck> &updateCheck() const { return m_updateCheck; }
    bool isLoadingDiagnostics() const { return m_diagnosticsPart.isLoading(); }
    bool isLoadingLogs() const { return m_logsPart.isLoading(); }
    QTabWidget *tabs() const { return m_tabs; }
    // The Assistenza tab: its intro, then the empty notice or one card per request; only the rows
    // on screen are built, once the tab is in sight.
    CardListView *requestList() const { return m_requestList; }
    // The Log tab likewise: its intro, the count with its refresh, then the entries.
    CardListView *logList() const { return m_logList; }
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

    QCoro::Task<> loadRequests() { return load(); }
    QCoro::Task<> checkDeveloperRelease();
    QCoro::Task<> loadDiagnostics();
    QCoro::Task<> loadClientDiagnostics();
    QCoro::Task<> loadPlatformLogs();
    // Starts every load at once and waits for all of them.
    QCoro::Task<> refreshAll();
    QCoro::Task<> accept(QString requestId);
    QCoro::Task<> revoke(QString requestId);

protected:
    QWidget *buildBody(QWidget *parent) override;
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    void refresh() override;
    QWidget *buildProgress(QWidget *parent) override;
    QWidget *buildFailure(QWidget *parent) override;
    void showFailure(const QString &text) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The tabs a rebuild draws, or-ed together.
    enum Tab : unsigned
    {
        Dashboard = 1,
        Support = 2,
        Diagnostics = 4,
        Releases = 8,
        System = 16,
        Logs = 32,
        All = 63
    };
    using Tabs = unsigned;

    QCoro::Task<> checkRole();
    void rebuild(Tabs tabs = Tab::All);
    // Draws the tab in sight when out of date.
    void drawStaleTabs();
    void fillTab(int index, QWidget *content);
    QWidget *buildDashboard();
    void showSupport();
    QWidget *supportRow(int row, QWidget *parent);
    QWidget *buildDiagnostics();
    QWidget *buildReleases();
    QWidget *buildSystem();
    void showLogs();
    QWidget *logRow(int row, QWidget *parent);
    QWidget *logCard(const DeveloperPlatformLog &entry);
    QWidget *errorCard(const QString &text);
    QWidget *requestCard(const SupportAccessRequest &request);
    QWidget *sectionIntro(const QString &icon, const QString &title, const QString &text);
    QWidget *featureGrid(const QList<QWidget *> &cards, bool figures);
    QWidget *page(const QList<QWidget *> &parts);
    QWidget *statusRow(const QString &icon, const QString &title, const QString &text, bool satisfied);
    QWidget *detailRow(const QString &label, const QString &value);
    QWidget *refreshRow(QWidget *lead, const QString &tooltip, const QString &objectName, bool busy,
                        std::function<void()> run);
    bool sessionHolds() const;
    int contentWidth() const;

    BackendClient &m_client;
    std::shared_ptr<PlatformAccessService> m_platform;
    std::shared_ptr<AppUpdateService> m_updates;
    UnifiedSectionActions *m_toolbar = nullptr;
    QTabWidget *m_tabs = nullptr;
    QList<QScrollArea *> m_tabAreas;
    std::unique_ptr<CardListModel> m_requestModel;
    CardListView *m_requestList = nullptr;
    std::unique_ptr<CardListModel> m_logModel;
    CardListView *m_logList = nullptr;
    int m_builtColumns = 0;
    bool m_tabsBuilt = false;
    Tabs m_staleTabs = 0; // drawn when next in sight

    QList<SupportAccessRequest> m_requests;
    QWidget *m_errorHolder = nullptr;
    std::optional<AppUpdateCheck> m_updateCheck;
    Part m_releasePart;
    std::optional<DeveloperPlatformDiagnostics> m_diagnostics;
    Part m_diagnosticsPart;
    std::optional<DeveloperClientDiagnostics> m_clientDiagnostics;
    Part m_clientPart;
    QList<DeveloperPlatformLog> m_logs;
    Part m_logsPart;
    std::optional<bool> m_isDeveloper;
    Part m_rolePart;
};
