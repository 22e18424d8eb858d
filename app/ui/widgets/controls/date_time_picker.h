#pragma once

#include <QDateTime>
#include <QDialog>
#include <QTime>

#include <QCoroTask>

#include <optional>

class QTimeEdit;

// Hours and minutes in a small modal dialog: "OK" gives the time, "Annulla" or closing gives none.
class TimePickerDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit TimePickerDialog(QTime initial, QWidget *parent = nullptr);

    static QCoro::Task<std::optional<QTime>> pick(QTime initial, QWidget *parent);

    QTimeEdit *timeEdit() const { return m_edit; }

private:
    QTimeEdit *m_edit = nullptr;
};

// A day from 1 January 2020 to 1 January 2100, then its hour and minute, both starting at
// `initial`: the local date-time with seconds 0, or none when either picker is cancelled.
QCoro::Task<std::optional<QDateTime>> chooseDateTime(QDateTime initial, QWidget *parent);

// The picked day at the picked hour and minute, local time, seconds and milliseconds 0.
QDateTime localDateTimeOf(QDate day, QTime time);
