/*
 * Builds the cards, rows and grids that the console's tabs share, along with a few formatting
 * helpers. Each builder returns a new widget without a parent, which the caller must place in a
 * layout or hand on. The `place` argument is read for its palette and theme and doesn't become the
 * parent. Colours are therefore fixed when a widget is built, and a tab has to draw again to pick
 * up another theme. Widgets carry object names and properties so they can be found from outside.
 */
#include "pages/platform/console_parts.h"

#include "l10n/translate_ui_literal.h"
#include "models/support/support_fields.h"
#include "pages/dialog_parts.h"
#include "pages/platform/developer_support_session_page.h"
#include "screen/loading_page.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/busy_spinner.h"
#include "widgets/controls/card_frame.h"
#include "widgets/controls/error_text_color.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace console_parts {

namespace {

constexpr int kGap = 12;
constexpr int kDetailLabelWidth = 130;

// Readable on the card of either theme.
QColor okColor(ThemeMode mode)
{
    return mode == ThemeMode::Dark ? QColor(0x81, 0xC7, 0x84) : QColor(0x2E, 0x7D, 0x32);
}

QColor hintOf(const QWidget *place)
{
    return MorvaneTheme::forMode(MorvaneTheme::modeAt(place)).hintText;
}

} // namespace

// The division drops the remaining minutes: 59 gives "59 min", 60 and 119 both give "1 ora", and
// 150 gives "2 ore".
QString durationLabel(int minutes)
{
    if (minutes < 60)
        return QString::number(minutes) + translateUiLiteral(QStringLiteral(" min"));
    const int hours = minutes / 60;
    return hours == 1 ? translateUiLiteral(QStringLiteral("1 ora"))
                      : QString::number(hours) + translateUiLiteral(QStringLiteral(" ore"));
}

QString scopeLabel(const QString &key)
{
    return translateUiLiteral(DeveloperSupportSessionPage::scopeLabel(key));
}

// At 899 wide both kinds get 2 columns, at 900 figures get 4 and cards 3, at 559 both get 1. The
// result is at least 1, which featureGrid() relies on.
int columnsFor(int width, bool figures)
{
    if (width >= 900)
        return figures ? 4 : 3;
    return width >= 560 ? 2 : 1;
}

qint64 megabytes(qint64 bytes)
{
    // Divides as a double so the fraction survives until rounding: 1572864 bytes are 1.5 and give
    // 2, while 524287 bytes give 0.
    return qint64(std::round(double(bytes) / (1024.0 * 1024.0)));
}

Text *composed(const QString &literal, const QString &data, const TextStyle &style)
{
    // Starts empty because the literal and the data go in as two separate arguments, not as one
    // joined string.
    auto *text = new Text(QString(), style);
    text->setText(literal, data);
    text->setWordWrap(true);
    return text;
}

QString localTime(const std::optional<QDateTime> &time)
{
    // Goes through UTC because the ISO text then ends in Z and states its zone; a plain local time
    // would carry no offset.
    return time ? support_fields::localTimeText(time->toUTC().toString(Qt::ISODateWithMs)) : QString();
}

QWidget *column(const QList<QWidget *> &parts)
{
    auto *content = new QWidget;
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(LoadingPage::kRowColumnWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    // Null parts are skipped, so a caller can pass an optional card without testing for it first.
    for (QWidget *part : parts)
        if (part)
            layout->addWidget(part);
    // Takes the spare height, which keeps the cards at the top instead of spreading them down the
    // page.
    layout->addStretch(1);
    outer->addStretch(1);
    // The weight of 100 against 1 on each side gives the column nearly the full width until its
    // maximum; what is left beyond that is split evenly and centres it.
    outer->addWidget(column, 100);
    outer->addStretch(1);
    return content;
}

QWidget *sectionIntro(const QString &icon, const QString &title, const QString &text, const QWidget *place)
{
    QFrame *card = cardFrame(QStringLiteral("consoleIntro"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto *tile = new QLabel(card);
    QColor tint = place->palette().color(QPalette::Highlight);
    tile->setFixedSize(48, 48);
    tile->setAlignment(Qt::AlignCenter);
    // The icon is drawn before the alpha is lowered below, so it keeps the full highlight colour
    // while the same `tint` then serves as a faint background.
    tile->setPixmap(iconPixmap(icon, tint, 26));
    tint.setAlphaF(0.16);
    tile->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, %4); border-radius: 12px;")
                            .arg(tint.red())
                            .arg(tint.green())
                            .arg(tint.blue())
                            .arg(tint.alphaF()));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->addWidget(dialog_parts::wrappedText(title, textStyleOf(22, QFont::Bold)));
    texts->addWidget(dialog_parts::wrappedText(text, textStyleOf(13)));
    row->addLayout(texts, 1);
    return card;
}

QWidget *featureGrid(const QList<QWidget *> &cards, int columns)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGap);
    // Fills row by row: with 3 columns, card 4 (the fifth) lands in row 1, column 1. `columns`
    // must be above zero, as it is the divisor.
    for (int index = 0; index < cards.size(); ++index)
        layout->addWidget(cards.at(index), index / columns, index % columns);
    // Equal stretch on each column keeps the widths even whatever the cards' contents.
    for (int column = 0; column < columns; ++column)
        layout->setColumnStretch(column, 1);
    return grid;
}

