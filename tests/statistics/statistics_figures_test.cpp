/*
 * Checks how grouped counts and hours become the figures of a statistics page, with no backend and
 * no window. The fixed answer() and members() go into StatisticsFigures with a year, month and
 * technician filter, and the tests compare the counts, hours, rows and years that come out. Period
 * bounds and the parsing of an answer are tested through static functions, without the fixtures.
 * Both fixtures build fresh values on each call, so the tests share no changing state and may run
 * in any order.
 */
#include "models/company/company_member.h"
#include "models/permissions/member_permission.h"
#include "models/statistics/statistics_answer.h"
#include "models/statistics/statistics_figures.h"
#include "runner/test_entry.h"
#include "support/role_permissions.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

namespace {

using Group = StatisticsAnswer::InterventionGroup;
using Survey = StatisticsAnswer::SurveyGroup;
using Filters = StatisticsFigures::Filters;

// Groups and members are joined by these ids. kGone has a member entry too, but an inactive one,
// so its work shows under the generic name "Tecnico" and not as Carla.
const QString kAnna = QStringLiteral("u-anna");
const QString kBruno = QStringLiteral("u-bruno");
const QString kGone = QStringLiteral("u-gone");

CompanyMember technicianMember(const QString &id, const QString &first, bool active, bool technician)
{
    // Company and role are the same for all, so only the id, the name and the two flags can change
    // a result. Dario has the technician role with the technician flag off: the flag decides, not
    // the role.
    return CompanyMember(QStringLiteral("c"), id, QStringLiteral("technician"), active, technician, first,
                         std::nullopt, std::nullopt,
                         rolePermission(QStringLiteral("c"), QStringLiteral("technician"), id));
}

// Bruno sorts after Anna whatever the case; the one who left and a non-technician are no technicians.
QList<CompanyMember> members()
{
    // Bruno is listed before Anna, so an expected order of Anna, bruno cannot come from the input
    // order.
    return {technicianMember(kBruno, QStringLiteral("bruno"), true, true),
            technicianMember(kAnna, QStringLiteral("Anna"), true, true),
            technicianMember(kGone, QStringLiteral("Carla"), false, true),
            technicianMember(QStringLiteral("u-office"), QStringLiteral("Dario"), true, false)};
}

// 2026: Anna 2 in March (1.5 h by hand + 30 min), Bruno 1 in March and 3 in July, one without a
// technician in March, the one who left 1 in July; 2024: Anna 1. Surveys: 2 in March 2026, 1 in 2023.
StatisticsAnswer answer()
{
    // A group's hours are the entered hours plus its minutes over 60: Anna's March is 1.5 + 30/60
    // = 2. The 2026 groups give 2 + 1 + 2 + 0.75 + 1 = 6.75 hours and 8 interventions. 2022 is
    // listed as a year without any group, and 2023 is known only from a survey.
    return StatisticsAnswer({Group{2026, 3, kAnna, 2, 1.5, 30}, Group{2026, 3, kBruno, 1, 0, 60},
                             Group{2026, 3, std::nullopt, 1, 2, 0}, Group{2026, 7, kBruno, 3, 0, 45},
                             Group{2026, 7, kGone, 1, 1, 0}, Group{2024, 11, kAnna, 1, 0, 0}},
                            {2022, 2024, 2026}, {Survey{2026, 3, 2}, Survey{2023, 1, 1}}, {});
}

} // namespace

