#include "pages/interventions/intervention_rows.h"

#include "l10n/translate_ui_literal.h"
#include "models/interventions/intervention_status.h"
#include "models/interventions/intervention_time.h"
#include "widgets/lists/card_list_model.h"

#include <algorithm>

InterventionRows::Summary InterventionRows::summary(const QList<Intervention> &interventions, const QDate &today)
{
    Summary counts;
    for (const Intervention &intervention : interventions) {
        if (InterventionFilter::localDay(intervention) == today)
            ++counts.today;
        const QString &status = intervention.status();
        if (status == InterventionStatus::kScheduled || status == InterventionStatus::kInProgress)
            ++counts.open;
        else if (status == InterventionStatus::kAwaitingValidation)
            ++counts.pending;
        else if (status == InterventionStatus::kClosed)
            ++counts.closed;
    }
    return counts;
}

QString InterventionRows::memberTechnicianName(const CompanyMember &member)
{
    QStringList parts;
    for (const std::optional<QString> &part : {member.firstName(), member.lastName()})
        if (part && !part->trimmed().isEmpty())
            parts.append(part->trimmed());
    const QString name = parts.join(u' ').trimmed();
    if (!name.isEmpty())
        return name;
    const QString id = member.userId();
    return QStringLiteral("Tecnico ") + (id.size() > 8 ? id.left(8) : id);
}

void InterventionRows::setRows(QList<Intervention> interventions, QList<CompanyMember> technicians, const QDate &today)
{
    m_interventions = std::move(interventions);
    m_technicians = std::move(technicians);
    m_summary = summary(m_interventions, today);
    m_indexById.clear();
    m_byLocalDay.clear();
    m_printRows.clear();
    m_statusBits.clear();
    m_ids.clear();
    m_sortKeys.clear();
    const qsizetype count = m_interventions.size();
    m_statusBits.reserve(count);
    m_ids.reserve(count);
    m_sortKeys.reserve(count);
    m_printRows.reserve(count);
    for (int index = 0; index < count; ++index) {
        const Intervention &intervention = m_interventions.at(index);
        m_ids.append(intervention.id());
        m_statusBits.append(InterventionFilter::statusBit(intervention.status()));
        m_sortKeys.append(InterventionFilter::sortKey(intervention));
        m_indexById.insert(intervention.id(), index);
        const std::optional<QDate> day = InterventionFilter::localDay(intervention);
        if (day && intervention.status() != InterventionStatus::kCancelled)
            m_byLocalDay[*day].append(index);
        QStringList names;
        for (const std::optional<QString> &name : {intervention.customerName(), intervention.systemName()})
            if (name)
                names.append(*name);
        m_printRows.append(QStringList{intervention.scheduledAt() ? intervention_time::date(*intervention.scheduledAt())
                                                                  : QStringLiteral("Da programmare"),
                                       names.join(u'\n'), intervention.description(),
                                       InterventionStatus::label(intervention.status())});
    }
}

void InterventionRows::fill(CardListModel &model) const
{
    // No search field: the search keys stay empty.
    model.setRows(m_ids, QList<QString>(m_ids.size()), m_sortKeys);
    model.setDescending(!m_filter.ascending);
}

bool InterventionRows::setView(const QString &view)
{
    if (view == m_filter.view || (InterventionFilter::viewStatuses(view).isEmpty() && view != QLatin1String("calendar")))
        return false;
    m_filter.view = view;
    m_viewStatusBits = InterventionFilter::viewStatusBits(view);
    return true;
}

bool InterventionRows::setTechnician(const std::optional<QString> &technician)
{
    if (technician == m_filter.technician)
        return false;
    m_filter.technician = technician;
    return true;
}

bool InterventionRows::showsInView(int row) const
{
    return m_filter.showsInView(m_interventions.at(row), m_statusBits.at(row), m_viewStatusBits);
}

bool InterventionRows::showsOnDay(int row, const QDate &day) const
{
    return m_filter.showsOnDay(m_interventions.at(row), day);
}

QList<Intervention> InterventionRows::ofStatuses(const QStringList &statuses) const
{
    QList<Intervention> items;
    for (const Intervention &intervention : m_interventions)
        if (statuses.contains(intervention.status()))
            items.append(intervention);
    return filtered(items);
}

QList<Intervention> InterventionRows::openItems() const
{
    return ofStatuses(InterventionFilter::viewStatuses(QStringLiteral("open")));
}

QList<Intervention> InterventionRows::pendingItems() const
{
    return ofStatuses({InterventionStatus::kAwaitingValidation});
}

QList<Intervention> InterventionRows::closedItems() const
{
    return ofStatuses({InterventionStatus::kClosed, InterventionStatus::kCancelled});
}

QList<Intervention> InterventionRows::eventsForDay(const QDate &day) const
{
    QList<Intervention> items;
    for (int index : m_byLocalDay.value(day))
        items.append(m_interventions.at(index));
    return filtered(items);
}

int InterventionRows::eventCountForDay(const QDate &day) const
{
    // The grid asks for each of its cells at every paint: counted, not copied and sorted.
    const auto found = m_byLocalDay.constFind(day);
    if (found == m_byLocalDay.cend())
        return 0;
    return int(std::count_if(found->cbegin(), found->cend(),
                             [this](int index) { return m_filter.technicianMatches(m_interventions.at(index)); }));
}

QList<Intervention> InterventionRows::currentItems(const QDate &day) const
{
    if (m_filter.view == QLatin1String("calendar"))
        return eventsForDay(day);
    if (m_filter.view == QLatin1String("pending"))
        return pendingItems();
    if (m_filter.view == QLatin1String("closed"))
        return closedItems();
    return openItems();
}

SectionPrintTable InterventionRows::printTable(const CardListModel &model) const
{
    // The rows were made once per read; here they are only picked in the order shown.
    QList<QStringList> rows;
    if (model.rowCount() == m_printRows.size()) {
        rows.reserve(model.visibleRows().size());
        for (int row : model.visibleRows())
            rows.append(m_printRows.at(row));
    }
    return SectionPrintTable({QStringLiteral("Programmazione"), QStringLiteral("Cliente / impianto"),
                              QStringLiteral("Descrizione"), QStringLiteral("Stato")},
                             std::move(rows), QList<double>{1.7, 2.4, 3.8, 1.6},
                             QStringLiteral("Interventi della vista selezionata, con i filtri applicati."));
}

std::optional<QString> InterventionRows::technicianName(const std::optional<QString> &userId) const
{
    if (!userId)
        return std::nullopt;
    for (const CompanyMember &member : m_technicians)
        if (member.userId() == *userId)
            return memberTechnicianName(member);
    return QStringLiteral("Tecnico non più attivo");
}

std::optional<QString> InterventionRows::shownTechnicianName(const std::optional<QString> &userId) const
{
    std::optional<QString> name = technicianName(userId);
    // The fallback is our own text: shown in the current language, a member's name as stored.
    if (name && !std::any_of(m_technicians.cbegin(), m_technicians.cend(),
                             [&userId](const CompanyMember &member) { return member.userId() == *userId; }))
        return translateUiLiteral(*name);
    return name;
}
