#pragma once

#include "models/calendar/calendar_conflict.h"
#include "pages/calendar/calendar_admin_page.h"
#include "screen/task_scope.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendClient;

// "Appuntamenti condivisi": the company's shared appointments and the conflicts the
// synchronisation with linked calendars found, for owners and administrators: appointments
// created, edited and deleted, conflicts settled by keeping one version, a synchronisation
// started. Other members read only that the page is the administrator's, and nothing is loaded
// for them. Italian in every language.
class CalendarSharedPage final : public CalendarAdminPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit CalendarSharedPage(const SessionContext &context, QWidget *parent = nullptr,
                                BackendClient *client = nullptr);
    ~CalendarSharedPage() override;

    // The appointment dialog for `row` (none: a new appointment); the lists are read again after a save.
    QCoro::Task<> openAppointment(std::optional<QJsonObject> row);
    // The conflict dialog for `conflict`; a choice is sent with the entry's revision as read.
    QCoro::Task<> resolve(CalendarConflict conflict);

    const QList<QJsonObject> &appointments() const { return m_appointments; }
    const QList<CalendarConflict> &conflicts() const { return m_conflicts; }
    QProgressBar *progress() const { return m_progress; }
    Text *errorLabel() const { return m_errorText; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    QWidget *rowWidget(int row, QWidget *parent) override;
    qsizetype makeRows(bool busy, bool failed) override;
    void addStates(QWidget *main, QVBoxLayout *column) override;
    void showStates(bool administrator) override;
    bool showsActionButton() const override;
    void pressActionButton() override { openAppointment(std::nullopt); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class RowKind
    {
        ConflictHeading,
        Conflict,
        AppointmentHeading,
        Empty,
        Appointment,
        Room
    };
    struct Row
    {
        RowKind kind;
        int index = -1;
    };

    static Setup setupFor();
    QWidget *card(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent);

    QList<QJsonObject> m_appointments;
    QList<CalendarConflict> m_conflicts;
    QList<Row> m_rows;
    QPointer<QProgressBar> m_progress;
    QPointer<Text> m_errorText;

private:
    TaskScope m_scope; // last: ends the running work first
};
