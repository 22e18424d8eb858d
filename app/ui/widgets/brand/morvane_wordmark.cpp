/*
 * Paints a name as gradient-filled text and, unless compact, a smaller tagline below it, with both
 * font sizes and the gap derived from one size. sizeHint and paintEvent each work out the layout
 * from the same fonts and scales, so a change to one must be made in the other. Colours are chosen
 * again at each paint, so a theme change needs a repaint alone, while a new language or font also
 * makes the layout ask for the size again.
 */
#include "widgets/brand/morvane_wordmark.h"

#include "l10n/translate_ui_literal.h"
#include "theme/app_theme_controller.h"
#include "theme/app_theme_scope.h"
#include "theme/morvane_theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Fractions of the wordmark's size: 28 gives a tagline of 7 pixels and a gap of 3.92.
constexpr qreal kTaglineScale = 0.25;
constexpr qreal kGapScale = 0.14;
} // namespace

MorvaneWordmark::MorvaneWordmark(qreal size, bool compact, Qt::Alignment alignment, bool onDark, QWidget *parent)
    : QWidget(parent), m_size(size), m_compact(compact), m_alignment(alignment), m_onDark(onDark)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    // There may be no current controller; the widget then still paints, but has no theme signal to
    // repaint on.
    if (AppThemeController *controller = AppThemeScope::current())
        connect(controller, &AppThemeController::changed, this, qOverload<>(&QWidget::update));
}

bool MorvaneWordmark::usesDarkColours() const
{
    return m_onDark || MorvaneTheme::modeAt(this) == ThemeMode::Dark;
}

MorvaneWordmark::Colours MorvaneWordmark::coloursFor(bool darkBackground)
{
    if (darkBackground)
        return {QColor(0xFFFFFFFFu),
                {{0.0, QColor(0xFFF8FBFFu)}, {0.48, QColor(0xFFD3DCEBu)}, {0.72, QColor(0xFF58A2FFu)}, {1.0, QColor(0xFF087CFFu)}},
                QColor(0xFFD7E6FFu)};
    return {QColor(0xFF112E55u),
            {{0.0, QColor(0xFF0B1E39u)}, {0.38, QColor(0xFF294B73u)}, {0.72, QColor(0xFF166FCBu)}, {1.0, QColor(0xFF064B94u)}},
            QColor(0xFF42658Eu)};
}

MorvaneWordmark::Colours MorvaneWordmark::colours() const
{
    return coloursFor(usesDarkColours());
}

QString MorvaneWordmark::name() const
{
    return translateUiLiteral(QStringLiteral("Morvane"));
}

QString MorvaneWordmark::tagline() const
{
    return translateUiLiteral(QStringLiteral("ALDERMOOR & PARTNERS"));
}

QFont MorvaneWordmark::nameFont() const
{
    QFont font = this->font();
    // Qt refuses a pixel size of zero or less, so a size that rounds to 0 becomes 1.
    font.setPixelSize(qMax(1, qRound(m_size)));
    font.setWeight(QFont::Black);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -1.2);
    return font;
}

QFont MorvaneWordmark::taglineFont() const
{
    QFont font = this->font();
    font.setPixelSize(qMax(1, qRound(m_size * kTaglineScale)));
    font.setWeight(QFont::DemiBold);
    // This spacing grows with the size, 1.96 pixels at 28, while the name's spacing is a fixed
    // -1.2.
    font.setLetterSpacing(QFont::AbsoluteSpacing, m_size * 0.07);
    return font;
}

QSize MorvaneWordmark::sizeHint() const
{
    const QString name = this->name();
    const QString tagline = m_compact ? QString() : this->tagline();
    // The key holds what can change after construction. Size and compactness have no setter, so
    // they are left out.
    if (m_measure && m_measure->name == name && m_measure->tagline == tagline && m_measure->font == font())
        return m_measure->size;
    // The name's line is exactly `size` high; the column is only as tall as its lines.
    qreal width = QFontMetricsF(nameFont()).horizontalAdvance(name);
    qreal height = m_size;
    if (!m_compact) {
        const QFontMetricsF metrics(taglineFont());
        width = qMax(width, metrics.horizontalAdvance(tagline));
        height += m_size * kGapScale + metrics.height();
    }
    // Rounded up so that a fraction of a pixel is not cut off the text: 40.92 becomes 41.
    const QSize size(qCeil(width), qCeil(height));
    m_measure = Measure{name, tagline, font(), size};
    return size;
}

void MorvaneWordmark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Colours colours = this->colours();
    // Without the horizontal centre flag both lines start at x 0.
    const bool centred = m_alignment & Qt::AlignHCenter;

    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    const QString name = this->name();
    const qreal nameWidth = metrics.horizontalAdvance(name);
    const qreal nameLeft = centred ? (width() - nameWidth) / 2 : 0;
    // Centres ascent plus descent within the name's line: size 28 with ascent 26 and descent 7
    // gives (28 - 33) / 2 + 26 = 23.5.
    const qreal baseline = (m_size - (metrics.ascent() + metrics.descent())) / 2 + metrics.ascent();
    QPainterPath path;
    path.addText(nameLeft, baseline, font, name);
    // Spans the name and not the widget, so the colour stops fall on the same letters at any
    // widget width.
    QLinearGradient gradient(nameLeft, 0, nameLeft + nameWidth, 0);
    gradient.setStops(colours.nameGradient);
    painter.fillPath(path, gradient);

    if (m_compact)
        return;
    const QFont small = taglineFont();
    const QFontMetricsF smallMetrics(small);
    const QString tagline = this->tagline();
    const qreal taglineWidth = smallMetrics.horizontalAdvance(tagline);
    const qreal top = m_size + m_size * kGapScale;
    painter.setFont(small);
    painter.setPen(colours.tagline);
    // drawText takes the baseline, hence the ascent added to the line's top.
    painter.drawText(QPointF(centred ? (width() - taglineWidth) / 2 : 0, top + smallMetrics.ascent()), tagline);
}

void MorvaneWordmark::changeEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::LanguageChange:
    case QEvent::FontChange:
        // The cached measure needs no reset here: sizeHint compares the texts and font and
        // measures again if they differ.
        updateGeometry();
        update();
        break;
    case QEvent::PaletteChange:
    case QEvent::ParentChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}
