/*
 * Shows one day's entries under a heading and a count, followed by a block of interventions that
 * still have no date. The constructor builds everything, the block included, from the schedule it
 * is given; showDay then refills the heading, count and list and shows or hides the block. What
 * the user picks leaves the panel as signals, and opening, copying or exporting is left to whoever
 * listens.
 */
#include "widgets/calendar/calendar_day_panel.h"

#include "l10n/translate_ui_literal.h"
#include "widgets/calendar/calendar_entry_list.h"
#include "widgets/controls/round_icon.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/tap_card.h"
#include "widgets/interventions/intervention_map_action.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>
#include <QVBoxLayout>

CalendarDayPanel::CalendarDayPanel(const CalendarSchedule &schedule, const MorvaneThemeData &theme, int rows,
                                   QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("dayPanel"));
    // The object name in the selector keeps this background off child frames. The colour is fixed
    // here, since showDay passes its theme on to the list and does not restyle the panel.
    setStyleSheet(QStringLiteral("QFrame#dayPanel { background: %1; }").arg(theme.background.name()));
    auto *list = new QVBoxLayout(this);
    list->setContentsMargins(16, 16, 16, 90);
    list->setSpacing(8);
    m_heading = Text::plain(QString(), textStyleOf(18, QFont::ExtraBold), Qt::AlignLeft | Qt::AlignVCenter,
                            Text::Overflow::Clip, 0, this);
    m_heading->setObjectName(QStringLiteral("dayPanelHeading"));
    m_heading->setWordWrap(true);
    list->addWidget(m_heading);
    m_count = Text::plain(QString(), textStyleOf(14, QFont::Normal, theme.hintText), Qt::AlignLeft | Qt::AlignVCenter,
                          Text::Overflow::Clip, 0, this);
    m_count->setObjectName(QStringLiteral("dayPanelCount"));
    list->addWidget(m_count);
    m_list = new CalendarEntryList(this);
    connect(m_list, &CalendarEntryList::entryActivated, this, &CalendarDayPanel::entryPicked);
    m_list->setObjectName(QStringLiteral("dayPanelEntries"));
    m_list->setEmptyText(QStringLiteral("Nessun appuntamento programmato."), Qt::AlignLeft | Qt::AlignTop);
    m_list->setSpacing(8);
    list->addWidget(m_list);

    // Built whatever the filter: a toggle only shows or hides it.
    const QList<const Intervention *> unscheduled = schedule.unscheduledInterventions();
    // With nothing unscheduled there is no block at all, which is why showDay tests m_unscheduled
    // before using it.
    if (!unscheduled.isEmpty()) {
        auto *block = new QWidget(this);
        block->setObjectName(QStringLiteral("unscheduledBlock"));
        auto *blockList = new QVBoxLayout(block);
        blockList->setContentsMargins(0, 12, 0, 0);
        blockList->setSpacing(8);
        auto *title = new Text(QString(), textStyleOf(15, QFont::Bold));
        title->setObjectName(QStringLiteral("unscheduledTitle"));
        // Counts all the unscheduled interventions, not just the tiles below, whose number stops
        // at kUnscheduledShown.
        title->setText(QStringLiteral("Da programmare ("), QString::number(unscheduled.size()) + QLatin1Char(')'));
        blockList->addWidget(title);
        for (qsizetype i = 0; i < unscheduled.size() && i < kUnscheduledShown; ++i)
            blockList->addWidget(interventionTile(*unscheduled.at(i), theme, rows, block));
        // Leads to the interventions that the limit on tiles leaves out.
        auto *all = new QPushButton(translateUiLiteral(QStringLiteral("Apri tutti gli interventi")), block);
        all->setObjectName(QStringLiteral("openAllInterventions"));
        all->setFlat(true);
        all->setCursor(Qt::PointingHandCursor);
        all->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; text-align: left; }")
                .arg(theme.primary.name()));
        connect(all, &QPushButton::clicked, this, &CalendarDayPanel::allInterventionsRequested);
        blockList->addWidget(all);
        list->addWidget(block);
        m_unscheduled = block;
    }
    list->addStretch();
}

void CalendarDayPanel::showDay(const CalendarSchedule &schedule, const QDateTime &day, CalendarFilters filters,
                               const MorvaneThemeData &theme, const QLocale &language, int rows)
{
    // The span runs for one day from the moment given, so `day` should be the start of a day: from
    // 15:00 it would reach into the next date, while the heading names just the first.
    const QList<CalendarEntry> entries = schedule.entriesFor(day, day.addDays(1), filters);
    m_heading->setPlainText(language.toString(day.date(), QLocale::LongFormat));
    // The space before the word belongs to the translated literal; nothing else separates it from
    // the number. An empty day reads 0.
    m_count->setPlainText(QString::number(entries.size()) + translateUiLiteral(QStringLiteral(" appuntamenti")));
    m_list->setEntries(entries, theme, rows);
    // The block depends on the interventions filter alone and not on the day shown.
    if (m_unscheduled)
        m_unscheduled->setVisible(filters.interventions);
}

