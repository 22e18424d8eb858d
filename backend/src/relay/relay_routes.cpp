/*
 * Collects route installers while static objects are constructed, then runs them on the relay
 * server when registerRelayRoutes is called.
 */
#include "relay/relay_routes.h"

#include "core/http.h"

#include <vector>

namespace morvane::backend {

namespace {
std::vector<RelayInstaller> &installers()
{
    // Created on first use, so registrars in other source files can add to it whatever their
    // initialisation order.
    static std::vector<RelayInstaller> list;
    return list;
}
} // namespace

RelayRouteRegistrar::RelayRouteRegistrar(RelayInstaller installer)
{
    installers().push_back(std::move(installer));
}

void registerRelayRoutes(httplib::Server &server, ServerContext &context)
{
    server.Get("/health", [](const httplib::Request &, httplib::Response &response) {
        sendJson(response, 200, {{"name", "morvane-relay"}, {"status", "ok"}});
    });
    for (const RelayInstaller &install : installers())
        install(server, context);
}

} // namespace morvane::backend