QWidget *statusRow(const QString &icon, const QString &title, const QString &text, bool satisfied,
                   const QWidget *place)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("consoleStatusRow"));
    row->setProperty("satisfied", satisfied);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->addWidget(iconLabel(icon, place->palette().color(QPalette::WindowText), 22, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(dialog_parts::wrappedText(title, textStyleOf(14, QFont::Bold)));
    texts->addWidget(dialog_parts::wrappedText(text, textStyleOf(12, QFont::Normal, hintOf(place))));
    layout->addLayout(texts, 1);
    // Tick or error mark and colour both follow `satisfied`, so the result can be told without
    // relying on colour alone.
    const ThemeMode mode = MorvaneTheme::modeAt(place);
    layout->addWidget(iconLabel(satisfied ? QStringLiteral("check_circle") : QStringLiteral("error"),
                                satisfied ? okColor(mode) : errorTextColor(mode), 22, row));
    return row;
}

QWidget *detailRow(const QString &label, const QString &value)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("consoleDetailRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    Text *caption = new Text(label, textStyleOf(13, QFont::Bold));
    // A fixed caption width lines the values up across separate rows, which share no grid.
    caption->setFixedWidth(kDetailLabelWidth);
    layout->addWidget(caption, 0, Qt::AlignTop);
    // The values stand as written.
    Text *shown = Text::plain(value, textStyleOf(13));
    shown->setObjectName(QStringLiteral("consoleDetailValue"));
    // Holds the label as passed in, so the value can be found by it.
    shown->setProperty("detailLabel", label);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(shown, 1);
    return row;
}

QWidget *refreshRow(QWidget *lead, const QString &tooltip, const QString &objectName, bool busy,
                    std::function<void()> run, const QWidget *place)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lead, 1);
    // `busy` is a snapshot: the spinner shows and the button is disabled for the life of this row.
    // The caller must build a new row once the work ends.
    if (busy) {
        auto *spinner = new BusySpinner(18, place->palette().color(QPalette::Highlight), row);
        spinner->setObjectName(objectName + QStringLiteral("Busy"));
        layout->addWidget(spinner);
    }
    auto *button = new QToolButton(row);
    button->setObjectName(objectName);
    button->setIcon(QIcon(iconPixmap(QStringLiteral("sync"), place->palette().color(QPalette::ButtonText), 20)));
    button->setToolTip(translateUiLiteral(tooltip));
    button->setAccessibleName(translateUiLiteral(tooltip));
    button->setEnabled(!busy);
    // The button is also the connection's context, so the stored callback goes away with it. `run`
    // is moved here and must not be used afterwards.
    QObject::connect(button, &QToolButton::clicked, button, std::move(run));
    layout->addWidget(button);
    return row;
}

QWidget *metricCard(const QString &icon, const QString &label, const QString &value, const QWidget *place)
{
    QFrame *card = cardFrame(QStringLiteral("consoleMetric"));
    // The label as passed in tells the metric cards apart, since they share one object name.
    card->setProperty("metric", label);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(iconLabel(icon, place->palette().color(QPalette::Highlight), 24, card));
    Text *shown = Text::plain(value, textStyleOf(26, QFont::Black));
    shown->setObjectName(QStringLiteral("consoleMetricValue"));
    layout->addWidget(shown);
    layout->addWidget(new Text(label, textStyleOf(12, QFont::Normal, hintOf(place))));
    return card;
}

QWidget *featureCard(const QString &icon, const QString &title, const QString &literal, const QString &data,
                     const QString &status, const QWidget *place)
{
    QFrame *card = cardFrame(QStringLiteral("consoleFeature"));
    card->setProperty("feature", title);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(6);
    layout->addWidget(iconLabel(icon, place->palette().color(QPalette::Highlight), 24, card));
    layout->addWidget(dialog_parts::wrappedText(title, textStyleOf(15, QFont::Bold)));
    Text *description = composed(literal, data, textStyleOf(12, QFont::Normal, hintOf(place)));
    description->setObjectName(QStringLiteral("consoleFeatureText"));
    layout->addWidget(description);
    auto *state = new Text(status, textStyleOf(13, QFont::DemiBold, place->palette().color(QPalette::Highlight)));
    state->setObjectName(QStringLiteral("consoleFeatureStatus"));
    layout->addWidget(state);
    // Cards in one grid row are given the same height; the stretch puts the surplus below the
    // status and leaves the text at the top.
    layout->addStretch(1);
    return card;
}

QWidget *noticeCard(const QString &objectName, const QString &icon, const QString &title, const QString &text,
                    const QWidget *place)
{
    // The name comes from the caller because each notice is known by its own name, unlike the
    // other cards here.
    QFrame *card = cardFrame(objectName);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(iconLabel(icon, place->palette().color(QPalette::Highlight), 28, card));
    auto *texts = new QVBoxLayout;
    texts->addWidget(dialog_parts::wrappedText(title, textStyleOf(15, QFont::Bold)));
    texts->addWidget(dialog_parts::wrappedText(text, textStyleOf(13)));
    layout->addLayout(texts, 1);
    return card;
}

} // namespace console_parts
