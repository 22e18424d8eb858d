/*
 * Runs one fixed set of six interventions through InterventionFilter and compares the ids that
 * come out. The list views, the agenda days, the status rules and the ordering each have a table,
 * whose rows reach the slot of the same name through QFETCH. Each slot builds its own filter and
 * shares no state with the others, but the agenda rows count on the Rome time zone being set
 * before any of them runs. The order of the fixture's rows is part of what is checked.
 */
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_filter.h"
#include "models/interventions/intervention_status.h"
#include "runner/test_entry.h"
#include "support/rome_time_zone.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

#include <optional>

namespace {

// A line of the table: what tells interventions apart here, nothing else.
struct FilterRow
{
    QString id;
    QString status;
    std::optional<QString> technician;
    std::optional<QString> customer;
    std::optional<QString> system;
    QString description;
    std::optional<QDateTime> scheduledAt;
};

// Fills just the seven fields the filter tests tell rows apart by; the rest keep what
// Intervention::Fields gives them.
Intervention filterInterventionOf(const FilterRow &row)
{
    Intervention::Fields fields;
    fields.id = row.id;
    fields.status = row.status;
    fields.technicianUserId = row.technician;
    fields.customerName = row.customer;
    fields.systemName = row.system;
    fields.description = row.description;
    fields.scheduledAt = row.scheduledAt;
    return Intervention(std::move(fields));
}

// The texts here end in "Z", so they are read as UTC and toUTC() changes nothing; a text without a
// zone would be read as local time and then converted.
QDateTime filterTestUtc(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate).toUTC();
}

// Six interventions, one per status, two technicians and one without; times in UTC around
// midnight in Rome.
QList<Intervention> filterFixture()
{
    // The order of these rows is the read order: the view tables list their ids in it, and the
    // sort must keep it between equal keys. Moving a row changes the expected lists.
    const QList<FilterRow> rows{
        {"a", InterventionStatus::kAwaitingSchedule, "t1", "Bianchi", std::nullopt, "Sirena", std::nullopt},
        {"s", InterventionStatus::kScheduled, "t2", std::nullopt, "Centrale Nord", "Sensore",
         filterTestUtc("2025-03-04T22:30:00Z")}, // 23:30 on the 4th in Rome
        {"p", InterventionStatus::kInProgress, std::nullopt, "alfa", std::nullopt, "Tastiera",
         filterTestUtc("2025-03-04T23:30:00Z")}, // 00:30 on the 5th in Rome
        {"v", InterventionStatus::kAwaitingValidation, "t1", std::nullopt, std::nullopt, "Zeta batteria",
         filterTestUtc("2025-03-05T08:00:00Z")},
        {"c", InterventionStatus::kClosed, "t2", "bianchi", std::nullopt, "Cavo", filterTestUtc("2025-03-05T09:00:00Z")},
        {"x", InterventionStatus::kCancelled, "t1", "Carli", std::nullopt, "Annullato", filterTestUtc("2025-03-05T10:00:00Z")},
    };
    QList<Intervention> interventions;
    for (const FilterRow &row : rows)
        interventions.append(filterInterventionOf(row));
    return interventions;
}

QStringList filterIdsOf(const QList<Intervention> &interventions)
{
    QStringList ids;
    for (const Intervention &intervention : interventions)
        ids.append(intervention.id());
    return ids;
}

} // namespace

