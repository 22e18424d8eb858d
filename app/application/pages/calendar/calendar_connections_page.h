#pragma once

#include "models/calendar/calendar_connection.h"
#include "pages/calendar/calendar_admin_page.h"
#include "screen/task_scope.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

class BackendClient;
class CalendarConnectionService;
class QPushButton;

// "Calendari collegati": the external calendars the company links to its shared appointments, for
// owners and administrators holding "calendar.manage": CalDAV accounts (Nextcloud, iCloud) and
// OAuth accounts (Google, Microsoft 365) linked, their two-way synchronisation switched on and
// off, unlinked, a synchronisation started. Other members read only that the page is the
// administrator's, and nothing is asked of the backend for them. Italian in every language.
class CalendarConnectionsPage final : public CalendarAdminPage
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
    // "Collega Nextcloud" / "Collega iCloud" and the OAuth providers' "Collega".
    QCoro::Task<> link(QString provider);

    // The second line of a connection's card.
    static QString statusLine(const CalendarConnection &connection);

    const QList<CalendarConnection> &connections() const { return m_connections; }
    const QJsonObject &availability() const { return m_availability; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    QWidget *rowWidget(int row, QWidget *parent) override;
    qsizetype makeRows(bool busy, bool failed) override;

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
    QWidget *introWidget(QWidget *parent);
    QWidget *connectionCard(const CalendarConnection &connection, QWidget *parent);

    std::shared_ptr<CalendarConnectionService> m_service;
    QList<CalendarConnection> m_connections;
    QJsonObject m_availability;
    QList<Row> m_rows;

private:
    TaskScope m_scope; // last: ends the running work first
};
