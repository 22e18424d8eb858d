#pragma once

#include <QFrame>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class Text;

// How many lines a card shows: the title alone, the title and one detail line, or the title and two.
enum class ListDensity
{
    Compact = 1,
    Medium = 2,
    Complete = 3
};

// One card of a CardListView: an optional check box, a round leading picture, a bold title, the
// detail lines its density shows, lines it always shows, and a widget of the page's at the end.
// The view makes cards only for the rows on screen and binds them again as the list scrolls.
class ListCard final : public QFrame
{
public:
    // What every card of a list shares; a change of it rebuilds the cards.
    struct Shape
    {
        ListDensity density = ListDensity::Medium;
        bool narrow = false;     // narrower padding and a smaller picture
        bool oneRow = false;     // complete density with room to lay its lines side by side
        bool selectable = false; // a check box and the long press select
        int fixedLines = 0;      // lines shown at every density, under the others
        bool operator==(const Shape &) const = default;

        int textHeight() const;
        int verticalPadding() const;
        int height() const;
        int pictureRadius() const { return narrow ? 17 : 20; }
        int pictureIconSize() const { return narrow ? 18 : 22; }
    };

    // The object names tests and style sheets find the card's parts by.
    struct Names
    {
        QString card = QStringLiteral("listCard");
        QString check = QStringLiteral("listCardSelect");
        QString picture = QStringLiteral("listCardPicture");
        QString title = QStringLiteral("listCardTitle");
        QString trailing = QStringLiteral("listCardTrailing");
        QStringList details; // by detail line, top down
        QStringList fixed;   // by fixed line
        bool operator==(const Names &) const = default;
    };

    struct Line
    {
        QString text;  // empty: the line (and its glyph) is hidden
        QString glyph; // shown before the text in the one-row layout
    };

    // What one card shows for one row.
    // Every text is shown as it is: the page passes stored values untouched and its literals translated.
    struct Content
    {
        QString title;
        QPixmap picture;     // drawn for Shape::pictureRadius()
        QList<Line> details; // the density shows the first density - 1
        QStringList fixed;   // Shape::fixedLines of them
        bool selected = false;
        // Makes the widget at the card's end for this binding; empty: none.
        std::function<QWidget *(QWidget *parent)> trailing;
        // What the trailing widget shows and does (a row's id and the rights it was made for):
        // a card bound again with the same key keeps the widget it has. Empty: made anew each time,
        // for a widget whose handlers hold the row's values rather than finding them when used.
        QString trailingKey;
        // With a trailingKey: points a kept widget at this binding's row, so a widget whose look
        // does not depend on its row serves whichever row the card shows next.
        std::function<void(QWidget *widget)> rebindTrailing;
    };

    ListCard(const Shape &shape, const Names &names, QWidget *parent);

    void bind(int row, const Content &content);
    int row() const { return m_row; }
    QCheckBox *check() const { return m_check; }

    std::function<void()> onToggle;    // the check box was clicked
    std::function<void()> onLongPress; // held for kLongPressMs
    std::function<void()> onActivate;  // clicked, not held

    static constexpr int kLongPressMs = 500;
    // The least width a detail keeps beside the title in the one-row layout.
    static constexpr int kOneRowDetailMinWidth = 140;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Shape m_shape;
    Names m_names;
    int m_row = -1;
    qint64 m_pictureKey = 0;
    QTimer m_longPress;
    bool m_pressed = false;
    bool m_longPressed = false;
    QCheckBox *m_check = nullptr;
    QLabel *m_picture = nullptr;
    Text *m_title = nullptr;
    QList<Text *> m_details;
    QList<QLabel *> m_glyphs; // one-row layout only, beside m_details
    QList<Text *> m_fixed;
    QHBoxLayout *m_trailingSlot = nullptr;
    QPointer<QWidget> m_trailing;
    QString m_trailingKey;
};
