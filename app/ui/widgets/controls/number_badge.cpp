#include "widgets/controls/number_badge.h"

#include "widgets/controls/round_icon.h"

#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

QLabel *numberBadge(int number, const QPalette &palette, const QString &objectName, QWidget *parent)
{
    const int size = 40;
    QPixmap pixmap = discPixmap(size, palette.color(QPalette::Highlight));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(number > 999 ? 11 : 15); // four digits still fit the circle
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::HighlightedText));
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString::number(number));
    painter.end();
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    label->setAccessibleName(QString::number(number));
    return label;
}
