/*
 * Turns a SectionIcon value and a colour into a QIcon by painting the shape with QPainter, without
 * image files. sectionIcon() answers None and Custom with a null icon; for the rest it makes a
 * text key from icon and colour and hands drawnOnce() a lambda that paints the shape at two pixel
 * densities. The lambda calls draw(), which works in 24-unit coordinates throughout and leaves
 * scaling to the pixmap's device pixel ratio. A new enum value needs a case in draw(), or its icon
 * comes out fully transparent.
 */
#include "widgets/section/section_icon.h"

#include "widgets/controls/drawn_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The coordinates in draw() assume 24, so changing this alone would crop the shapes or leave a
// margin instead of scaling them.
constexpr int kSide = 24;
// Every section icon in both themes and the few other colours pages draw them in.
constexpr int kDrawnSectionIcons = 256;

// Simple line drawings on a 24-unit grid, close enough to the usual material shapes to be read at
// a glance; filled variants differ from outlined ones where the toolbar tells them apart.
void draw(QPainter &p, SectionIcon icon, const QColor &color)
{
    // A pen 2 units wide paints 1 unit to either side of its path, so paths must keep at least 1
    // unit away from the edge. The circles of radius 9 around (12, 12), for instance, cover 2 to
    // 22.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Discs centred at 6, 12 and 18 along the chosen axis. The pen is switched off because its
    // stroke would widen their radius from 2 to 3.
    auto dots = [&](bool vertical) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (int i = -1; i <= 1; ++i) {
            const QPointF c = vertical ? QPointF(12, 12 + i * 6) : QPointF(12 + i * 6, 12);
            p.drawEllipse(c, 2, 2);
        }
    };
    // One closed outline in which the eaves at 4 and 20 overhang the walls at 5.5 and 18.5. The
    // stroke is drawn in both variants, so they have the same outer size and differ only inside.
    auto house = [&](bool filled) {
        QPainterPath path;
        path.moveTo(4, 11);
        path.lineTo(12, 4);
        path.lineTo(20, 11);
        path.lineTo(18.5, 11);
        path.lineTo(18.5, 20);
        path.lineTo(5.5, 20);
        path.lineTo(5.5, 11);
        path.closeSubpath();
        if (filled)
            p.setBrush(color);
        p.drawPath(path);
    };
    auto bin = [&](bool filled) {
        if (filled)
            p.setBrush(color);
        p.drawRect(QRectF(7, 8, 10, 12));
        p.drawLine(QPointF(5, 6), QPointF(19, 6));
        p.drawLine(QPointF(10, 4), QPointF(14, 4));
        // The slots have the same colour as a filled body, so they are drawn only on the outlined
        // one.
        if (!filled) {
            p.drawLine(QPointF(10.5, 11), QPointF(10.5, 17));
            p.drawLine(QPointF(13.5, 11), QPointF(13.5, 17));
        }
    };
    switch (icon) {
    // sectionIcon() returns before drawing for these two. They are listed because the switch has
    // no default, which lets a compiler warn about a value without a case.
    case SectionIcon::None:
    case SectionIcon::Custom:
        break;
    case SectionIcon::Home:
        house(true);
        break;
    case SectionIcon::HomeOutlined:
        house(false);
        break;
    case SectionIcon::Search:
        p.drawEllipse(QPointF(10, 10), 5.5, 5.5);
        // The handle starts about 5.7 units from the lens centre, right at the 5.5 ring, so the
        // two strokes join.
        p.drawLine(QPointF(14, 14), QPointF(20, 20));
        break;
    case SectionIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case SectionIcon::Filter: {
        QPainterPath path;
        path.moveTo(4, 5);
        path.lineTo(20, 5);
        path.lineTo(14, 12.5);
        path.lineTo(14, 19);
        path.lineTo(10, 17);
        path.lineTo(10, 12.5);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case SectionIcon::ViewStream:
        p.drawRoundedRect(QRectF(4, 5, 16, 6), 1, 1);
        p.drawRoundedRect(QRectF(4, 13, 16, 6), 1, 1);
        break;
    case SectionIcon::Print:
        p.drawRect(QRectF(7, 3.5, 10, 5));
        p.drawRoundedRect(QRectF(3.5, 8.5, 17, 8), 1.5, 1.5);
        p.drawRect(QRectF(7, 13.5, 10, 7));
        break;
    case SectionIcon::Refresh: {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // This arc runs from 30 to 330 degrees and leaves a 60-degree gap on the right, with the
        // arrowhead near its upper end.
        p.drawArc(QRectF(5, 5, 14, 14), 30 * 16, 300 * 16);
        QPainterPath head;
        head.moveTo(19.5, 4);
        head.lineTo(19.5, 9.5);
        head.lineTo(14, 9.5);
        p.drawPath(head);
        break;
    }
    case SectionIcon::Delete:
        bin(true);
        break;
    case SectionIcon::DeleteOutlined:
        bin(false);
        break;
    case SectionIcon::Help:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // From six o'clock counter-clockwise to nine o'clock: the hook of the question mark,
        // ending at (12, 12.5) where the stem begins.
        p.drawArc(QRectF(9, 6.5, 6, 6), -90 * 16, 270 * 16);
        p.drawLine(QPointF(12, 12.5), QPointF(12, 14));
        p.drawPoint(QPointF(12, 17));
        break;
    case SectionIcon::SupportAgent:
        p.drawArc(QRectF(5, 4, 14, 14), 0, 180 * 16);
        p.drawEllipse(QPointF(12, 12), 4, 4.5);
        p.drawRoundedRect(QRectF(3.5, 10, 3, 5), 1, 1);
        p.drawRoundedRect(QRectF(17.5, 10, 3, 5), 1, 1);
        p.drawLine(QPointF(7, 20.5), QPointF(17, 20.5));
        break;
    case SectionIcon::Logout:
        p.drawPolyline(QPolygonF({QPointF(11, 4), QPointF(5, 4), QPointF(5, 20), QPointF(11, 20)}));
        p.drawLine(QPointF(10, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(16, 8), QPointF(20, 12), QPointF(16, 16)}));
        break;
    case SectionIcon::MoreHoriz:
        dots(false);
        break;
    case SectionIcon::MoreVert:
        dots(true);
        break;
    case SectionIcon::Settings:
        p.drawEllipse(QPointF(12, 12), 3, 3);
        // Spokes 45 degrees apart, from radius 6 to 9. save() and restore() keep each turn from
        // adding to the one before.
        for (int i = 0; i < 8; ++i) {
            p.save();
            p.translate(12, 12);
            p.rotate(i * 45);
            p.drawLine(QPointF(0, 6), QPointF(0, 9));
            p.restore();
        }
        p.drawEllipse(QPointF(12, 12), 6, 6);
        break;
    case SectionIcon::Language:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case SectionIcon::Add:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case SectionIcon::Sort:
        p.drawLine(QPointF(4, 7), QPointF(20, 7));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(4, 17), QPointF(10, 17));
        break;
    case SectionIcon::Edit:
        p.drawLine(QPointF(5, 19), QPointF(17, 7));
        p.drawLine(QPointF(15, 5), QPointF(19, 9));
        p.drawLine(QPointF(4, 20), QPointF(8, 20));
        break;
    case SectionIcon::Download:
    case SectionIcon::Upload: {
        const bool down = icon == SectionIcon::Download;
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        if (down)
            p.drawPolyline(QPolygonF({QPointF(7, 10.5), QPointF(12, 15.5), QPointF(17, 10.5)}));
        else
            p.drawPolyline(QPolygonF({QPointF(7, 8.5), QPointF(12, 3.5), QPointF(17, 8.5)}));
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    }
    case SectionIcon::Share:
        p.drawEllipse(QPointF(17, 6), 2.5, 2.5);
        p.drawEllipse(QPointF(7, 12), 2.5, 2.5);
        p.drawEllipse(QPointF(17, 18), 2.5, 2.5);
        p.drawLine(QPointF(9, 11), QPointF(15, 7));
        p.drawLine(QPointF(9, 13), QPointF(15, 17));
        break;
    case SectionIcon::RadioChecked:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        // Without the pen the dot keeps its radius of 4.5, which leaves 2.5 units free inside the
        // ring.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
        break;
    case SectionIcon::RadioUnchecked:
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    }
}

} // namespace

QIcon sectionIcon(SectionIcon icon, const QColor &color)
{
    if (icon == SectionIcon::None || icon == SectionIcon::Custom)
        return {};
    // Drawn once per icon and colour: card actions ask for the same few at every binding.
    struct DrawnSectionIcons;
    // rgba() includes the alpha value, so colours that differ only in opacity get separate
    // entries. Both numbers vary in length, hence the bar between them: Home in opaque white gives
    // "2|ffffffff".
    const QString key = QString::number(static_cast<int>(icon)) + u'|' + QString::number(color.rgba(), 16);
    return drawnOnce<DrawnSectionIcons, QIcon>(kDrawnSectionIcons, key, [&] {
        QIcon result;
        // Pixmaps of 24 and 48 pixels let QIcon choose by screen density. At ratio 2 one drawing
        // unit covers two pixels.
        for (const qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(QSize(kSide, kSide) * ratio);
            pixmap.setDevicePixelRatio(ratio);
            // A new QPixmap has undefined contents, so it is cleared before painting.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            draw(painter, icon, color);
            // Painting is ended by hand because the painter would otherwise still be active on the
            // pixmap when it is added to the icon.
            painter.end();
            result.addPixmap(pixmap);
        }
        return result;
    });
}
