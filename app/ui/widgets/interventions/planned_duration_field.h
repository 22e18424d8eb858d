#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;

// The drop-down of an appointment's planned minutes (interventions, site surveys). It only places
// the appointment in the calendar; worked and billed hours never come from it. Shown in Italian
// in every language. Without a handler it shows the value and cannot be changed.
class PlannedDurationField final : public QWidget
{
    Q_OBJECT

public:
    using ChangeHandler = std::function<void(int minutes)>;

    PlannedDurationField(int minutes, ChangeHandler onChanged, QWidget *parent = nullptr);

    // The fixed durations and `current`, without duplicates, ascending.
    static QList<int> choices(int current);

    QComboBox *comboBox() const { return m_box; }
    int minutes() const { return m_minutes; }

private:
    int m_minutes;
    ChangeHandler m_onChanged;
    QComboBox *m_box = nullptr;
};
