#include "widgets/controls/date_picker_dialog.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "widgets/calendar/marked_month_grid.h"

#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

DatePickerDialog::DatePickerDialog(QDate selected, QDate first, QDate last, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("datePicker"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    // Month and day names follow the application's language, not the machine's locale. Set
    // before the date: a locale whose week starts on another day moves the grid's columns, and
    // the chosen cell stayed where the old grid had put it (a day off in English).
    m_calendar->setLocale(uiLocale());
    m_calendar->setDateRange(first, last);
    // A value outside the range (a date written by another calendar) opens on the nearest end.
    m_calendar->setSelectedDate(std::clamp(selected.isValid() ? selected : QDate::currentDate(), first, last));
    m_calendar->setGridVisible(false);
    m_calendar->setStyleSheet(MarkedMonthGrid::readableHeaderStyle());
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
    column->addWidget(m_calendar);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(translateUiLiteral(QStringLiteral("Annulla")), QDialogButtonBox::RejectRole);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("pickDate"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QDate selected, QDate first, QDate last, QWidget *parent)
{
    auto *dialog = new DatePickerDialog(selected, first, last, parent ? parent->window() : nullptr);
    // The result is read when the dialog closes: showInWindowDialog deletes it afterwards.
    auto chosen = std::make_shared<QDate>();
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, chosen] { *chosen = dialog->calendar()->selectedDate(); });
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted || !chosen->isValid())
        co_return std::nullopt;
    co_return *chosen;
}
