#pragma once

#include "models/company/company.h"
#include "models/permissions/member_permission.h"
#include "services/session/session_context.h"
#include "screen/task_scope.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class Navigator;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;
class SectionHelpScope;

// The frame around everything a signed-in member sees. Its child is the root
// navigator, so every page the member opens changes inside the content area
// while the sidebar (or, on narrow windows, the top bar with its drawer) stays.
// It shows the member's company and permission as the session context holds
// them, offers one sidebar entry per section the permission allows, and fills
// the SectionHelpScope that every page below reads its "Aiuto" / "Assistenza"
// entries from.
//
// Layout by the shell's own width: below 760 the drawer and a 54-pixel top bar;
// from 760 a 76-pixel icon rail; from 1180 the full 250-pixel sidebar. Without a
// session or a company the child is shown alone.
class PersistentNavigationShell final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRailMinWidth = 760;
    static constexpr int kFullMinWidth = 1180;
    static constexpr int kRailWidth = 76;
    static constexpr int kFullWidth = 250;
    static constexpr int kDrawerWidth = 300;
    static constexpr int kTopBarHeight = 54;

    enum class Layout { bare, drawer, rail, full };

    // The site "Aiuto" opens in the system browser.
    static QUrl documentationUrl();

    // `child` is normally the root navigator; the shell opens pages on it when it is one.
    // Company and permission come from `context` (the process-wide SessionContext::current()
    // when null).
    explicit PersistentNavigationShell(QWidget *child = nullptr, QWidget *parent = nullptr,
                                       SessionContext *context = nullptr);
    ~PersistentNavigationShell() override;

    QWidget *child() const { return m_child; }
    // Holds `child` in place of the current one, which is deleted.
    void setChild(QWidget *child);
    // Gives the child back, moved to `holder` (hidden) so it survives the shell.
    QWidget *takeChild(QWidget *holder = nullptr);

    Layout layoutMode() const { return m_layout; }
    std::optional<Company> company() const { return m_context ? m_context->company() : std::nullopt; }
    std::optional<MemberPermission> permission() const
    {
        return m_context ? m_context->permission() : std::nullopt;
    }
    bool isLoading() const { return m_context && m_context->isLoading(); }
    SessionContext *sessionContext() const { return m_context; }
    bool isDrawerOpen() const;
    SectionHelpScope *helpScope() const { return m_scope; }
    // The area the child fills.
    QWidget *contentArea() const { return m_content; }

    // Reads company and permission afresh through the session context; a failure keeps what
    // an earlier load found.
    QCoro::Task<> loadNavigationData();
    // Pushes `page` onto the navigator when there is one (the page is deleted otherwise).
    void open(QWidget *page);
    // Back to the navigator's first page, the signed-in home.
    void goHome();
    QCoro::Task<> openDocumentation();
    void openDrawer();
    void closeDrawer();

signals:
    // Company, permission, loading flag or layout changed and the shell was redrawn.
    void navigationChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void init();
    Navigator *navigator() const;
    bool hasSession() const;
    void refresh();
    void applyLayout(bool force);
    void rebuildSidebars();
    void updateHelpScope();
    void placeDrawer();
    // Marks the sidebar entry of the section on top of the navigator ("home" on its first page).
    void markCurrentSection();

    QPointer<SessionContext> m_context;
    Layout m_layout = Layout::bare;
    bool m_layoutApplied = false;

    SectionHelpScope *m_scope = nullptr;
    QFrame *m_topBar = nullptr;
    QHBoxLayout *m_topBarLayout = nullptr;
    QFrame *m_sidebarHost = nullptr;
    QVBoxLayout *m_sidebarLayout = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_scrim = nullptr;
    QFrame *m_drawer = nullptr;
    QVBoxLayout *m_drawerLayout = nullptr;
    QPointer<QWidget> m_child;
    QMetaObject::Connection m_pageConnection;
    QString m_currentSection = QStringLiteral("home");

private:
    TaskScope m_tasks; // last: ends the running work first
};
