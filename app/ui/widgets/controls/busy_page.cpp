#include "widgets/controls/busy_page.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

QWidget *busyPage(const QString &objectName, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(objectName);
    auto *layout = new QVBoxLayout(page);
    auto *progress = new QProgressBar(page);
    progress->setRange(0, 0); // busy, no known end
    progress->setTextVisible(false);
    progress->setFixedWidth(160);
    layout->addStretch(1);
    layout->addWidget(progress, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return page;
}
