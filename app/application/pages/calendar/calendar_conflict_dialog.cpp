/*
 * Shows the two versions of a conflicting calendar entry one above the other and lets the user
 * pick one. The constructor reads the conflict once to build the texts and to decide which buttons
 * exist; the conflict itself is not kept. A pick is stored as "local" or "remote" before the
 * dialog accepts, while closing leaves the choice empty. The static entry point shows the dialog,
 * copies the choice when it finishes and returns that copy, since the dialog is gone by then.
 * Nothing is written to the calendar here: acting on the answer is up to the caller.
 */
#include "pages/calendar/calendar_conflict_dialog.h"

#include "models/calendar/calendar_event_text.h"
#include "screen/in_window_dialog.h"
#include "widgets/controls/dialog_buttons.h"
#include "widgets/controls/see_through_scroll_area.h"
#include "widgets/text/text.h"
#include "widgets/text/text_style_of.h"

#include <QHBoxLayout>
#include <QJsonValue>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

CalendarConflictDialog::CalendarConflictDialog(CalendarConflict conflict, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("calendarConflictDialog"));
    setWindowTitle(QStringLiteral("Modifiche da verificare"));
    setModal(true);
    // Decides both the closing note and the buttons: a review-only conflict gets the note about
    // checking elsewhere and "Chiudi" alone.
    const bool review = conflict.reviewOnly();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(14);
    auto *heading = Text::plain(QStringLiteral("Modifiche da verificare"), textStyleOf(20, QFont::Bold));
    heading->setObjectName(QStringLiteral("conflictTitle"));
    outer->addWidget(heading);

    QScrollArea *scroll = formScrollArea(this);
    scroll->setMinimumWidth(kContentWidth + 12);                        // the lines' width and the scroll bar's
    scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents); // as tall as its lines, up to the screen
    auto *content = new QWidget;
    content->setMinimumWidth(kContentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Adds one wrapped, selectable line; a gap above 0 puts extra space below it, which sets the
    // local block apart from the external one.
    const auto add = [column, content](const QString &text, const QString &name, int weight, int gap) {
        auto *line =
            Text::plain(text, textStyleOf(14, weight), Qt::AlignLeft | Qt::AlignTop, Text::Overflow::Clip, 0, content);
        line->setObjectName(name);
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(line);
        if (gap > 0)
            column->addSpacing(gap);
    };
    add(QStringLiteral("Versione Morvane"), QStringLiteral("conflictLocalHeading"), QFont::Bold, 0);
    add(CalendarEventText::describe(conflict.localEvent), QStringLiteral("conflictLocal"),
        QFont::Normal, 12);
    add(QStringLiteral("Versione esterna"), QStringLiteral("conflictRemoteHeading"), QFont::Bold, 0);
    // The external version may be absent, and then a fixed sentence stands in its place instead of
    // a description.
    add(conflict.remoteEvent ? CalendarEventText::describe(*conflict.remoteEvent)
                             : QStringLiteral("Evento non leggibile o non supportato."),
        QStringLiteral("conflictRemote"), QFont::Normal, 12);
    add(review ? QStringLiteral("Questo caso richiede una verifica nel calendario esterno o nella scheda del lavoro. "
                                "Le modifiche automatiche rimangono sospese.")
               : QStringLiteral("La scelta verrà applicata alla prossima sincronizzazione. Se nel frattempo arrivano "
                                "altre modifiche, saranno verificate nuovamente."),
        QStringLiteral("conflictNote"), QFont::Normal, 0);
    column->addStretch();
    scroll->setWidget(content);
    // Must come after setWidget(), because QScrollArea turns the background filling on for the
    // widget it is given.
    content->setAutoFillBackground(false); // the dialog's own colour shows through
    outer->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    m_close = dialogButton(QStringLiteral("Chiudi"), QStringLiteral("conflictClose"), QStringLiteral("text"), this);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    // The choice is stored first because accept() emits finished, and the handler in choose()
    // reads the choice at that moment.
    const auto chosen = [this](const QString &choice) {
        m_choice = choice;
        accept();
    };
    // Keeping the local version is not offered when the external event was deleted: such a
    // conflict shows "Chiudi" and "Mantieni versione esterna". An absent external event is tested
    // as an empty object.
    if (!review && !CalendarEventText::isDeleted(conflict.remoteEvent.value_or(QJsonObject()))) {
        m_local = dialogButton(QStringLiteral("Mantieni Morvane"), QStringLiteral("conflictKeepLocal"),
                               QStringLiteral("outlined"), this);
        connect(m_local, &QPushButton::clicked, this, [chosen] { chosen(QStringLiteral("local")); });
        buttons->addWidget(m_local);
    }
    // Offered in each conflict that is not review-only, also when the external event is deleted or
    // could not be read.
    if (!review) {
        m_remote = dialogButton(QStringLiteral("Mantieni versione esterna"), QStringLiteral("conflictKeepRemote"),
                                QStringLiteral("primary"), this);
        connect(m_remote, &QPushButton::clicked, this, [chosen] { chosen(QStringLiteral("remote")); });
        buttons->addWidget(m_remote);
    }
    outer->addLayout(buttons);
}

QCoro::Task<std::optional<QString>> CalendarConflictDialog::choose(CalendarConflict conflict, QWidget *parent)
{
    auto *dialog = new CalendarConflictDialog(std::move(conflict), parent ? parent->window() : nullptr);
    // Read when it closes: showInWindowDialog deletes the dialog afterwards.
    auto choice = std::make_shared<std::optional<QString>>();
    connect(dialog, &QDialog::finished, dialog, [dialog, choice] { *choice = dialog->choice(); });
    auto showing = showInWindowDialog(dialog);
    co_await std::move(showing);
    std::optional<QString> result = *choice;
    co_return result;
}
