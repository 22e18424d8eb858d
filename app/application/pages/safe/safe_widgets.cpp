/*
 * Builds the labels, buttons and cards that the safe's views place in their layouts, and empties
 * those layouts again. An icon is a pixmap drawn in a palette colour at build time, so it does not
 * follow a theme change by itself. Buttons therefore keep the icon's name in a property, from
 * which recolourIcons draws them again. A widget built without a parent belongs to the caller
 * until a layout or a parent takes it.
 */
#include "pages/safe/safe_widgets.h"

#include "widgets/controls/svg_icon.h"

#include <QAbstractButton>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace safe_widgets {

namespace {

// Changes a copy of the widget's own font, so its family stays; a call without a weight sets it
// back to normal.
void setPointSize(QWidget *widget, int points, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPointSize(points);
    font.setWeight(weight);
    widget->setFont(font);
}

QPushButton *safeButton(const QString &text, const QString &icon, bool filledStyle, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    result->setMinimumSize(44, 48);
    result->setCursor(Qt::PointingHandCursor);
    // Stored even when empty, since recolourIcons skips a button with an empty name.
    result->setProperty(kIconProperty, icon);
    if (!icon.isEmpty())
        result->setIcon(QIcon(iconPixmap(
            icon, result->palette().color(filledStyle ? QPalette::HighlightedText : QPalette::ButtonText), 20)));
    if (filledStyle) {
        // The colours are the application's filled kind, disabled too (a readable grey on a quiet
        // fill): the palette's mid and dark greys, left untouched by the theme, made a bright
        // block with unreadable text on the dark page. Only the shape is the safe's own.
        result->setProperty("morvaneRole", QStringLiteral("filled"));
        result->setStyleSheet(QStringLiteral("QPushButton { border-radius: 10px; padding: 10px 18px; }"));
    } else {
        // Disabled, it takes the application's readable grey.
        result->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 1px solid palette(mid);"
                                             " border-radius: 10px; padding: 10px 18px; }"));
    }
    return result;
}

} // namespace

QLabel *label(const QString &text, Kind kind, QWidget *parent)
{
    auto *result = new QLabel(parent);
    // QLabel's default format guesses rich text from the content; plain text shows any markup in
    // it literally.
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setWordWrap(true);
    switch (kind) {
    case Kind::Body:
        setPointSize(result, 12);
        break;
    case Kind::Large:
        setPointSize(result, 13);
        break;
    case Kind::Title:
        setPointSize(result, 14, QFont::DemiBold);
        break;
    case Kind::Heading:
        setPointSize(result, 17, QFont::DemiBold);
        break;
    }
    return result;
}

QLabel *selectable(const QString &text, QWidget *parent)
{
    QLabel *result = label(text, Kind::Large, parent);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = result->font();
    font.setFamily(QStringLiteral("monospace"));
    // Where no family is called monospace, the hint still leads Qt to a fixed-pitch font.
    font.setStyleHint(QFont::Monospace);
    result->setFont(font);
    return result;
}

QPushButton *filled(const QString &text, const QString &icon, QWidget *parent)
{
    return safeButton(text, icon, true, parent);
}

QPushButton *outlined(const QString &text, const QString &icon, QWidget *parent)
{
    return safeButton(text, icon, false, parent);
}

QPushButton *card(const QString &icon, const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *result = new QPushButton(parent);
    result->setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, its words being in child labels, so a screen reader needs
    // this name.
    result->setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    result->setStyleSheet(QStringLiteral("QPushButton { background: palette(base); border: 1px solid palette(mid);"
                                         " border-radius: 12px; text-align: left; }"
                                         " QPushButton:hover { border-color: palette(highlight); }"));
    auto *row = new QHBoxLayout(result);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    const QColor color = result->palette().color(QPalette::WindowText);
    row->addWidget(iconLabel(icon, color, 24));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading = label(title, Kind::Title);
    heading->setWordWrap(false); // an e-mail address has no place to break
    // Lets a press on the text reach the button beneath it.
    heading->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(heading);
    if (!subtitle.isEmpty()) {
        QLabel *below = label(subtitle, Kind::Body);
        below->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(below);
    }
    row->addLayout(texts, 1);
    row->addWidget(iconLabel(QStringLiteral("chevron_right"), color, 20));
    // QPushButton computes its size hint from its own text and icon, both empty here, and not from
    // the layout inside it, so the height is given by hand.
    result->setMinimumHeight(subtitle.isEmpty() ? 56 : 68);
    return result;
}

void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Often called from a handler of one of these widgets: deleted once it has returned.
            widget->hide();
            // Detached now, so a findChildren such as the one in recolourIcons no longer meets it
            // while it waits for deletion.
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *inner = item->layout())
            clear(inner);
        // takeAt gave up ownership of the item. For a nested layout the item is the layout itself,
        // so this deletes it too, once clear has emptied it.
        delete item;
    }
}

void recolourIcons(QWidget *root)
{
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        const QString icon = button->property(kIconProperty).toString();
        if (icon.isEmpty())
            continue;
        // Must choose the same colour pair as safeButton, which sets this role on filled buttons.
        const bool onHighlight = button->property("morvaneRole").toString() == QLatin1String("filled");
        const QColor ink = button->palette().color(onHighlight ? QPalette::HighlightedText : QPalette::ButtonText);
        button->setIcon(QIcon(iconPixmap(icon, ink, button->iconSize().width() > 20 ? 24 : 20)));
    }
}

QVBoxLayout *column(QWidget *widget, int spacing)
{
    auto *result = new QVBoxLayout(widget);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(spacing);
    return result;
}

} // namespace safe_widgets
