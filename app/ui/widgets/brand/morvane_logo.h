#pragma once

#include <QWidget>

// The product's shield, scaled to fit a square of `size` logical pixels
// without cropping.
class MorvaneLogo : public QWidget
{
    Q_OBJECT

public:
    explicit MorvaneLogo(qreal size = 48, QWidget *parent = nullptr);

    qreal logoSize() const { return m_size; }
    void setLogoSize(qreal size);

    QSize sizeHint() const override;
    // The shield drawn into a square pixmap of `size` device-independent
    // pixels, for icons and buttons.
    static QPixmap pixmap(qreal size, qreal devicePixelRatio = 1.0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
};
