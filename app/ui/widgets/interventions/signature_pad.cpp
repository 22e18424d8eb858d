/*
 * Records mouse strokes as lists of points and draws them on demand. A press starts a stroke,
 * moves extend it and the release ends it. The screen and the PNG export share paintStrokes(), so
 * the exported drawing matches the pad. While m_drawing is set, m_strokes is not empty.
 */
#include "widgets/interventions/signature_pad.h"

#include <QBuffer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

SignaturePad::SignaturePad(QWidget *parent, qreal penWidth) : QWidget(parent), m_penWidth(penWidth)
{
    setObjectName(QStringLiteral("signaturePad"));
    setFixedHeight(kHeight);
    setMinimumWidth(200);
    setCursor(Qt::CrossCursor);
    // Qt then skips erasing the background, so paintEvent must fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SignaturePad::clear()
{
    if (m_strokes.isEmpty())
        return;
    m_strokes.clear();
    // Ends a stroke in progress; otherwise the next move would call last() on an empty list.
    m_drawing = false;
    update();
    emit changed();
}

void SignaturePad::paintStrokes(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &stroke : m_strokes) {
        // A tap leaves a single point, which a polyline would not draw; the round cap makes it a
        // dot.
        if (stroke.size() == 1)
            painter.drawPoint(stroke.first());
        else
            painter.drawPolyline(stroke);
    }
}

void SignaturePad::paintEvent(QPaintEvent *)
{
    // White in both themes: the signature is printed on the white report.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    paintStrokes(painter);
}

std::optional<QString> SignaturePad::toPngBase64() const
{
    if (m_strokes.isEmpty())
        return std::nullopt;
    // At least 1 × 1, because an image with a zero side is null and cannot be saved.
    QImage image(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read for saving.
        QPainter painter(&image);
        paintStrokes(painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(png.toBase64());
}

void SignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_drawing = true;
    m_strokes.append(QPolygonF{event->position()});
    update();
    // Emitted as the stroke begins, since that is when isEmpty() can turn false; moves do not emit
    // it.
    emit changed();
}

void SignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drawing || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    m_strokes.last().append(event->position());
    update();
}

void SignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_drawing && event->button() == Qt::LeftButton)
        m_drawing = false;
    QWidget::mouseReleaseEvent(event);
}

