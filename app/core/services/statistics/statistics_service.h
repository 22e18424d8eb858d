#pragma once

#include "models/company/company_member.h"
#include "models/contracts/rental_revenue_summary.h"
#include "models/interventions/intervention.h"
#include "models/statistics/statistics_answer.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class BackendClient;

// What the statistics page reads: the grouped figures (one call), one period's technically
// completed interventions for its list, the active rentals' fees and the members. Keeps no state.
class StatisticsService final
{
public:
    static constexpr int kPageSize = 1000;

    // Everything the page opens with.
    struct Loaded
    {
        StatisticsAnswer answer;
        QList<CompanyMember> members;
        RentalRevenueSummary rentals;
        QList<Intervention> interventions;
    };

    StatisticsService();
    explicit StatisticsService(BackendClient &client);

    // The figures, members, rentals and the period's list, all requested at once; when one
    // fails, the first failure is thrown once all have ended. Without `withRentals` (a member who
    // may not see them, whose read would count only what his rights let through) the rentals are
    // not asked for and stay empty.
    QCoro::Task<Loaded> load(QString companyId, QDateTime from, QDateTime to, std::optional<QString> technician,
                             bool withRentals);

    // Grouped by the local dates of this computer's time zone.
    QCoro::Task<StatisticsAnswer> figures(QString companyId);
    QCoro::Task<StatisticsAnswer> figures(QString companyId, QString timeZone);

    // Status "awaiting_validation" or "closed", statistics date in [from, to), of the technician
    // when given; by planned time, newest first, unplanned last, then id; every page of them.
    QCoro::Task<QList<Intervention>> interventions(QString companyId, QDateTime from, QDateTime to,
                                                   std::optional<QString> technician);

    // The active rental contracts, read in pages of 1000 by id.
    QCoro::Task<RentalRevenueSummary> rentals(QString companyId);

    QCoro::Task<QList<CompanyMember>> members(QString companyId);

private:
    static QCoro::Task<RentalRevenueSummary> noRentals();

    BackendClient &m_client;
};
