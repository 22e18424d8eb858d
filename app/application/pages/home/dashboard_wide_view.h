#pragma once

#include <QWidget>

class DashboardParts;

// The dashboard on a wide window: the top bar stays over a centred column (the workspace header,
// the devices waiting, the figures, the board, the quick actions).
class DashboardWideView final : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardWideView(const DashboardParts &parts, QWidget *parent = nullptr);
};
