#include "widgets/controls/centred_column.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

CentredColumn centredColumn(const QString &objectName)
{
    CentredColumn made;
    made.content = new QWidget;
    made.content->setObjectName(objectName);
    made.content->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(objectName));
    auto *centring = new QHBoxLayout(made.content);
    centring->setContentsMargins(16, 16, 16, 24);
    made.holder = new QWidget(made.content);
    made.holder->setMaximumWidth(900);
    made.column = new QVBoxLayout(made.holder);
    made.column->setContentsMargins(0, 0, 0, 0);
    made.column->setSpacing(12);
    centring->addStretch();
    centring->addWidget(made.holder, 100);
    centring->addStretch();
    return made;
}
