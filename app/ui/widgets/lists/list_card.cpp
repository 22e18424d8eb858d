/*
 * Builds one card of a list from its Shape and then refills it for whichever row it is to show.
 * The constructor fixes the widgets, names and margins; bind() only changes what they hold, so a
 * card can pass from row to row. Shape::height() uses the same vertical padding as the
 * constructor's margins, so the two must change together. Presses go through a single-shot timer
 * that tells a click from a hold, and the results leave through the onToggle, onLongPress and
 * onActivate callbacks.
 */
#include "widgets/lists/list_card.h"

#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

namespace {

// The ignored horizontal size hint lets a long text shrink and end in an ellipsis instead of
// widening the card. The text lets mouse events through, so a press on it reaches the card's own
// handlers.
Text *lineText(qreal pixelSize, bool bold, QWidget *parent)
{
    TextStyle style;
    style.pixelSize = pixelSize;
    if (bold)
        style.weight = QFont::Bold;
    auto *text = new Text(QString(), style, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, parent);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    return text;
}

QLabel *glyphLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setFixedWidth(17);
    return label;
}

} // namespace

// Adds up line heights and the gaps between them: Medium is 22 + 2 + 18 = 42, Complete with
// stacked lines is 24 + 3 + 18 + 3 + 18 = 66. oneRow counts at Complete only. Each fixed line adds
// 20 at every density.
int ListCard::Shape::textHeight() const
{
    int height = 0;
    switch (density) {
    case ListDensity::Compact:
        height = 20;
        break;
    case ListDensity::Medium:
        height = 22 + 2 + 18;
        break;
    case ListDensity::Complete:
        height = oneRow ? 22 : 24 + 3 + 18 + 3 + 18;
        break;
    }
    return height + fixedLines * (2 + 18);
}

int ListCard::Shape::verticalPadding() const
{
    switch (density) {
    case ListDensity::Compact:
        return narrow ? 0 : 2;
    case ListDensity::Medium:
        return narrow ? 4 : 7;
    case ListDensity::Complete:
        return narrow ? 7 : 10;
    }
    return 0;
}

// Text shorter than 40, the diameter of the wide picture, does not lower the card. A wide Compact
// card is max(20, 40) + 2 * 2 + 8 = 52, and one fixed line leaves it at 52 because 20 + 20 is
// still 40. The last 8 is the 4 the constructor adds to the padding above and below.
int ListCard::Shape::height() const
{
    return std::max(textHeight(), 40) + 2 * verticalPadding() + 8;
}

ListCard::ListCard(const Shape &shape, const Names &names, QWidget *parent)
    : QFrame(parent)
    , m_shape(shape)
    , m_names(names)
{
    setObjectName(names.card);
    setFrameShape(QFrame::StyledPanel);
    setProperty("morvaneRole", QStringLiteral("card"));
    setCursor(Qt::PointingHandCursor);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(kLongPressMs);
    // The flag is set before the callback and stays set until the next left press, so the release
    // that ends a hold does not count as a click as well.
    QObject::connect(&m_longPress, &QTimer::timeout, this, [this] {
        m_longPressed = true;
        if (onLongPress)
            onLongPress();
    });

    auto *row = new QHBoxLayout(this);
    const int horizontal = shape.narrow ? 10 : 16;
    row->setContentsMargins(horizontal, shape.verticalPadding() + 4, horizontal, shape.verticalPadding() + 4);
    row->setSpacing(shape.narrow ? 8 : 12);
    if (shape.selectable) {
        m_check = new QCheckBox(this);
        m_check->setObjectName(names.check);
        // clicked comes from the user only; setChecked() in bind() does not emit it, so showing a
        // row's selection never toggles that row.
        QObject::connect(m_check, &QCheckBox::clicked, this, [this] {
            if (onToggle)
                onToggle();
        });
        row->addWidget(m_check);
    }
    m_picture = new QLabel(this);
    m_picture->setObjectName(names.picture);
    m_picture->setFixedSize(shape.pictureRadius() * 2, shape.pictureRadius() * 2);
    row->addWidget(m_picture);

    const auto detailName = [&names](int i) { return i < names.details.size() ? names.details[i] : QString(); };
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    // Relies on the enum's values: Compact gives 1 - 1 = 0 details, Medium 1 and Complete 2.
    const int detailLines = int(shape.density) - 1;
    const bool complete = shape.density == ListDensity::Complete;
    if (complete && shape.oneRow) {
        // The title takes the width its text needs, down to what leaves each shown detail its minimum;
        // the details share the rest. Fixed shares cut long names while short details had room to spare.
        auto *line = new QHBoxLayout;
        line->setSpacing(18);
        m_title = lineText(16, true, this);
        // Replaces the Ignored policy from lineText(): here the title's own width must count, or
        // the stretched details beside it would take the room.
        m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        line->addWidget(m_title);
        for (int i = 0; i < detailLines; ++i) {
            auto *part = new QHBoxLayout;
            part->setSpacing(4);
            QLabel *glyph = glyphLabel(this);
            part->addWidget(glyph);
            Text *text = lineText(14, false, this);
            text->setObjectName(detailName(i));
            text->setMinimumWidth(kOneRowDetailMinWidth);
            part->addWidget(text, 1);
            line->addLayout(part, 1);
            m_glyphs.append(glyph);
            m_details.append(text);
        }
        texts->addLayout(line);
    } else {
        m_title = lineText(shape.density == ListDensity::Compact  ? 15
                           : shape.density == ListDensity::Medium ? 16
                                                                  : 17,
                           true, this);
        texts->setSpacing(complete ? 3 : 2);
        texts->addWidget(m_title);
        for (int i = 0; i < detailLines; ++i) {
            Text *text = lineText(14, false, this);
            text->setObjectName(detailName(i));
            texts->addWidget(text);
            m_details.append(text);
        }
    }
    m_title->setObjectName(names.title);
    for (int i = 0; i < shape.fixedLines; ++i) {
        Text *text = lineText(13, false, this);
        // Undoes what lineText() set: a fixed line receives mouse events itself.
        text->setAttribute(Qt::WA_TransparentForMouseEvents, false);
        text->setObjectName(i < names.fixed.size() ? names.fixed[i] : QString());
        texts->addWidget(text);
        m_fixed.append(text);
    }
    row->addLayout(texts, 1);
    m_trailingSlot = new QHBoxLayout;
    m_trailingSlot->setContentsMargins(0, 0, 0, 0);
    row->addLayout(m_trailingSlot);
}

