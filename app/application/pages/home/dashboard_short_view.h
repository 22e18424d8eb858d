#pragma once

#include <QWidget>

class DashboardParts;

// The dashboard on a wide but short landscape window: a lower top bar that scrolls away with the
// column, so the figures keep the height.
class DashboardShortView final : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardShortView(const DashboardParts &parts, QWidget *parent = nullptr);
};
