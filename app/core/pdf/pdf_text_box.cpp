/*
 * Wraps a text into lines for a given device and width, and keeps the finished layout for
 * painting. layout() has to run before paint(), which draws from the stored layout, and running it
 * again replaces that layout and the height. Sizes are in the device's units.
 */
#include "pdf/pdf_text_box.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

PdfTextBox::PdfTextBox(QString text, const QFont &font, QColor color, Qt::Alignment alignment,
                       qreal extraLineSpacingPt, LineEnd lineEnd)
    : m_text(std::move(text))
    , m_font(font)
    , m_color(color)
    , m_alignment(alignment)
    , m_extraPt(extraLineSpacingPt)
    , m_lineEnd(lineEnd)
{}

// Defined here because the header only forward-declares QTextLayout, and the unique_ptr needs the
// full type to delete it.
PdfTextBox::~PdfTextBox() = default;

qreal PdfTextBox::layout(QPaintDevice &device, qreal width)
{
    m_layout = std::make_unique<QTextLayout>(m_text, m_font, &device);
    // Keeps the shaped glyphs from the layout for the drawing; otherwise every text is shaped twice.
    m_layout->setCacheEnabled(true);
    QTextOption option(m_alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layout->setTextOption(option);
    // Points to device units: 2 pt at 1200 dpi is about 33.3 units. The gap goes between lines
    // only, so three lines get two gaps.
    const qreal extra = m_extraPt * device.logicalDpiY() / 72.0;
    qreal y = 0;
    bool first = true;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        if (!first)
            y += extra;
        first = false;
        // A column narrower than its padding can give a zero or negative width; one unit is the
        // least a line gets.
        line.setLineWidth(std::max<qreal>(width, 1));
        if (m_lineEnd) {
            const int start = line.textStart();
            const int end = m_lineEnd(m_text, start, start + line.textLength());
            // Sets the line again with fewer characters; the next createLine() goes on from the
            // new end. This must come before the height is read below.
            if (end != start + line.textLength())
                line.setNumColumns(end - start, std::max<qreal>(width, 1));
        }
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    m_layout->endLayout();
    m_height = y;
    return y;
}

qreal PdfTextBox::naturalWidth() const
{
    return m_layout ? m_layout->maximumWidth() : 0;
}

void PdfTextBox::paint(QPainter &painter, const QPointF &topLeft) const
{
    painter.setPen(m_color);
    m_layout->draw(&painter, topLeft);
}
