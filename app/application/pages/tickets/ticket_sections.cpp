/*
 * Adds two entries to the section registry: the ticket pages, and the accounts through which a
 * customer's contacts open tickets. Each entry pairs its label and icon with a factory that builds
 * the page from the session and the request. The first factory always gives a page, while the
 * second gives none when its conditions fail.
 */
#include "pages/tickets/ticket_sections.h"

#include "pages/tickets/self_ticketing_accounts_page.h"
#include "pages/tickets/self_tickets_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

void registerTicketSections(SectionRegistry &registry)
{
    // The staff's desk with a company; without one, the customers' contacts' portal.
    registry.add({.key = QStringLiteral("tickets"),
                  .label = QStringLiteral("Ticket"),
                  .icon = QStringLiteral("ticket"),
                  .featureKey = QStringLiteral("tickets.view"),
                  .sidebarOrder = 80,
                  .dashboardOrder = 70,
                  .notice = SectionEntry::Notice{.category = QStringLiteral("tickets")},
                  .factory = [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
                      // The customer stays optional here: the page is built with or without one.
                      return new SelfTicketsPage(context, request.customerId, context.isAdministrator());
                  }});
    // A customer's contacts, managed by the company's owner or an administrator.
    registry.add({.key = QStringLiteral("self_ticketing_accounts"),
                  .label = QStringLiteral("Self Ticketing"),
                  .icon = QStringLiteral("ticket"),
                  .factory = [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
                      // The two dereferences below rely on this check of company and customer; a
                      // null result means no page.
                      if (!context.company() || !context.isAdministrator() || !request.customerId)
                          return nullptr;
                      // A request without a name gives an empty one.
                      return new SelfTicketingAccountsPage(context.company()->id(), *request.customerId,
                                                           request.customerName.value_or(QString()));
                  }});
}
