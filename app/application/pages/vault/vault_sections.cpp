#include "pages/vault/vault_sections.h"

#include "models/customers/customer.h"
#include "models/systems/security_system.h"
#include "pages/vault/vault_import_page.h"
#include "pages/vault/vault_setup_page.h"
#include "screen/section_registry.h"
#include "services/session/session_context.h"

#include <exception>

namespace {

// The opener's rows as records; a row that does not read as one is left out, as if not given.
template <typename T> std::optional<T> recordOf(const std::optional<QJsonObject> &row)
{
    if (!row)
        return std::nullopt;
    try {
        return T::fromMap(*row);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

void registerVaultSections(SectionRegistry &registry)
{
    registry.add({.key = QStringLiteral("vault_setup"),
                  .label = QStringLiteral("Autorizzazioni"),
                  .icon = QStringLiteral("key"),
                  .factory = [](const SessionContext &context, const SectionRequest &) -> QWidget * {
                      const std::optional<User> user = context.user();
                      return context.company() ? new VaultSetupPage(*context.company(), user ? user->id : QString())
                                               : nullptr;
                  }});
    // Opened by the import centre with neither customer nor system, by a system's codes with both.
    registry.add({.key = QStringLiteral("vault_import"),
                  .label = QStringLiteral("Importa codici"),
                  .icon = QStringLiteral("key"),
                  .featureKey = QStringLiteral("import"),
                  .factory = [](const SessionContext &context, const SectionRequest &request) -> QWidget * {
                      if (!context.company())
                          return nullptr;
                      return new VaultImportPage(*context.company(), recordOf<Customer>(request.customerRow),
                                                 recordOf<SecuritySystem>(request.systemRow));
                  }});
}
