#pragma once

#include "pages/platform/console_state.h"
#include "screen/loading_page.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class AppUpdateService;
class BackendClient;
class Navigator;
class CardListView;
class ConsoleLogPage;
class ConsoleSupportPage;
class ConsoleTab;
class PlatformAccessService;
class QTabWidget;
class SessionContext;
class UnifiedSectionActions;

// The whole interface of a platform operator: support requests of every company with accept,
// revoke and open; global and client diagnostics; the developer release channel; every company
// server; the account and the platform log. It reads no company of its own: the backend alone
// decides what an operator may see and do. The support requests are the page's load: until they
// are read nothing else shows, and their failure stands in place of the tabs. The console is the
// frame: the top bar, the tab bar and every read; each tab is a page of its own that draws from
// what the console read, when in sight.
class DeveloperConsolePage final : public LoadingPage
{
    Q_OBJECT

public:
    // The account shown is `context`'s user; `client` defaults to the process-wide backend client.
    explicit DeveloperConsolePage(const SessionContext &context, QWidget *parent = nullptr,
                                  BackendClient *client = nullptr);
    ~DeveloperConsolePage() override;

    // What the console read and the tabs draw.
    const ConsoleState &state() const { return m_state; }
    int pendingCount() const { return m_state.pendingCount(); }
    int activeCount() const { return m_state.activeCount(); }
    bool isLoadingRequests() const { return isLoading(); }
    const std::optional<QString> &requestsError() const { return error(); }
    const QList<SupportAccessRequest> &requests() const { return m_state.requests; }
    bool isCheckingRelease() const { return m_state.releasePart.isLoading(); }
    const std::optional<AppUpdateCheck> &updateCheck() const { return m_state.updateCheck; }
    bool isLoadingDiagnostics() const { return m_state.diagnosticsPart.isLoading(); }
    bool isLoadingLogs() const { return m_state.logsPart.isLoading(); }
    QTabWidget *tabs() const { return m_tabs; }
    // The Assistenza tab and its list: only the rows on screen are built, once the tab is in sight.
    ConsoleSupportPage *supportTab() const { return m_supportTab; }
    CardListView *requestList() const;
    // The Log tab and its list likewise.
    ConsoleLogPage *logTab() const { return m_logTab; }
    CardListView *logList() const;
    UnifiedSectionActions *toolbar() const { return m_toolbar; }

    // The width the tabs' column takes.
    int contentWidth() const;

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
    void showEvent(QShowEvent *event) override;

private:
    // Reads the requests again, and the figures and the log too when a request `changed`.
    QCoro::Task<> reloadAfterChange(bool changed);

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
    QWidget *errorCard(const QString &text);

    BackendClient &m_client;
    std::shared_ptr<PlatformAccessService> m_platform;
    std::shared_ptr<AppUpdateService> m_updates;
    UnifiedSectionActions *m_toolbar = nullptr;
    QTabWidget *m_tabs = nullptr;
    // The tab at each index with what it shows; none for a tab that reads on its own (the servers).
    QList<std::pair<ConsoleTab *, Tab>> m_tabPages;
    ConsoleSupportPage *m_supportTab = nullptr;
    ConsoleLogPage *m_logTab = nullptr;
    int m_builtColumns = 0;
    bool m_tabsBuilt = false;
    Tabs m_staleTabs = 0; // drawn when next in sight

    QWidget *m_errorHolder = nullptr;
    // The navigator whose Home brings the console back to its first tab.
    QPointer<Navigator> m_homeNavigator;
    ConsoleState m_state;
};
