#pragma once

#include "models/company/company_member.h"
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_filter.h"
#include "pdf/section_print_table.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class CardListModel;

// The interventions the interventions page read, with what its views, counters, agenda and
// printout need from them: the filter, the four counters, the rows by id and by local day, each
// row's status bit and its printed line. Worked out once per read; the views only pick from it.
// Widget-free, so the counting and filtering are tested without a page.
class InterventionRows
{
public:
    // What the four counters count, over every intervention read.
    struct Summary
    {
        int today = 0;
        int open = 0;
        int pending = 0;
        int closed = 0;
        bool operator==(const Summary &) const = default;
    };

    static Summary summary(const QList<Intervention> &interventions, const QDate &today);
    // The member's name, else "Tecnico " and the start of the user id.
    static QString memberTechnicianName(const CompanyMember &member);

    // The rows of a read; `today` is the counters' day.
    void setRows(QList<Intervention> interventions, QList<CompanyMember> technicians, const QDate &today);
    // The ids and sort keys handed to a card model (the page's list, the agenda's day).
    void fill(CardListModel &model) const;

    const QList<Intervention> &interventions() const { return m_interventions; }
    const QList<CompanyMember> &technicians() const { return m_technicians; }
    const Intervention &at(int row) const { return m_interventions.at(row); }
    int size() const { return int(m_interventions.size()); }
    // The row of the intervention `id`; -1 when it was not read.
    int indexOf(const QString &id) const { return m_indexById.value(id, -1); }
    const Summary &currentSummary() const { return m_summary; }

    const InterventionFilter &filter() const { return m_filter; }
    // False when `view` is the current one or no view at all.
    bool setView(const QString &view);
    // False when `technician` is already the filter.
    bool setTechnician(const std::optional<QString> &technician);
    void toggleOrder() { m_filter.ascending = !m_filter.ascending; }

    // Row tests of the card models.
    bool showsInView(int row) const;
    bool showsOnDay(int row, const QDate &day) const;

    // The technician filter and the sort direction applied to `interventions`.
    QList<Intervention> filtered(const QList<Intervention> &interventions) const { return m_filter.apply(interventions); }
    QList<Intervention> openItems() const;
    QList<Intervention> pendingItems() const;
    QList<Intervention> closedItems() const;
    // Scheduled, not cancelled, on `day` in local time; filtered.
    QList<Intervention> eventsForDay(const QDate &day) const;
    // How many eventsForDay(day) holds, without copying them.
    int eventCountForDay(const QDate &day) const;
    // The items of the current view as shown (`day`'s in the agenda).
    QList<Intervention> currentItems(const QDate &day) const;
    // The printed table of the rows `model` shows, in its order.
    SectionPrintTable printTable(const CardListModel &model) const;

    // The name of a technician among those read; "Tecnico non più attivo" for any other user.
    std::optional<QString> technicianName(const std::optional<QString> &userId) const;
    // The same as shown: our own fallback in the current language, a member's name as stored.
    std::optional<QString> shownTechnicianName(const std::optional<QString> &userId) const;

private:
    QList<Intervention> ofStatuses(const QStringList &statuses) const;

    QList<Intervention> m_interventions;
    QList<CompanyMember> m_technicians;
    InterventionFilter m_filter;
    // Each row's status as a bit and the view's bits: a view switch over a long list compares
    // codes, not texts.
    QList<InterventionFilter::StatusBits> m_statusBits;
    InterventionFilter::StatusBits m_viewStatusBits = InterventionFilter::viewStatusBits(m_filter.view);
    Summary m_summary;
    QHash<QString, int> m_indexById;
    QHash<QDate, QList<int>> m_byLocalDay; // scheduled, not cancelled
    QStringList m_ids;
    QStringList m_sortKeys;
    QList<QStringList> m_printRows; // by intervention
};
