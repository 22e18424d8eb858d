#include "widgets/home/dashboard_status_strip.h"

#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTimer>

DashboardStatusStrip::DashboardStatusStrip(const QList<Item> &items, QWidget *parent)
    : QFrame(parent)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    setObjectName(QStringLiteral("dashboardStatus"));
    setProperty("morvaneRole", QStringLiteral("card"));
    m_layout->setContentsMargins(18, 14, 18, 14);
    m_layout->setSpacing(14);
    const QColor accent(0x3b, 0x82, 0xf6);
    for (int i = 0; i < items.size(); ++i) {
        const Item &item = items.at(i);
        if (i > 0) {
            auto *divider = new QFrame(this);
            divider->setObjectName(QStringLiteral("statusDivider"));
            m_dividers.append(divider);
            m_layout->addWidget(divider, 0, Qt::AlignCenter);
        }
        auto *cell = new QWidget(this);
        cell->setObjectName(QStringLiteral("statusItem"));
        cell->setProperty("statusLabel", item.label);
        auto *row = new QHBoxLayout(cell);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto *tile = new QLabel(cell);
        tile->setFixedSize(40, 40);
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet(QStringLiteral("background: rgba(59, 130, 246, 0.16); border-radius: 10px;"));
        tile->setPixmap(iconPixmap(item.icon, accent, 22));
        row->addWidget(tile, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        TextStyle valueStyle;
        valueStyle.pixelSize = 24;
        valueStyle.weight = QFont::Black;
        auto *value = Text::plain(item.value, valueStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Clip, 1, cell);
        value->setObjectName(QStringLiteral("statusValue"));
        m_values.append(value);
        line->addWidget(value);
        TextStyle labelStyle;
        labelStyle.pixelSize = 15;
        labelStyle.weight = QFont::Bold;
        auto *label = new Text(item.label, labelStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, cell);
        label->setObjectName(QStringLiteral("statusLabel"));
        line->addWidget(label, 1);
        texts->addLayout(line);
        TextStyle hintStyle;
        hintStyle.pixelSize = 12.5;
        auto *hint = new Text(item.hint, hintStyle, Qt::AlignLeft | Qt::AlignVCenter, Text::Overflow::Ellipsis, 1, cell);
        hint->setObjectName(QStringLiteral("statusHint"));
        texts->addWidget(hint);
        row->addLayout(texts, 1);
        m_layout->addWidget(cell, 1);
        m_cells.append(cell);
    }
    arrange(true);
}

QStringList DashboardStatusStrip::values() const
{
    QStringList shown;
    for (const Text *value : m_values)
        shown.append(value->text());
    return shown;
}

int DashboardStatusStrip::sideBySideWidth() const
{
    const QMargins margins = m_layout->contentsMargins();
    // The cells share the width equally (one stretch each), so each needs the widest one's room.
    int widest = 0;
    for (const QWidget *cell : m_cells)
        widest = qMax(widest, cell->sizeHint().width());
    int needed = margins.left() + margins.right() + int(m_cells.size()) * widest;
    // A divider (1 wide) and two spacings between neighbours.
    needed += int(m_dividers.size()) * (1 + 2 * m_layout->spacing());
    return qMax(int(kSideBySideWidth), needed);
}

void DashboardStatusStrip::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const bool sideBySide = event->size().width() >= sideBySideWidth();
    if (sideBySide != m_sideBySide)
        arrange(sideBySide);
}

void DashboardStatusStrip::changeEvent(QEvent *event)
{
    QFrame::changeEvent(event);
    // Another language or font changes the texts' widths; the labels take theirs first.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange)
        QTimer::singleShot(0, this, [this] {
            const bool sideBySide = width() >= sideBySideWidth();
            if (sideBySide != m_sideBySide)
                arrange(sideBySide);
        });
}

void DashboardStatusStrip::arrange(bool sideBySide)
{
    m_sideBySide = sideBySide;
    m_layout->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (QFrame *divider : m_dividers) {
        divider->setFrameShape(sideBySide ? QFrame::VLine : QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        if (sideBySide) {
            divider->setFixedSize(1, 42);
        } else {
            divider->setMinimumWidth(0);
            divider->setMaximumWidth(QWIDGETSIZE_MAX);
            divider->setFixedHeight(1);
        }
        m_layout->setAlignment(divider, sideBySide ? Qt::AlignCenter : Qt::Alignment());
    }
    // The height hint changes with the direction: the column asks for the new one.
    m_layout->invalidate();
    updateGeometry();
}
