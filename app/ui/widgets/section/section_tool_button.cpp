/*
 * Keeps an icon button's picture and tooltip in step with theme and language. The constructor
 * stores what was asked for, and refresh() derives the shown icon and text from those fields
 * alone, so it can run again after a language, palette or style change.
 */
#include "widgets/section/section_tool_button.h"

#include "l10n/translate_ui_literal.h"

#include <QEvent>

SectionToolButton::SectionToolButton(SectionIcon icon, QString toolTip, ToolTip mode, QWidget *parent)
    : QToolButton(parent)
    , m_icon(icon)
    , m_toolTip(std::move(toolTip))
    , m_mode(mode)
{
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    // The toolbar's buttons open their menus at once and show no arrow beside the icon.
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    refresh();
}

void SectionToolButton::setCustomIcon(QIcon icon)
{
    m_customIcon = std::move(icon);
    refresh();
}

void SectionToolButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange)
        refresh();
    QToolButton::changeEvent(event);
}

void SectionToolButton::refresh()
{
    // With Custom the picture stays empty until setCustomIcon() supplies one.
    setIcon(m_icon == SectionIcon::Custom ? m_customIcon : ::sectionIcon(m_icon, palette().color(QPalette::ButtonText)));
    setToolTip(m_mode == ToolTip::Translated ? translateUiLiteral(m_toolTip) : m_toolTip);
}
