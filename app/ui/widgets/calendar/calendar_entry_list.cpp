/*
 * Draws a column of calendar cards in one widget and handles the mouse, keyboard and accessibility
 * work that separate card widgets would otherwise do. setEntries turns the entries into
 * ready-to-show items, place computes where the cards sit for one width, and painting, hit testing
 * and focus read that layout through ensureLaidOut. The layout is kept for a single width, and a
 * change of items, fonts or spacing must reset m_placedWidth to -1 before positions are asked for
 * again. Shaped texts and card backgrounds are cached outside the widget, so lists that are
 * rebuilt or shown side by side reuse them.
 */
#include "widgets/calendar/calendar_entry_list.h"

#include "l10n/translate_ui_literal.h"
#include "models/calendar/calendar_schedule.h"
#include "widgets/controls/drawn_cache.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/interventions/intervention_map_action.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStaticText>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace {

// The card's insides, as the card widgets laid them out.
constexpr int kBarWidth = 4;
// Text starts at 4 + 10 = 14 pixels. In a card 300 wide with a button it gets 300 - 14 - 8 - (30 +
// 10) = 238 pixels, without one 278.
constexpr int kTextLeft = kBarWidth + 10;
constexpr int kRightMargin = 8;
constexpr int kTextTop = 8;
constexpr int kTextGap = 2;
constexpr int kButton = 30; // a 22-pixel icon in a tool button
constexpr int kButtonGap = 10;
constexpr int kRadius = 18;
// Card backgrounds kept across lists: a few widths and heights per look and theme.
constexpr qsizetype kDrawnCardBackgrounds = 128;

