#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small turning ring shown while a request runs; it turns only while visible.
class BusySpinner final : public QWidget
{
public:
    BusySpinner(int size, QColor color, QWidget *parent = nullptr, qreal penWidth = 2.2);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    qreal m_penWidth;
    QTimer m_timer;
    int m_angle = 0;
};
