#pragma once

#include <QWidget>

// The dashboard's top bar. `alwaysDark`: dark in both themes (the classic layout); otherwise
// dark in the dark theme and of the page's surface colour in the light one. A thin border runs
// along the bottom. In its dark look the bar carries the theme's top-bar role, so its labels
// and tool buttons are white.
class DashboardTopBar final : public QWidget
{
    Q_OBJECT

public:
    DashboardTopBar(bool alwaysDark, bool darkTheme, QWidget *parent = nullptr);

    bool isDarkLook() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_dark;
};