// Can run any number of times on the same card. A null pixmap has cache key 0, which is also the
// key a new card starts with, so a first binding without a picture skips setPixmap() and only
// hides the label.
void ListCard::bind(int row, const Content &content)
{
    m_row = row;
    // Rendering a picture is the dear part of a binding; most rows share a few pictures.
    if (content.picture.cacheKey() != m_pictureKey) {
        m_pictureKey = content.picture.cacheKey();
        m_picture->setPixmap(content.picture);
    }
    // A list without pictures starts its text at the edge rather than after an empty circle.
    m_picture->setHidden(content.picture.isNull());
    // Shown as given: stored values never go through translation, and the page translates its own literals.
    m_title->setPlainText(content.title);
    // Walks the card's widgets, not the content: details beyond what the density shows are
    // ignored, and missing ones count as empty and are hidden. A glyph follows its text, so a
    // glyph without text stays hidden too.
    for (int i = 0; i < m_details.size(); ++i) {
        const QString text = i < content.details.size() ? content.details[i].text : QString();
        m_details[i]->setPlainText(text);
        m_details[i]->setVisible(!text.isEmpty());
        if (i < m_glyphs.size()) {
            m_glyphs[i]->setText(i < content.details.size() ? content.details[i].glyph : QString());
            m_glyphs[i]->setVisible(!text.isEmpty());
        }
    }
    // Fixed lines are blanked but not hidden when the content has too few, as height() counts them
    // whatever they hold.
    for (int i = 0; i < m_fixed.size(); ++i)
        m_fixed[i]->setPlainText(i < content.fixed.size() ? content.fixed[i] : QString());
    if (m_check) {
        m_check->setChecked(content.selected);
        m_check->setAccessibleName(content.title);
    }
    // The same row and rights keep their widget: a keystroke that leaves the row on screen builds
    // nothing for it.
    if (m_trailing && !content.trailingKey.isEmpty() && content.trailingKey == m_trailingKey) {
        if (content.rebindTrailing)
            content.rebindTrailing(m_trailing);
        return;
    }
    // An empty key is stored too, but never matches at the next binding, so such a widget is
    // replaced each time.
    m_trailingKey = content.trailingKey;
    // Otherwise the trailing widget belongs to the row it was made for: a new one per binding. The
    // old one may be handling the click that asked for this binding, so it goes once that is over.
    if (m_trailing) {
        m_trailing->hide();
        m_trailing->setParent(nullptr);
        m_trailing->deleteLater();
    }
    if (content.trailing) {
        m_trailing = content.trailing(this);
        if (m_trailing) {
            m_trailing->setObjectName(m_names.trailing);
            m_trailingSlot->addWidget(m_trailing);
            // Called for a new widget as well as a kept one, so the page can point it at its row
            // in this one function.
            if (content.rebindTrailing)
                content.rebindTrailing(m_trailing);
        }
    }
}

void ListCard::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_longPressed = false;
        m_longPress.start();
    }
}

void ListCard::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    m_longPress.stop();
    // A click needs a left press on this card, a release before the timer fires and a pointer
    // still inside. Let go after 200 ms over the card, it activates; after 600 ms, or outside the
    // card, it does not.
    const bool click =
        m_pressed && !m_longPressed && event->button() == Qt::LeftButton && rect().contains(event->pos());
    m_pressed = false;
    if (click && onActivate)
        onActivate();
}
