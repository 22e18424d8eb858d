#pragma once

#include <QPainter>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// Places blocks top to bottom over as many pages as they need; pages are painted once all are
// known, so every footer can say how many there are. Shared by the intervention, contract check
// and estimate request documents.
class PageFlow
{
public:
    // Paints one block with its top at `top`.
    using Draw = std::function<void(QPainter &, qreal top)>;

    // `spaceAtFirstTop`: whether space() also counts at the very top of the first page.
    PageFlow(qreal top, qreal bottom, bool spaceAtFirstTop = true)
        : m_top(top)
        , m_bottom(bottom)
        , m_y(top)
        , m_spaceAtFirstTop(spaceAtFirstTop)
    {
        m_pages.emplace_back();
    }

    // Space below the last block; none at the top of a page the flow broke onto.
    void space(qreal height)
    {
        if (m_y > m_top || (m_spaceAtFirstTop && m_pages.size() == 1))
            m_y = std::min(m_y + height, m_bottom);
    }

    // A block of `height`; `keep` more below it must fit on the same page too (a title stays with
    // the first line of its section).
    void place(qreal height, Draw draw, qreal keep = 0)
    {
        if (m_y + height + keep > m_bottom && m_y > m_top) {
            m_pages.emplace_back();
            m_y = m_top;
        }
        m_pages.back().push_back({m_y, std::move(draw)});
        m_y += height;
    }

    // What comes next, `height` tall, starts on a new page unless it fits whole on this one; one
    // taller than a page just goes on (it breaks wherever it must).
    void keepTogether(qreal height)
    {
        if (m_y + height > m_bottom && m_y > m_top && height <= m_bottom - m_top) {
            m_pages.emplace_back();
            m_y = m_top;
        }
    }

    // Where the next block would go on the current page.
    qreal y() const { return m_y; }

    const std::vector<std::vector<std::pair<qreal, Draw>>> &pages() const { return m_pages; }

private:
    qreal m_top;
    qreal m_bottom;
    qreal m_y;
    bool m_spaceAtFirstTop;
    std::vector<std::vector<std::pair<qreal, Draw>>> m_pages;
};
