#pragma once

#include <QWidget>

class DashboardParts;

// The dashboard on a narrow window: the dark top bar, a scrolling column under the hero banner,
// and the bottom bar that opens the sheet of modules.
class DashboardNarrowView final : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardNarrowView(const DashboardParts &parts, QWidget *parent = nullptr);
};
