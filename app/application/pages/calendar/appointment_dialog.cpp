/*
 * Builds the dialog that creates, edits or deletes one calendar appointment, and the coroutine
 * that opens it and reports how it ended. The constructor turns the optional JSON entry into
 * start, end, all-day flag and text fields; user actions then change that state and refresh()
 * copies it back to the widgets. Saving and deleting share write(), which validates, takes a
 * snapshot of the event as JSON and sends it through the calendar service together with the id and
 * revision read at opening. Pickers, confirmation and saving are awaited, so the dialog can
 * disappear in between, and code that resumes tests a guard before it touches members. In all-day
 * mode the end is held as the last day included, and is moved one day forward when sent.
 */
#include "pages/calendar/appointment_dialog.h"

#include "pages/calendar/calendar_dialog_parts.h"
#include "backend_client/backend_client.h"
#include "models/calendar/calendar_appointment.h"
#include "models/calendar/calendar_event_time.h"
#include "models/common/blank_text.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "screen/confirm_dialog.h"
#include "services/calendar/calendar_sync_service.h"
#include "services/log.h"
#include "theme/morvane_theme.h"
#include "utils/app_exception.h"
#include "widgets/controls/date_picker_dialog.h"
#include "widgets/controls/date_time_picker.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/controls/svg_icon.h"
#include "widgets/controls/switch_toggle.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

namespace {

// These limits apply to stored text on loading as well as to typing, and count QString units
// (UTF-16), so a character outside the basic plane uses two.
constexpr int kTitleLimit = 300;
constexpr int kLocationLimit = 1000;
constexpr int kDescriptionLimit = 10000;

// Stacks a caption above a field. The layout reparents both to the returned box, so adding that
// box to a form hands over the field too.
QWidget *captioned(const QString &caption, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *label = Text::plain(caption);
    label->setProperty("morvaneRole", QStringLiteral("fieldLabel"));
    column->addWidget(label);
    column->addWidget(field);
    return box;
}

// The service lives as long as its write: the dialog may go meanwhile.
QCoro::Task<> saveAppointment(BackendClient *client, QString companyId, QString id, QJsonValue revision,
                              QJsonObject event)
{
    // Strings and JSON arrive by value, so the coroutine frame holds its own copies across the
    // await. The client is a bare pointer and has to outlive the write.
    CalendarSyncService service(*client);
    auto saving = service.saveEntry(companyId, id, revision, event);
    co_await std::move(saving);
}

} // namespace

// Range offered by the day picker. Dates loaded from an entry or given to setStart() and setEnd()
// are not clamped to it.
const QDate AppointmentDialog::kFirstDate(1900, 1, 1);
const QDate AppointmentDialog::kLastDate(2200, 1, 1);

