#pragma once

#include "models/calendar/calendar_entry.h"
#include "theme/morvane_theme.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>

// A list of calendar entry cards drawn by one widget: a bar in the entry's colour, its time,
// title and kind, and for an intervention the directions button. A week step shows some hundred
// cards again; as widgets, their updates, layout and paint cost more than a frame. A card and its
// button keep what a button offers: pointing cursor, click, and keyboard focus (Tab, Shift+Tab
// and the arrow keys move from a card to its enabled button and on to the next card; Space or
// Return opens); the button also its hover and tool tip. A card's click (beside its button)
// reports the entry, whose details the page shows.
class CalendarEntryList final : public QWidget
{
    Q_OBJECT

public:
    explicit CalendarEntryList(QWidget *parent = nullptr);

    // Shows `entries` with titles on at most `rows` lines; `theme` gives the colours.
    void setEntries(const QList<CalendarEntry> &entries, const MorvaneThemeData &theme, int rows);
    // The line shown when there are no entries (a literal, translated).
    void setEmptyText(const QString &literal, Qt::Alignment alignment);
    void setSpacing(int spacing);

    qsizetype count() const { return m_items.size(); }
    int rows() const { return m_rows; }
    QString title(qsizetype index) const { return m_items.at(index).title; }
    // "Giornata intera" or the period, as shown.
    QString when(qsizetype index) const { return m_items.at(index).when; }
    QString kind(qsizetype index) const { return m_items.at(index).kind; }
    // The entry's card in this widget's coordinates, laid out at the current width.
    QRect cardRect(qsizetype index) const;
    // Where the card's texts are drawn: its time, each line of its title, its kind.
    QList<QRect> textRects(qsizetype index) const;
    // The directions button of an intervention's card; empty for other entries.
    QRect mapButtonRect(qsizetype index) const;
    // Where the directions button leads; empty when the place is not known (the button is disabled).
    QString destination(qsizetype index) const { return m_items.at(index).destination; }
    bool hasMapButton(qsizetype index) const { return m_items.at(index).map; }
    // The entry whose button, or whose card, has keyboard focus; -1 when none has.
    qsizetype focusedButton() const { return m_focusOnButton ? m_focused : -1; }
    qsizetype focusedCard() const { return m_focusOnButton ? -1 : m_focused; }
    // The entry shown at `index` as it was handed in: its item points into the caller's schedule.
    const CalendarEntry &entry(qsizetype index) const { return m_entries.at(index); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A card was clicked beside its button, or opened from the keyboard: the entry it shows.
    void entryActivated(const CalendarEntry &entry);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent *event) override;

private:
    struct Item
    {
        QString when;
        QString title;
        QString kind;
        bool survey = false;
        bool map = false;
        QString destination;
    };
    // Where each card sits at one width, and its title's lines.
    struct Placed
    {
        int top = 0;
        int height = 0;
        QStringList lines;
    };

    void prepareFonts();
    const QPixmap &cardBackground(QSize size, bool survey);
    QList<Placed> place(int width) const;
    void ensureLaidOut(int width) const;
    qsizetype cardAt(const QPoint &point) const;
    qsizetype buttonAt(const QPoint &point) const;
    bool opens(qsizetype index) const
    {
        return index >= 0 && m_items.at(index).map && !m_items.at(index).destination.isEmpty();
    }
    // The focus stops in order: each card, then its button when that opens. -1 (with any part)
    // before the first; none past either end.
    std::optional<std::pair<qsizetype, bool>> nextStop(qsizetype index, bool button, int direction) const;
    QRect focusRect(qsizetype index, bool button) const;
    void setFocused(qsizetype index, bool button);
    void setHovered(qsizetype index);
    void open(qsizetype index);

    QList<Item> m_items;
    QList<CalendarEntry> m_entries;
    int m_rows = 2;
    int m_spacing = 6;
    QString m_emptyLiteral;
    Qt::Alignment m_emptyAlignment = Qt::AlignCenter;
    QColor m_colours[2];
    QColor m_card;
    QColor m_border;
    QColor m_hint;
    QColor m_text;
    QColor m_primary;
    QPixmap m_icon;
    QPixmap m_disabledIcon;
    QHash<quint64, QPixmap> m_backgrounds;
    QFont m_whenFont;
    QFont m_titleFont;
    QFont m_kindFont;
    QFont m_emptyFont;
    int m_whenHeight = 0;
    int m_titleLine = 0;
    int m_kindHeight = 0;
    mutable int m_placedWidth = -1;
    mutable QList<Placed> m_placed;
    qsizetype m_hovered = -1;
    qsizetype m_pressed = -1;     // a button held down
    qsizetype m_pressedCard = -1; // a card held down beside its button
    qsizetype m_focused = -1;
    bool m_focusOnButton = false;
};
