#pragma once

#include "services/tickets/self_ticketing_service.h"
#include "widgets/lists/list_page.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class BackendClient;
class Navigator;
class QComboBox;
class QPushButton;
class QVBoxLayout;
class SelfTicketingDialog;

// The ticket desk. Without a company it is the customers' contacts' portal: the companies that
// assist them, their tickets and new ones. With one it is the staff's desk over the company's
// tickets (of one customer with `customerId`): status, technician (with `manage`), conversion
// into an intervention, and each ticket's message thread. Texts are shown as written (Italian).
class SelfTicketsPage final : public ListPage
{
    Q_OBJECT

public:
    // Which of the ticket dialog's buttons show.
    struct DetailButtons
    {
        bool messages = true;
        bool close = true;
        bool convert = false;        // shown
        bool convertEnabled = false; // nothing changed in the choosers since the dialog opened
        bool save = false;
        bool choosers = false; // "Stato" (and "Tecnico" with manage)
        bool operator==(const DetailButtons &) const = default;
    };

    // Portal mode when the context has no company. `client` defaults to the process-wide one.
    SelfTicketsPage(const SessionContext &context, std::optional<QString> customerId, bool manage,
                    QWidget *parent = nullptr, BackendClient *client = nullptr);

    bool isCustomer() const { return m_portal; }
    bool manages() const { return m_manage; }
    // The scope every request carries: company and customer, either may be none.
    TicketScope scope() const;
    // The tickets the list shows: the view's and the search's, in the order received.
    QList<SelfTicket> visibleTickets() const;
    const QList<SelfTicket> &tickets() const { return m_tickets; }
    const QList<TicketScope> &portalScopes() const { return m_scopes; }
    const std::optional<TicketScope> &selectedScope() const { return m_selectedScope; }
    bool isClosedView() const { return m_closedView; }
    void setClosedView(bool closed);

    QCoro::Task<> create();
    QCoro::Task<> detail(SelfTicket ticket);
    void selectScope(const QString &key);

    // Local day/month/year hour:minute of an ISO 8601 text; "-" when it does not parse.
    static QString date(const QString &text);
    static QString statusLabel(const QString &status);
    // `editable`: the session grants "tickets.edit" in the page's company.
    static DetailButtons detailButtons(bool portal, bool manage, bool editable, const SelfTicket &ticket,
                                       const QString &chosenStatus, const QString &chosenTechnician);

protected:
    QCoro::Task<Apply> read(std::optional<MemberPermission> rights) override;
    ListCard::Content describe(int row) override;
    void activate(int row) override;
    QWidget *buildFilters(QWidget *parent) override;
    QWidget *buildMain(CardListView *list, QWidget *parent) override;
    void fillToolbar(QList<SectionAction> &actions, UnifiedSectionActions::Options &options) override;
    void landed() override;
    void refreshBody() override;
    void showEvent(QShowEvent *event) override;

private:
    static Setup setupFor(bool portal, const std::optional<QString> &customerId, BackendClient *client);
    void rebuildHeader();
    bool canEdit() const;
    void snack(const QString &text);
    // The portal is the contact's first page: Home takes it back to the view it opened with.
    void backToLanding();
    // Shows a dialog and reads the list again once it has closed, whatever it changed.
    QCoro::Task<> showThenReload(std::function<SelfTicketingDialog *(QWidget *parent)> builder);
    QCoro::Task<> openMessages(QPointer<SelfTicketingDialog> dialog, QString ticketId,
                               std::function<void(const std::exception &)> fail);

    std::shared_ptr<SelfTicketingService> m_service;
    std::optional<QString> m_customerId;
    bool m_manage = false;
    bool m_portal = false;

    QList<TicketScope> m_scopes;
    std::optional<TicketScope> m_selectedScope;
    QList<SelfTicket> m_tickets;
    bool m_closedView = false;

    QPointer<QVBoxLayout> m_headerLayout;
    QPointer<QWidget> m_header;
    QPointer<QPushButton> m_openChip;
    QPointer<QPushButton> m_closedChip;
    QPointer<Navigator> m_homeNavigator;
};
