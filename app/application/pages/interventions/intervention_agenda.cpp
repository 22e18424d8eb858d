#include "pages/interventions/intervention_agenda.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/interventions/interventions_calendar.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QFrame>

InterventionAgenda::InterventionAgenda(CardListModel *dayModel, const CardListView::Names &names,
                                       std::function<int(QDate)> countForDay, const QDate &selected,
                                       const QDate &focused, QWidget *parent)
    : QScrollArea(parent)
    , m_dayModel(dayModel)
{
    setObjectName(QStringLiteral("interventionsAgenda"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // The columns share the width; only the narrow layout scrolls, and only downwards.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(this);
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, inner);
    m_layout->setContentsMargins(0, 0, 0, 16);

    auto *calendarCard = new QFrame(inner);
    calendarCard->setObjectName(QStringLiteral("agendaCalendarCard"));
    calendarCard->setProperty("morvaneRole", QStringLiteral("card"));
    auto *cardLayout = new QVBoxLayout(calendarCard);
    m_calendar = new InterventionsCalendar(std::move(countForDay), calendarCard);
    m_calendar->setMinimumHeight(300);
    // Month and day names in the application's language, as the date picker and the planning
    // calendar show them, not the machine's (a German page showed "December" and "Mon").
    m_calendar->setLocale(uiLocale());
    m_calendar->setSelectedDate(selected);
    m_calendar->setCurrentPage(focused.year(), focused.month());
    QObject::connect(m_calendar, &QCalendarWidget::clicked, this, &InterventionAgenda::daySelected);
    QObject::connect(m_calendar, &QCalendarWidget::activated, this, &InterventionAgenda::daySelected);
    QObject::connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &InterventionAgenda::monthShown);
    cardLayout->addWidget(m_calendar);

    auto *dayColumn = new QWidget(inner);
    auto *dayLayout = new QVBoxLayout(dayColumn);
    dayLayout->setContentsMargins(0, 0, 0, 0);
    dayLayout->setSpacing(12);
    m_dayHeading = new Text(QString(), textStyleOf(16, QFont::Bold));
    m_dayHeading->setObjectName(QStringLiteral("agendaDayHeading"));
    dayLayout->addWidget(m_dayHeading);
    m_dayList = new CardListView(dayModel, names, dayColumn);
    m_dayList->setEmptyText(QStringLiteral("Nessun intervento programmato."));
    dayLayout->addWidget(m_dayList, 1);

    m_layout->addWidget(calendarCard, 3);
    m_layout->addWidget(dayColumn, 2);
    setWidget(inner);
}

void InterventionAgenda::refresh(const QDate &selected, const QDate &focused, bool wide, bool narrow,
                                 ListDensity density)
{
    m_dayHeading->setText(QStringLiteral("Interventi del "), selected.toString(QStringLiteral("dd/MM/yyyy")));
    m_dayList->setNarrow(narrow);
    m_dayList->setDensity(density);
    m_dayList->setLoading(false);
    m_layout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(wide ? 16 : 18);
    m_layout->setStretch(0, wide ? 3 : 0);
    m_layout->setStretch(1, wide ? 2 : 0);
    // Narrow: the day's items at their full height, and the whole column scrolls.
    const int items = int(m_dayModel->visibleRows().size());
    if (wide) {
        m_dayList->setMinimumHeight(0);
        m_dayList->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_dayList->setFixedHeight(items == 0 ? 28 * 2 + 40 : items * (m_dayList->cardHeight() + 8) + 8);
    }
    if (m_calendar->selectedDate() != selected)
        m_calendar->setSelectedDate(selected);
    if (m_calendar->yearShown() != focused.year() || m_calendar->monthShown() != focused.month())
        m_calendar->setCurrentPage(focused.year(), focused.month());
    m_calendar->refreshMarkers();
}

void InterventionAgenda::refreshMarkers()
{
    m_calendar->refreshMarkers();
}
