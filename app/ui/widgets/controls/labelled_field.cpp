#include "widgets/controls/labelled_field.h"

#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QVariant>
#include <QWidget>

QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new Text(label, box);
    caption->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    column->addWidget(field);
    return box;
}
