#pragma once

#include "models/calendar/calendar_connection.h"
#include "widgets/lists/list_page.h"
#include "widgets/text/text.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <tuple>

class BackendClient;
class CalendarConnectionService;
class QPushButton;

// "Calendari collegati": the external calendars the company links to its shared appointments, for
// owners and administrators holding "calendar.manage": CalDAV accounts (Nextcloud, iCloud) and
// OAuth accounts (Google, Microsoft 365) linked, their two-way synchronisation switched on and
// off, unlinked, a synchronisation started. Other members read only that the page is the
// administrator's, and nothing is asked of the backend for them. Italian in every language.
class CalendarConnectionsPage final : public ListPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit CalendarConnectionsPage(const SessionContext &context, QWidget *parent = nullptr,
                                     BackendClient *client = nullptr);
    ~CalendarConnectionsPage() override;

    // The switch of a connection: switching on asks first, switching off does not.
    QCoro::Task<> toggle(CalendarConnection connection, bool enabled);
    // "Scollega": asks first.
    QCoro::Task<> disconnect(CalendarConnection connection);
    // "Sincronizza ora": the backend's message in a snack bar, then the list read again.
    QCoro::Task<> synchronize();
    // "Collega Nextcloud" / "Collega iCloud" and the OAuth providers' "Collega".
    QCoro::Task<> link(QString provider);

    // The second line of a connection's card.
    static QString statusLine(const CalendarConnection &connection);

    const QList<CalendarConnection> &connections() const { return m_connections; }
    const QJsonObject &availability() const { return m_availability; }
    bool isBusy() const { return isLoading() || m_syncing; }
    Text *refusalText() const { return m_refusal; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    std::optional<QString> refusal(const std::optional<MemberPermission> &rights) const override;
    QWidget *rowWidget(int row, QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    void refreshBody() override;

private:
    enum class RowKind
    {
        Intro,
        Progress,
        Error,
        Empty,
        Connection
    };
    struct Row
    {
        RowKind kind;
        int index = -1;
    };

    static Setup setupFor();
    void showRows();
    QWidget *introWidget(QWidget *parent);
    QWidget *connectionCard(const CalendarConnection &connection, QWidget *parent);
    void showMessage(const QString &text);

    std::shared_ptr<CalendarConnectionService> m_service;
    QList<CalendarConnection> m_connections;
    QJsonObject m_availability;
    bool m_syncing = false;
    quint64 m_dataVersion = 0;
    std::optional<std::tuple<quint64, bool, bool>> m_shownRows;
    QList<Row> m_rows;
    QPointer<Text> m_refusal;
    QPointer<QWidget> m_list;
};