// The statistics page's figures from the backend's groups: the period and technician filters,
// the seeded technicians, the years and the hours' text.
class StatisticsFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    void kpis_data()
    {
        // Month 0 means the whole year and an empty technician means everyone.
        QTest::addColumn<int>("month");
        QTest::addColumn<QString>("technician");
        QTest::addColumn<int>("interventions");
        QTest::addColumn<int>("surveys");
        QTest::addColumn<double>("hours");
        QTest::addColumn<int>("involved");
        QTest::addColumn<QStringList>("rows"); // name:interventions:surveys
        // Rows go by falling interventions. The intervention without a technician counts in the 8
        // but has no row and involves nobody, so the rows add up to 7.
        QTest::newRow("whole year") << 0 << "" << 8 << 2 << 6.75 << 3
                                    << QStringList{"bruno:4:0", "Anna:2:0", "Tecnico:1:0"};
        QTest::newRow("March") << 3 << "" << 4 << 2 << 5.0 << 2 << QStringList{"Anna:2:0", "bruno:1:0"};
        // Active technicians keep a row of zeros in a period without work, and equal counts fall
        // back to the order of names.
        QTest::newRow("February: everyone, zeros") << 2 << "" << 0 << 0 << 0.0 << 0
                                                   << QStringList{"Anna:0:0", "bruno:0:0"};
        // Survey groups carry no technician, so choosing one brings the surveys to 0. Bruno's
        // hours are 60/60 + 45/60 = 1.75.
        QTest::newRow("Bruno") << 0 << kBruno << 4 << 0 << 1.75 << 1 << QStringList{"bruno:4:0"};
        QTest::newRow("Bruno in February") << 2 << kBruno << 0 << 0 << 0.0 << 0 << QStringList{"bruno:0:0"};
        QTest::newRow("one who left") << 0 << kGone << 1 << 0 << 1.0 << 1 << QStringList{"Tecnico:1:0"};
        // Someone who left is not seeded: without work in the period there is no row at all, where
        // Bruno above keeps his zeros.
        QTest::newRow("one who left in March") << 3 << kGone << 0 << 0 << 0.0 << 0 << QStringList{};
    }

    void kpis()
    {
        QFETCH(int, month);
        QFETCH(QString, technician);
        QFETCH(int, interventions);
        QFETCH(int, surveys);
        QFETCH(double, hours);
        QFETCH(int, involved);
        QFETCH(QStringList, rows);
        // The table's empty text becomes nullopt, the filter's value for everyone. The last
        // argument is the current year.
        const StatisticsFigures figures(answer(), members(),
                                        Filters{2026, month, technician.isEmpty() ? std::nullopt
                                                                                 : std::optional<QString>(technician)},
                                        2026);
        QCOMPARE(figures.interventionCount(), interventions);
        QCOMPARE(figures.surveyCount(), surveys);
        QCOMPARE(figures.totalHours(), hours);
        QCOMPARE(figures.involvedTechnicians(), involved);
        QStringList shown;
        for (const StatisticsFigures::TechnicianSummary &summary : figures.technicianSummaries())
            shown.append(QStringLiteral("%1:%2:%3").arg(summary.name).arg(summary.interventions).arg(summary.surveys));
        // Comparing whole lists checks the order of the rows as well as their content.
        QCOMPARE(shown, rows);
    }

    // The month narrows the KPIs, never the breakdown or the comparison; a technician narrows all.
    void breakdownAndComparison()
    {
        const StatisticsFigures march(answer(), members(), Filters{2026, 3, std::nullopt}, 2026);
        // Index 0 is January, so March is at 2 and July at 6. July's 4 are Bruno's 3 and the 1 of
        // the technician who left.
        QCOMPARE(march.interventionsByMonth(), (QList<int>{0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0}));
        QCOMPARE(march.availableYears(), (QList<int>{2026, 2024, 2023, 2022}));
        // An entry is year, interventions, surveys, hours. 2022 keeps its line of zeros because
        // the answer names it as a year.
        const QList<StatisticsFigures::YearEntry> all{{2026, 8, 2, 6.75}, {2024, 1, 0, 0}, {2023, 0, 1, 0},
                                                      {2022, 0, 0, 0}};
        QCOMPARE(march.yearlyComparison(), all);

        const StatisticsFigures bruno(answer(), members(), Filters{2026, 3, kBruno}, 2026);
        QCOMPARE(bruno.interventionsByMonth(), (QList<int>{0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0}));
        // The years stay the same four when Bruno is chosen; those without work of his show zeros
        // instead of disappearing.
        const QList<StatisticsFigures::YearEntry> his{{2026, 4, 0, 1.75}, {2024, 0, 0, 0}, {2023, 0, 0, 0},
                                                      {2022, 0, 0, 0}};
        QCOMPARE(bruno.yearlyComparison(), his);
        QCOMPARE(bruno.technicianName(kGone), QStringLiteral("Tecnico"));
        QCOMPARE(bruno.technicianName(std::nullopt), QStringLiteral("Non assegnato"));
    }

    // Nothing yet: the current year only, zeros, every active technician listed.
    void emptyCompany()
    {
        const StatisticsFigures figures(StatisticsAnswer(), members(), Filters{2027, 0, std::nullopt}, 2027);
        QCOMPARE(figures.availableYears(), QList<int>{2027});
        QCOMPARE(figures.yearlyComparison(), (QList<StatisticsFigures::YearEntry>{{2027, 0, 0, 0}}));
        // Anna and Bruno: the inactive member and the one without the technician flag are not
        // seeded.
        QCOMPARE(figures.technicianSummaries().size(), 2);
        QCOMPARE(figures.involvedTechnicians(), 0);
        // Zero still gets two decimals, and the locale gives the separator.
        QCOMPARE(StatisticsFigures::hoursText(figures.totalHours(), QLocale(QStringLiteral("it"))),
                 QStringLiteral("0,00"));
        QCOMPARE(StatisticsFigures::hoursText(figures.totalHours(), QLocale(QStringLiteral("en"))),
                 QStringLiteral("0.00"));
        // A year chosen outside the list stays offered, after the others.
        const StatisticsFigures later(StatisticsAnswer(), {}, Filters{2020, 0, std::nullopt}, 2027);
        QCOMPARE(later.filterYears(), (QList<int>{2027, 2020}));
    }

    // Local bounds: a month in Rome starts an hour (two in summer) before its UTC midnight.
    void periodBounds()
    {
        const QTimeZone rome("Europe/Rome");
        // The second bound is where the next period starts: midnight of 1 January 2027 in Rome is
        // 23:00 UTC on 31 December 2026.
        const auto [from, to] = StatisticsFigures::periodBounds(2026, 0, rome);
        QCOMPARE(from.toUTC(), QDateTime(QDate(2025, 12, 31), QTime(23, 0), Qt::UTC));
        QCOMPARE(to.toUTC(), QDateTime(QDate(2026, 12, 31), QTime(23, 0), Qt::UTC));
        const auto [julyFrom, julyTo] = StatisticsFigures::periodBounds(2026, 7, rome);
        // Rome is two hours ahead in July, so both bounds fall at 22:00 UTC.
        QCOMPARE(julyFrom.toUTC(), QDateTime(QDate(2026, 6, 30), QTime(22, 0), Qt::UTC));
        QCOMPARE(julyTo.toUTC(), QDateTime(QDate(2026, 7, 31), QTime(22, 0), Qt::UTC));
    }

    void answerShape_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("valid");
        // The shared ending completes the object, so the rows that use it differ only in their
        // interventions.
        const QString tail = QStringLiteral(
            ",\"intervention_years\":[2026],\"surveys\":[],\"assistance\":{\"contracts\":2,\"without_fee\":1,"
            "\"annual_cents\":120050}}");
        QTest::newRow("numeric sums as numbers")
            << "{\"interventions\":[{\"year\":2026,\"month\":1,\"technician_user_id\":null,\"count\":2,"
               "\"worked_hours\":1.5,\"minutes\":90}]" + tail
            << true;
        QTest::newRow("month 13") << "{\"interventions\":[{\"year\":2026,\"month\":13,\"technician_user_id\":null,"
                                     "\"count\":2,\"worked_hours\":0,\"minutes\":0}]" + tail
                                  << false;
        QTest::newRow("technician not a text")
            << "{\"interventions\":[{\"year\":2026,\"month\":1,\"technician_user_id\":5,\"count\":2,"
               "\"worked_hours\":0,\"minutes\":0}]" + tail
            << false;
        QTest::newRow("no assistance") << "{\"interventions\":[],\"intervention_years\":[],\"surveys\":[]}" << false;
    }

    void answerShape()
    {
        QFETCH(QString, json);
        QFETCH(bool, valid);
        // Malformed text would give an empty object, which is refused for lacking its parts. The
        // refused rows must therefore be well-formed JSON to test what their names say.
        const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
        if (!valid) {
            QVERIFY_THROWS_EXCEPTION(std::exception, StatisticsAnswer::fromMap(object));
            return;
        }
        const StatisticsAnswer parsed = StatisticsAnswer::fromMap(object);
        // 1.5 entered hours plus 90 minutes make 3.
        QCOMPARE(parsed.interventions().first().hours(), 3.0);
        QCOMPARE(parsed.assistance().annualCents, 120050);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
MORVANE_TEST_GUILESS_MAIN(StatisticsFiguresTest)
#include "statistics_figures_test.moc"