// Without an entry the dialog creates an appointment; with one it edits it and gains the delete
// button. State is settled before any widget exists, and the closing refresh() fills in the date
// lines, so widgets that refresh() uses must be created before that call.
AppointmentDialog::AppointmentDialog(QString companyId, std::optional<QJsonObject> entry, QWidget *parent,
                                     BackendClient *client)
    : FormDialog(parent)
    , m_companyId(std::move(companyId))
    , m_client(client ? client : &BackendClient::instance())
    , m_existing(entry.has_value())
{
    setObjectName(QStringLiteral("appointmentDialog"));
    const QString heading = m_existing ? QStringLiteral("Modifica appuntamento") : QStringLiteral("Nuovo appuntamento");
    setWindowTitle(heading);

    // A new appointment starts now, to the millisecond, and lasts an hour.
    m_start = Platform::clock().now().toLocalTime();
    // Both values are defaults that an entry may replace below.
    m_end = m_start.addSecs(3600);
    QString title, description, location;
    if (entry) {
        // The id and revision are kept even when the draft carries no event; the fields then stay
        // blank and the default times remain.
        const AppointmentDraft draft = AppointmentDraft::fromMap(*entry);
        m_id = draft.id;
        m_revision = draft.revision;
        if (draft.hasEvent) {
            title = draft.title;
            description = draft.description;
            location = draft.location;
            m_allDay = draft.allDay;
            // Start and end are read independently: one that cannot be read keeps its default
            // while the other is still taken.
            if (const std::optional<QDateTime> start = CalendarEventTime::read(draft.start))
                m_start = *start;
            if (const std::optional<QDateTime> end = CalendarEventTime::read(draft.end))
                m_end = *end;
            // Shown as the last day: the stored end is the day after it.
            if (m_allDay)
                m_end = QDateTime(m_end.date().addDays(-1), QTime(0, 0), Qt::LocalTime);
        }
    }

    const MorvaneThemeData theme = MorvaneTheme::forMode(MorvaneTheme::modeAt(this));
    QVBoxLayout *outer = column();
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(14);
    auto *headingText = Text::plain(heading, textStyleOf(20, QFont::Bold));
    headingText->setObjectName(QStringLiteral("appointmentTitle"));
    outer->addWidget(headingText);

    QScrollArea *scroll = formScrollArea(this);
    scroll->setMinimumWidth(kContentWidth + 12); // the lines' width and the scroll bar's
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *form = new QWidget;
    form->setMinimumWidth(kContentWidth);
    // From here on this local hides the inherited column() used above, so the dialog's own layout
    // is reachable through outer.
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    m_title = new QLineEdit(title.left(kTitleLimit), form);
    m_title->setObjectName(QStringLiteral("appointmentTitleField"));
    m_title->setMaxLength(kTitleLimit);
    column->addWidget(captioned(QStringLiteral("Titolo"), m_title, form));
    m_location = new QLineEdit(location.left(kLocationLimit), form);
    m_location->setObjectName(QStringLiteral("appointmentLocation"));
    m_location->setMaxLength(kLocationLimit);
    column->addWidget(captioned(QStringLiteral("Luogo"), m_location, form));
    m_description = new QPlainTextEdit(description.left(kDescriptionLimit), form);
    m_description->setObjectName(QStringLiteral("appointmentDescription"));
    m_description->setTabChangesFocus(true);
    const int line = m_description->fontMetrics().lineSpacing();
    // Between two and five text lines plus 16 pixels: with a line spacing of 15 the height ranges
    // from 46 to 91.
    m_description->setMinimumHeight(line * 2 + 16);
    m_description->setMaximumHeight(line * 5 + 16);
    // QPlainTextEdit has no maximum length of its own, so longer text, pasted text included, is
    // cut here after each change.
    connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
        const QString typed = m_description->toPlainText();
        if (typed.size() <= kDescriptionLimit)
            return;
        // setPlainText() would emit textChanged again and re-enter this handler. It also puts the
        // cursor at the start, hence the move to the end afterwards.
        const QSignalBlocker quiet(m_description);
        m_description->setPlainText(typed.left(kDescriptionLimit));
        m_description->moveCursor(QTextCursor::End);
    });
    column->addWidget(captioned(QStringLiteral("Descrizione"), m_description, form));

    auto *allDayRow = new QHBoxLayout;
    allDayRow->setSpacing(10);
    m_allDaySwitch = new SwitchToggle(form);
    m_allDaySwitch->setObjectName(QStringLiteral("appointmentAllDay"));
    m_allDaySwitch->setAccessibleName(QStringLiteral("Giornata intera"));
    // Set before the connection below: an all-day entry would otherwise fire the handler, and
    // refresh() would use date buttons that are not created yet.
    m_allDaySwitch->setChecked(m_allDay);
    // Only the flag changes: start and end keep their times, which the lines then hide.
    connect(m_allDaySwitch, &QCheckBox::toggled, this, [this](bool on) {
        m_allDay = on;
        refresh();
    });
    allDayRow->addWidget(m_allDaySwitch);
    allDayRow->addWidget(Text::plain(QStringLiteral("Giornata intera"), textStyleOf(14)), 1);
    column->addLayout(allDayRow);

    const QIcon editIcon(iconPixmap(QStringLiteral("edit_calendar"), theme.primary, 20));
    // Makes one date button with no label, since its text depends on the current state and comes
    // from refresh().
    const auto dateLine = [&](const QString &name) {
        auto *made = dialogButton(QString(), name, QStringLiteral("text"), form);
        made->setIcon(editIcon);
        made->setStyleSheet(QStringLiteral("text-align: left;"));
        column->addWidget(made);
        return made;
    };
    m_startButton = dateLine(QStringLiteral("appointmentStart"));
    connect(m_startButton, &QPushButton::clicked, this, [this] { pickStart(); });
    m_endButton = dateLine(QStringLiteral("appointmentEnd"));
    connect(m_endButton, &QPushButton::clicked, this, [this] { pickEnd(); });

    m_errorText = calendar_dialog_parts::errorLine(theme, QStringLiteral("appointmentError"));
    column->addWidget(m_errorText);
    m_progress = calendar_dialog_parts::busyBar(QStringLiteral("appointmentSaving"), form);
    column->addWidget(m_progress);
    column->addStretch();
    scroll->setWidget(form);
    // Has to follow setWidget(), which turns the background filling on for the widget it receives.
    form->setAutoFillBackground(false); // the dialog's own colour shows through
    outer->addWidget(scroll, 1);

    const DialogButtons &buttons = addButtons(QStringLiteral("Salva"), {}, [this] { save(); });
    // Italian in every language, as the rest of the dialog.
    buttons.save->setText(QStringLiteral("Salva"));
    buttons.save->setObjectName(QStringLiteral("appointmentSave"));
    buttons.cancel->setText(QStringLiteral("Annulla"));
    buttons.cancel->setObjectName(QStringLiteral("appointmentCancel"));
    // "Annulla" answers apart from a dismissal.
    disconnect(buttons.cancel, &QPushButton::clicked, nullptr, nullptr);
    // A result code of its own lets editCalendarAppointment() tell this button from Escape or a
    // back action, which end in reject().
    connect(buttons.cancel, &QPushButton::clicked, this, [this] { done(kCancelled); });
    buttonRow()->setSpacing(8);
    if (m_existing) {
        m_delete =
            dialogButton(QStringLiteral("Elimina"), QStringLiteral("appointmentDelete"), QStringLiteral("text"), this);
        connect(m_delete, &QPushButton::clicked, this, [this] { remove(); });
        // Index 0 places the delete button ahead of those the row already holds.
        buttonRow()->insertWidget(0, m_delete);
    }
    // The 48 equals the left and right margins of the outer layout, 24 each.
    resize(kContentWidth + 48 + 24, 600);
    refresh();
}

