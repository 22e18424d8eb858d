#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;
class QLabel;

// The row at the end of a customer card: open in maps, self-ticketing accounts
// with their status, and the selection marker. Shows only what it is given; the
// customers page decides which actions exist.
class CustomerQuickActions final : public QWidget
{
public:
    struct Inputs
    {
        std::function<void()> onOpenMap;           // empty: map button disabled
        std::function<void()> onOpenSelfTicketing; // empty: no self-ticketing button
        std::optional<QString> ticketingStatus;    // "active", "invited", other or none
        bool ticketingStatusKnown = false;
        bool selected = false;
    };

    // What the self-ticketing button's icon shows; it follows the status alone.
    enum class TicketingIcon { Active, Invited, Inactive };

    explicit CustomerQuickActions(Inputs inputs, QWidget *parent = nullptr);
    // Shows and offers another customer's actions: a card bound to another row keeps its widget.
    // The colours are read when made; a theme change makes a new one.
    void setInputs(Inputs inputs);

    QToolButton *mapButton() const { return m_mapButton; }
    // Null when not offered.
    QToolButton *selfTicketingButton() const { return m_inputs.onOpenSelfTicketing ? m_ticketingButton : nullptr; }
    bool showsSelectedMarker() const { return m_inputs.selected; }

    static QString mapToolTip(bool mapAvailable);
    static QString ticketingToolTip(bool statusKnown, const std::optional<QString> &status);
    static TicketingIcon ticketingIcon(const std::optional<QString> &status);

private:
    Inputs m_inputs;
    QToolButton *m_mapButton = nullptr;
    QToolButton *m_ticketingButton = nullptr;
    QLabel *m_marker = nullptr;
};
