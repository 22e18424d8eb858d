/*
 * Refreshes a visible view at once and defers a hidden one to its next show; m_stale starts true,
 * so the first show refreshes too.
 */
#include "pages/safe/safe_view.h"

#include "pages/safe/safe_screen.h"

SafeView::SafeView(SafeScreen &screen)
    : m_screen(screen)
{
    connect(&screen, &SafeScreen::changed, this, &SafeView::follow);
}

void SafeView::follow(bool wiped)
{
    if (isVisible()) {
        m_stale = false;
        refresh();
        return;
    }
    m_stale = true;
    if (wiped)
        followWipe();
}

void SafeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        m_stale = false;
        refresh();
    }
}
