#include "widgets/home/mobile_menu_sheet.h"

#include "l10n/translate_ui_literal.h"
#include "theme/morvane_theme.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

MobileMenuSheet::MobileMenuSheet(QWidget *host, QList<Entry> entries)
    : QWidget(host)
    , m_host(host)
    , m_entries(std::move(entries))
    , m_panel(new QFrame(this))
    , m_handle(new QWidget(m_panel))
{
    setObjectName(QStringLiteral("mobileMenuSheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel->setObjectName(QStringLiteral("mobileMenuPanel"));
    m_panel->setProperty("morvaneRole", QStringLiteral("drawer"));
    m_panel->setAttribute(Qt::WA_StyledBackground);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 8, 16, 12);
    column->setSpacing(8);

    m_handle->setObjectName(QStringLiteral("mobileMenuHandle"));
    m_handle->setFixedHeight(20);
    m_handle->setCursor(Qt::SizeVerCursor);
    m_handle->installEventFilter(this);
    auto *handleRow = new QHBoxLayout(m_handle);
    handleRow->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QFrame(m_handle);
    bar->setFixedSize(40, 5);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;")
                           .arg(MorvaneTheme::forMode(MorvaneTheme::modeAt(host)).hint.name()));
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    handleRow->addWidget(bar, 0, Qt::AlignCenter);
    column->addWidget(m_handle);

    auto *header = new QHBoxLayout;
    TextStyle titleStyle;
    titleStyle.pixelSize = 18;
    titleStyle.weight = QFont::Bold;
    header->addWidget(new Text(QStringLiteral("Menu"), titleStyle, Qt::AlignLeft | Qt::AlignVCenter,
                               Text::Overflow::Clip, 1, m_panel),
                      1);
    auto *close = new QToolButton(m_panel);
    close->setObjectName(QStringLiteral("mobileMenuClose"));
    close->setToolTip(translateUiLiteral(QStringLiteral("Chiudi")));
    close->setAccessibleName(close->toolTip());
    close->setText(QStringLiteral("✕"));
    close->setAutoRaise(true);
    close->setFixedSize(40, 40);
    connect(close, &QToolButton::clicked, this, &MobileMenuSheet::dismiss);
    header->addWidget(close);
    column->addLayout(header);

    auto *scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    const QColor iconColour = palette().color(QPalette::WindowText);
    for (int i = 0; i < m_entries.size(); ++i) {
        auto *button = new QPushButton(list);
        button->setObjectName(QStringLiteral("mobileMenuEntry"));
        button->setProperty("entryLabel", m_entries.at(i).label);
        button->setText(translateUiLiteral(m_entries.at(i).label));
        button->setIcon(QIcon(iconPixmap(m_entries.at(i).icon, iconColour, 22)));
        button->setIconSize(QSize(22, 22));
        button->setFlat(true);
        button->setMinimumHeight(46);
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 0 12px; font-size: 15px;"));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { run(i); });
        m_buttons.append(button);
        rows->addWidget(button);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    host->installEventFilter(this);
    place();
    show();
    raise();
    setFocus();
}

QWidget *MobileMenuSheet::panel() const
{
    return m_panel;
}

QStringList MobileMenuSheet::labels() const
{
    QStringList result;
    for (const Entry &entry : m_entries)
        result.append(entry.label);
    return result;
}

bool MobileMenuSheet::choose(const QString &label)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).label == label) {
            run(i);
            return true;
        }
    }
    return false;
}

void MobileMenuSheet::dragBy(int dy)
{
    if (!m_host || m_host->height() <= 0)
        return;
    m_fraction = std::clamp(m_fraction - qreal(dy) / m_host->height(), kMinFraction, kMaxFraction);
    place();
}

void MobileMenuSheet::dismiss()
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    emit closed();
    deleteLater();
}

void MobileMenuSheet::run(int index)
{
    if (m_closing)
        return;
    // The sheet goes first, so the chosen page opens above the dashboard, not above the sheet.
    const std::function<void()> action = m_entries.at(index).action;
    dismiss();
    if (action)
        action();
}

void MobileMenuSheet::place()
{
    if (!m_host)
        return;
    setGeometry(m_host->rect());
    const int height = static_cast<int>(m_host->height() * m_fraction);
    m_panel->setGeometry(0, m_host->height() - height, m_host->width(), height);
}

bool MobileMenuSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && event->type() == QEvent::Resize) {
        place();
    } else if (watched == m_handle) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragStartY = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y();
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragStartY >= 0) {
            const int y = static_cast<QMouseEvent *>(event)->globalPosition().toPoint().y();
            dragBy(y - m_dragStartY);
            m_dragStartY = y;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            m_dragStartY = -1;
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MobileMenuSheet::mousePressEvent(QMouseEvent *event)
{
    // A tap on the backdrop above the panel dismisses the sheet.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void MobileMenuSheet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MobileMenuSheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}
