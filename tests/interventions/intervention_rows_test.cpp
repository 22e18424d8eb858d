#include "models/company/company_member.h"
#include "models/interventions/intervention.h"
#include "models/interventions/intervention_filter.h"
#include "models/interventions/intervention_status.h"
#include "pages/interventions/intervention_rows.h"
#include "runner/test_entry.h"
#include "support/role_permissions.h"
#include "support/rome_time_zone.h"
#include "widgets/lists/card_list_model.h"

#include <QDateTime>
#include <QTest>

#include <optional>

Q_DECLARE_METATYPE(InterventionRows::Summary)

namespace {

Intervention rowsInterventionOf(const QString &id, const QString &status, const std::optional<QString> &technician,
                                const QString &customer, const std::optional<QString> &scheduledUtc)
{
    Intervention::Fields fields;
    fields.id = id;
    fields.status = status;
    fields.technicianUserId = technician;
    fields.customerName = customer;
    fields.description = QStringLiteral("Guasto ") + id;
    if (scheduledUtc)
        fields.scheduledAt = QDateTime::fromString(*scheduledUtc, Qt::ISODate).toUTC();
    return Intervention(std::move(fields));
}

// Seven interventions of two technicians (and one without) around midnight in Rome; customers in
// the reverse order of the ids, so that sorting shows.
QList<Intervention> rowsFixture()
{
    return {
        rowsInterventionOf("s1", InterventionStatus::kScheduled, "t1", "Gamma", "2025-03-04T23:30:00Z"), // the 5th
        rowsInterventionOf("s2", InterventionStatus::kScheduled, "t2", "Zeta", "2025-03-05T08:00:00Z"),
        rowsInterventionOf("x", InterventionStatus::kCancelled, "t1", "Beta", "2025-03-05T10:00:00Z"),
        rowsInterventionOf("p", InterventionStatus::kInProgress, "t1", "Delta", "2025-03-06T09:00:00Z"),
        rowsInterventionOf("v", InterventionStatus::kAwaitingValidation, "t2", "Alfa", std::nullopt),
        rowsInterventionOf("c", InterventionStatus::kClosed, "t1", "Epsilon", "2025-03-04T12:00:00Z"),
        rowsInterventionOf("a", InterventionStatus::kAwaitingSchedule, std::nullopt, "Eta", std::nullopt),
    };
}

CompanyMember rowsMember(const QString &id, std::optional<QString> first, std::optional<QString> last)
{
    return CompanyMember(QStringLiteral("c"), id, QStringLiteral("technician"), true, true, std::move(first),
                         std::move(last), std::nullopt,
                         rolePermission(QStringLiteral("c"), QStringLiteral("technician"), id));
}

InterventionRows rowsOf(const std::optional<QString> &technician = std::nullopt)
{
    InterventionRows rows;
    rows.setRows(rowsFixture(),
                 {rowsMember("t1", QStringLiteral(" Anna "), QStringLiteral("Rossi")),
                  rowsMember("t2-abcdefghij", std::nullopt, QStringLiteral("  "))},
                 QDate(2025, 3, 5));
    rows.setTechnician(technician);
    return rows;
}

QStringList rowsIdsOf(const QList<Intervention> &interventions)
{
    QStringList ids;
    for (const Intervention &intervention : interventions)
        ids.append(intervention.id());
    return ids;
}

std::optional<QString> rowsOptional(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional(text);
}

} // namespace

// What the interventions page's views, counters, agenda and printout take from one read, without
// the page: the lists, the agenda's days and their markers, and the printed rows agree.
class InterventionRowsTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { useRomeTimeZone(); }

