#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small turning ring shown while a request runs; it turns only while visible.
// Q_OBJECT so that findChildren<BusySpinner *> finds spinners only, not every widget.
class BusySpinner final : public QWidget
{
    Q_OBJECT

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
