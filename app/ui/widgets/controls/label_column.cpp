#include "widgets/controls/label_column.h"

#include "widgets/text/text.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// The label lays out text a little differently from a sum of advances: a pixel to spare.
constexpr int kSlack = 2;

} // namespace

LabelColumn::LabelColumn(int minimumWidth, QObject *parent)
    : QObject(parent)
    , m_minimum(minimumWidth)
    , m_width(minimumWidth)
{}

void LabelColumn::add(Text *caption)
{
    caption->setWordWrap(true);
    caption->installEventFilter(this);
    m_captions.append(caption);
    measure();
}

int LabelColumn::neededWidth(const QString &text, const QFontMetricsF &metrics)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return int(std::ceil(metrics.horizontalAdvance(text))) + kSlack;
    // The best break between two words; the wrapping fills the first line at least as far, and
    // the rest then fits on the second.
    qreal best = metrics.horizontalAdvance(text);
    for (qsizetype split = 1; split < words.size(); ++split) {
        const qreal first = metrics.horizontalAdvance(words.mid(0, split).join(QLatin1Char(' ')));
        const qreal second = metrics.horizontalAdvance(words.mid(split).join(QLatin1Char(' ')));
        best = std::min(best, std::max(first, second));
    }
    return int(std::ceil(best)) + kSlack;
}

bool LabelColumn::eventFilter(QObject *watched, QEvent *event)
{
    // The caption reads its new text after the filters have seen the event: measured once it has.
    const QEvent::Type type = event->type();
    if ((type == QEvent::LanguageChange || type == QEvent::FontChange || type == QEvent::StyleChange)
        && !m_measureQueued) {
        m_measureQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_measureQueued = false;
            measure();
        });
    }
    return QObject::eventFilter(watched, event);
}

void LabelColumn::measure()
{
    m_captions.removeIf([](const QPointer<Text> &caption) { return caption.isNull(); });
    int width = m_minimum;
    for (const QPointer<Text> &caption : std::as_const(m_captions)) {
        const QMargins margins = caption->contentsMargins();
        width = std::max(width, neededWidth(caption->text(), QFontMetricsF(caption->font())) + margins.left()
                                    + margins.right() + 2 * caption->margin());
    }
    m_width = width;
    for (const QPointer<Text> &caption : std::as_const(m_captions))
        caption->setFixedWidth(width);
}
