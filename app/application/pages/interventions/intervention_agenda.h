#pragma once

#include "widgets/lists/card_list_view.h"
#include "widgets/lists/list_card.h"

#include <QDate>
#include <QPointer>
#include <QScrollArea>

#include <functional>

class CardListModel;
class InterventionsCalendar;
class QBoxLayout;
class Text;

// The interventions page's "Agenda": the month with a marker on each day that has interventions,
// and the list of the selected day. It reads the counts and the day's rows it is handed and says
// which day the user picked; the page keeps the selected and focused days.
class InterventionAgenda final : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kWideWidth = 760;

    // `dayModel` (the selected day's rows) and `countForDay` outlive the agenda.
    InterventionAgenda(CardListModel *dayModel, const CardListView::Names &names,
                       std::function<int(QDate)> countForDay, const QDate &selected, const QDate &focused,
                       QWidget *parent = nullptr);

    CardListView *dayList() const { return m_dayList; }
    InterventionsCalendar *calendar() const { return m_calendar; }

    // Shows `selected` and `focused`'s month; `wide`: the calendar and the day side by side.
    void refresh(const QDate &selected, const QDate &focused, bool wide, bool narrow, ListDensity density);
    void refreshMarkers();

signals:
    void daySelected(QDate day);
    // The user turned the month.
    void monthShown(int year, int month);

private:
    CardListModel *m_dayModel;
    QPointer<QBoxLayout> m_layout;
    QPointer<InterventionsCalendar> m_calendar;
    QPointer<Text> m_dayHeading;
    QPointer<CardListView> m_dayList;
};
