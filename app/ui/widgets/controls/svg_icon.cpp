#include "widgets/controls/svg_icon.h"

#include "widgets/controls/drawn_cache.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Enough for every icon of the application in both themes at the sizes it uses.
constexpr int kRenderedIcons = 512;

QPixmap renderSvg(QByteArray svg, const QColor &color, int size)
{
    svg.replace("'C'", "'" + color.name().toLatin1() + "'");
    QSvgRenderer renderer(svg);
    constexpr qreal kRatio = 2.0;
    QPixmap pixmap(QSize(size, size) * kRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(kRatio);
    return pixmap;
}

QLabel *iconAsLabel(const QPixmap &pixmap, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A card's or dialog's frame rules must not draw around the icon.
    label->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    return label;
}

} // namespace

QPixmap iconPixmap(const QString &name, const QColor &color, int size)
{
    // Read once per name: the sidebar redraws its icons on every theme change.
    static QHash<QString, QByteArray> files;
    auto found = files.find(name);
    if (found == files.end()) {
        QFile file(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
        found = files.insert(name, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    if (found->isEmpty()) {
        QPixmap empty(QSize(size, size) * 2);
        empty.fill(Qt::transparent);
        empty.setDevicePixelRatio(2.0);
        return empty;
    }
    // Rendered once per name, colour and size: a list draws the same few icons on every card it
    // binds, at every keystroke of a search. Pixmaps are shared, so a hit costs a copy of a handle.
    struct RenderedIcons;
    const QString key = name + u'|' + QString::number(color.rgba(), 16) + u'|' + QString::number(size);
    return drawnOnce<RenderedIcons, QPixmap>(kRenderedIcons, key, [&] { return renderSvg(*found, color, size); });
}

QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent)
{
    return iconAsLabel(iconPixmap(name, color, size), size, parent);
}
