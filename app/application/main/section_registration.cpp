// Fills the section registry once, when the library is loaded, from every area of pages.

#include "pages/account/account_sections.h"
#include "pages/activities/activity_sections.h"
#include "pages/calendar/calendar_sections.h"
#include "pages/communications/communication_sections.h"
#include "pages/company/company_sections.h"
#include "pages/contracts/contract_sections.h"
#include "pages/customers/customer_sections.h"
#include "pages/devices/device_sections.h"
#include "pages/documents/document_sections.h"
#include "pages/hardware/hardware_sections.h"
#include "pages/home/home_sections.h"
#include "pages/imports/import_sections.h"
#include "pages/interventions/intervention_sections.h"
#include "pages/materials/material_sections.h"
#include "pages/notifications/notification_sections.h"
#include "pages/safe/safe_sections.h"
#include "pages/site_surveys/site_survey_sections.h"
#include "pages/statistics/statistics_sections.h"
#include "pages/support/support_sections.h"
#include "pages/platform/platform_sections.h"
#include "pages/servers/server_sections.h"
#include "pages/systems/system_sections.h"
#include "pages/team/team_sections.h"
#include "pages/tickets/ticket_sections.h"
#include "pages/vault/vault_sections.h"
#include "pages/work_orders/work_order_sections.h"
#include "screen/section_registry.h"

namespace {

bool registerSections()
{
    SectionRegistry &registry = SectionRegistry::instance();
    registerHomeSections(registry);
    registerCustomerSections(registry);
    registerSystemSections(registry);
    registerSiteSurveySections(registry);
    registerWorkOrderSections(registry);
    registerActivitySections(registry);
    registerInterventionSections(registry);
    registerCalendarSections(registry);
    registerMaterialSections(registry);
    registerContractSections(registry);
    registerStatisticsSections(registry);
    registerCommunicationSections(registry);
    registerDocumentSections(registry);
    registerDeviceSections(registry);
    registerImportSections(registry);
    registerVaultSections(registry);
    registerHardwareSections(registry);
    registerNotificationSections(registry);
    registerAccountSections(registry);
    registerTeamSections(registry);
    registerCompanySections(registry);
    registerSupportSections(registry);
    registerServerSections(registry);
    registerPlatformSections(registry);
    registerTicketSections(registry);
    registerSafeSections(registry);
    return true;
}

// Registered at load: a library's static objects are built before anything in it runs.
[[maybe_unused]] const bool s_registered = registerSections();

} // namespace
