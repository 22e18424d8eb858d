/*
 * Offers a list of durations in a combo box and reports the user's choice. Each item carries its
 * minutes as data, so the shown text is never parsed. A choice updates m_minutes first and then
 * calls the handler, which may therefore already read minutes().
 */
#include "widgets/interventions/planned_duration_field.h"

#include "theme/morvane_theme.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QComboBox>
#include <QVBoxLayout>

#include <algorithm>

QList<int> PlannedDurationField::choices(int current)
{
    QList<int> values{15, 30, 45, 60, 90, 120, 180, 240, 480};
    // An unusual stored value stays selectable: 75 ends up between 60 and 90, while 60 is not
    // added twice.
    if (!values.contains(current))
        values.append(current);
    std::sort(values.begin(), values.end());
    return values;
}

PlannedDurationField::PlannedDurationField(int minutes, ChangeHandler onChanged, QWidget *parent)
    : QWidget(parent), m_minutes(minutes), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("plannedDuration"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(4);
    // Italian whatever the interface language: plain texts.
    Text *label = Text::plain(QStringLiteral("Durata prevista"), textStyleOf(13, QFont::Medium));
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    // The label was made without a parent; adding it to this widget's layout makes the widget its
    // owner.
    column->addWidget(label);
    m_box = new QComboBox(this);
    m_box->setObjectName(QStringLiteral("plannedDurationBox"));
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const int value : choices(minutes))
        m_box->addItem(QString::number(value) + QStringLiteral(" minuti"), value);
    // The lookup always succeeds, since choices() includes the given minutes.
    m_box->setCurrentIndex(m_box->findData(minutes));
    // Tests the member, because the parameter has been moved from.
    m_box->setEnabled(bool(m_onChanged));
    // The activated signal comes only from the user's choice, so selecting the initial item does
    // not call the handler.
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        m_minutes = m_box->itemData(index).toInt();
        if (m_onChanged)
            m_onChanged(m_minutes);
    });
    column->addWidget(m_box);
    Text *helper = Text::plain(QStringLiteral("Per il calendario; non modifica le ore lavorate."),
                               textStyleOf(12, QFont::Normal, MorvaneTheme::forMode(MorvaneTheme::modeAt(this)).fieldLabel));
    helper->setWordWrap(true);
    column->addWidget(helper);
}
