/*
 * Builds a row of four fixed-width cards, each holding an icon, a bold number and a caption,
 * inside an area that scrolls sideways. The constructor creates everything once and keeps the
 * number labels in m_values, in card order. showCounts() then rewrites only those labels and
 * decides whether the horizontal bar may appear.
 */
#include "pages/interventions/intervention_counters.h"

#include "widgets/controls/svg_icon.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QBoxLayout>
#include <QFrame>
#include <QScrollBar>

namespace {

// Four cards of 132 and the three gaps of 10 between them need 558 pixels before the row has to
// scroll.
constexpr int kCounterWidth = 132;

} // namespace

InterventionCounters::InterventionCounters(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("interventionCounters"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    const QColor ink = palette().color(QPalette::ButtonText);
    const QList<std::pair<QString, QString>> cards{{QStringLiteral("Oggi"), QStringLiteral("calendar")},
                                                   {QStringLiteral("Aperti"), QStringLiteral("wrench")},
                                                   {QStringLiteral("In sospeso"), QStringLiteral("history")},
                                                   {QStringLiteral("Chiusi"), QStringLiteral("check_circle")}};
    // The index names the card and its value label, so the first card holds summaryCard0 and
    // summaryValue0.
    for (int i = 0; i < cards.size(); ++i) {
        auto *card = new QFrame(row);
        card->setObjectName(QStringLiteral("summaryCard%1").arg(i));
        card->setProperty("morvaneRole", QStringLiteral("card"));
        card->setFrameShape(QFrame::StyledPanel);
        card->setFixedWidth(kCounterWidth);
        auto *cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(12, 10, 12, 10);
        cardLayout->setSpacing(2);
        cardLayout->addWidget(iconLabel(cards[i].second, ink, 20, card));
        auto *value = Text::plain(QStringLiteral("0"), textStyleOf(20, QFont::Bold));
        value->setObjectName(QStringLiteral("summaryValue%1").arg(i));
        cardLayout->addWidget(value);
        cardLayout->addWidget(new Text(cards[i].first, card));
        m_values.append(value);
        layout->addWidget(card);
    }
    // Takes up the spare width on the right, so the cards stay together at the left edge of a wide
    // window.
    layout->addStretch();
    setWidget(row);
    // Room for the bar that appears when the window is too narrow for the four cards.
    setFixedHeight(row->sizeHint().height() + horizontalScrollBar()->sizeHint().height() + 2);
}

void InterventionCounters::showCounts(const InterventionRows::Summary &summary)
{
    // Same order as the cards in the constructor: index 0 is "Oggi" and takes summary.today. The
    // loop runs over m_values, so a card added there needs its value here, or the read goes past
    // the array.
    const int values[] = {summary.today, summary.open, summary.pending, summary.closed};
    for (int i = 0; i < m_values.size(); ++i)
        if (m_values[i])
            m_values[i]->setPlainText(QString::number(values[i]));
    // The bar only where the four cards do not fit: the themes draw its track even when idle.
    if (widget())
        setHorizontalScrollBarPolicy(width() < widget()->minimumSizeHint().width() ? Qt::ScrollBarAsNeeded
                                                                                   : Qt::ScrollBarAlwaysOff);
}
