#pragma once

#include "screen/form_dialog.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendClient;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class Text;

// "Nuovo appuntamento" / "Modifica appuntamento": one shared appointment of the company, its
// title, place, description, whole-day switch, start and end, saved or deleted through the
// backend with the revision it was read at. Italian in every language. Escape, the back action
// and the window's close work only while nothing is being saved.
class AppointmentDialog final : public FormDialog
{
    Q_OBJECT

public:
    // What "Annulla" closes the dialog with; Escape and the back action give Rejected.
    static constexpr int kCancelled = 2;
    static constexpr int kContentWidth = 520;
    // The date picker's range.
    static const QDate kFirstDate;
    static const QDate kLastDate;

    // `entry`: the `calendar_entries` row to edit; none for a new appointment. `client`: the
    // process-wide backend client when null.
    AppointmentDialog(QString companyId, std::optional<QJsonObject> entry, QWidget *parent = nullptr,
                      BackendClient *client = nullptr);

    // "Salva": checks the fields, then writes the event; one write at a time.
    QCoro::Task<> save();
    // "Elimina": asks first, then writes the event marked deleted.
    QCoro::Task<> remove();
    // A tap on "Inizio" or "Fine": a day, then (not all day) an hour and a minute.
    QCoro::Task<> pickStart();
    QCoro::Task<> pickEnd();

    // Local date-times as shown; for an all-day event the end is the last day, at midnight.
    const QDateTime &start() const { return m_start; }
    const QDateTime &end() const { return m_end; }
    void setStart(const QDateTime &start);
    void setEnd(const QDateTime &end);
    bool allDay() const { return m_allDay; }
    // The end written: for an all-day event the day after the shown end, at midnight.
    QDateTime endToSend() const;
    // The event map as "Salva" (or, with `deleted`, "Elimina") sends it.
    QJsonObject eventToSend(bool deleted) const;
    bool editing() const { return m_existing; }
    const std::optional<QString> &error() const { return m_error; }

    QLineEdit *titleField() const { return m_title; }
    QLineEdit *locationField() const { return m_location; }
    QPlainTextEdit *descriptionField() const { return m_description; }
    QCheckBox *allDaySwitch() const { return m_allDaySwitch; }
    QPushButton *startButton() const { return m_startButton; }
    QPushButton *endButton() const { return m_endButton; }
    Text *errorLabel() const { return m_errorText; }
    QProgressBar *progress() const { return m_progress; }
    QPushButton *deleteButton() const { return m_delete; } // none for a new appointment

protected:
    void savingChanged(bool saving) override;
    // Logged; the dialog says what may have happened in its own words.
    void showSaveFailure(const QString &prefix, const QString &text) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QCoro::Task<> write(bool deleted);
    QCoro::Task<> pick(bool start);
    void refresh();

    QString m_companyId;
    BackendClient *m_client;
    bool m_existing = false;
    QString m_id;          // empty for a new appointment
    QJsonValue m_revision; // as read
    QDateTime m_start;
    QDateTime m_end;
    bool m_allDay = false;
    std::optional<QString> m_error;

    QLineEdit *m_title = nullptr;
    QLineEdit *m_location = nullptr;
    QPlainTextEdit *m_description = nullptr;
    QCheckBox *m_allDaySwitch = nullptr;
    QPushButton *m_startButton = nullptr;
    QPushButton *m_endButton = nullptr;
    Text *m_errorText = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_delete = nullptr;
};

// Opens the appointment dialog for `entry` (none: a new appointment) modal in parent's window:
// true when the appointment was saved or deleted, false after "Annulla", none when closed by
// Escape or the back action.
QCoro::Task<std::optional<bool>> editCalendarAppointment(QWidget *parent, QString companyId,
                                                         std::optional<QJsonObject> entry);
