#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>

class QPaintDevice;
class QPainter;
class QPointF;
class QTextLayout;

// One wrapped text, laid out for a width once and painted as often as needed (a table's header
// row repeats on every page).
class PdfTextBox
{
public:
    // Where a laid-out line of [start, end) is to end instead; `end` keeps it as laid out.
    using LineEnd = int (*)(const QString &text, int start, int end);

    PdfTextBox(QString text, const QFont &font, QColor color, Qt::Alignment alignment = Qt::AlignLeft,
               qreal extraLineSpacingPt = 0, LineEnd lineEnd = nullptr);
    ~PdfTextBox();

    // Lays the text out for `width` and answers its height.
    qreal layout(QPaintDevice &device, qreal width);
    qreal naturalWidth() const;
    qreal height() const { return m_height; }
    void paint(QPainter &painter, const QPointF &topLeft) const;

private:
    QString m_text;
    QFont m_font;
    QColor m_color;
    Qt::Alignment m_alignment;
    qreal m_extraPt;
    LineEnd m_lineEnd;
    std::unique_ptr<QTextLayout> m_layout;
    qreal m_height = 0;
};
