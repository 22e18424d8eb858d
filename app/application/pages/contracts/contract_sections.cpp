#include "pages/contracts/contract_sections.h"

#include "pages/contracts/contract_checks_page.h"
#include "pages/contracts/rental_contracts_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"
#include "widgets/section/unified_section_actions.h" // the page's header uses it whole

namespace {

using Fields = MemberPermission::Fields;

} // namespace

void registerContractSections(SectionRegistry &registry)
{
    registry.add({.key = QStringLiteral("rental_contracts"),
                  .label = QStringLiteral("Noleggi"),
                  .icon = QStringLiteral("handshake"),
                  .featureKey = QStringLiteral("can_view_rental_contracts"),
                  .sidebarOrder = 60,
                  .dashboardOrder = 50,
                  .permission = SectionEntry::PermissionModule{.order = 60,
                                                               .view = &Fields::canViewRentalContracts,
                                                               .edit = &Fields::canEditRentalContracts,
                                                               .icon = QStringLiteral("module_rentals")},
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      return context.company() ? new RentalContractsPage(context) : nullptr;
                  }});
    // A customer's periodic contract checks, the customer's detail tab "Controlli": opened with the
    // customer's row its opener read, none without it.
    registry.add({.key = QStringLiteral("contract_checks"),
                  .label = QStringLiteral("Controlli"),
                  .icon = QStringLiteral("checklist"),
                  .featureKey = QStringLiteral("contracts.view"),
                  .factory = [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
                      if (!context.company() || !request.customerRow)
                          return nullptr;
                      return new ContractChecksPage(context, Customer::fromMap(*request.customerRow), request.embedded);
                  }});
}
