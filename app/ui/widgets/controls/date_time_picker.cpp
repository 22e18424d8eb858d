#include "widgets/controls/date_time_picker.h"

#include "l10n/translate_ui_literal.h"
#include "screen/in_window_dialog.h"
#include "widgets/controls/date_picker_dialog.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <memory>

TimePickerDialog::TimePickerDialog(QTime initial, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("timePicker"));
    setModal(true);
    auto *column = new QVBoxLayout(this);
    m_edit = new QTimeEdit(initial.isValid() ? QTime(initial.hour(), initial.minute()) : QTime(9, 0), this);
    m_edit->setObjectName(QStringLiteral("time"));
    m_edit->setDisplayFormat(QStringLiteral("HH:mm"));
    column->addWidget(m_edit);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(translateUiLiteral(QStringLiteral("Annulla")), QDialogButtonBox::RejectRole);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("pickTime"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

QCoro::Task<std::optional<QTime>> TimePickerDialog::pick(QTime initial, QWidget *parent)
{
    auto *dialog = new TimePickerDialog(initial, parent ? parent->window() : nullptr);
    // Read when the dialog closes: showInWindowDialog deletes it afterwards.
    auto chosen = std::make_shared<QTime>();
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, chosen] { *chosen = dialog->timeEdit()->time(); });
    auto showing = showInWindowDialog(dialog);
    const int answer = co_await std::move(showing);
    if (answer != QDialog::Accepted || !chosen->isValid())
        co_return std::nullopt;
    co_return *chosen;
}

QDateTime localDateTimeOf(QDate day, QTime time)
{
    return QDateTime(day, QTime(time.hour(), time.minute(), 0), Qt::LocalTime);
}

QCoro::Task<std::optional<QDateTime>> chooseDateTime(QDateTime initial, QWidget *parent)
{
    const QDateTime local = initial.toLocalTime();
    // The opener may close while the first picker is up.
    const QPointer<QWidget> owner(parent);
    auto pickingDay = DatePickerDialog::pick(local.date(), QDate(2020, 1, 1), QDate(2100, 1, 1), parent);
    const std::optional<QDate> day = co_await std::move(pickingDay);
    if (!day || !owner)
        co_return std::nullopt;
    auto pickingTime = TimePickerDialog::pick(local.time(), owner);
    const std::optional<QTime> time = co_await std::move(pickingTime);
    if (!time)
        co_return std::nullopt;
    co_return localDateTimeOf(*day, *time);
}
