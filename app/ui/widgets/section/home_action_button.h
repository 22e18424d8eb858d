#pragma once

#include <QToolButton>

// The way back to the first page: pops the nearest navigator down to it.
class HomeActionButton final : public QToolButton
{
    Q_OBJECT

public:
    explicit HomeActionButton(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void updateIcon();
};
