#include "widgets/controls/notice_ticker.h"

#include "platform/clock.h"
#include "platform/platform.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QList>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QStyleHints>
#include <QTextLayout>

#include <chrono>
#include <cmath>

namespace {

constexpr std::chrono::milliseconds kFrame{16};
constexpr qreal kBodyLargePx = 16;

std::optional<NoticeTicker::MotionSettings> &motionOverride()
{
    static std::optional<NoticeTicker::MotionSettings> settings;
    return settings;
}

QList<QPointer<NoticeTicker>> &liveTickers()
{
    static QList<QPointer<NoticeTicker>> tickers;
    return tickers;
}

} // namespace

NoticeTicker::NoticeTicker(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("noticeTicker"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(displayText());
    liveTickers().append(this);
}

NoticeTicker::~NoticeTicker()
{
    liveTickers().removeAll(QPointer<NoticeTicker>(this));
    liveTickers().removeAll(QPointer<NoticeTicker>());
}

QString NoticeTicker::displayTextOf(const QString &text)
{
    const QString cut = text.size() <= kMaxCharacters ? text : text.left(kMaxCharacters) + QChar(0x2026);
    // A notice of several lines reads as one: its lines follow each other with a separator, so the
    // one-line measure, the scrolling strip and the two still lines all show every line whole.
    static const QRegularExpression breaks(QStringLiteral("[ \\t]*(?:\\r\\n|[\\r\\n\\x{2028}\\x{2029}])+[ \\t]*"));
    if (!cut.contains(breaks))
        return cut;
    return cut.split(breaks, Qt::SkipEmptyParts).join(QStringLiteral(" \u2022 "));
}

void NoticeTicker::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(displayText());
    updateGeometry();
    syncFrameTimer();
    update();
}

NoticeTicker::MotionSettings NoticeTicker::motionSettings()
{
    if (motionOverride())
        return *motionOverride();
    MotionSettings settings;
#ifdef Q_OS_WIN
    // Windows reports its "show animations" choice through the UI effects; elsewhere Qt
    // reports no such choice (and says "off" on every platform without one).
    settings.disableAnimations = !QApplication::isEffectEnabled(Qt::UI_General);
#endif
    settings.accessibleNavigation = QAccessible::isActive();
    return settings;
}

void NoticeTicker::setMotionSettingsOverride(std::optional<MotionSettings> settings)
{
    motionOverride() = settings;
    for (const QPointer<NoticeTicker> &ticker : std::as_const(liveTickers())) {
        if (ticker && ticker->isVisible())
            ticker->applyMotionSettings();
    }
}

bool NoticeTicker::motionAllowed()
{
    const MotionSettings settings = motionSettings();
    return !settings.disableAnimations && !settings.accessibleNavigation;
}

double NoticeTicker::motionValue() const
{
    if (!m_runningSince)
        return m_value;
    const qint64 elapsed = std::max<qint64>(0, m_runningSince->msecsTo(Platform::clock().now()));
    const double value = m_value + double(elapsed) / double(kPassMs);
    return value - std::floor(value);
}

void NoticeTicker::stopMotion()
{
    m_value = motionValue();
    m_runningSince.reset();
    syncFrameTimer();
}

void NoticeTicker::repeatMotion()
{
    if (m_runningSince)
        return;
    m_runningSince = Platform::clock().now();
    syncFrameTimer();
}

// Runs whether or not the text needs to scroll, so a later change of width or text finds the
// pass where it would have been.
void NoticeTicker::applyMotionSettings()
{
    if (motionAllowed())
        repeatMotion();
    else
        stopMotion();
    updateGeometry();
    update();
}

// Frames are only drawn while something moves on screen.
void NoticeTicker::syncFrameTimer()
{
    const bool wanted = m_runningSince && isVisible() && isScrolling();
    if (wanted && !m_frameTimer) {
        const auto self = m_scope.self(this);
        m_frameTimer = Platform::clock().createTimer([self] {
            if (self)
                self->update();
        });
    }
    if (!m_frameTimer)
        return;
    if (wanted && !m_frameTimer->isActive())
        m_frameTimer->start(kFrame, Timer::Mode::Repeating);
    else if (!wanted)
        m_frameTimer->stop();
}

