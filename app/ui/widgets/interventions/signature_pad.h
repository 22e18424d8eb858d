#pragma once

#include <QList>
#include <QPolygonF>
#include <QWidget>

#include <optional>

// A pad on which the customer signs with the mouse, pen or finger: black strokes (3 pixels wide
// unless given) on white. Its drawing exports as a PNG on white in standard Base64.
class SignaturePad final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 150;
    static constexpr qreal kPenWidth = 3.0;

    explicit SignaturePad(QWidget *parent = nullptr, qreal penWidth = kPenWidth);

    bool isEmpty() const { return m_strokes.isEmpty(); }
    qreal penWidth() const { return m_penWidth; }
    void clear();
    // The drawing as PNG on white, standard Base64, at the pad's size; none while empty.
    std::optional<QString> toPngBase64() const;

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void paintStrokes(QPainter &painter) const;

    qreal m_penWidth;
    QList<QPolygonF> m_strokes;
    bool m_drawing = false;
};
