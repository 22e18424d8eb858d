#pragma once

#include "widgets/lists/list_page.h"
#include "widgets/text/text.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <tuple>

class BackendClient;
class CalendarSyncService;
class QVBoxLayout;

// A calendar page for owners and administrators: other members read only `Admin::refusal` in the
// page's column, and nothing is loaded for them. The rows are the page's own (`makeRows`), made
// again whenever the data read, the busy state or the failure changes. Italian in every language.
class CalendarAdminPage : public ListPage
{
    Q_OBJECT

public:
    // What differs between the administrator's calendar pages.
    struct Admin
    {
        QString refusal;      // the text other members read, a literal
        QString refusedName;  // the refusal text's object name
        QString mainName;     // the page's column's object name
        int mainSpacing = 0;  // between the column's parts
        QString syncFailure;  // the snack bar of a "Sincronizza ora" that did not complete
        bool syncInMenu = false; // "Sincronizza ora" also in "Altre azioni"
    };

    ~CalendarAdminPage() override;

    // "Sincronizza ora": the backend's message in a snack bar, then the page read again.
    QCoro::Task<> synchronize();

    // Loading or synchronising: the page's controls wait.
    bool isBusy() const { return isLoading() || m_syncing; }
    Text *refusalText() const { return m_refusal; }

protected:
    // `client`: none is the process-wide backend client.
    CalendarAdminPage(const SessionContext &context, Setup setup, Admin admin, QWidget *parent, BackendClient *client);

    // Fills the page's rows for the state shown and answers how many there are.
    virtual qsizetype makeRows(bool busy, bool failed) = 0;
    // The page's own parts above the refusal and the list.
    virtual void addStates(QWidget *main, QVBoxLayout *column);
    // The page's own parts shown for the state, before the rows.
    virtual void showStates(bool administrator);
    // After a read applied: the rows are made again.
    void markRead() { ++m_dataVersion; }
    const std::shared_ptr<CalendarSyncService> &syncService() const { return m_sync; }
    void showMessage(const QString &text);

    std::optional<QString> refusal(const std::optional<MemberPermission> &rights) const override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    void refreshBody() override;

private:
    void showRows();

    Admin m_admin;
    std::shared_ptr<CalendarSyncService> m_sync;
    bool m_syncing = false;
    quint64 m_dataVersion = 0;
    // What the rows were made for: the data, busy, failed.
    std::optional<std::tuple<quint64, bool, bool>> m_shownRows;
    QPointer<Text> m_refusal;
    QPointer<QWidget> m_list;
};