QFont NoticeTicker::tickerFont() const
{
    QFont font = this->font();
    font.setPixelSize(int(kBodyLargePx));
    return font;
}

int NoticeTicker::textWidth() const
{
    QTextLayout layout(displayText(), tickerFont());
    layout.setTextOption(QTextOption(Qt::AlignLeft));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    return int(std::ceil(line.naturalTextWidth()));
}

int NoticeTicker::availableWidth() const
{
    return std::max(0, width() - 2 * kInsetX);
}

bool NoticeTicker::isScrolling() const
{
    return motionAllowed() && textWidth() > availableWidth();
}

QSize NoticeTicker::sizeHint() const
{
    const int w = std::min(textWidth(), 640) + 2 * kInsetX;
    return QSize(w, heightForWidth(w));
}

QSize NoticeTicker::minimumSizeHint() const
{
    const QFontMetrics metrics(tickerFont());
    return QSize(2 * kInsetX, metrics.height() + 2 * kInsetY);
}

int NoticeTicker::heightForWidth(int width) const
{
    const QFontMetrics metrics(tickerFont());
    const bool fits = textWidth() <= width - 2 * kInsetX;
    if (fits)
        return metrics.height() + 2 * kInsetY;
    if (motionAllowed())
        return kStripTop + metrics.height() + 2 * kInsetY;
    return 2 * metrics.lineSpacing() + 2 * kInsetY;
}

void NoticeTicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(tickerFont());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = rect().adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    painter.setClipRect(area);
    const QString shown = displayText();
    const QFontMetrics metrics(tickerFont());

    if (isScrolling()) {
        const int width = textWidth() + kGap;
        const qreal offset = -motionValue() * width;
        const qreal baseline = area.top() + kStripTop + metrics.ascent();
        painter.drawText(QPointF(area.left() + offset, baseline), shown);
        painter.drawText(QPointF(area.left() + offset + width, baseline), shown);
        return;
    }

    // Still: up to two lines, the second cut with an ellipsis, centred vertically.
    QTextLayout layout(shown, tickerFont());
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        lines.append(line);
    }
    layout.endLayout();
    const int lineHeight = metrics.lineSpacing();
    const int total = int(lines.size()) * lineHeight;
    int y = area.top() + (area.height() - total) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QTextLine &line = lines.at(i);
        QString part = shown.mid(line.textStart(), i + 1 < lines.size() ? line.textLength() : -1);
        if (i + 1 == lines.size())
            part = metrics.elidedText(part.trimmed(), Qt::ElideRight, area.width());
        painter.drawText(QRect(area.left(), y, area.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         part.trimmed());
        y += lineHeight;
    }
}

void NoticeTicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    applyMotionSettings();
}

void NoticeTicker::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    syncFrameTimer();
}

void NoticeTicker::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::ThemeChange:
    case QEvent::StyleChange:
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
        if (isVisible())
            applyMotionSettings();
        break;
    default:
        break;
    }
}

void NoticeTicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncFrameTimer();
}

void NoticeTicker::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovered = true;
    if (isScrolling())
        stopMotion();
}

void NoticeTicker::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovered = false;
    if (isScrolling() && !m_longPressing)
        repeatMotion();
}

void NoticeTicker::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const auto self = m_scope.self(this);
    m_longPressTimer = Platform::clock().createTimer([self] {
        if (!self || !self->isScrolling())
            return;
        self->m_longPressing = true;
        self->stopMotion();
    });
    m_longPressTimer->start(std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()));
}

void NoticeTicker::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    m_longPressTimer.reset();
    if (!m_longPressing)
        return;
    m_longPressing = false;
    if (isScrolling() && !m_hovered)
        repeatMotion();
}
