#pragma once

#include "pages/interventions/intervention_rows.h"

#include <QList>
#include <QPointer>
#include <QScrollArea>

class Text;

// The four counters above the interventions ("Oggi", "Aperti", "In sospeso", "Chiusi"), in a row
// that scrolls sideways only when the window is too narrow for them.
class InterventionCounters final : public QScrollArea
{
    Q_OBJECT

public:
    explicit InterventionCounters(QWidget *parent = nullptr);

    void showCounts(const InterventionRows::Summary &summary);

private:
    QList<QPointer<Text>> m_values;
};
