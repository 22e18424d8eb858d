#pragma once

#include "pages/home/dashboard_model.h"
#include "pages/home/dashboard_module.h"
#include "screen/section_request.h"
#include "screen/task_scope.h"
#include "widgets/home/mobile_menu_sheet.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class BackendClient;
class Clock;
class PresenceService;
class SessionContext;
class QVBoxLayout;

// The home page of a member of a company: draws its DashboardModel (the company's live figures,
// the notice board, the member's quick actions, the section modules, the menus to the
// administration pages) in one of three layouts, and opens what they offer through the section
// registry. From 760 wide it shows the web layout (its top bar scrolling away when the window is
// short and landscape), below it the classic one; the choice follows every resize without reloading.
class DashboardPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWebMinWidth = 760;
    static constexpr int kWideHeaderWidth = 980;
    static constexpr int kCompactHeightBelow = 600;

    using MenuEntry = DashboardModel::MenuEntry;

    // Company and permission come from `context`; null arguments: the current session context,
    // the process-wide client, clock and presence reporter.
    explicit DashboardPage(SessionContext *context = nullptr, QWidget *parent = nullptr,
                           BackendClient *client = nullptr, Clock *clock = nullptr, PresenceService *presence = nullptr);
    ~DashboardPage() override;

    DashboardModel &model() const { return *m_model; }
    // Reads company and permission afresh, then the rest ("Riprova", a return from the team page).
    QCoro::Task<> loadCompany();

    // The section behind a module, a quick action (by its id, among those the rights allow now),
    // the account page, the choice of quick actions (read again once it closes), the devices
    // waiting (counted again once it closes).
    QCoro::Task<> openModule(DashboardModule module);
    QCoro::Task<> openTile(QString id);
    QCoro::Task<> openAccount();
    QCoro::Task<> openHomeLayout();
    QCoro::Task<> openDeviceAccess();
    QCoro::Task<> openVaultDevices();

    // The model's menus and the section help's entries.
    QList<MenuEntry> webMenuEntries() const;
    QList<MenuEntry> classicMenuEntries() const;
    QCoro::Task<> chooseWebMenuEntry(QString value);
    QCoro::Task<> chooseClassicMenuEntry(QString value);

    // The classic layout's sheet of modules; null when it is not open.
    MobileMenuSheet *openMobileMenu();
    MobileMenuSheet *mobileMenu() const { return m_sheet; }

    bool isWebLayout() const { return m_web; }
    bool isHeaderWide() const { return m_wideHeader; }
    bool isTopBarCompact() const { return m_compactTopBar; }
    // How many times the view was built, for checks that a resize rebuilt without reloading.
    int buildCount() const { return m_buildCount; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct LayoutShape
    {
        bool web = true;
        bool wideHeader = true;
        bool compactTopBar = false;
        bool operator==(const LayoutShape &other) const = default;
    };

    LayoutShape shapeFor(QSize size) const;
    void rebuild();
    QWidget *buildView();
    QCoro::Task<> openSection(QString key, SectionRequest request);
    QCoro::Task<> openTeam(bool reloadAfter);
    // `value` when `offered` holds it; the team page reloads afterwards when `reloadAfterTeam`.
    QCoro::Task<> chooseMenuEntry(QString value, QList<MenuEntry> offered, bool reloadAfterTeam);

    DashboardModel *m_model;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    // Contents taken out by a rebuild and waiting for the event loop; the page deletes those still
    // there when it goes first (nothing else owns them).
    QList<QPointer<QWidget>> m_retired;
    QPointer<MobileMenuSheet> m_sheet;
    bool m_web = true;
    bool m_wideHeader = true;
    bool m_compactTopBar = false;
    bool m_builtDark = false;
    bool m_rebuildQueued = false;
    int m_buildCount = 0;
    TaskScope m_scope; // last: ends the running work first
};
