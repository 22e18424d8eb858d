#pragma once

#include <QWidget>

// A marker pages place among their toolbar actions before the home button. It
// has no appearance: the section toolbar finds it with qobject_cast and leaves
// it out, and on its own it stays hidden and takes no space.
class LogActionButton final : public QWidget
{
    Q_OBJECT

public:
    explicit LogActionButton(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {0, 0}; }
    void setVisible(bool visible) override;
};