private slots:
    void counters_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("today");
        QTest::addColumn<QString>("listedIn");
        QTest::addColumn<InterventionRows::Summary>("counted");
        QTest::newRow("awaiting schedule: listed open, not counted") << "awaiting_schedule" << false << "open"
                                                                     << InterventionRows::Summary{0, 0, 0, 0};
        QTest::newRow("scheduled today") << "scheduled" << true << "open" << InterventionRows::Summary{1, 1, 0, 0};
        QTest::newRow("in progress") << "in_progress" << false << "open" << InterventionRows::Summary{0, 1, 0, 0};
        QTest::newRow("awaiting validation") << "awaiting_validation" << false << "pending"
                                             << InterventionRows::Summary{0, 0, 1, 0};
        QTest::newRow("closed") << "closed" << false << "closed" << InterventionRows::Summary{0, 0, 0, 1};
        QTest::newRow("cancelled: listed closed, not counted") << "cancelled" << false << "closed"
                                                               << InterventionRows::Summary{0, 0, 0, 0};
        QTest::newRow("cancelled today: counted by Oggi") << "cancelled" << true << "closed"
                                                          << InterventionRows::Summary{1, 0, 0, 0};
    }

    // Each status counted once, today's by the local day; the counters ignore the technician.
    void counters()
    {
        QFETCH(QString, status);
        QFETCH(bool, today);
        QFETCH(QString, listedIn);
        QFETCH(InterventionRows::Summary, counted);
        const QDate day(2025, 6, 2);
        const QString at = today ? QStringLiteral("2025-06-02T21:30:00Z") // 23:30 in Rome
                                 : QStringLiteral("2025-06-01T21:59:59Z");
        InterventionRows rows;
        rows.setRows({rowsInterventionOf("a", status, "t1", "Cliente", at)}, {}, day);
        QCOMPARE(rows.currentSummary(), counted);
        rows.setTechnician(QStringLiteral("t2"));
        QCOMPARE(rows.currentSummary(), counted);
        for (const QString &view : {QStringLiteral("open"), QStringLiteral("pending"), QStringLiteral("closed")}) {
            rows.setTechnician(std::nullopt);
            rows.setView(view);
            QCOMPARE(rows.currentItems(day).size(), view == listedIn ? 1 : 0);
        }
    }

    void days_data()
    {
        QTest::addColumn<QString>("technician");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QStringList>("ids"); // in customer order
        QTest::newRow("23:30 UTC is the next day; the cancelled one is left out")
            << QString() << QDate(2025, 3, 5) << QStringList{"s1", "s2"};
        QTest::newRow("one technician's") << "t1" << QDate(2025, 3, 5) << QStringList{"s1"};
        QTest::newRow("the other's") << "t2" << QDate(2025, 3, 5) << QStringList{"s2"};
        QTest::newRow("closed ones stay in the agenda") << QString() << QDate(2025, 3, 4) << QStringList{"c"};
        QTest::newRow("a technician with nothing that day") << "t2" << QDate(2025, 3, 6) << QStringList();
        QTest::newRow("an empty day") << QString() << QDate(2025, 3, 7) << QStringList();
    }

    // The calendar's markers count exactly what the day's list shows, and the agenda's printout
    // holds the same rows.
    void days()
    {
        QFETCH(QString, technician);
        QFETCH(QDate, day);
        QFETCH(QStringList, ids);
        InterventionRows rows = rowsOf(rowsOptional(technician));
        QVERIFY(rows.setView(QStringLiteral("calendar")));
        QCOMPARE(rowsIdsOf(rows.eventsForDay(day)), ids);
        QCOMPARE(rows.eventCountForDay(day), ids.size());
        QCOMPARE(rowsIdsOf(rows.currentItems(day)), ids);

        CardListModel dayModel;
        dayModel.setRowTest([&rows, day](int row) { return rows.showsOnDay(row, day); });
        rows.fill(dayModel);
        QStringList printed;
        const SectionPrintTable table = rows.printTable(dayModel);
        for (const QStringList &line : table.rows())
            printed.append(line.at(2).section(u' ', 1));
        QCOMPARE(printed, ids);
    }

    void views_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("technician");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("open, by customer") << "open" << QString() << true << QStringList{"p", "a", "s1", "s2"};
        QTest::newRow("open, reversed") << "open" << QString() << false << QStringList{"s2", "s1", "a", "p"};
        QTest::newRow("open, one technician") << "open" << "t1" << true << QStringList{"p", "s1"};
        QTest::newRow("pending") << "pending" << QString() << true << QStringList{"v"};
        QTest::newRow("pending, another technician") << "pending" << "t1" << true << QStringList();
        QTest::newRow("closed holds the cancelled") << "closed" << QString() << true << QStringList{"x", "c"};
    }

    // A list view, its card model and its printout agree, in the order shown.
    void views()
    {
        QFETCH(QString, view);
        QFETCH(QString, technician);
        QFETCH(bool, ascending);
        QFETCH(QStringList, ids);
        InterventionRows rows = rowsOf(rowsOptional(technician));
        rows.setView(view);
        if (!ascending)
            rows.toggleOrder();
        QCOMPARE(rowsIdsOf(rows.currentItems(QDate(2025, 3, 5))), ids);

        CardListModel list;
        list.setRowTest([&rows](int row) { return rows.showsInView(row); });
        rows.fill(list);
        QStringList shown;
        for (int row : list.visibleRows())
            shown.append(rows.at(row).id());
        QCOMPARE(shown, ids);
        const SectionPrintTable table = rows.printTable(list);
        QCOMPARE(table.rows().size(), ids.size());
        for (int i = 0; i < ids.size(); ++i) {
            const Intervention &intervention = rows.at(rows.indexOf(ids.at(i)));
            QCOMPARE(table.rows().at(i).at(1), *intervention.customerName());
            QCOMPARE(table.rows().at(i).at(3), InterventionStatus::label(intervention.status()));
        }
    }

    // A model filled from another read prints nothing rather than rows of the wrong interventions.
    void printoutOfAnotherRead()
    {
        InterventionRows rows = rowsOf();
        CardListModel list;
        rows.fill(list);
        rows.setRows(rowsFixture().mid(0, 3), {}, QDate(2025, 3, 5));
        QVERIFY(rows.printTable(list).rows().isEmpty());
    }

    void views_refused()
    {
        InterventionRows rows = rowsOf();
        QVERIFY(!rows.setView(QStringLiteral("open")));    // already shown
        QVERIFY(!rows.setView(QStringLiteral("unknown"))); // no view
        QCOMPARE(rows.filter().view, QStringLiteral("open"));
        QVERIFY(rows.setView(QStringLiteral("calendar")));
        QVERIFY(!rows.setTechnician(std::nullopt));
        QVERIFY(rows.setTechnician(QStringLiteral("t1")));
    }

    void technicianNames_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("name"); // null: none
        QTest::newRow("a member's trimmed names") << "t1" << "Anna Rossi";
        QTest::newRow("blank names: the start of the id") << "t2-abcdefghij" << "Tecnico t2-abcde";
        QTest::newRow("someone no longer a technician") << "t9" << "Tecnico non più attivo";
        QTest::newRow("none assigned") << QString() << QString();
    }

    void technicianNames()
    {
        QFETCH(QString, userId);
        QFETCH(QString, name);
        const InterventionRows rows = rowsOf();
        QCOMPARE(rows.technicianName(rowsOptional(userId)), rowsOptional(name));
    }
};

MORVANE_TEST_GUILESS_MAIN(InterventionRowsTest)

#include "intervention_rows_test.moc"
