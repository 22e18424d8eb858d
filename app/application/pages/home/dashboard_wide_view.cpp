#include "pages/home/dashboard_wide_view.h"

#include "pages/home/dashboard_parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

DashboardWideView::DashboardWideView(const DashboardParts &parts, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("webDashboard"));
    QHBoxLayout *centring = nullptr;
    QVBoxLayout *column = DashboardParts::webColumn(this, parts.webTopBar(false), &centring);
    column->addWidget(parts.workspaceHeader());
    column->addSpacing(20);
    if (QWidget *notice = parts.pendingDevicesNotice()) {
        column->addWidget(notice);
        column->addSpacing(14);
    }
    column->addWidget(parts.status());
    column->addSpacing(18);
    column->addWidget(parts.boardPanel());
    if (QWidget *actions = parts.quickActions())
        column->addWidget(actions);
    column->addSpacing(12);
    column->addStretch(1);
}
