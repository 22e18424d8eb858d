#include "widgets/customers/customer_quick_actions.h"

#include "widgets/controls/drawn_cache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

namespace {

constexpr int kQuickActionIconSize = 20;

enum class Glyph { Directions, TicketFilled, TicketOutlined, MailUnread, CheckCircle, Chevron };

QPixmap drawQuickActionGlyph(Glyph kind, const QColor &color, qreal ratio)
{
    QPixmap pixmap(QSize(kQuickActionIconSize, kQuickActionIconSize) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box(3, 3, kQuickActionIconSize - 6, kQuickActionIconSize - 6);
    switch (kind) {
    case Glyph::Directions: {
        QPainterPath diamond;
        diamond.moveTo(box.center().x(), box.top());
        diamond.lineTo(box.right(), box.center().y());
        diamond.lineTo(box.center().x(), box.bottom());
        diamond.lineTo(box.left(), box.center().y());
        diamond.closeSubpath();
        painter.drawPath(diamond);
        painter.drawLine(QPointF(7.5, 12), QPointF(7.5, 9));
        painter.drawLine(QPointF(7.5, 9), QPointF(12, 9));
        painter.drawLine(QPointF(10.5, 7.5), QPointF(12, 9));
        painter.drawLine(QPointF(10.5, 10.5), QPointF(12, 9));
        break;
    }
    case Glyph::TicketFilled:
    case Glyph::TicketOutlined: {
        QPainterPath ticket;
        ticket.addRoundedRect(QRectF(2.5, 5.5, 15, 9), 1.5, 1.5);
        QPainterPath notches;
        notches.addEllipse(QPointF(2.5, 10), 2, 2);
        notches.addEllipse(QPointF(17.5, 10), 2, 2);
        const QPainterPath shape = ticket.subtracted(notches);
        if (kind == Glyph::TicketFilled)
            painter.fillPath(shape, color);
        else
            painter.drawPath(shape);
        break;
    }
    case Glyph::MailUnread:
        painter.drawRoundedRect(QRectF(2.5, 5.5, 12, 9), 1, 1);
        painter.drawPolyline(QPolygonF({QPointF(2.5, 6), QPointF(8.5, 10.5), QPointF(14.5, 6)}));
        painter.setBrush(color);
        painter.drawEllipse(QPointF(16, 5), 2, 2);
        break;
    case Glyph::CheckCircle:
        painter.setBrush(color);
        painter.drawEllipse(box);
        painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(9.2, 12.2), QPointF(13.5, 7.8)}));
        break;
    case Glyph::Chevron:
        painter.drawPolyline(QPolygonF({QPointF(8, 5.5), QPointF(12.5, 10), QPointF(8, 14.5)}));
        break;
    }
    return pixmap;
}

// Drawn once per look: every customer card on screen asks for the same few.
QPixmap glyph(Glyph kind, const QColor &color, qreal ratio)
{
    struct DrawnGlyphs;
    constexpr qsizetype kDrawnGlyphs = 64;
    const QString key = QString::number(int(kind)) + u'|' + QString::number(color.rgba(), 16) + u'|'
        + QString::number(ratio);
    return drawnOnce<DrawnGlyphs, QPixmap>(kDrawnGlyphs, key, [&] { return drawQuickActionGlyph(kind, color, ratio); });
}

QToolButton *quickActionButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(kQuickActionIconSize, kQuickActionIconSize));
    return button;
}

} // namespace

CustomerQuickActions::CustomerQuickActions(Inputs inputs, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_mapButton = quickActionButton(this);
    m_mapButton->setObjectName(QStringLiteral("customerMapButton"));
    m_mapButton->setIcon(QIcon(glyph(Glyph::Directions, palette().color(QPalette::ButtonText), devicePixelRatioF())));
    connect(m_mapButton, &QToolButton::clicked, this, [this] {
        if (m_inputs.onOpenMap)
            m_inputs.onOpenMap();
    });
    layout->addWidget(m_mapButton);
    m_marker = new QLabel(this);
    m_marker->setObjectName(QStringLiteral("customerSelectionMarker"));
    m_marker->setFixedWidth(24);
    m_marker->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_marker);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setInputs(std::move(inputs));
}

void CustomerQuickActions::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    const qreal ratio = devicePixelRatioF();
    const QColor normal = palette().color(QPalette::ButtonText);

    const bool mapAvailable = static_cast<bool>(m_inputs.onOpenMap);
    m_mapButton->setToolTip(mapToolTip(mapAvailable));
    m_mapButton->setEnabled(mapAvailable);

    if (m_inputs.onOpenSelfTicketing && !m_ticketingButton) {
        m_ticketingButton = quickActionButton(this);
        m_ticketingButton->setObjectName(QStringLiteral("customerSelfTicketingButton"));
        connect(m_ticketingButton, &QToolButton::clicked, this, [this] {
            if (m_inputs.onOpenSelfTicketing)
                m_inputs.onOpenSelfTicketing();
        });
        static_cast<QHBoxLayout *>(layout())->insertWidget(1, m_ticketingButton);
    }
    if (m_ticketingButton) {
        const TicketingIcon icon = ticketingIcon(m_inputs.ticketingStatus);
        if (m_ticketingButton->property("ticketingIcon") != QVariant(static_cast<int>(icon))) {
            const Glyph shape = icon == TicketingIcon::Active    ? Glyph::TicketFilled
                              : icon == TicketingIcon::Invited ? Glyph::MailUnread
                                                               : Glyph::TicketOutlined;
            const QColor color = icon == TicketingIcon::Active ? palette().color(QPalette::Highlight) : normal;
            m_ticketingButton->setIcon(QIcon(glyph(shape, color, ratio)));
            m_ticketingButton->setProperty("ticketingIcon", static_cast<int>(icon));
        }
        m_ticketingButton->setToolTip(ticketingToolTip(m_inputs.ticketingStatusKnown, m_inputs.ticketingStatus));
        m_ticketingButton->setVisible(static_cast<bool>(m_inputs.onOpenSelfTicketing));
    }

    if (m_marker->property("selectedMarker") != QVariant(m_inputs.selected)) {
        m_marker->setPixmap(m_inputs.selected ? glyph(Glyph::CheckCircle, palette().color(QPalette::Highlight), ratio)
                                              : glyph(Glyph::Chevron, normal, ratio));
        m_marker->setProperty("selectedMarker", m_inputs.selected);
    }
}

QString CustomerQuickActions::mapToolTip(bool mapAvailable)
{
    return mapAvailable ? QStringLiteral("Apri in Maps") : QStringLiteral("Indirizzo non disponibile");
}

QString CustomerQuickActions::ticketingToolTip(bool statusKnown, const std::optional<QString> &status)
{
    if (!statusKnown)
        return QStringLiteral("Self Ticketing: stato non disponibile");
    if (status == QStringLiteral("active"))
        return QStringLiteral("Self Ticketing attivo");
    if (status == QStringLiteral("invited"))
        return QStringLiteral("Self Ticketing: invito in attesa");
    return QStringLiteral("Attiva Self Ticketing");
}

CustomerQuickActions::TicketingIcon CustomerQuickActions::ticketingIcon(const std::optional<QString> &status)
{
    if (status == QStringLiteral("active"))
        return TicketingIcon::Active;
    if (status == QStringLiteral("invited"))
        return TicketingIcon::Invited;
    return TicketingIcon::Inactive;
}
