#include "widgets/section/log_action_button.h"

LogActionButton::LogActionButton(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(0, 0);
    QWidget::setVisible(false);
}

void LogActionButton::setVisible(bool)
{
    // A layout or parent showing its children must not make the marker appear.
    QWidget::setVisible(false);
}
