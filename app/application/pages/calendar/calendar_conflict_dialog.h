#pragma once

#include "models/calendar/calendar_conflict.h"

#include <QDialog>
#include <QString>

#include <QCoroTask>

#include <optional>

class QPushButton;

// "Modifiche da verificare": the entry as kept here beside the linked calendar's version of it,
// and the choice between them, or only "Chiudi" for a conflict that needs a review elsewhere.
// Italian in every language, as the shared appointments page it belongs to.
class CalendarConflictDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 540;

    explicit CalendarConflictDialog(CalendarConflict conflict, QWidget *parent = nullptr);

    // "local" or "remote", or none when closed without a choice; modal in parent's window.
    static QCoro::Task<std::optional<QString>> choose(CalendarConflict conflict, QWidget *parent);

    const std::optional<QString> &choice() const { return m_choice; }
    QPushButton *closeButton() const { return m_close; }
    QPushButton *localButton() const { return m_local; }   // none when not offered
    QPushButton *remoteButton() const { return m_remote; } // none when not offered

private:
    std::optional<QString> m_choice;
    QPushButton *m_close = nullptr;
    QPushButton *m_local = nullptr;
    QPushButton *m_remote = nullptr;
};
