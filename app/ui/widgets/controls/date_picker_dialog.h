#pragma once

#include <QDate>
#include <QDialog>

#include <QCoroTask>

#include <optional>

class QCalendarWidget;

// A calendar in a small modal dialog: "OK" gives the chosen day, "Annulla" or closing gives none.
class DatePickerDialog final : public QDialog
{
    Q_OBJECT

public:
    DatePickerDialog(QDate selected, QDate first, QDate last, QWidget *parent = nullptr);

    // Opens the dialog modal in parent's window; the chosen day, or none when cancelled.
    static QCoro::Task<std::optional<QDate>> pick(QDate selected, QDate first, QDate last, QWidget *parent);

    QCalendarWidget *calendar() const { return m_calendar; }

private:
    QCalendarWidget *m_calendar = nullptr;
};