// Builds the card for one unscheduled intervention: icon, texts, map action and a menu. `rows` is
// the limit on text lines: 1 leaves the title alone, 2 adds a subtitle of one line, and 3 allows
// the subtitle two lines and moves the icon to the top.
QWidget *CalendarDayPanel::interventionTile(const Intervention &intervention, const MorvaneThemeData &theme, int rows,
                                            QWidget *parent)
{
    auto *tile = new TapCard(parent);
    tile->setObjectName(QStringLiteral("interventionTile"));
    tile->setProperty("morvaneRole", QStringLiteral("card"));
    tile->setCursor(Qt::PointingHandCursor);
    // onActivate is a plain callback and not a Qt connection with the panel as context, so the
    // handler checks for the panel itself. The intervention is captured as a copy, because the
    // reference passed in may not outlive this call.
    const auto self = m_scope.self(this);
    tile->onActivate = [self, intervention] {
        if (self)
            emit self->interventionPicked(intervention);
    };
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(10, 8, 6, 8);
    row->setSpacing(10);
    row->addWidget(roundIconLabel(QStringLiteral("wrench"), 18, 18, palette(), tile), 0,
                   rows == 3 ? Qt::AlignTop : Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title =
        Text::plain(intervention.customerName().value_or(translateUiLiteral(QStringLiteral("Cliente"))),
                    textStyleOf(14, QFont::Bold), Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1);
    title->setObjectName(QStringLiteral("tileTitle"));
    texts->addWidget(title);
    if (rows > 1) {
        // The time comes first; system name and description join only when they are more than
        // blanks, so no bullet is left beside an empty part. Trimming serves the test alone, and
        // the text is shown as it was given.
        QStringList parts{CalendarSchedule::time(intervention.scheduledAt())};
        if (intervention.systemName() && !intervention.systemName()->trimmed().isEmpty())
            parts.append(*intervention.systemName());
        if (!intervention.description().trimmed().isEmpty())
            parts.append(intervention.description());
        // The title has taken one of the rows, so the subtitle gets the rest and is cut with an
        // ellipsis beyond them.
        auto *subtitle =
            Text::plain(parts.join(QStringLiteral(" \u2022 ")), textStyleOf(12, QFont::Normal, theme.hintText),
                        Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, rows - 1);
        subtitle->setObjectName(QStringLiteral("tileSubtitle"));
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
    }
    // The stretch gives the texts all the spare width and keeps the map action and the menu button
    // at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(new InterventionMapAction(intervention, tile), 0, Qt::AlignVCenter);
    auto *external = new QToolButton(tile);
    external->setObjectName(QStringLiteral("calendarExternal"));
    external->setToolTip(QStringLiteral("Calendario esterno"));
    external->setIcon(QIcon(iconPixmap(QStringLiteral("more_vert"), theme.onSurface, 20)));
    external->setAutoRaise(true);
    // A press opens the menu at once; the button has no click action of its own.
    external->setPopupMode(QToolButton::InstantPopup);
    // The three dots already say there is a menu.
    external->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    external->setCursor(Qt::PointingHandCursor);
    // setMenu does not take ownership, so the button is made the menu's parent and deletes it
    // along with itself.
    auto *menu = new QMenu(external);
    QAction *google = menu->addAction(translateUiLiteral(QStringLiteral("Crea copia in Google Calendar")));
    // The object names stay the same in every language, unlike the translated labels, so an action
    // can be found by them.
    google->setObjectName(QStringLiteral("google"));
    // With the panel as context Qt drops this connection when the panel is destroyed, so capturing
    // `this` needs no check as in onActivate. The intervention is again a copy, since the menu is
    // used long after this method returns.
    connect(google, &QAction::triggered, this, [this, intervention] { emit providerCopyRequested(intervention); });
    QAction *file = menu->addAction(translateUiLiteral(QStringLiteral("Esporta file calendario (.ics)")));
    file->setObjectName(QStringLiteral("apple"));
    connect(file, &QAction::triggered, this, [this, intervention] { emit calendarFileRequested(intervention); });
    menu->addSeparator();
    QAction *details = menu->addAction(translateUiLiteral(QStringLiteral("Dettagli")));
    details->setObjectName(QStringLiteral("open"));
    // Sends the same signal as a tap on the card, so both ways lead to the same place.
    connect(details, &QAction::triggered, this, [this, intervention] { emit interventionPicked(intervention); });
    external->setMenu(menu);
    row->addWidget(external, 0, Qt::AlignVCenter);
    return tile;
}
