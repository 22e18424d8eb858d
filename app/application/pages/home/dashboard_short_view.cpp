#include "pages/home/dashboard_short_view.h"

#include "pages/home/dashboard_parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

DashboardShortView::DashboardShortView(const DashboardParts &parts, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("webDashboard"));
    QHBoxLayout *centring = nullptr;
    QVBoxLayout *column = DashboardParts::webColumn(this, nullptr, &centring);
    centring->setContentsMargins(0, 0, 0, 0);
    column->addWidget(parts.webTopBar(true));
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(24, 18, 24, 24);
    inner->setSpacing(0);
    inner->addWidget(parts.workspaceHeader());
    inner->addSpacing(18);
    if (QWidget *notice = parts.pendingDevicesNotice()) {
        inner->addWidget(notice);
        inner->addSpacing(12);
    }
    inner->addWidget(parts.status());
    inner->addSpacing(18);
    inner->addWidget(parts.boardPanel());
    if (QWidget *actions = parts.quickActions())
        inner->addWidget(actions);
    inner->addSpacing(24);
    column->addLayout(inner);
    column->addStretch(1);
}
