#pragma once

#include "models/calendar/calendar_entry.h"
#include "theme/morvane_theme.h"

#include <QHash>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

// A list of calendar entry cards drawn by one widget: a bar in the entry's colour, its time,
// title and kind, and for an intervention the directions button. A week step shows some hundred
// cards again; as widgets, their updates, layout and paint cost more than a frame. The button
// keeps what a tool button offers: hover, pointing cursor, tool tip, click, and keyboard focus
// (Tab, Shift+Tab, the arrow keys move among the enabled ones; Space or Return opens).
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
    // The entry whose button has keyboard focus, or -1.
    qsizetype focusedButton() const { return m_focused; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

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
    qsizetype buttonAt(const QPoint &point) const;
    bool opens(qsizetype index) const { return index >= 0 && m_items.at(index).map && !m_items.at(index).destination.isEmpty(); }
    qsizetype nextOpening(qsizetype from, int direction) const;
    void setFocused(qsizetype index);
    void setHovered(qsizetype index);
    void open(qsizetype index);

    QList<Item> m_items;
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
    qsizetype m_pressed = -1;
    qsizetype m_focused = -1;
};