// Copies the state into the widgets; call it after changing a date, the all-day flag or the error.
// In all-day mode the time is left out of the labels but remains in the values.
void AppointmentDialog::refresh()
{
    const auto when = [this](const QDateTime &value) {
        return value.toString(m_allDay ? QStringLiteral("dd/MM/yyyy") : QStringLiteral("dd/MM/yyyy HH:mm"));
    };
    m_startButton->setText(QStringLiteral("Inizio: ") + when(m_start));
    m_endButton->setText(QStringLiteral("Fine: ") + when(m_end));
    m_errorText->setPlainText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_progress->setVisible(isSaving());
}

// The flag goes unread because refresh() asks isSaving() itself.
void AppointmentDialog::savingChanged(bool)
{
    refresh();
}

// The detailed text goes to the log, while the user gets a fixed message. When the dialog is no
// longer visible, logging is all that happens.
void AppointmentDialog::showSaveFailure(const QString &, const QString &text)
{
    qCInfo(lcCalendar).noquote() << "appointment not saved:" << text;
    if (!isVisible())
        return;
    m_error = QStringLiteral("Salvataggio non riuscito. L\u2019appuntamento potrebbe essere stato modificato: chiudi "
                             "e aggiorna l\u2019elenco.");
    refresh();
}

// Stores the value without comparing it with the end; write() checks the order, so a start after
// the end can stand while the user is still editing.
void AppointmentDialog::setStart(const QDateTime &start)
{
    m_start = start;
    refresh();
}

// In all-day mode pass the last day included, not the day after it.
void AppointmentDialog::setEnd(const QDateTime &end)
{
    m_end = end;
    refresh();
}

// Reverses the shift made on loading: an all-day appointment shown as ending on 10 May is sent
// with 11 May, and 31 January becomes 1 February. Timed ends pass unchanged.
QDateTime AppointmentDialog::endToSend() const
{
    if (m_allDay)
        return QDateTime(m_end.date().addDays(1), QTime(0, 0), Qt::LocalTime);
    return m_end;
}

// All-day appointments send plain dates and timed ones send instants, so the format has to follow
// the same flag as endToSend(). The title is trimmed; description and location go as typed. A
// deletion carries the full event too, with its flag set.
QJsonObject AppointmentDialog::eventToSend(bool deleted) const
{
    const QDateTime end = endToSend();
    return QJsonObject{{QStringLiteral("title"), m_title->text().trimmed()},
                       {QStringLiteral("description"), m_description->toPlainText()},
                       {QStringLiteral("location"), m_location->text()},
                       {QStringLiteral("start"), m_allDay ? CalendarEventTime::writeDate(m_start.date())
                                                          : CalendarEventTime::writeInstant(m_start)},
                       {QStringLiteral("end"),
                        m_allDay ? CalendarEventTime::writeDate(end.date()) : CalendarEventTime::writeInstant(end)},
                       {QStringLiteral("allDay"), m_allDay},
                       {QStringLiteral("deleted"), deleted}};
}

QCoro::Task<> AppointmentDialog::pickStart()
{
    return pick(true);
}

QCoro::Task<> AppointmentDialog::pickEnd()
{
    return pick(false);
}

