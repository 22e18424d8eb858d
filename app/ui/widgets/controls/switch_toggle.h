#pragma once

#include <QCheckBox>

// An on/off switch: a rounded track with a knob, in the theme's accent while on. It keeps
// QCheckBox's state, signals and keyboard handling; any text goes beside it, not in it.
class SwitchToggle final : public QCheckBox
{
    Q_OBJECT

public:
    explicit SwitchToggle(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
};
