#pragma once

#include <QWidget>

// The dashboard's blue banner: rounded corners, a gradient, a faint oversized product shield
// and a light diagonal streak behind whatever the caller lays out on it. Its colours do not
// follow the theme, so the texts on it are white in both.
class DashboardBanner final : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardBanner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