// A card's rounded outline on its fill, with the coloured bar at its start.
QPixmap drawCardBackground(QSize size, qreal ratio, const QColor &fill, const QColor &border, const QColor &bar)
{
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in
    // logical units: a 300 by 83 card at ratio 2 is a 600 by 166 picture.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel outline on the edge pixels; on whole coordinates
    // it would straddle the border and be partly cut off.
    const QRectF card(0.5, 0.5, size.width() - 1, size.height() - 1);
    QPainterPath outline;
    outline.addRoundedRect(card, kRadius, kRadius);
    // An invalid border colour means no outline, which is how setEntries asks for a dark card.
    painter.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(outline);
    // Clipping to the outline lets the straight bar follow the card's round corners instead of
    // sticking out of them.
    painter.setClipPath(outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(bar);
    painter.drawRoundedRect(QRectF(0, 0, kBarWidth, size.height()), 2, 2);
    // The painter must let go of the pixmap before it is returned.
    painter.end();
    return picture;
}

QFont styled(QFont font, int pixelSize, int weight)
{
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// `text` on at most `rows` lines of `width`, broken at words (or anywhere in a long word), the
// last line elided when the text goes on.
QStringList titleLines(const QString &text, const QFont &font, int width, int rows)
{
    const QFontMetrics metrics(font);
    // One row, or a text that fits, needs no line breaking, and eliding leaves a fitting text as
    // it is.
    if (rows <= 1 || metrics.horizontalAdvance(text) <= width)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it has to be set before the next
        // createLine call, including the one that looks ahead below.
        line.setLineWidth(width);
        // On the last permitted line the rest of the text is taken, not just what the layout put
        // there, so that eliding can fill the width. With rows = 2 this is reached once one line
        // is stored. A further valid line means text is left over; the added ellipsis then keeps
        // the mark even if collapsing white space makes the rest fit.
        if (lines.size() == rows - 1) {
            const QString rest = text.mid(line.textStart());
            const bool more = layout.createLine().isValid();
            lines.append(more ? metrics.elidedText(rest.simplified() + QStringLiteral("\u2026"), Qt::ElideRight, width)
                              : metrics.elidedText(rest.trimmed(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Texts laid out once for every list: a step shows names and times seen before, and shaping
// them again for each card is most of a step's cost. Bounded; dropped when the font changes.
class TextCache
{
public:
    // `text` cut to `width` (elided), ready to draw.
    const QStaticText &line(const QString &text, const QFont &font, int width)
    {
        reset(font);
        // The separator keeps the width's digits apart from a text that begins with digits:
        // without it, width 23 with "81" and width 238 with "1" would share a key.
        const QString key = QString::number(width) + QLatin1Char('\x1f') + text;
        auto found = m_lines.constFind(key);
        if (found == m_lines.cend()) {
            QStaticText prepared(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
            // Titles are user text: as plain text, something like "<b>" shows as typed instead of
            // being read as markup.
            prepared.setTextFormat(Qt::PlainText);
            // Lays the text out now for an untransformed painter, so that later paints only draw
            // it.
            prepared.prepare(QTransform(), font);
            found = m_lines.insert(key, prepared);
        }
        return *found;
    }

    // `text` on at most `rows` lines of `width`.
    const QStringList &title(const QString &text, const QFont &font, int width, int rows)
    {
        reset(font);
        const QString key =
            QString::number(width) + QLatin1Char('\x1f') + QString::number(rows) + QLatin1Char('\x1f') + text;
        auto found = m_titles.constFind(key);
        if (found == m_titles.cend())
            found = m_titles.insert(key, titleLines(text, font, width, rows));
        return *found;
    }

private:
    // Runs before each lookup. The keys don't contain the font, so entries shaped for another font
    // must go before they can be found. Past 20000 texts in both hashes together everything is
    // dropped at once, and what is visible gets shaped again on the next paint.
    void reset(const QFont &font)
    {
        if (m_lines.size() + m_titles.size() > 20000 || font != m_font) {
            m_lines.clear();
            m_titles.clear();
        }
        m_font = font;
    }

    QFont m_font;
    QHash<QString, QStaticText> m_lines;
    QHash<QString, QStringList> m_titles;
};

// One cache a font role: each keeps to its font.
TextCache &cacheFor(int role)
{
    static TextCache caches[3];
    return caches[role];
}

} // namespace

CalendarEntryList::CalendarEntryList(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("calendarEntryList"));
    // Without tracking, move events arrive only while a button is held, and the hover tint and
    // pointing cursor would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    prepareFonts();
}

// Derives the fonts from the widget's own with fixed pixel sizes and measures their lines. place
// and textRects build on these heights, hence the layout is dropped at the end. The empty text is
// 13 pixels when centred and 14 otherwise, so setEmptyText has to come through here too.
void CalendarEntryList::prepareFonts()
{
    m_whenFont = styled(font(), 12, QFont::Bold);
    m_titleFont = styled(font(), 14, QFont::Bold);
    m_kindFont = styled(font(), 11, QFont::Normal);
    m_emptyFont = styled(font(), m_emptyAlignment & Qt::AlignHCenter ? 13 : 14, QFont::Normal);
    m_whenHeight = QFontMetrics(m_whenFont).height();
    m_titleLine = QFontMetrics(m_titleFont).height();
    m_kindHeight = QFontMetrics(m_kindFont).height();
    m_placedWidth = -1;
}

void CalendarEntryList::setEntries(const QList<CalendarEntry> &entries, const MorvaneThemeData &theme, int rows)
{
    // Colours, icons and backgrounds are renewed only when one of these theme colours differs.
    // Before the first call the stored colours are invalid, so a valid theme gets in.
    if (m_card != theme.card || m_colours[0] != theme.primary || m_colours[1] != theme.tertiary
        || m_hint != theme.hintText) {
        m_colours[0] = theme.primary;
        m_colours[1] = theme.tertiary;
        m_card = theme.card;
        // Dark cards have no outline, as the theme draws them.
        m_border = theme.isDark() ? QColor() : theme.divider;
        m_hint = theme.hintText;
        m_text = theme.onSurface;
        m_primary = theme.primary;
        const QColor ink = palette().color(QPalette::ButtonText);
        m_icon = iconPixmap(QStringLiteral("directions"), ink, 22);
        m_disabledIcon = QIcon(m_icon).pixmap(QSize(22, 22), devicePixelRatio(), QIcon::Disabled);
        // The keys hold size and kind but no colour, so pictures in the old colours would still be
        // found.
        m_backgrounds.clear();
    }
    // Done while the old items and layout are in place, because it repaints the button of the card
    // that was hovered.
    setHovered(-1);
    m_rows = rows;
    const QString allDay = translateUiLiteral(QStringLiteral("Giornata intera"));
    const QString kinds[3] = {translateUiLiteral(QStringLiteral("Appuntamento condiviso")),
                              translateUiLiteral(QStringLiteral("Sopralluogo")),
                              translateUiLiteral(QStringLiteral("Intervento"))};
    m_items.clear();
    m_items.reserve(entries.size());
    for (const CalendarEntry &entry : entries) {
        Item item;
        const CalendarAppointment *appointment = entry.appointment();
        item.when =
            appointment && appointment->allDay() ? allDay : CalendarSchedule::periodLabel(entry.date, entry.end);
        item.title = entry.title;
        item.kind = appointment ? kinds[0] : entry.survey ? kinds[1] : kinds[2];
        item.survey = entry.survey;
        // An intervention gets a button even when its destination is empty: the button is then
        // drawn disabled and its tool tip says why.
        if (const Intervention *intervention = entry.intervention()) {
            item.map = true;
            item.destination = interventionDestination(*intervention);
        }
        m_items.append(std::move(item));
    }
    // Runs parallel to m_items: the same index gives the shown texts in one and the entry to
    // report in the other.
    m_entries = entries;
    // Indexes of the old list mean nothing now; a button released after this call must not open a
    // card that took the old one's place.
    m_hovered = m_pressed = m_pressedCard = -1;
    // Every card opens its details: the list takes the focus while it shows any.
    const bool focusable = !m_items.isEmpty();
    // An emptied list hands the keyboard on. m_items is already empty here, so nextStop finds
    // nothing and the focus leaves the widget.
    if (!focusable && hasFocus())
        focusNextPrevChild(true);
    m_focused = hasFocus() ? 0 : -1;
    m_focusOnButton = false;
    setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus);
    // Has to precede the setFocused call at the end, which asks for card positions and would
    // otherwise get those of the old items.
    m_placedWidth = -1;
    updateGeometry();
    update();
    // A screen reader on the focused card hears the entry it now shows.
    if (m_focused >= 0)
        setFocused(m_focused, false);
}

void CalendarEntryList::setEmptyText(const QString &literal, Qt::Alignment alignment)
{
    m_emptyLiteral = literal;
    m_emptyAlignment = alignment;
    prepareFonts();
    update();
}

void CalendarEntryList::setSpacing(int spacing)
{
    m_spacing = spacing;
    m_placedWidth = -1;
    updateGeometry();
}

// Stacks the cards for `width` without touching the stored layout. With line heights of 15, 17 and
// 14 and a two-line title, a card is 8 + 15 + 2 + 34 + 2 + 14 + 8 = 83 high; one with a button is
// at least 30 + 16 = 46.
QList<CalendarEntryList::Placed> CalendarEntryList::place(int width) const
{
    QList<Placed> placed;
    placed.reserve(m_items.size());
    int top = 0;
    for (const Item &item : m_items) {
        const int textWidth = std::max(1, width - kTextLeft - kRightMargin - (item.map ? kButton + kButtonGap : 0));
        Placed card;
        card.top = top;
        card.lines = cacheFor(1).title(item.title, m_titleFont, textWidth, m_rows);
        const int texts = kTextTop + m_whenHeight + kTextGap + int(card.lines.size()) * m_titleLine + kTextGap
                          + m_kindHeight + kTextTop;
        card.height = std::max(texts, item.map ? kButton + 2 * kTextTop : 0);
        top += card.height + m_spacing;
        placed.append(std::move(card));
    }
    return placed;
}

// Keeps one layout, for the width last asked. It is const because size queries need it too, which
// is why the stored layout is mutable. References into m_placed end when another width is asked.
void CalendarEntryList::ensureLaidOut(int width) const
{
    if (m_placedWidth == width)
        return;
    m_placed = place(width);
    m_placedWidth = width;
}

int CalendarEntryList::heightForWidth(int width) const
{
    if (m_items.isEmpty()) {
        if (m_emptyLiteral.isEmpty())
            return 0;
        return QFontMetrics(m_emptyFont)
            .boundingRect(QRect(0, 0, std::max(1, width), 10000), int(m_emptyAlignment | Qt::TextWordWrap),
                          translateUiLiteral(m_emptyLiteral))
            .height();
    }
    // The width asked is most often the one the list gets next: keep its layout.
    ensureLaidOut(width);
    // The last card's bottom is the height, so no spacing trails: three cards of 60 with spacing 6
    // start at 0, 66 and 132 and need 192.
    const Placed &last = m_placed.constLast();
    return last.top + last.height;
}

QSize CalendarEntryList::sizeHint() const
{
    return {120, heightForWidth(std::max(width(), 120))};
}

QSize CalendarEntryList::minimumSizeHint() const
{
    return {60, 0};
}

// `index` must be a valid one. Lays out at the current width first, since a size query may have
// left the layout of another width.
QRect CalendarEntryList::cardRect(qsizetype index) const
{
    ensureLaidOut(width());
    const Placed &card = m_placed.at(index);
    return {0, card.top, width(), card.height};
}

// Repeats the arithmetic of place, and the two must change together or texts will run out of their
// card. The result holds the time first, the kind last and the title's lines between, so a
// two-line title gives four rects.
QList<QRect> CalendarEntryList::textRects(qsizetype index) const
{
    const QRect card = cardRect(index);
    const int width =
        std::max(1, card.width() - kTextLeft - kRightMargin - (m_items.at(index).map ? kButton + kButtonGap : 0));
    QList<QRect> rects;
    int y = card.top() + kTextTop;
    rects.append({kTextLeft, y, width, m_whenHeight});
    y += m_whenHeight + kTextGap;
    for (qsizetype line = 0; line < m_placed.at(index).lines.size(); ++line, y += m_titleLine)
        rects.append({kTextLeft, y, width, m_titleLine});
    rects.append({kTextLeft, y + kTextGap, width, m_kindHeight});
    return rects;
}

QRect CalendarEntryList::mapButtonRect(qsizetype index) const
{
    if (!m_items.at(index).map)
        return {};
    const QRect card = cardRect(index);
    // QRect::right() is the last pixel inside, hence the + 1: in a card 300 wide the button starts
    // at 299 - 8 - 30 + 1 = 262 and ends at 291, leaving 8 pixels free.
    return {card.right() - kRightMargin - kButton + 1, card.center().y() - kButton / 2, kButton, kButton};
}

void CalendarEntryList::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_items.isEmpty()) {
        if (m_emptyLiteral.isEmpty())
            return;
        painter.setFont(m_emptyFont);
        painter.setPen(m_emptyAlignment & Qt::AlignHCenter ? m_hint : palette().color(QPalette::WindowText));
        painter.drawText(rect(), int(m_emptyAlignment | Qt::TextWordWrap), translateUiLiteral(m_emptyLiteral));
        return;
    }
    ensureLaidOut(width());
    // Only cards touching this rect are drawn, so scrolling a long list costs as much as the strip
    // that appears.
    const QRect exposed = event->rect();
    // Cards are in order from the top: start at the first one reaching into the exposed rect.
    const auto first = std::lower_bound(m_placed.cbegin(), m_placed.cend(), exposed.top(),
                                        [](const Placed &card, int top) { return card.top + card.height < top; });
    for (auto at = first; at != m_placed.cend() && at->top <= exposed.bottom(); ++at) {
        const qsizetype index = at - m_placed.cbegin();
        const Item &item = m_items.at(index);
        const QColor &colour = m_colours[item.survey ? 1 : 0];
        painter.drawPixmap(0, at->top, cardBackground(QSize(width(), at->height), item.survey));

        const QList<QRect> texts = textRects(index);
        const int textWidth = texts.constFirst().width();
        painter.setFont(m_whenFont);
        painter.setPen(colour);
        painter.drawStaticText(texts.constFirst().topLeft(), cacheFor(0).line(item.when, m_whenFont, textWidth));
        painter.setFont(m_titleFont);
        painter.setPen(m_text);
        // Rect 0 is the time, so title line n is drawn in rect n + 1.
        for (qsizetype line = 0; line < at->lines.size(); ++line)
            painter.drawStaticText(texts.at(line + 1).topLeft(),
                                   cacheFor(1).line(at->lines.at(line), m_titleFont, textWidth));
        painter.setFont(m_kindFont);
        painter.setPen(m_hint);
        painter.drawStaticText(texts.constLast().topLeft(), cacheFor(2).line(item.kind, m_kindFont, textWidth));

        // hasFocus() is needed because m_focused is kept when the focus leaves, so that the list
        // can resume there.
        if (index == m_focused && !m_focusOnButton && hasFocus()) {
            painter.setPen(QPen(m_primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(cardRect(index)).adjusted(1, 1, -1, -1), kRadius, kRadius);
        }
        if (item.map) {
            const QRect button = mapButtonRect(index);
            const bool enabled = !item.destination.isEmpty();
            // The held button stays tinted even when the pointer has slid off it; a disabled one
            // gets no tint.
            if (enabled && (index == m_hovered || index == m_pressed)) {
                QColor tint = m_text;
                tint.setAlphaF(index == m_pressed ? 0.16 : 0.08);
                painter.setPen(Qt::NoPen);
                painter.setBrush(tint);
                painter.drawRoundedRect(button, 6, 6);
            }
            if (index == m_focused && m_focusOnButton && hasFocus()) {
                painter.setPen(QPen(m_primary, 2));
                painter.setBrush(Qt::NoBrush);
                painter.drawRoundedRect(QRectF(button).adjusted(1, 1, -1, -1), 6, 6);
            }
            const QPixmap &icon = enabled ? m_icon : m_disabledIcon;
            // Centres the 22-pixel icon in the 30-pixel button. The centre of an even-sized rect
            // rounds down, and the + 1 makes up for it: a button from 262 to 291 has centre 276,
            // so the icon starts at 266 with 4 pixels on both sides.
            painter.drawPixmap(button.center().x() - 11 + 1, button.center().y() - 11 + 1, icon);
        }
    }
}

// The key packs the width into the upper 32 bits and the height above one bit for the survey
// colour: height 83 gives 166 for an ordinary card and 167 for a survey. The reference lasts until
// m_backgrounds changes, so it is drawn straight away.
const QPixmap &CalendarEntryList::cardBackground(QSize size, bool survey)
{
    // Cards of a list share a width and a few heights: each look is drawn once.
    const quint64 key = quint64(size.width()) << 32 | quint64(size.height()) << 1 | (survey ? 1 : 0);
    auto found = m_backgrounds.constFind(key);
    if (found != m_backgrounds.cend())
        return *found;
    if (m_backgrounds.size() > 64)
        m_backgrounds.clear();
    // And once for every list: the week's seven columns, the day panel and the agenda show the same
    // few looks, a column's width changes with its scroll bar, and a rebuilt view makes new lists.
    struct DrawnCardBackgrounds;
    const qreal ratio = devicePixelRatioF();
    const QColor bar = m_colours[survey ? 1 : 0];
    // Everything drawCardBackground depends on goes into this string, as lists with other themes
    // or pixel ratios share the same store. A new input to the drawing must be added here.
    const QString look = QString::number(size.width()) + u'x' + QString::number(size.height()) + u'@'
        + QString::number(ratio) + u'|' + QString::number(m_card.rgba(), 16) + u'|'
        + (m_border.isValid() ? QString::number(m_border.rgba(), 16) : QString()) + u'|'
        + QString::number(bar.rgba(), 16);
    return *m_backgrounds.insert(key, drawnOnce<DrawnCardBackgrounds, QPixmap>(kDrawnCardBackgrounds, look, [&] {
        return drawCardBackground(size, ratio, m_card, m_border, bar);
    }));
}

void CalendarEntryList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // If the parent's layout has just asked heightForWidth for this width, the cards are already
    // placed for it and no new round of layout is started.
    if (width() != m_placedWidth)
        updateGeometry(); // titles wrap anew: the height follows
}

// Finds the first card that starts below the point and takes the one before it. With 60-high cards
// at 0, 66 and 132, y = 70 gives card 1, while y = 62 leads to card 0 but lies past its end, so
// the answer is -1.
qsizetype CalendarEntryList::cardAt(const QPoint &point) const
{
    if (m_items.isEmpty() || point.x() < 0 || point.x() >= width())
        return -1;
    ensureLaidOut(width());
    const auto after = std::upper_bound(m_placed.cbegin(), m_placed.cend(), point.y(),
                                        [](int y, const Placed &card) { return y < card.top; });
    if (after == m_placed.cbegin())
        return -1;
    const qsizetype index = after - m_placed.cbegin() - 1;
    const Placed &card = m_placed.at(index);
    return point.y() < card.top + card.height ? index : -1; // not in the gap below it
}

// Reports disabled buttons too, since their tool tip is wanted; callers that act on a button check
// opens() as well.
qsizetype CalendarEntryList::buttonAt(const QPoint &point) const
{
    const qsizetype index = cardAt(point);
    return index >= 0 && mapButtonRect(index).contains(point) ? index : -1;
}

void CalendarEntryList::setHovered(qsizetype index)
{
    if (index == m_hovered)
        return;
    if (m_hovered >= 0 && m_hovered < m_items.size())
        update(mapButtonRect(m_hovered));
    m_hovered = index;
    if (index >= 0)
        update(mapButtonRect(index));
}

void CalendarEntryList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    setHovered(buttonAt(point));
    if (cardAt(point) >= 0)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

// Remembers what was pressed, and the release decides whether it counts. A button that opens
// something and the card beside it are kept apart, so at most one of m_pressed and m_pressedCard
// is set by a press.
void CalendarEntryList::mousePressEvent(QMouseEvent *event)
{
    const QPoint point = event->position().toPoint();
    const qsizetype button = buttonAt(point);
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (opens(button)) {
        m_pressed = button;
        update(mapButtonRect(button));
    } else if (button < 0 && cardAt(point) >= 0) {
        m_pressedCard = cardAt(point);
    } else {
        return QWidget::mousePressEvent(event); // a directions button without a place
    }
    event->accept();
}

void CalendarEntryList::mouseReleaseEvent(QMouseEvent *event)
{
    const qsizetype pressed = m_pressed;
    const qsizetype pressedCard = m_pressedCard;
    if (event->button() != Qt::LeftButton || (pressed < 0 && pressedCard < 0))
        return QWidget::mouseReleaseEvent(event);
    // Cleared before anything is opened, so that code run from there finds no press pending.
    m_pressed = m_pressedCard = -1;
    const QPoint point = event->position().toPoint();
    event->accept();
    if (pressed >= 0) {
        update(mapButtonRect(pressed));
        // As with an ordinary button, sliding off before the release cancels the click.
        if (buttonAt(point) == pressed)
            open(pressed);
    } else if (cardAt(point) == pressedCard && buttonAt(point) < 0) {
        emit entryActivated(m_entries.at(pressedCard));
    }
}

void CalendarEntryList::leaveEvent(QEvent *event)
{
    setHovered(-1);
    unsetCursor();
    QWidget::leaveEvent(event);
}

bool CalendarEntryList::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const qsizetype index = buttonAt(help->pos());
        if (index < 0) {
            QToolTip::hideText();
            // Ignored, so that a parent widget can offer its own tool tip there.
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(),
                           m_items.at(index).destination.isEmpty() ? QStringLiteral("Indirizzo non disponibile")
                                                                   : QStringLiteral("Apri navigazione"),
                           this, mapButtonRect(index));
        return true;
    }
    return QWidget::event(event);
}

// `direction` is 1 or -1. With three cards there are stops 0 to 5: forward from card 0 without an
// enabled button skips stop 1 and gives card 1. An index of -1 starts before stop 0, and an index
// equal to the count starts after the last stop, which is how the search for the last one begins.
std::optional<std::pair<qsizetype, bool>> CalendarEntryList::nextStop(qsizetype index, bool button, int direction) const
{
    // Stop 2i is card i, stop 2i + 1 its button (a stop only while the button opens something).
    const qsizetype stops = 2 * m_items.size();
    const qsizetype from = index < 0 ? -1 : index >= m_items.size() ? stops : 2 * index + (button ? 1 : 0);
    for (qsizetype stop = from + direction; stop >= 0 && stop < stops; stop += direction) {
        const bool onButton = stop % 2 == 1;
        if (!onButton || opens(stop / 2))
            return std::pair{stop / 2, onButton};
    }
    return std::nullopt;
}

QRect CalendarEntryList::focusRect(qsizetype index, bool button) const
{
    return button ? mapButtonRect(index) : cardRect(index);
}

// Moves the focus mark within the list, not the keyboard focus itself. The old place is repainted
// first, while its index is still stored. An index of -1 clears the mark; another one must be
// valid.
void CalendarEntryList::setFocused(qsizetype index, bool button)
{
    if (m_focused >= 0 && m_focused < m_items.size())
        update(focusRect(m_focused, m_focusOnButton));
    m_focused = index;
    m_focusOnButton = button;
    if (index < 0)
        return;
    update(focusRect(index, button));
    // In a scrolled list the focused card comes into view.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(up)) {
            if (QWidget *content = area->widget()) {
                const QRect card = cardRect(index);
                const QPoint centre = mapTo(content, card.center());
                // The margin of half the card's height plus 8 around its centre brings the whole
                // card into view: for a height of 83 it is 49.
                area->ensureVisible(centre.x(), centre.y(), 0, card.height() / 2 + 8);
            }
            // Only the nearest scroll area is moved.
            break;
        }
    }
    const Item &item = m_items.at(index);
    setAccessibleName(button ? QStringLiteral("%1, %2").arg(item.title, QStringLiteral("Apri navigazione"))
                             : QStringLiteral("%1, %2, %3").arg(item.when, item.title, item.kind));
    // The widget is one object to a screen reader, so a move between cards is announced as a
    // change of its name.
    if (QAccessible::isActive()) {
        QAccessibleEvent named(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
}

void CalendarEntryList::focusInEvent(QFocusEvent *event)
{
    // Shift+Tab enters from behind, so it starts at the last stop, which may be a button. Other
    // ways in resume at the remembered stop, or at the first card if that stop is no longer there.
    if (event->reason() == Qt::BacktabFocusReason) {
        if (const auto last = nextStop(m_items.size(), false, -1))
            setFocused(last->first, last->second);
    } else if (m_focused < 0 || m_focused >= m_items.size() || (m_focusOnButton && !opens(m_focused))) {
        setFocused(m_items.isEmpty() ? -1 : 0, false);
    } else {
        setFocused(m_focused, m_focusOnButton);
    }
    QWidget::focusInEvent(event);
}

void CalendarEntryList::focusOutEvent(QFocusEvent *event)
{
    // The bounds check matters because setEntries can move the focus away when the items are
    // already replaced and m_focused still holds an old index.
    if (m_focused >= 0 && m_focused < m_items.size())
        update(focusRect(m_focused, m_focusOnButton));
    QWidget::focusOutEvent(event);
}

// Returning true keeps Tab inside the list. Past the first or last stop the base class passes the
// focus to the neighbouring widget.
bool CalendarEntryList::focusNextPrevChild(bool next)
{
    if (hasFocus()) {
        if (const auto to = nextStop(m_focused, m_focusOnButton, next ? 1 : -1)) {
            setFocused(to->first, to->second);
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void CalendarEntryList::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (const auto to = nextStop(m_focused, m_focusOnButton, event->key() == Qt::Key_Down ? 1 : -1))
            setFocused(to->first, to->second);
        // Accepted at the ends too, so the arrow keys do not go on to scroll a surrounding area.
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_focused >= 0 && m_focused < m_items.size()) {
            if (!m_focusOnButton)
                emit entryActivated(m_entries.at(m_focused));
            else if (opens(m_focused))
                open(m_focused);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void CalendarEntryList::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The cached fonts and line heights come from the widget's font, so both they and the height
    // reported to the layout have to follow it.
    if (event->type() == QEvent::FontChange) {
        prepareFonts();
        updateGeometry();
    }
}

// Callers make sure through opens() that the card has a destination. The list is handed over as a
// QPointer, which turns null if the widget is destroyed.
void CalendarEntryList::open(qsizetype index)
{
    InterventionMapAction::openDirectionsTo(m_items.at(index).destination, QPointer<QWidget>(this));
}
