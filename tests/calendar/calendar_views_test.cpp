#include "support/rome_time_zone.h"

#include "models/calendar/calendar_appointment.h"
#include "models/calendar/calendar_schedule.h"
#include "runner/test_entry.h"
#include "theme/morvane_theme.h"
#include "widgets/calendar/calendar_day_panel.h"
#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/calendar/calendar_week_grid.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QDateTime viewsDay(int year, int month, int day, int hour = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0), Qt::LocalTime);
}

Intervention viewsIntervention(const QString &customer, const std::optional<QDateTime> &at,
                               const QString &status = QStringLiteral("scheduled"))
{
    Intervention::Fields fields;
    fields.id = customer;
    fields.status = status;
    fields.scheduledAt = at ? std::optional<QDateTime>(at->toUTC()) : std::nullopt;
    fields.scheduledDurationMinutes = 60;
    fields.customerName = customer;
    return Intervention(fields);
}

// Two weeks of March 2026 in Rome: the first has an intervention, a survey and an appointment
// on Wednesday, the second one intervention on Tuesday; one intervention waits to be scheduled.
std::unique_ptr<CalendarSchedule> viewsTwoWeeks()
{
    QJsonObject event{{"title", "Riunione"},
                      {"allDay", false},
                      {"start", "2026-03-04T13:00:00.000Z"},
                      {"end", "2026-03-04T14:00:00.000Z"}};
    return std::make_unique<CalendarSchedule>(
        QList<Intervention>{viewsIntervention("Rossi", viewsDay(2026, 3, 4, 9)),
                            viewsIntervention("Po", viewsDay(2026, 3, 10, 8)),
                            viewsIntervention("Attesa", std::nullopt, QStringLiteral("awaiting_schedule"))},
        QList<ScheduledSurvey>{
            ScheduledSurvey::fromMap({{"company_name", "Verdi"}, {"scheduled_at", "2026-03-04T10:00:00.000Z"}})},
        QList<CalendarAppointment>{CalendarAppointment(QJsonObject{{"id", "a"}, {"event", event}})});
}

QStringList viewsTitles(const CalendarEntryList *list)
{
    QStringList titles;
    for (qsizetype i = 0; i < list->count(); ++i)
        titles.append(list->title(i));
    return titles;
}

// Clicks a card beside its directions button.
void viewsClickCard(CalendarEntryList *list, qsizetype index)
{
    QTest::mouseClick(list, Qt::LeftButton, {}, list->cardRect(index).topLeft() + QPoint(24, 12));
}

} // namespace

// The calendar's views as widgets of their own: what they show after a step, and what a click
// on a day or an entry hands to the page.
class CalendarViewsTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { useRomeTimeZone(); }

