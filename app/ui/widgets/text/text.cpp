#include "widgets/text/text.h"

#include "l10n/translate_ui_literal.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

Text::Text(const QString &literal, QWidget *parent) : QLabel(parent), m_literal(literal)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    retranslate();
}

Text::Text(const QString &literal, const TextStyle &style, Qt::Alignment alignment, Overflow overflow, int maxLines,
           QWidget *parent)
    : Text(literal, parent)
{
    setAlignment(alignment);
    m_overflow = overflow;
    setMaxLines(maxLines);
    setTextStyle(style);
}

Text *Text::plain(const QString &value, QWidget *parent)
{
    auto *text = new Text(QString(), parent);
    text->setPlainText(value);
    return text;
}

Text *Text::plain(const QString &value, const TextStyle &style, Qt::Alignment alignment, Overflow overflow, int maxLines,
                  QWidget *parent)
{
    auto *text = new Text(QString(), style, alignment, overflow, maxLines, parent);
    text->setPlainText(value);
    return text;
}

void Text::setText(const QString &literal)
{
    setText(literal, QString());
}

void Text::setText(const QString &literal, const QString &data)
{
    m_literal = literal;
    m_data = data;
    retranslate();
}

void Text::setPlainText(const QString &value)
{
    setText(QString(), value);
}

void Text::setTextStyle(const TextStyle &style)
{
    m_style = style;
    applyStyle();
}

void Text::setOverflow(Overflow overflow)
{
    m_overflow = overflow;
    update();
}

void Text::setMaxLines(int maxLines)
{
    m_maxLines = qMax(0, maxLines);
    setWordWrap(m_maxLines != 1);
    updateGeometry();
    update();
}

void Text::retranslate()
{
    QLabel::setText(translateUiPrefix(m_literal, m_data));
}

void Text::applyStyle()
{
    QFont font = this->font();
    if (m_style.pixelSize)
        font.setPixelSize(qMax(1, qRound(*m_style.pixelSize)));
    if (m_style.weight)
        font.setWeight(QFont::Weight(*m_style.weight));
    if (m_style.letterSpacing)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *m_style.letterSpacing);
    setFont(font);
    // A style sheet of its own, because a themed ancestor's style sheet would
    // replace a palette colour.
    setStyleSheet(m_style.color ? QStringLiteral("color: %1;").arg(m_style.color->name(QColor::HexArgb)) : QString());
    updateGeometry();
}

void Text::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QLabel::changeEvent(event);
}

QSize Text::minimumSizeHint() const
{
    if (m_maxLines != 1 || m_overflow != Overflow::Ellipsis)
        return QLabel::minimumSizeHint();
    // A one-line text that may elide can shrink down to its ellipsis.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    return {metrics.horizontalAdvance(QStringLiteral("…")) + margins.left() + margins.right(),
            metrics.height() + margins.top() + margins.bottom()};
}

QSize Text::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    if (m_maxLines > 1) {
        const QFontMetrics metrics(font());
        const QMargins margins = contentsMargins();
        hint.setHeight(qMin(hint.height(), m_maxLines * metrics.lineSpacing() + margins.top() + margins.bottom()));
    }
    return hint;
}

Text::HeightInputs Text::heightInputs() const
{
    return {text(),     font(),       contentsMargins(), margin(),          indent(),      frameWidth(),
            alignment(), wordWrap(),  textFormat(),      layoutDirection(), minimumSize(), maximumSize()};
}

int Text::heightForWidth(int width) const
{
    // QLabel lays the whole text out again at every call, and one layout pass asks a wrapped text
    // for the same few widths many times: each width is measured once until an input changes.
    HeightInputs inputs = heightInputs();
    if (!(inputs == m_heightInputs)) {
        m_heightInputs = std::move(inputs);
        m_heights.clear();
    }
    for (const auto &[known, height] : std::as_const(m_heights)) {
        if (known == width)
            return height;
    }
    const int height = QLabel::heightForWidth(width);
    constexpr qsizetype kKeptWidths = 8;
    if (m_heights.size() == kKeptWidths)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

void Text::paintEvent(QPaintEvent *event)
{
    if (m_maxLines == 0) {
        QLabel::paintEvent(event);
        return;
    }
    // Lay the text out ourselves so that it stops after m_maxLines lines, the
    // last one elided when asked.
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font());
    // QTextLayout breaks only at a line separator, never at "\n".
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);

    // One line is laid out unbounded and placed by hand below.
    QTextOption option(m_maxLines == 1 ? Qt::AlignLeft : alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(m_maxLines == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextLayout layout(shown, font());
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    qreal height = 0;
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(m_maxLines == 1 ? 1e6 : area.width());
        line.setPosition({0, height});
        height += line.height();
        lines.append(line);
    }
    const bool truncated = layout.createLine().isValid() || (m_maxLines == 1 && lines.value(0).naturalTextWidth() > area.width());
    layout.endLayout();

    qreal top = area.top();
    if (alignment() & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += area.height() - height;

    painter.setClipRect(contentsRect());
    for (int index = 0; index < lines.size(); ++index) {
        const QTextLine &line = lines.at(index);
        const bool last = index == lines.size() - 1;
        if (last && truncated && m_overflow == Overflow::Ellipsis) {
            const QString rest = shown.mid(line.textStart());
            const QString elided = metrics.elidedText(rest.simplified() + QStringLiteral("…"), Qt::ElideRight, area.width());
            const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask);
            const QRectF lineRect(area.left(), top + line.y(), area.width(), line.height());
            painter.drawText(lineRect, int(horizontal | Qt::AlignVCenter), elided);
        } else {
            qreal x = area.left();
            if (m_maxLines == 1) {
                const qreal free = area.width() - line.naturalTextWidth();
                if (alignment() & Qt::AlignHCenter)
                    x += free / 2;
                else if (alignment() & Qt::AlignRight)
                    x += free;
            }
            line.draw(&painter, {x, top});
        }
    }
}
