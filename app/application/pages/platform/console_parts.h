#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class Text;
struct TextStyle;

// What the operators' console tabs draw alike: centred columns of cards in the console's width.
namespace console_parts {

// A request's duration: minutes below an hour, then whole hours.
QString durationLabel(int minutes);
// A support scope's label in the current language.
QString scopeLabel(const QString &key);
// Columns of a grid at `width`: figures 4/2/1, feature cards 3/2/1 (from 900 and 560 wide).
int columnsFor(int width, bool figures);
// A size in bytes as whole megabytes, halves away from zero.
qint64 megabytes(qint64 bytes);

// A literal, then data after it, wrapping.
Text *composed(const QString &literal, const QString &data, const TextStyle &style);
// A time as the support pages show it, in local time; empty without one.
QString localTime(const std::optional<QDateTime> &time);

// The tab's `parts` one below the other in a centred column; none stands for nothing.
QWidget *column(const QList<QWidget *> &parts);
// The card at a tab's top: a tinted icon tile, the title and a line of text.
QWidget *sectionIntro(const QString &icon, const QString &title, const QString &text, const QWidget *place);
// `cards` in `columns` equal columns.
QWidget *featureGrid(const QList<QWidget *> &cards, int columns);
// A check with its icon, title, explanation and a tick or an error mark.
QWidget *statusRow(const QString &icon, const QString &title, const QString &text, bool satisfied,
                   const QWidget *place);
// A label and its value as written, selectable.
QWidget *detailRow(const QString &label, const QString &value);
// `lead`, a spinner while `busy`, and a refresh button named `objectName` that runs `run`.
QWidget *refreshRow(QWidget *lead, const QString &tooltip, const QString &objectName, bool busy,
                    std::function<void()> run, const QWidget *place);
// A figure with its icon and label.
QWidget *metricCard(const QString &icon, const QString &label, const QString &value, const QWidget *place);
// A feature with its icon, title, description (a literal and data) and status.
QWidget *featureCard(const QString &icon, const QString &title, const QString &literal, const QString &data,
                     const QString &status, const QWidget *place);
// A card of a tab's own rows (a list's empty notice): icon, title and a line of text.
QWidget *noticeCard(const QString &objectName, const QString &icon, const QString &title, const QString &text,
                    const QWidget *place);

} // namespace console_parts
