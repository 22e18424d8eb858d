#pragma once

#include "core/server_context.h"

#include <httplib.h>

#include <functional>

namespace morvane::backend {

// The relay origin runs on its own port. Endpoints are added by declaring a static
// RelayRouteRegistrar whose function installs handlers on the relay server.
using RelayInstaller = std::function<void(httplib::Server &, ServerContext &)>;

class RelayRouteRegistrar final
{
public:
    explicit RelayRouteRegistrar(RelayInstaller installer);
};

void registerRelayRoutes(httplib::Server &server, ServerContext &context);

} // namespace morvane::backend