private slots:
    // The week is shown again in the same columns: each column and header follows the week
    // shown now, and a click reports that week's day or entry, never the one built first.
    void weekGridFollowsTheShownWeek_data()
    {
        QTest::addColumn<QDate>("monday");
        QTest::addColumn<bool>("interventions");
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("titles"); // that day's column, in order

        QTest::newRow("first week, Wednesday")
            << QDate(2026, 3, 2) << true << 2 << QStringList{"Rossi", "Verdi", "Riunione"};
        QTest::newRow("interventions hidden") << QDate(2026, 3, 2) << false << 2 << QStringList{"Verdi", "Riunione"};
        QTest::newRow("next week, Tuesday") << QDate(2026, 3, 9) << true << 1 << QStringList{"Po"};
        QTest::newRow("next week, Wednesday empty") << QDate(2026, 3, 9) << true << 2 << QStringList{};
    }

    void weekGridFollowsTheShownWeek()
    {
        QFETCH(QDate, monday);
        QFETCH(bool, interventions);
        QFETCH(int, day);
        QFETCH(QStringList, titles);
        const std::unique_ptr<CalendarSchedule> schedule = viewsTwoWeeks();
        const MorvaneThemeData theme = MorvaneTheme::forMode(ThemeMode::Light);
        const QLocale italian(QStringLiteral("it"));
        CalendarWeekGrid grid(theme);
        grid.resize(1120, 700);
        // First another week, then the row's: a step, not a first build.
        grid.showWeek(*schedule, viewsDay(2026, 2, 23), QDate(2026, 2, 23), {}, theme, italian, 2);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.showWeek(*schedule, QDateTime(monday, QTime(0, 0), Qt::LocalTime), monday.addDays(day),
                      {.interventions = interventions, .surveys = true}, theme, italian, 2);

        CalendarEntryList *list = grid.dayList(day);
        QCOMPARE(viewsTitles(list), titles);
        const QList<QPushButton *> headers = grid.findChildren<QPushButton *>(QStringLiteral("weekHeader"));
        QCOMPARE(headers.size(), 7);
        QVERIFY(headers.at(day)->text().endsWith(italian.toString(monday.addDays(day), QLocale::ShortFormat)));

        QSignalSpy days(&grid, &CalendarWeekGrid::dayPicked);
        headers.at(day)->click();
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.at(0).at(0).toDateTime(), QDateTime(monday.addDays(day), QTime(0, 0), Qt::LocalTime));

        if (titles.isEmpty())
            return;
        QString picked;
        connect(&grid, &CalendarWeekGrid::entryPicked, this,
                [&picked](const CalendarEntry &entry) { picked = entry.title; });
        QTRY_VERIFY(list->width() > 0);
        viewsClickCard(list, titles.size() - 1);
        QCOMPARE(picked, titles.constLast());
    }

    // Lists in either theme, side by side and of one size, each draw their own cards though the
    // lists share the backgrounds they draw: the theme's card fill and, at a card's start, the bar
    // of its kind (a survey's own colour).
    void entryListsDrawTheirOwnLook()
    {
        const std::unique_ptr<CalendarSchedule> schedule = viewsTwoWeeks();
        const QDateTime wednesday = viewsDay(2026, 3, 4);
        const QList<CalendarEntry> entries = schedule->entriesFor(wednesday, wednesday.addDays(1), {});
        QCOMPARE(entries.size(), 3);
        QVERIFY(std::any_of(entries.cbegin(), entries.cend(), [](const CalendarEntry &entry) { return entry.survey; }));

        std::vector<std::unique_ptr<CalendarEntryList>> lists;
        std::vector<MorvaneThemeData> themes;
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark, ThemeMode::Light}) {
            themes.push_back(MorvaneTheme::forMode(mode));
            auto list = std::make_unique<CalendarEntryList>();
            list->setEntries(entries, themes.back(), 2);
            list->resize(300, list->heightForWidth(300));
            list->show();
            QVERIFY(QTest::qWaitForWindowExposed(list.get()));
            lists.push_back(std::move(list));
        }
        for (std::size_t i = 0; i < lists.size(); ++i) {
            const QImage shown = lists[i]->grab().toImage();
            for (qsizetype card = 0; card < entries.size(); ++card) {
                const QRect rect = lists[i]->cardRect(card);
                const QColor bar = entries[card].survey ? themes[i].tertiary : themes[i].primary;
                QCOMPARE(shown.pixelColor(rect.right() - 24, rect.top() + 4), themes[i].card);
                QCOMPARE(shown.pixelColor(rect.left() + 2, rect.center().y()), bar);
            }
        }
    }

    // The day panel: the day's cards follow the day and the filters, a card reports its entry,
    // and the interventions to schedule show only while interventions do; their tile reports
    // the intervention.
    void dayPanelFollowsTheDay()
    {
        const std::unique_ptr<CalendarSchedule> schedule = viewsTwoWeeks();
        const MorvaneThemeData theme = MorvaneTheme::forMode(ThemeMode::Dark);
        const QLocale italian(QStringLiteral("it"));
        CalendarDayPanel panel(*schedule, theme, 2);
        panel.resize(340, 700);
        panel.showDay(*schedule, viewsDay(2026, 3, 4), {}, theme, italian, 2);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QCOMPARE(viewsTitles(panel.entries()), (QStringList{"Rossi", "Verdi", "Riunione"}));
        QWidget *unscheduled = panel.findChild<QWidget *>(QStringLiteral("unscheduledBlock"));
        QVERIFY(unscheduled && unscheduled->isVisible());

        panel.showDay(*schedule, viewsDay(2026, 3, 10), {.interventions = false, .surveys = true}, theme, italian, 2);
        QCOMPARE(viewsTitles(panel.entries()), QStringList{});
        QVERIFY(!unscheduled->isVisible());

        panel.showDay(*schedule, viewsDay(2026, 3, 4), {.interventions = true, .surveys = false}, theme, italian, 2);
        QCOMPARE(viewsTitles(panel.entries()), (QStringList{"Rossi", "Riunione"}));
        QVERIFY(unscheduled->isVisible());
        QString picked;
        connect(&panel, &CalendarDayPanel::entryPicked, this,
                [&picked](const CalendarEntry &entry) { picked = entry.title; });
        QTRY_VERIFY(panel.entries()->width() > 0);
        viewsClickCard(panel.entries(), 1);
        QCOMPARE(picked, QStringLiteral("Riunione"));

        QString tile;
        connect(&panel, &CalendarDayPanel::interventionPicked, this,
                [&tile](const Intervention &item) { tile = item.customerName().value_or(QString()); });
        auto *card = panel.findChild<QWidget *>(QStringLiteral("interventionTile"));
        QVERIFY(card);
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(30, 10));
        QCOMPARE(tile, QStringLiteral("Attesa"));
    }
};

MORVANE_TEST_MAIN(CalendarViewsTest)
#include "calendar_views_test.moc"
