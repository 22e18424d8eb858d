#pragma once

#include "models/calendar/calendar_conflict.h"
#include "widgets/lists/list_page.h"
#include "widgets/text/text.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <tuple>

class BackendClient;
class CalendarSyncService;

// "Appuntamenti condivisi": the company's shared appointments and the conflicts the
// synchronisation with linked calendars found, for owners and administrators: appointments
// created, edited and deleted, conflicts settled by keeping one version, a synchronisation
// started. Other members read only that the page is the administrator's, and nothing is loaded
// for them. Italian in every language.
class CalendarSharedPage final : public ListPage
{
    Q_OBJECT

public:
    // `client` defaults to the process-wide backend client.
    explicit CalendarSharedPage(const SessionContext &context, QWidget *parent = nullptr,
                                BackendClient *client = nullptr);
    ~CalendarSharedPage() override;

    // "Sincronizza ora": the backend's message in a snack bar, then the lists read again.
    QCoro::Task<> synchronize();
    // The appointment dialog for `row` (none: a new appointment); the lists are read again after a save.
    QCoro::Task<> openAppointment(std::optional<QJsonObject> row);
    // The conflict dialog for `conflict`; a choice is sent with the entry's revision as read.
    QCoro::Task<> resolve(CalendarConflict conflict);

    const QList<QJsonObject> &appointments() const { return m_appointments; }
    const QList<CalendarConflict> &conflicts() const { return m_conflicts; }
    // Loading or synchronising: the toolbar's entries, the floating button and the cards wait.
    bool isBusy() const { return isLoading() || m_syncing; }
    QProgressBar *progress() const { return m_progress; }
    Text *errorLabel() const { return m_errorText; }
    Text *refusalText() const { return m_refusal; }

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    std::optional<QString> refusal(const std::optional<MemberPermission> &rights) const override;
    QWidget *rowWidget(int row, QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override;
    void pressActionButton() override { openAppointment(std::nullopt); }
    void refreshBody() override;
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
    void showRows();
    QWidget *card(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent);
    void showMessage(const QString &text);

    std::shared_ptr<CalendarSyncService> m_service;
    QList<QJsonObject> m_appointments;
    QList<CalendarConflict> m_conflicts;
    bool m_syncing = false;
    quint64 m_dataVersion = 0;
    // What the rows were made for: the data, busy, failed.
    std::optional<std::tuple<quint64, bool, bool>> m_shownRows;
    QList<Row> m_rows;
    QPointer<QProgressBar> m_progress;
    QPointer<Text> m_errorText;
    QPointer<Text> m_refusal;
    QPointer<QWidget> m_list;
};