// The rules of the interventions page's views, as a table over one fixture.
class InterventionFilterTest : public QObject
{
    Q_OBJECT

public:
    // Without Rome time the agenda rows would break: "s" (22:30 UTC) and "p" (23:30 UTC) share the
    // UTC date 4 March, and only the hour added in Rome puts "p" on the 5th.
    static void initMain() { useRomeTimeZone(); }

private slots:
    void views_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("technician"); // empty: all
        QTest::addColumn<QString>("day");        // the agenda's day; empty for a list view
        // Ids in fixture order, since the lists are compared element by element.
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("open: awaiting schedule, scheduled, in progress") << "open" << "" << "" << QStringList{"a", "s", "p"};
        QTest::newRow("pending: awaiting validation only") << "pending" << "" << "" << QStringList{"v"};
        QTest::newRow("closed: closed and cancelled") << "closed" << "" << "" << QStringList{"c", "x"};
        QTest::newRow("open for one technician") << "open" << "t1" << "" << QStringList{"a"};
        QTest::newRow("closed for the other") << "closed" << "t2" << "" << QStringList{"c"};
        QTest::newRow("unknown view shows nothing") << "later" << "" << "" << QStringList{};
        QTest::newRow("agenda: the local day, 23:30 in Rome") << "calendar" << "" << "2025-03-04" << QStringList{"s"};
        // "x" is planned on the 5th as well, at 10:00 UTC, and is dropped for its cancelled
        // status; the closed "c" stays.
        QTest::newRow("agenda: past midnight in Rome, cancelled left out")
            << "calendar" << "" << "2025-03-05" << QStringList{"p", "v", "c"};
        // Technician t1 has "a", "v" and "x": the first has no time and the last is cancelled,
        // which leaves "v".
        QTest::newRow("agenda for one technician") << "calendar" << "t1" << "2025-03-05" << QStringList{"v"};
        QTest::newRow("agenda: an unscheduled intervention on no day") << "calendar" << "" << "2025-03-03" << QStringList{};
    }

    // Applies the filter to one intervention at a time. An empty day asks showsInView(), any other
    // text is read as a date for showsOnDay().
    void views()
    {
        QFETCH(QString, view);
        QFETCH(QString, technician);
        QFETCH(QString, day);
        QFETCH(QStringList, shown);
        InterventionFilter filter;
        filter.view = view;
        // The technician is left unset for "all". Setting an empty text instead would ask for a
        // technician with an empty id, and "p", which has none, is expected in the open view.
        if (!technician.isEmpty())
            filter.technician = technician;
        QStringList ids;
        for (const Intervention &intervention : filterFixture()) {
            const bool shows = day.isEmpty()
                                   ? filter.showsInView(intervention)
                                   : filter.showsOnDay(intervention, QDate::fromString(day, Qt::ISODate));
            if (shows)
                ids.append(intervention.id());
        }
        QCOMPARE(ids, shown);
    }

    // A list view keeps exactly the known statuses it names; a status the rows can hold that is not
    // exactly one of them (empty, unknown, another case, padded) shows in no list view, both when
    // worked out per call and when prepared once per row as the page does for a view switch.
    void statuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("listedIn"); // empty: no list view
        QTest::newRow("awaiting schedule") << InterventionStatus::kAwaitingSchedule << "open";
        QTest::newRow("scheduled") << InterventionStatus::kScheduled << "open";
        QTest::newRow("in progress") << InterventionStatus::kInProgress << "open";
        QTest::newRow("awaiting validation") << InterventionStatus::kAwaitingValidation << "pending";
        QTest::newRow("closed") << InterventionStatus::kClosed << "closed";
        QTest::newRow("cancelled") << InterventionStatus::kCancelled << "closed";
        // A null QString, the emptiest status a row can hold; it must not fall into a view by
        // default.
        QTest::newRow("empty") << QString() << "";
        QTest::newRow("unknown") << "archived" << "";
        QTest::newRow("another case") << "Closed" << "";
        QTest::newRow("label instead of value") << "Programmato" << "";
        // The leading space is enough to keep it out of "open": statuses are compared untrimmed.
        QTest::newRow("padded") << " scheduled" << "";
    }

    // Tries each status against every list view, plus "calendar" and an unknown view, and asks
    // both overloads of showsInView() so that they cannot drift apart.
    void statuses()
    {
        QFETCH(QString, status);
        QFETCH(QString, listedIn);
        const Intervention intervention = filterInterventionOf({"i", status, "t1", "Rossi", std::nullopt, "Sirena", std::nullopt});
        // Worked out once, outside the loop, because it depends on the status alone; the view's
        // bits are the part that changes with each pass.
        const InterventionFilter::StatusBits prepared = InterventionFilter::statusBit(status);
        for (const QString &view : QStringList{"open", "pending", "closed", "calendar", "later"}) {
            InterventionFilter filter;
            filter.view = view;
            // An empty listedIn equals none of the views tried, so such a status is expected to be
            // false five times.
            const bool expected = view == listedIn;
            QCOMPARE(filter.showsInView(intervention), expected);
            QCOMPARE(filter.showsInView(intervention, prepared, InterventionFilter::viewStatusBits(view)), expected);
            // The row belongs to t1, so asking for t2 must hide it even where its status bit
            // matches the view, as with "closed" in "closed".
            filter.technician = QStringLiteral("t2");
            QVERIFY(!filter.showsInView(intervention, prepared, InterventionFilter::viewStatusBits(view)));
        }
    }

    void order_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("technician");
        QTest::addColumn<QStringList>("order");
        // Keys: customer, else system, else description, lower-cased; "bianchi" twice keeps the read order.
        QTest::newRow("ascending") << true << "" << QStringList{"p", "a", "c", "x", "s", "v"};
        // Not the ascending list reversed: that would put "c" before "a". Both have the key
        // "bianchi", so "a" stays first in either direction.
        QTest::newRow("descending, ties still in read order") << false << "" << QStringList{"v", "s", "x", "a", "c", "p"};
        // The keys are "bianchi" for "a", "carli" for "x" and "zeta batteria" for "v", the last
        // taken from the description.
        QTest::newRow("one technician") << true << "t1" << QStringList{"a", "x", "v"};
    }

    // Leaves the view at its default, yet the rows without a technician expect all six ids back,
    // the cancelled one included: apply() narrows by technician and sorts, and does not drop rows
    // by status here.
    void order()
    {
        QFETCH(bool, ascending);
        QFETCH(QString, technician);
        QFETCH(QStringList, order);
        InterventionFilter filter;
        filter.ascending = ascending;
        if (!technician.isEmpty())
            filter.technician = technician;
        QCOMPARE(filterIdsOf(filter.apply(filterFixture())), order);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included below it for its
// slots to be known.
MORVANE_TEST_GUILESS_MAIN(InterventionFilterTest)
#include "intervention_filter_test.moc"
