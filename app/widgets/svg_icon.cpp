/*
 * Draws an SVG fragment, laid out on a 24 by 24 grid, as a coloured pixmap or as a label showing
 * it. The colour is put in as text before the SVG is parsed.
 */
#include "widgets/svg_icon.h"

#include <QByteArray>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

QPixmap svgIconPixmap(const char *body, const QColor &color, int size)
{
    QByteArray svg = QByteArrayLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>") + body + "</svg>";
    // The quotes belong to the placeholder, so a curve command C inside path data is left alone.
    svg.replace("'C'", "'" + color.name().toLatin1() + "'");
    QSvgRenderer renderer(svg);
    constexpr qreal kRatio = 2.0;
    // A size of 20 is drawn on 40 by 40 pixels; the ratio set below makes it occupy 20 again.
    QPixmap pixmap(QSize(size, size) * kRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(kRatio);
    return pixmap;
}

QLabel *svgIconLabel(const char *body, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(svgIconPixmap(body, color, size));
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A card's or dialog's frame rules must not draw around the icon.
    label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return label;
}
