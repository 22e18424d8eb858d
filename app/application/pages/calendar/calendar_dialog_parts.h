#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class CardListModel;
class QComboBox;
class QProgressBar;
class QWidget;
class Text;
struct MorvaneThemeData;

// Pieces the calendar's dialogs and pages build alike.
namespace calendar_dialog_parts {

// Where a failure is said: wrapping text in the theme's error colour, empty until given one.
Text *errorLine(const MorvaneThemeData &theme, const QString &objectName);
// The thin endless bar shown while a request runs.
QProgressBar *busyBar(const QString &objectName, QWidget *parent);

// "Calendario da collegare": the box with the list of an account's calendars.
struct CalendarPick
{
    QWidget *box = nullptr;
    QComboBox *choice = nullptr;
};
// The list is named `objectName`; `picked` hears the id of the entry the user picks (none for an
// entry without one).
CalendarPick calendarPick(const QString &objectName, QWidget *parent,
                          std::function<void(std::optional<QString>)> picked);

// `count` rows known only by their place in `model`: each is made again.
void setPlacedRows(CardListModel &model, qsizetype count);

} // namespace calendar_dialog_parts
