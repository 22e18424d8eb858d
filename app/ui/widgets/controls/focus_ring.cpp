#include "widgets/controls/focus_ring.h"

#include "widgets/controls/application_filter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kGap = 3;   // between the button and the ring
constexpr qreal kPen = 2; // the ring's width

class FocusRingOverlay final : public QWidget
{
public:
    explicit FocusRingOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    QColor color;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, kPen));
        painter.setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(rect()).adjusted(kPen / 2, kPen / 2, -kPen / 2, -kPen / 2);
        const qreal radius = std::min(ring.height(), ring.width()) / 2;
        painter.drawRoundedRect(ring, radius, radius);
    }
};

class FocusRing final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn: {
            auto *button = qobject_cast<QAbstractButton *>(watched);
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (button && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
                showAround(button);
            break;
        }
        case QEvent::FocusOut:
        case QEvent::Hide:
            if (watched == m_button.data())
                hide();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == m_button.data())
                place();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void showAround(QAbstractButton *button)
    {
        hide();
        QWidget *parent = button->parentWidget();
        if (!parent)
            return;
        m_button = button;
        if (!m_ring)
            m_ring = new FocusRingOverlay(parent);
        else if (m_ring->parentWidget() != parent)
            m_ring->setParent(parent);
        // The text colour of the surface around the button: readable text there is at least
        // 4.5:1 against it, so the ring stands out by more than the 3:1 a focus mark needs.
        m_ring->color = parent->palette().color(parent->foregroundRole());
        place();
        m_ring->show();
        m_ring->raise();
    }

    void place()
    {
        if (m_ring && m_button)
            m_ring->setGeometry(m_button->geometry().adjusted(-kGap, -kGap, kGap, kGap));
    }

    void hide()
    {
        if (m_ring)
            m_ring->hide();
        m_button = nullptr;
    }

    QPointer<QAbstractButton> m_button;
    QPointer<FocusRingOverlay> m_ring;
};

} // namespace

void installFocusRing(QApplication &application)
{
    installApplicationFilter<FocusRing>(application, "morvaneFocusRing");
}
