#pragma once

#include "models/company/company.h"
#include "models/company/company_member.h"
#include "models/interventions/intervention.h"
#include "models/permissions/member_permission.h"
#include "pages/interventions/intervention_dialog.h"
#include "pages/interventions/intervention_report_printer.h"
#include "pages/interventions/intervention_rows.h"
#include "pages/interventions/intervention_target_dialog.h"
#include "pdf/section_print_table.h"
#include "widgets/interventions/interventions_calendar.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/lists/list_page.h"
#include "widgets/section/mobile_section_menu.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class InterventionAgenda;
class InterventionCounters;
class InterventionViewSelector;
class InterventionService;
class MemberPermissionService;
class QStackedWidget;
class QToolButton;

// "Interventi": the company's service interventions (or one customer's, or one system's) with
// four counters, the views "Aperti", "Da validare", "Chiusi" and "Agenda", a technician filter,
// sorting by name, the lines per item, a printout of the current view and the actions each
// intervention's status and the member's rights allow. Creating, editing, completing and
// validating happen in InterventionDialog.
class InterventionsPage final : public ListPage
{
    Q_OBJECT

public:
    struct Options
    {
        std::optional<QString> systemId{};    // only this system's interventions; the system of new ones
        std::optional<QString> customerId{};  // only this customer's; new ones skip the target dialog
        std::optional<QString> titleSuffix{}; // after the title; the label of a new intervention
        bool embedded = false;                // a tab of another page: no top bar, filter always shown
        bool openNewOnStart = false;          // a new intervention once, after the first read
        std::optional<QString> entityId{};    // this intervention opened once, after the first read
    };

    using Summary = InterventionRows::Summary;

    // One entry of an item's actions menu.
    struct ActionEntry
    {
        QString label;      // Italian
        QString secondLine; // data after a literal ("Ultimo invio: " and the date); empty: none
        QString icon;
        std::function<QCoro::Task<>()> run;
    };

    // The dialogs the page opens; replaced in tests.
    using TargetChooser =
        std::function<QCoro::Task<std::optional<InterventionTarget>>(Company company, QWidget *parent)>;
    using EditorOpener = std::function<QCoro::Task<bool>(InterventionDialog::Inputs inputs, QWidget *parent)>;

    // `client` defaults to the process-wide backend client.
    InterventionsPage(const SessionContext &context, Options options, QWidget *parent = nullptr,
                      BackendClient *client = nullptr);
    ~InterventionsPage() override;

    QCoro::Task<> openNew();
    QCoro::Task<> openEdit(Intervention intervention);
    QCoro::Task<> startIntervention(Intervention intervention);
    QCoro::Task<> printReport(Intervention intervention);
    QCoro::Task<> sendReportToCustomer(Intervention intervention);

    void setTargetChooser(TargetChooser chooser) { m_chooseTarget = std::move(chooser); }
    void setEditorOpener(EditorOpener opener) { m_openEditor = std::move(opener); }

    bool isAdministrator() const { return company().isAdministrator(); }
    bool canEdit() const { return permission() && permission()->canEditInterventions(); }

    // What was read, its filter and counters; the views pick from it.
    const InterventionRows &rows() const { return m_rows; }
    const QList<Intervention> &interventions() const { return m_rows.interventions(); }
    const QList<CompanyMember> &technicians() const { return m_rows.technicians(); }
    Summary currentSummary() const { return m_rows.currentSummary(); }
    QList<Intervention> selectedDayItems() const { return m_rows.eventsForDay(m_selectedDay.date()); }
    // The items of the current view as shown (the selected day's in the agenda).
    QList<Intervention> currentItems() const { return m_rows.currentItems(m_selectedDay.date()); }
    SectionPrintTable printTable() const;
    QList<ActionEntry> actionsFor(const Intervention &intervention) const;
    // The toolbar's menu as the page hands it over.
    MobileSectionMenu sectionMenu() const;

    const Options &options() const { return m_options; }
    const QString &view() const { return m_rows.filter().view; }
    void setView(const QString &view);
    const std::optional<QString> &technicianFilter() const { return m_rows.filter().technician; }
    void setTechnicianFilter(const std::optional<QString> &userId);
    void toggleOrder();
    const QDateTime &focusedDay() const { return m_focusedDay; }
    const QDateTime &selectedDay() const { return m_selectedDay; }
    // A tap on a day of the agenda.
    void selectDay(const QDate &day);

    QPushButton *newButton() const;
    QComboBox *technicianBox() const { return m_technicianBox; }
    InterventionsCalendar *calendar() const;
    // Runs the tap on the shown item for the intervention `id` (as a click on its card does).
    void activate(const QString &id);

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    std::optional<QString> refusal(const std::optional<MemberPermission> &rights) const override;
    void landed() override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    QWidget *buildFilters(QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    bool showsActionButton() const override { return canEdit(); }
    void pressActionButton() override { openNew(); }
    QString emptyText() const override;
    void refreshBody() override;

private:
    static Setup setupFor(const Options &options, BackendClient *client);
    void applyRows();
    void applyFilters();
    void refreshTechnicians();
    void openActionsMenu(const Intervention &intervention, QToolButton *more);
    QString subtitleOf(const Intervention &intervention) const;
    const QPixmap &badge(const QString &status);
    QCoro::Task<> openOnce(bool openNew, std::optional<QString> entityId);
    QCoro::Task<> showReadOnly(Intervention intervention);
    // The editor, and the list read again after a save.
    QCoro::Task<> openEditor(InterventionDialog::Inputs inputs);
    InterventionDialog::Inputs dialogInputs() const;
    QString reportTechnicianName(const Intervention &intervention) const;
    void showSnackBar(const QString &literal, const QString &data = {});

    Options m_options;
    BackendClient *m_client;
    std::shared_ptr<InterventionService> m_service;
    std::shared_ptr<MemberPermissionService> m_permissions;
    InterventionReportPrinter m_printer;
    TargetChooser m_chooseTarget;
    EditorOpener m_openEditor;

    InterventionRows m_rows;
    QDateTime m_focusedDay;
    QDateTime m_selectedDay;
    bool m_newOpenedOnStart = false;
    bool m_entityOpened = false;
    QHash<QString, QPixmap> m_badges;
    CardListModel m_dayModel; // the agenda's day; the frame's model holds the list views

    QPointer<InterventionCounters> m_counters;
    QPointer<InterventionViewSelector> m_selector;
    QPointer<QComboBox> m_technicianBox;
    QPointer<QStackedWidget> m_views;
    QPointer<InterventionAgenda> m_agenda;
};
