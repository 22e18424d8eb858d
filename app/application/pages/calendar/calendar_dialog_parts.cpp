/*
 * Small builders without shared state: each makes and configures a widget, or fills a list model,
 * and leaves placing it and showing or hiding it to the caller.
 */
#include "pages/calendar/calendar_dialog_parts.h"

#include "theme/morvane_theme.h"
#include "widgets/lists/card_list_model.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QProgressBar>
#include <QVBoxLayout>

namespace calendar_dialog_parts {

// The line has no parent yet; the layout the caller adds it to supplies one.
Text *errorLine(const MorvaneThemeData &theme, const QString &objectName)
{
    auto *line = Text::plain(QString(), textStyleOf(14, QFont::Normal, errorTextColor(theme.mode)),
                             Qt::AlignLeft | Qt::AlignTop);
    line->setObjectName(objectName);
    line->setWordWrap(true);
    return line;
}

QProgressBar *busyBar(const QString &objectName, QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(objectName);
    // An empty range, 0 to 0, is what makes QProgressBar run without an end.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(4);
    return bar;
}

CalendarPick calendarPick(const QString &objectName, QWidget *parent,
                          std::function<void(std::optional<QString>)> picked)
{
    CalendarPick pick;
    pick.box = new QWidget(parent);
    auto *column = new QVBoxLayout(pick.box);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    auto *label = Text::plain(QStringLiteral("Calendario da collegare"));
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(label);
    QComboBox *choice = new QComboBox(pick.box);
    choice->setObjectName(objectName);
    // Keeps a long calendar name from widening the dialog: the width follows the 20 characters set
    // below, not the entries.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setMinimumContentsLength(20);
    // activated fires only for the user's own pick, so filling the list from code does not call
    // `picked`. The id is copied out first, since the callback may clear and refill this very
    // list.
    QObject::connect(choice, &QComboBox::activated, choice, [choice, picked = std::move(picked)](int index) {
        const QString id = choice->itemData(index).toString();
        picked(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
    });
    column->addWidget(choice);
    pick.choice = choice;
    return pick;
}

void setPlacedRows(CardListModel &model, qsizetype count)
{
    QStringList ids, keys, order;
    ids.reserve(count);
    keys.reserve(count);
    order.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Padded to eight digits, so that text order equals number order: "00000002" comes before
        // "00000010", while "2" would come after "10".
        const QString key = QString::number(i).rightJustified(8, QLatin1Char('0'));
        ids.append(key);
        keys.append(QString());
        order.append(key);
    }
    model.setRows(std::move(ids), std::move(keys), std::move(order));
}

} // namespace calendar_dialog_parts