// Asks for the day and then, unless the appointment is all-day, for the time. Dismissing either
// picker leaves the old value whole, because nothing is stored until both have answered.
QCoro::Task<> AppointmentDialog::pick(bool start)
{
    if (isSaving())
        co_return;
    // The dialog may be destroyed while a picker is open; after each await this guard is tested
    // before any member is used.
    const auto self = m_scope.self(this);
    const QDateTime current = start ? m_start : m_end;
    auto pickingDay = DatePickerDialog::pick(current.date(), kFirstDate, kLastDate, this);
    const std::optional<QDate> day = co_await std::move(pickingDay);
    if (!day || !self)
        co_return;
    // An all-day choice keeps this midnight, so the earlier time of day is dropped.
    QDateTime chosen(*day, QTime(0, 0), Qt::LocalTime);
    if (!m_allDay) {
        auto pickingTime = TimePickerDialog::pick(current.time(), this);
        const std::optional<QTime> time = co_await std::move(pickingTime);
        if (!time || !self)
            co_return;
        chosen = localDateTimeOf(*day, *time);
    }
    // Checked again because a save may have started while the pickers were open.
    if (isSaving())
        co_return;
    // The other value stays as it is.
    if (start)
        m_start = chosen;
    else
        m_end = chosen;
    refresh();
}

QCoro::Task<> AppointmentDialog::save()
{
    return write(false);
}

QCoro::Task<> AppointmentDialog::remove()
{
    return write(true);
}

// Common path of save() and remove(): confirm a deletion, validate, clear the old error, then
// send. A call made while a save is running returns at once.
QCoro::Task<> AppointmentDialog::write(bool deleted)
{
    if (isSaving())
        co_return;
    const auto self = m_scope.self(this);
    if (deleted) {
        ConfirmQuestion question;
        question.objectName = QStringLiteral("deleteAppointmentDialog");
        question.title = QStringLiteral("Eliminare l\u2019appuntamento?");
        question.text = QStringLiteral("La rimozione verrà riportata anche nei calendari collegati durante la "
                                       "sincronizzazione.");
        question.cancelLabel = QStringLiteral("Annulla");
        question.actionLabel = QStringLiteral("Elimina");
        question.labelsAsWritten = true;
        auto asking = askToConfirm(this, std::move(question));
        const bool confirmed = co_await std::move(asking);
        // While the question was open the dialog may have been destroyed, hidden or started
        // saving; each of these cancels the deletion.
        if (!confirmed || !self || !isVisible() || isSaving())
            co_return;
    }
    // Comparing with the end to be sent lets a one-day all-day appointment pass: start 10 May
    // 15:30 and last day 10 May give 11 May 00:00, which is later. A last day of 9 May gives 10
    // May 00:00 and is refused. For timed appointments an end equal to the start is refused.
    if (isBlankText(m_title->text()) || !(endToSend() > m_start)) {
        m_error = QStringLiteral("Inserisci il titolo e una fine successiva all\u2019inizio.");
        refresh();
        co_return;
    }
    m_error.reset();
    refresh();
    BackendClient *client = m_client;
    // The lambda captures values instead of the dialog, so the write does not depend on its
    // lifetime. The event is built at this point, and later edits do not alter what is sent.
    auto saving = runSave(
        [client, companyId = m_companyId, id = m_id, revision = m_revision, event = eventToSend(deleted)] {
            return saveAppointment(client, companyId, id, revision, event);
        },
        QString());
    // A failed save leaves the dialog open with its fields as they were, so the user can read the
    // error.
    const bool saved = co_await std::move(saving);
    if (self && saved)
        done(Accepted);
}

void AppointmentDialog::keyPressEvent(QKeyEvent *event)
{
    // The back action (Alt+Left, a back key) closes as Escape does.
    if (event->key() == Qt::Key_Back || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier)) {
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Gives the mouse's back button the same outcome as the back key, acting on release.
void AppointmentDialog::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        reject();
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

// Answers true after a successful save or deletion, which are not told apart, false after
// "Annulla", and nothing when the dialog was dismissed in another way.
QCoro::Task<std::optional<bool>> editCalendarAppointment(QWidget *parent, QString companyId,
                                                         std::optional<QJsonObject> entry)
{
    auto *dialog = new AppointmentDialog(std::move(companyId), std::move(entry), FormDialog::windowOf(parent));
    auto showing = FormDialog::showModal(dialog, parent);
    // The outcome arrives as a plain number, so the dialog pointer is not used after the await.
    const int result = co_await std::move(showing);
    if (result == QDialog::Accepted)
        co_return std::optional<bool>(true);
    if (result == AppointmentDialog::kCancelled)
        co_return std::optional<bool>(false);
    co_return std::nullopt;
}
